// Searches 100,000 calls of the main database and 200 backup databases of 500 calls each in the
// call search dialog of a main window, and prints how soon the first rows and all rows are in and
// the longest time the window's thread was kept from its input.
#include "app/LangFile.h"
#include "app/MainApp.h"
#include "bench/support/benchfolder.h"
#include "bench/support/benchwindow.h"
#include "calls/CallPanes.h"
#include "calls/CallSearchDlg.h"
#include "mainwnd/MainDlg.h"

#include <QDateEdit>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRadioButton>
#include <cstdio>
#include <sqlite3.h>

namespace {

constexpr int kMainRows = 100000;
constexpr int kBackups = 200;
constexpr int kBackupRows = 500;

LoadTimes TimeSearch(CCallSearchDlg* dlg, bool backup, int expected) {
    dlg->m_dtpStart->setDate(QDate(2000, 1, 1));
    dlg->m_dtpEnd->setDate(QDate(2030, 1, 1));
    (backup ? dlg->m_radBackup : dlg->m_radCurrent)->setChecked(true);
    return TimeUntilSignal(
        dlg, &CCallSearchDlg::SearchFinished, [dlg] { dlg->OnSearch(); },
        [dlg] { return dlg->m_lstResult.GetItemCount() > 0; }, 30000,
        [&] { return dlg->m_lstResult.GetItemCount() >= expected; });
}

} // namespace

int main(int argc, char** argv) {
    CBenchProcess process(argc, argv);
    const QString dir = process.Dir();
    const bool stored = StoreTimed(
        "search",
        QString("%1 calls and %2 backup databases of %3 calls").arg(kMainRows).arg(kBackups).arg(kBackupRows),
        [&] {
            if (!MakeCallDatabase(dir + "/DIZAZ.mdb", kMainRows)) return false;
            // The persons of the backup databases are contacts of the address book.
            sqlite3* db = nullptr;
            sqlite3_open(QFile::encodeName(dir + "/DIZAZ.mdb").constData(), &db);
            const bool persons =
                InsertRows(db, "insert into address_tbl (user_seq,user_fname,user_lname) values (?,?,?)",
                           kBackups, [](int p) {
                               return std::vector<QByteArray>{QString("Person%1").arg(p).toUtf8(), " Backup"};
                           });
            sqlite3_close(db);
            QDir().mkpath(dir + "/Backup");
            for (int p = 0; persons && p < kBackups; ++p) {
                if (!MakeCallDatabase(dir + QString("/Backup/Backup_Person%1 Backup.mdb").arg(p + 1),
                                      kBackupRows, QString("Person%1").arg(p + 1), " Backup", quint32(p)))
                    return false;
            }
            return persons;
        });
    if (!stored) return 1;
    PrepareBenchWindow();
    RegisterCallPanes();
    int rc = 0;
    {
        CMainDlg main;
        ShowBenchWindow(main);
        // The search is opened once the window has listed its calls, as a user would.
        QElapsedTimer loading;
        loading.start();
        while (main.m_pCallListPage && main.m_pCallListPage->IsLoading() && loading.elapsed() < 30000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        main.OnSearchCallList();
        auto* dlg = dynamic_cast<CCallSearchDlg*>(main.m_pCallSearchDlg);
        if (!dlg) return 1;
        const struct {
            const char* what;
            bool backup;
            int expected;
            qint64 allTarget;
        } runs[] = {{"current database", false, kMainRows, 1000},
                    {"current database again", false, kMainRows, 1000},
                    {"backup databases", true, kBackups * kBackupRows, 3000}};
        for (const auto& run : runs) {
            const LoadTimes r = TimeSearch(dlg, run.backup, run.expected);
            std::printf(
                "search: %-24s rows %6d  first rows %4lld ms  all rows %5lld ms  longest busy %3lld ms\n",
                run.what, dlg->m_lstResult.GetItemCount(), static_cast<long long>(r.firstRows),
                static_cast<long long>(r.allRows), static_cast<long long>(r.longestBusy));
            const bool met =
                r.allRows >= 0 && r.firstRows <= 200 && r.allRows <= run.allTarget && r.longestBusy <= 50;
            std::printf("search:   targets first <= 200 ms, all <= %lld ms, busy <= 50 ms: %s\n",
                        static_cast<long long>(run.allTarget), met ? "met" : "MISSED");
            if (!met) rc = 1;
        }
        main.hide();
    }
    PaneFactory() = CPaneFactory{};
    DialogFactory() = CDialogFactory{};
    return rc;
}
