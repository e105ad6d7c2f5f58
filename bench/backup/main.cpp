// Backs up 100,000 calls with recordings of 8 KB, of 200 and of 1,000 users, through the main
// window, and compares each with "cp -r" of the same tree (the recordings and the database),
// measured in the same run on the same disk.
// Targets: at most 1.5 times the copy; the window's thread never busy for more than 50 ms.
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
#include <cstdlib>
#include <sqlite3.h>
#include <vector>

namespace {

constexpr int kCalls = 100000;
constexpr int kWaveBytes = 8192;

// The main database of the users' calls (or an empty one); the recordings go into Wave beside it.
bool MakeDatabase(const QString& path, int users, bool withCalls) {
    if (!withCalls) return MakeProgramDatabase(path);
    return MakeProgramDatabase(path, [&](sqlite3* db) {
        if (!InsertRows(db, "insert into address_tbl (user_seq, user_fname, user_lname) values (?,?,?)",
                        users, [](int i) {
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
                const int u = (i - 1) % users;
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

// Empties the program folder's calls, recordings and backups for the next case. The backup folder
// stays, with its mark: the program backs up only into the folder it used before.
void ClearFolder(const QString& dir) {
    QDir(dir + "/Wave").removeRecursively();
    QDir(dir + "/Backup/Wave").removeRecursively();
    for (const QString& f : QDir(dir + "/Backup").entryList({"Backup_*.mdb"}, QDir::Files))
        QFile::remove(dir + "/Backup/" + f);
    QFile::remove(dir + "/DIZAZ.mdb");
    QFile::remove(dir + "/backup.mdb");
    QDir().mkpath(dir + "/Wave");
    QDir().mkpath(dir + "/Backup");
}

// The yardstick: "cp -r" of the tree the backup works on, into a new folder of the same disk.
qint64 CopyTree(const QString& dir) {
    QTemporaryDir copy(dir + "/../copy-XXXXXX");
    QElapsedTimer t;
    t.start();
    if (QProcess::execute("cp", {"-r", dir + "/Wave", dir + "/DIZAZ.mdb", copy.path()}) != 0) return -1;
    return t.elapsed();
}

bool RunCase(const QString& dir, int users) {
    ClearFolder(dir);
    if (!StoreTimed(
            "backup",
            QString("%1 users, %2 calls and recordings of %3 bytes").arg(users).arg(kCalls).arg(kWaveBytes),
            [&] {
                return MakeDatabase(dir + "/DIZAZ.mdb", users, true) &&
                       MakeDatabase(dir + "/backup.mdb", users, false);
            }))
        return false;
    const qint64 cpMs = CopyTree(dir);
    if (cpMs < 0) {
        std::fprintf(stderr, "backup: cp -r failed\n");
        return false;
    }

    CMainDlg dlg;
    ShowBenchWindow(dlg);
    while (dlg.m_pCallListPage && dlg.m_pCallListPage->IsLoading())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    auto* backup = dynamic_cast<CBackup*>(dlg.m_pBackup.get());
    if (!backup) return false;
    const LoadTimes lt = TimeUntilSignal(
        backup, &CBackup::BackupEnded, [&] { backup->RunAutoBackup(); }, [] { return false; }, 600000);
    const bool ended = lt.allRows >= 0;
    const qint64 backupMs = ended ? lt.allRows : 600000;
    // The call list's reload after the backup.
    while (dlg.m_pCallListPage && dlg.m_pCallListPage->IsLoading())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    const long left = dlg.GetQueryLong("select count(*) from userlist_tbl");
    const qsizetype moved = QDir(dir + "/Backup/Wave").entryList(QDir::Files).size();
    const qsizetype files = QDir(dir + "/Backup").entryList({"Backup_*.mdb"}, QDir::Files).size();
    dlg.hide();
    const double ratio = double(backupMs) / double(std::max<qint64>(1, cpMs));
    std::printf("backup: %4d users: backup %6lld ms, cp -r of the same tree %6lld ms, ratio %.2f; start call "
                "%lld ms, longest busy %lld ms\n",
                users, static_cast<long long>(backupMs), static_cast<long long>(cpMs), ratio,
                static_cast<long long>(lt.startCall), static_cast<long long>(lt.longestBusy));
    std::printf("backup: %4d users: %ld calls left, %lld recordings and %lld backup databases in the backup "
                "folder\n",
                users, left, static_cast<long long>(moved), static_cast<long long>(files));
    const bool complete = ended && left == 0 && moved == kCalls && files == users;
    const bool met = complete && ratio <= 1.5 && lt.longestBusy <= 50;
    std::printf("backup: %4d users:   targets complete, <= 1.5x cp -r, busy <= 50 ms: %s\n", users,
                met ? "met" : "MISSED");
    return met;
}

} // namespace

int main(int argc, char** argv) {
    CBenchProcess process(argc, argv);
    PrepareBenchWindow();
    RegisterCallPanes();
    RegisterBackupPanes();
    int rc = 0;
    // The user counts may be given (bench_backup 1000); otherwise both.
    std::vector<int> counts;
    for (int i = 1; i < argc; ++i)
        if (const int n = std::atoi(argv[i]); n > 0) counts.push_back(n);
    if (counts.empty()) counts = {200, 1000};
    for (const int users : counts)
        if (!RunCase(process.Dir(), users)) rc = 1;
    PaneFactory() = CPaneFactory{};
    return rc;
}
