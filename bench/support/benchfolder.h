#pragma once
// What the benchmarks share: a scratch program folder for a main window, and a call table of
// many calls.
#include "app/LangFile.h"
#include "platform/paths.h"
#include "platform/registry.h"

#include <QDateTime>
#include <QFile>
#include <QRandomGenerator>
#include <QStringList>
#include <sqlite3.h>

// The program folder and the settings of this process: dir holds kswlang.txt.
inline void UseProgramFolder(const QString& dir, const QString& settings) {
    SetModuleDir(dir);
    qputenv("KSW_REGISTRY_DIR", settings.toUtf8());
    qputenv("XDG_RUNTIME_DIR", settings.toUtf8());
    RegistryStore::Instance().Reload();
    CLangFile::SetSystemFolder(settings + "/nowhere");
    QFile::copy(QString(KSW_SOURCE_DIR) + "/res/kswlang.txt", dir + "/kswlang.txt");
}

// A main database with that many calls of a few persons over four years.
inline bool MakeCallDatabase(const QString& path, int rows) {
    QFile f(QString(KSW_SOURCE_DIR) + "/res/schema.sql");
    if (!f.open(QIODevice::ReadOnly)) return false;
    const QByteArray schema = f.readAll();
    sqlite3* db = nullptr;
    if (sqlite3_open(QFile::encodeName(path).constData(), &db) != SQLITE_OK) return false;
    bool ok = sqlite3_exec(db, schema.constData(), nullptr, nullptr, nullptr) == SQLITE_OK;
    const QStringList first{"Anna", "Bernd", "Clara", "David", "Eva", "Frank", "Greta", "Hans"};
    const QStringList last{" Meyer", " Schmidt", " Fischer", " Weber", " Wagner", " Becker"};
    QRandomGenerator rng(20240105);
    const QDateTime base(QDate(2020, 1, 1), QTime(0, 0));
    sqlite3_exec(db, "begin", nullptr, nullptr, nullptr);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, "insert into userlist_tbl values (?,?,?,?,?,?,?,?,?,?)", -1, &st, nullptr);
    for (int i = 1; ok && i <= rows; ++i) {
        const QDateTime when = base.addSecs(qint64(rng.bounded(4 * 365 * 86400)));
        const int len = int(rng.bounded(3600));
        const QString f = first[int(rng.bounded(first.size()))], l = last[int(rng.bounded(last.size()))];
        const QByteArray texts[] = {
            f.toUtf8(),
            l.toUtf8(),
            rng.bounded(10) == 0 ? "01" : "00",
            QString("030%1").arg(rng.bounded(10000000), 7, 10, QChar('0')).toUtf8(),
            QString("Order #%1").arg(i).toUtf8(),
            QByteArray(i % 3 ? "Call back tomorrow\r\nabout the delivery" : ""),
            (f + l + "_" + when.toString("yyyyMMddHHmmss") + ".wav").toUtf8(),
            when.toString("yyyy-MM-dd HH:mm:ss").toUtf8(),
            QString::asprintf("%02d:%02d:%02d", len / 3600, len / 60 % 60, len % 60).toUtf8()};
        sqlite3_bind_int(st, 1, i);
        for (int c = 0; c < 9; ++c)
            sqlite3_bind_text(st, c + 2, texts[c].constData(), int(texts[c].size()), SQLITE_TRANSIENT);
        ok = sqlite3_step(st) == SQLITE_DONE;
        sqlite3_reset(st);
    }
    sqlite3_finalize(st);
    sqlite3_exec(db, "commit", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    return ok;
}
