// Searches 100,000 calls of the main database and 200 backup databases of 500 calls each in the
// call search dialog of a main window, and prints how soon the first rows and all rows are in and
// the longest time the window's thread was kept from its input.
#include "app/LangFile.h"
#include "app/MainApp.h"
#include "calls/CallPanes.h"
#include "calls/CallSearchDlg.h"
#include "mainwnd/MainDlg.h"
#include "mainwnd/TrayIcon.h"
#include "platform/paths.h"
#include "platform/registry.h"

#include <QApplication>
#include <QDateEdit>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRadioButton>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <sqlite3.h>

namespace {

constexpr int kMainRows = 100000;
constexpr int kBackups = 200;
constexpr int kBackupRows = 500;

bool MakeDatabase(const QString& path, int rows, const QString& first, const QString& last, int seed) {
    QFile f(QString(KSW_SOURCE_DIR) + "/res/schema.sql");
    if (!f.open(QIODevice::ReadOnly)) return false;
    const QByteArray schema = f.readAll();
    sqlite3* db = nullptr;
    if (sqlite3_open(QFile::encodeName(path).constData(), &db) != SQLITE_OK) return false;
    bool ok = sqlite3_exec(db, schema.constData(), nullptr, nullptr, nullptr) == SQLITE_OK;
    const QStringList firsts{"Anna", "Bernd", "Clara", "David", "Eva", "Frank", "Greta", "Hans"};
    const QStringList lasts{" Meyer", " Schmidt", " Fischer", " Weber", " Wagner", " Becker"};
    QRandomGenerator rng{quint32(seed)};
    const QDateTime base(QDate(2020, 1, 1), QTime(0, 0));
    sqlite3_exec(db, "begin", nullptr, nullptr, nullptr);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, "insert into userlist_tbl values (?,?,?,?,?,?,?,?,?,?)", -1, &st, nullptr);
    for (int i = 1; ok && i <= rows; ++i) {
        const QDateTime when = base.addSecs(qint64(rng.bounded(4 * 365 * 86400)));
        const int len = int(rng.bounded(3600));
        const QString fn = first.isEmpty() ? firsts[int(rng.bounded(firsts.size()))] : first;
        const QString ln = last.isEmpty() ? lasts[int(rng.bounded(lasts.size()))] : last;
        const QByteArray texts[] = {
            fn.toUtf8(),
            ln.toUtf8(),
            rng.bounded(10) == 0 ? "01" : "00",
            QString("030%1").arg(rng.bounded(10000000), 7, 10, QChar('0')).toUtf8(),
            QString("Order #%1").arg(i).toUtf8(),
            QByteArray(i % 3 ? "Call back tomorrow\r\nabout the delivery" : ""),
            (fn + ln + "_" + when.toString("yyyyMMddHHmmss") + ".wav").toUtf8(),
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

struct Times {
    qint64 firstRows = -1;
    qint64 allRows = -1;
    qint64 longestBusy = 0;
};

Times TimeSearch(CCallSearchDlg* dlg, bool backup, int expected) {
    Times t;
    dlg->m_dtpStart->setDate(QDate(2000, 1, 1));
    dlg->m_dtpEnd->setDate(QDate(2030, 1, 1));
    (backup ? dlg->m_radBackup : dlg->m_radCurrent)->setChecked(true);
    bool done = false;
    QObject::connect(dlg, &CCallSearchDlg::SearchFinished, dlg, [&] { done = true; });
    QElapsedTimer clock, gap;
    QTimer ticker;
    ticker.setInterval(0);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        t.longestBusy = std::max(t.longestBusy, gap.elapsed());
        gap.restart();
        const int n = dlg->m_lstResult.GetItemCount();
        if (n > 0 && t.firstRows < 0) t.firstRows = clock.elapsed();
        if (done && n >= expected && t.allRows < 0) t.allRows = clock.elapsed();
    });
    clock.start();
    dlg->OnSearch();
    t.longestBusy = clock.elapsed();
    gap.start();
    ticker.start();
    while (t.allRows < 0 && clock.elapsed() < 30000)
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    ticker.stop();
    QObject::disconnect(dlg, &CCallSearchDlg::SearchFinished, dlg, nullptr);
    return t;
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir dir, settings;
    SetModuleDir(dir.path());
    qputenv("KSW_REGISTRY_DIR", settings.path().toUtf8());
    qputenv("XDG_RUNTIME_DIR", settings.path().toUtf8());
    RegistryStore::Instance().Reload();
    CLangFile::SetSystemFolder(settings.path() + "/nowhere");
    QFile::copy(QString(KSW_SOURCE_DIR) + "/res/kswlang.txt", dir.path() + "/kswlang.txt");
    QElapsedTimer t;
    t.start();
    if (!MakeDatabase(dir.path() + "/DIZAZ.mdb", kMainRows, QString(), QString(), 20240105)) {
        std::fprintf(stderr, "search: could not make the database\n");
        return 1;
    }
    // The persons of the backup databases are contacts of the address book.
    {
        sqlite3* db = nullptr;
        sqlite3_open(QFile::encodeName(dir.path() + "/DIZAZ.mdb").constData(), &db);
        sqlite3_exec(db, "begin", nullptr, nullptr, nullptr);
        for (int p = 0; p < kBackups; ++p) {
            const QByteArray sql = QString("insert into address_tbl (user_seq,user_fname,user_lname) values "
                                           "(%1,'Person%1',' Backup')")
                                       .arg(p + 1)
                                       .toUtf8();
            sqlite3_exec(db, sql.constData(), nullptr, nullptr, nullptr);
        }
        sqlite3_exec(db, "commit", nullptr, nullptr, nullptr);
        sqlite3_close(db);
    }
    QDir().mkpath(dir.path() + "/Backup");
    for (int p = 0; p < kBackups; ++p) {
        if (!MakeDatabase(QString("%1/Backup/Backup_Person%2 Backup.mdb").arg(dir.path()).arg(p + 1),
                          kBackupRows, QString("Person%1").arg(p + 1), " Backup", p)) {
            std::fprintf(stderr, "search: could not make a backup database\n");
            return 1;
        }
    }
    std::printf("search: %d calls and %d backup databases of %d calls stored in %lld ms\n", kMainRows,
                kBackups, kBackupRows, static_cast<long long>(t.elapsed()));
    theApp.SetLanguage(1);
    CTrayIcon::SetAvailabilityCheck([] { return false; });
    RegisterCallPanes();
    int rc = 0;
    {
        CMainDlg main;
        main.InitDialog();
        main.resize(1000, 700);
        main.show();
        app.processEvents();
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
            const Times r = TimeSearch(dlg, run.backup, run.expected);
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
