// Searches the calls of the main database (100,000 and 300,000) and of 200 backup databases of 500
// calls each in the call search dialog of a main window, and runs the same statement through the
// engine's own interface (every column read as text) in the same run as the yardstick. Prints how
// soon the first rows and all rows are in, the yardstick and the ratio, and the longest time the
// window's thread was kept from its input.
// Ours and the yardstick run the same number of times, in turns (each round the other goes
// first), and the ratio compares the quickest of ours with the quickest of the yardstick: a run
// that the machine slowed counts for neither. Ours runs once more before them, for the first rows
// and the holds only: that first search also grows the heap, which the yardstick never needs.
// Targets: all rows within 1.5 times the yardstick, first rows within 200 ms, never busy over 50 ms.
// Also opens the search with an address book of 50,000 contacts: within 500 ms.
#include "app/JetSql.h"
#include "app/LangFile.h"
#include "app/MainApp.h"
#include "bench/support/benchfolder.h"
#include "bench/support/benchwindow.h"
#include "calls/CallPanes.h"
#include "calls/CallSearch.h"
#include "calls/CallSearchDlg.h"
#include "controls/AdvComboBox.h"
#include "mainwnd/MainDlg.h"

#include <QDateEdit>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRadioButton>
#include <algorithm>
#include <cstdio>
#include <sqlite3.h>

namespace {

constexpr int kBackups = 200;
constexpr int kBackupRows = 500;
// Runs of ours and of the yardstick each.
constexpr int kRuns = 3;

LoadTimes TimeSearch(CCallSearchDlg* dlg, bool backup, int expected) {
    dlg->m_dtpStart->setDate(QDate(2000, 1, 1));
    dlg->m_dtpEnd->setDate(QDate(2030, 1, 1));
    (backup ? dlg->m_radBackup : dlg->m_radCurrent)->setChecked(true);
    return TimeUntilSignal(
        dlg, &CCallSearchDlg::SearchFinished, [dlg] { dlg->OnSearch(); },
        [dlg] { return dlg->m_lstResult.GetItemCount() > 0; }, 60000,
        [&] { return dlg->m_lstResult.GetItemCount() >= expected; });
}

struct Yardstick {
    qint64 ms = -1;
    long rows = 0;
};

// The statement through the engine's C interface on a connection of its own, as the program opens
// its databases (its SQL dialect, sorts in memory), every column of every row read as text.
Yardstick RunStatement(const QStringList& paths, const QString& sql) {
    Yardstick y;
    QElapsedTimer t;
    t.start();
    const QByteArray text = sql.toUtf8();
    qint64 bytes = 0;
    for (const QString& path : paths) {
        sqlite3* db = nullptr;
        sqlite3_stmt* st = nullptr;
        bool ok = sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READONLY, nullptr) ==
                      SQLITE_OK &&
                  RegisterJetDialect(db) == SQLITE_OK &&
                  sqlite3_exec(db, "PRAGMA temp_store = MEMORY", nullptr, nullptr, nullptr) == SQLITE_OK &&
                  sqlite3_prepare_v2(db, text.constData(), int(text.size()), &st, nullptr) == SQLITE_OK;
        while (ok && sqlite3_step(st) == SQLITE_ROW) {
            ++y.rows;
            for (int c = 0, n = sqlite3_column_count(st); c < n; ++c) {
                sqlite3_column_text(st, c);
                bytes += sqlite3_column_bytes(st, c);
            }
        }
        sqlite3_finalize(st);
        sqlite3_close(db);
        if (!ok) return {};
    }
    y.ms = t.elapsed();
    return bytes > 0 ? y : Yardstick{};
}

QStringList BackupFiles(const QString& dir) {
    QStringList paths;
    for (int p = 1; p <= kBackups; ++p)
        paths << dir + QString("/Backup/Backup_Person%1 Backup.mdb").arg(p);
    return paths;
}

// Shows the window and waits until it has listed its calls: the search is opened then, as a user would.
void ShowListedWindow(CMainDlg& main) {
    ShowBenchWindow(main);
    QElapsedTimer loading;
    loading.start();
    while (main.m_pCallListPage && main.m_pCallListPage->IsLoading() && loading.elapsed() < 60000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

// Searches the main database of that many calls (and the backup databases, when asked) through a
// new main window; false when a target was missed.
bool RunCase(const QString& dir, int rows, bool backups) {
    QFile::remove(dir + "/DIZAZ.mdb");
    const bool stored = StoreTimed("search", QString("%1 calls").arg(rows), [&] {
        if (!MakeCallDatabase(dir + "/DIZAZ.mdb", rows)) return false;
        // The persons of the backup databases are contacts of the address book.
        sqlite3* db = nullptr;
        sqlite3_open(QFile::encodeName(dir + "/DIZAZ.mdb").constData(), &db);
        const bool persons =
            InsertRows(db, "insert into address_tbl (user_seq,user_fname,user_lname) values (?,?,?)",
                       kBackups, [](int p) {
                           return std::vector<QByteArray>{QString("Person%1").arg(p).toUtf8(), " Backup"};
                       });
        sqlite3_close(db);
        return persons;
    });
    if (!stored) return false;
    bool met = true;
    CMainDlg main;
    ShowListedWindow(main);
    main.OnSearchCallList();
    auto* dlg = dynamic_cast<CCallSearchDlg*>(main.m_pCallSearchDlg);
    if (!dlg) return false;
    struct Run {
        const char* what;
        bool backup;
        int expected;
        QStringList paths;
    };
    std::vector<Run> runs{{"current database", false, rows, {dir + "/DIZAZ.mdb"}}};
    if (backups) runs.push_back({"backup databases", true, kBackups * kBackupRows, BackupFiles(dir)});
    for (const Run& run : runs) {
        // Ours: the slowest first rows and busy time, the quickest of all rows; the yardstick's quickest.
        qint64 all = -1, first = 0, busy = 0;
        bool failed = false;
        Yardstick yard;
        int listed = 0;
        auto ours = [&] {
            const LoadTimes r = TimeSearch(dlg, run.backup, run.expected);
            listed = dlg->m_lstResult.GetItemCount();
            failed = failed || r.allRows < 0 || r.firstRows < 0;
            if (r.allRows >= 0) all = all < 0 ? r.allRows : std::min(all, r.allRows);
            first = std::max(first, r.firstRows);
            busy = std::max(busy, r.longestBusy);
        };
        auto yardstick = [&] {
            // The statement ours ran: every round's is the same, and ours goes first in the first.
            const Yardstick y =
                RunStatement(run.paths, CallSearchStatement(dlg->m_strQuery, run.backup ? 1 : 0));
            failed = failed || y.ms < 0;
            if (y.ms >= 0 && (yard.ms < 0 || y.ms < yard.ms)) yard = y;
        };
        // A window's first search also grows the heap for its rows (the yardstick makes none): it
        // counts for the first rows and the window's holds, not for the comparison.
        {
            const LoadTimes r = TimeSearch(dlg, run.backup, run.expected);
            failed = failed || r.allRows < 0 || r.firstRows < 0;
            first = std::max(first, r.firstRows);
            busy = std::max(busy, r.longestBusy);
        }
        for (int i = 0; i < kRuns; ++i) {
            if (i % 2 == 0) {
                ours();
                yardstick();
            } else {
                yardstick();
                ours();
            }
        }
        const double ratio = double(all) / double(std::max<qint64>(1, yard.ms));
        std::printf(
            "search: %-16s %6d calls: rows %6d  first rows %4lld ms  all rows %5lld ms  statement alone "
            "%5lld ms (%ld rows)  ratio %.2f  longest busy %3lld ms\n",
            run.what, rows, listed, static_cast<long long>(first), static_cast<long long>(all),
            static_cast<long long>(yard.ms), yard.rows, ratio, static_cast<long long>(busy));
        const bool ok = !failed && listed == run.expected && yard.rows == run.expected && first <= 200 &&
                        ratio <= 1.5 && busy <= 50;
        std::printf(
            "search:   targets all rows, first <= 200 ms, <= 1.5x the statement alone, busy <= 50 ms: %s\n",
            ok ? "met" : "MISSED");
        met = met && ok;
    }
    main.hide();
    return met;
}

// Opens the call search with an address book of that many contacts (its user box lists them all);
// false when it took longer than the target.
bool OpenWithContacts(const QString& dir, int contacts) {
    QFile::remove(dir + "/DIZAZ.mdb");
    const bool stored = StoreTimed("search", QString("1,000 calls, %1 contacts").arg(contacts), [&] {
        if (!MakeCallDatabase(dir + "/DIZAZ.mdb", 1000)) return false;
        sqlite3* db = nullptr;
        sqlite3_open(QFile::encodeName(dir + "/DIZAZ.mdb").constData(), &db);
        const bool persons =
            InsertRows(db, "insert into address_tbl (user_seq,user_fname,user_lname) values (?,?,?)",
                       contacts, [](int p) {
                           return std::vector<QByteArray>{
                               QString("Contact%1").arg((p * 7919) % 100003).toUtf8(), " Person"};
                       });
        sqlite3_close(db);
        return persons;
    });
    if (!stored) return false;
    CMainDlg main;
    ShowListedWindow(main);
    QElapsedTimer open;
    open.start();
    main.OnSearchCallList();
    const qint64 ms = open.elapsed();
    auto* dlg = dynamic_cast<CCallSearchDlg*>(main.m_pCallSearchDlg);
    const int listed = dlg ? dlg->m_cboUser->GetCount() : -1;
    // The box holds every contact, "Unknown" and "All".
    const bool ok = listed == contacts + 2 && ms <= 500;
    std::printf("search: opened with %d contacts in %lld ms (user box %d names)\n", contacts,
                static_cast<long long>(ms), listed);
    std::printf("search:   target opened within 500 ms, every contact listed: %s\n", ok ? "met" : "MISSED");
    main.hide();
    return ok;
}

} // namespace

int main(int argc, char** argv) {
    CBenchProcess process(argc, argv);
    const QString dir = process.Dir();
    const bool stored =
        StoreTimed("search", QString("%1 backup databases of %2 calls").arg(kBackups).arg(kBackupRows), [&] {
            QDir().mkpath(dir + "/Backup");
            const QStringList files = BackupFiles(dir);
            for (int p = 0; p < kBackups; ++p)
                if (!MakeCallDatabase(files[p], kBackupRows, QString("Person%1").arg(p + 1), " Backup",
                                      quint32(p)))
                    return false;
            return true;
        });
    if (!stored) return 1;
    PrepareBenchWindow();
    RegisterCallPanes();
    int rc = 0;
    if (!RunCase(dir, 100000, true)) rc = 1;
    if (!RunCase(dir, 300000, false)) rc = 1;
    if (!OpenWithContacts(dir, 50000)) rc = 1;
    PaneFactory() = CPaneFactory{};
    DialogFactory() = CDialogFactory{};
    return rc;
}
