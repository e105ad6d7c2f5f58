#include "tests/app/programfolder.h"

#include "app/LangFile.h"
#include "platform/paths.h"
#include "platform/registry.h"

#include <QFile>
#include <sqlite3.h>

QByteArray ReadFile(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return QByteArray();
    return f.readAll();
}

void ProgramFolder::SetUp() {
    ASSERT_TRUE(m_dir.isValid());
    ASSERT_TRUE(m_settings.isValid());
    SetModuleDir(m_dir.path());
    qputenv("KSW_REGISTRY_DIR", m_settings.path().toUtf8());
    qputenv("XDG_RUNTIME_DIR", m_settings.path().toUtf8());
    RegistryStore::Instance().Reload();
    CLangFile::SetSystemFolder(m_settings.path() + "/nowhere");
    QFile::copy(QString(KSW_SOURCE_DIR) + "/res/kswlang.txt", m_dir.path() + "/kswlang.txt");
}

void ProgramFolder::TearDown() {
    SetModuleDir(QString());
    RegistryStore::Instance().Reload();
}

void ProgramFolder::MakeDatabase(const QString& name) {
    const QByteArray schema = ReadFile(QString(KSW_SOURCE_DIR) + "/res/schema.sql");
    ASSERT_FALSE(schema.isEmpty());
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(QFile::encodeName(m_dir.path() + "/" + name).constData(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, schema.constData(), nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
}

void ProgramFolder::WriteLanguageFile(const QByteArray& content) {
    QFile f(m_dir.path() + "/kswlang.txt");
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(content);
}
