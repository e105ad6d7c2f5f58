#pragma once
// What the benchmarks share: a scratch program folder for a main window, new databases of the
// program's tables filled in one transaction, and a call table of many calls.
#include "app/LangFile.h"
#include "platform/paths.h"
#include "platform/registry.h"

#include <QByteArray>
#include <QDateTime>
#include <QFile>
#include <QRandomGenerator>
#include <QStringList>
#include <functional>
#include <sqlite3.h>
#include <vector>

// The program folder and the settings of this process: dir holds kswlang.txt.
inline void UseProgramFolder(const QString& dir, const QString& settings) {
    SetModuleDir(dir);
    qputenv("KSW_REGISTRY_DIR", settings.toUtf8());
    qputenv("XDG_RUNTIME_DIR", settings.toUtf8());
    RegistryStore::Instance().Reload();
    CLangFile::SetSystemFolder(settings + "/nowhere");
    QFile::copy(QString(KSW_SOURCE_DIR) + "/res/kswlang.txt", dir + "/kswlang.txt");
}

// A new database of the program's tables at path, which fill then fills (when given).
inline bool MakeProgramDatabase(const QString& path, const std::function<bool(sqlite3*)>& fill = {}) {
    QFile f(QString(KSW_SOURCE_DIR) + "/res/schema.sql");
    if (!f.open(QIODevice::ReadOnly)) return false;
    const QByteArray schema = f.readAll();
    sqlite3* db = nullptr;
    if (sqlite3_open(QFile::encodeName(path).constData(), &db) != SQLITE_OK) return false;
    // Scratch data: not flushed to disk on the way.
    sqlite3_exec(db, "PRAGMA synchronous = OFF", nullptr, nullptr, nullptr);
    bool ok = sqlite3_exec(db, schema.constData(), nullptr, nullptr, nullptr) == SQLITE_OK;
    if (ok && fill) ok = fill(db);
    sqlite3_close(db);
    return ok;
}

// Inserts count rows by the statement in one transaction: row i (1 to count) binds the key i and
// then the texts that texts(i) gives.
inline bool InsertRows(sqlite3* db, const char* sql, int count,
                       const std::function<std::vector<QByteArray>(int i)>& texts) {
    sqlite3_exec(db, "begin", nullptr, nullptr, nullptr);
    sqlite3_stmt* st = nullptr;
    bool ok = sqlite3_prepare_v2(db, sql, -1, &st, nullptr) == SQLITE_OK;
    for (int i = 1; ok && i <= count; ++i) {
        const std::vector<QByteArray> row = texts(i);
        sqlite3_bind_int(st, 1, i);
        for (size_t c = 0; c < row.size(); ++c)
            sqlite3_bind_text(st, int(c) + 2, row[c].constData(), int(row[c].size()), SQLITE_TRANSIENT);
        ok = sqlite3_step(st) == SQLITE_DONE;
        sqlite3_reset(st);
    }
    sqlite3_finalize(st);
    sqlite3_exec(db, "commit", nullptr, nullptr, nullptr);
    return ok;
}

// A main database with that many calls over four years: of the person first and last, or of a
// few persons where those are empty.
inline bool MakeCallDatabase(const QString& path, int rows, const QString& first = QString(),
                             const QString& last = QString(), quint32 seed = 20240105) {
    return MakeProgramDatabase(path, [&](sqlite3* db) {
        const QStringList firsts{"Anna", "Bernd", "Clara", "David", "Eva", "Frank", "Greta", "Hans"};
        const QStringList lasts{" Meyer", " Schmidt", " Fischer", " Weber", " Wagner", " Becker"};
        QRandomGenerator rng(seed);
        const QDateTime base(QDate(2020, 1, 1), QTime(0, 0));
        return InsertRows(db, "insert into userlist_tbl values (?,?,?,?,?,?,?,?,?,?)", rows, [&](int i) {
            const QDateTime when = base.addSecs(qint64(rng.bounded(4 * 365 * 86400)));
            const int len = int(rng.bounded(3600));
            const QString fn = first.isEmpty() ? firsts[int(rng.bounded(firsts.size()))] : first;
            const QString ln = last.isEmpty() ? lasts[int(rng.bounded(lasts.size()))] : last;
            return std::vector<QByteArray>{
                fn.toUtf8(),
                ln.toUtf8(),
                rng.bounded(10) == 0 ? "01" : "00",
                QString("030%1").arg(rng.bounded(10000000), 7, 10, QChar('0')).toUtf8(),
                QString("Order #%1").arg(i).toUtf8(),
                QByteArray(i % 3 ? "Call back tomorrow\r\nabout the delivery" : ""),
                (fn + ln + "_" + when.toString("yyyyMMddHHmmss") + ".wav").toUtf8(),
                when.toString("yyyy-MM-dd HH:mm:ss").toUtf8(),
                QString::asprintf("%02d:%02d:%02d", len / 3600, len / 60 % 60, len % 60).toUtf8()};
        });
    });
}
