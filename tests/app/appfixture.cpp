/*
 * Gives a test its own program folder by pointing process-wide state, such as the module folder,
 * two environment variables and the registry store, at scratch folders. SetUp enters them and
 * TearDown leaves them, so the language file, log and database helpers work inside the current
 * test's folder. Because that state is shared by the whole process, two such folders cannot be in
 * force at once.
 */
#include "tests/app/programfolder.h"

#include "app/DailyLog.h"
#include "app/Foundation.h"
#include "app/LangFile.h"
#include "app/Settings.h"
#include "platform/paths.h"
#include "platform/registry.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <sqlite3.h>

QByteArray ReadFile(const QString& path) {
    // A file that cannot be opened reads as empty, just like an empty one, so MakeDatabase checks
    // that the schema has content.
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return QByteArray();
    return f.readAll();
}

void EnterScratchFolders(const QString& program, const QString& settings) {
    // An empty path would turn "/kswlang.txt" below into a file at the root of the file system.
    ASSERT_FALSE(program.isEmpty());
    ASSERT_FALSE(settings.isEmpty());
    SetModuleDir(program);
    qputenv("KSW_REGISTRY_DIR", settings.toUtf8());
    qputenv("XDG_RUNTIME_DIR", settings.toUtf8());
    RegistryStore::Instance().Reload();
    CLangFile::SetSystemFolder(settings + "/nowhere");
    // QFile::copy does not overwrite, so a kswlang.txt already in the program folder stays.
    QFile::copy(QString(KSW_SOURCE_DIR) + "/res/kswlang.txt", program + "/kswlang.txt");
}

void LeaveScratchFolders() {
    SetModuleDir(QString());
    RegistryStore::Instance().Reload();
}

void StartDailyLog(CFoundation& foundation) {
    ASSERT_TRUE(foundation.SetRegInt(Setting::LogFile.name, 1));
    foundation.m_Log.Open(ModuleDir() + "/Log", CDailyLog::GetDateStamp() + ".log");
}

QStringList DailyLogLines() {
    // Every day's file, should the test have run past midnight.
    const QDir folder(ModuleDir() + "/Log");
    QString text;
    for (const QString& name : folder.entryList({"*.log"}, QDir::Files, QDir::Name))
        text += QString::fromUtf8(ReadFile(folder.filePath(name)));
    QStringList lines = text.split("\r\n", Qt::SkipEmptyParts);
    // Anchored to the start of the line: "[2024/03/05 14:07:09] x" becomes "x", while a stamp
    // further on in the text stays.
    static const QRegularExpression stamp("^\\[\\d{4}/\\d\\d/\\d\\d \\d\\d:\\d\\d:\\d\\d\\] ");
    for (QString& line : lines)
        line.remove(stamp);
    return lines;
}

void ProgramFolder::SetUp() {
    ASSERT_TRUE(m_dir.isValid());
    ASSERT_TRUE(m_settings.isValid());
    EnterScratchFolders(m_dir.path(), m_settings.path());
}

void ProgramFolder::TearDown() {
    LeaveScratchFolders();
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
    // Truncating leaves nothing of the copy that SetUp put here, even when the new content is
    // shorter.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(content);
}
