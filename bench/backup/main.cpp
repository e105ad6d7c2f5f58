// Backs up 200 users with 100,000 calls and recordings of 8 KB through the main window, and
// compares the time with "cp -r" of the same recordings in the same run.
// Targets: at most twice the time of the copy; the window's thread never busy for more than 100 ms.
#include "app/LangFile.h"
#include "app/MainApp.h"
#include "bench/support/benchfolder.h"
#include "bench/support/benchwindow.h"
#include "calls/CallPanes.h"
#include "exchange/Backup.h"
#include "mainwnd/MainDlg.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <cstdio>
#include <sqlite3.h>

namespace {

constexpr int kUsers = 200;
constexpr int kCalls = 100000;
constexpr int kWaveBytes = 8192;

// The main database (withCalls) or an empty one; the calls' recordings go into Wave beside it.
bool MakeDatabase(const QString& path, bool withCalls) {
    if (!withCalls) return MakeProgramDatabase(path);
    return MakeProgramDatabase(path, [&](sqlite3* db) {
        if (!InsertRows(db, "insert into address_tbl (user_seq, user_fname, user_lname) values (?,?,?)", kUsers,
                        [](int i) {
                            return std::vector<QByteArray>{QString("User%1").arg(i - 1).toUtf8(),
                                                           QString(" O'Name%1").arg(i - 1).toUtf8()};
                        }))
            return false;
        const QDateTime base(QDate(2024, 1, 1), QTime(0, 0));
        const QString wave = QFileInfo(path).absolutePath() + "/Wave/";
        const QByteArray bytes(kWaveBytes, 'a');
        bool written = true;
        const bool stored = InsertRows(
            db, "insert into userlist_tbl values (?,?,?,'00','0301','subject','memo',?,?,'00:00:05')", kCalls,
            [&](int i) {
                const int u = (i - 1) % kUsers;
                const QDateTime when = base.addSecs((i - 1) * 60);
                const QString first = QString("User%1").arg(u), last = QString(" O'Name%1").arg(u);
                const QString name = first + last + "_" + when.toString("yyyyMMddHHmmss") + ".wav";
                QFile w(wave + name);
                written = written && w.open(QIODevice::WriteOnly) && w.write(bytes) == kWaveBytes;
                return std::vector<QByteArray>{first.toUtf8(), last.toUtf8(), name.toUtf8(),
                                               when.toString("yyyy-MM-dd HH:mm:ss").toUtf8()};
            });
        return stored && written;
    });
}

} // namespace

int main(int argc, char** argv) {
    CBenchProcess process(argc, argv);
    QTemporaryDir copy;
    const QString dir = process.Dir();
    QDir().mkpath(dir + "/Wave");
    QDir().mkpath(dir + "/Backup");
    if (!StoreTimed(
            "backup",
            QString("%1 users, %2 calls and recordings of %3 bytes").arg(kUsers).arg(kCalls).arg(kWaveBytes),
            [&] {
                return MakeDatabase(dir + "/DIZAZ.mdb", true) && MakeDatabase(dir + "/backup.mdb", false);
            }))
        return 1;

    // The yardstick: a plain copy of the same recordings on the same disk.
    QElapsedTimer t;
    t.start();
    if (QProcess::execute("cp", {"-r", dir + "/Wave", copy.path() + "/Wave"}) != 0) {
        std::fprintf(stderr, "backup: cp -r failed\n");
        return 1;
    }
    const qint64 cpMs = t.elapsed();
    QDir(copy.path() + "/Wave").removeRecursively();

    PrepareBenchWindow();
    RegisterCallPanes();
    RegisterBackupPanes();
    int rc = 0;
    {
        CMainDlg dlg;
        ShowBenchWindow(dlg);
        while (dlg.m_pCallListPage && dlg.m_pCallListPage->IsLoading())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        auto* backup = dynamic_cast<CBackup*>(dlg.m_pBackup.get());
        if (!backup) return 1;
        const LoadTimes lt = TimeUntilSignal(
            backup, &CBackup::BackupEnded, [&] { backup->RunAutoBackup(); }, [] { return false; }, 600000);
        const bool ended = lt.allRows >= 0;
        const qint64 backupMs = ended ? lt.allRows : 600000;
        const qint64 longestBusy = lt.longestBusy;
        // The call list's reload after the backup.
        while (dlg.m_pCallListPage && dlg.m_pCallListPage->IsLoading())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        const long left = dlg.GetQueryLong("select count(*) from userlist_tbl");
        const qsizetype moved = QDir(dir + "/Backup/Wave").entryList(QDir::Files).size();
        const qsizetype files = QDir(dir + "/Backup").entryList({"Backup_*.mdb"}, QDir::Files).size();
        std::printf("backup: cp -r of the recordings %lld ms; backup %lld ms (%.2fx); longest busy %lld ms\n",
                    static_cast<long long>(cpMs), static_cast<long long>(backupMs),
                    double(backupMs) / double(cpMs), static_cast<long long>(longestBusy));
        std::printf(
            "backup: %ld calls left, %lld recordings and %lld backup databases in the backup folder\n", left,
            static_cast<long long>(moved), static_cast<long long>(files));
        const bool complete = ended && left == 0 && moved == kCalls && files == kUsers;
        const bool met = complete && backupMs <= 2 * cpMs && longestBusy <= 100;
        std::printf("backup:   targets complete, <= 2x cp -r, busy <= 100 ms: %s\n", met ? "met" : "MISSED");
        if (!met) rc = 1;
        dlg.hide();
    }
    PaneFactory() = CPaneFactory{};
    return rc;
}
