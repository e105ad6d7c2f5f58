// Backs up 200 users with 100,000 calls and recordings of 8 KB through the main window, and
// compares the time with "cp -r" of the same recordings in the same run.
// Targets: at most twice the time of the copy; the window's thread never busy for more than 100 ms.
#include "app/LangFile.h"
#include "app/MainApp.h"
#include "calls/CallPanes.h"
#include "exchange/Backup.h"
#include "mainwnd/MainDlg.h"
#include "mainwnd/TrayIcon.h"
#include "platform/paths.h"
#include "platform/registry.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <sqlite3.h>

namespace {

constexpr int kUsers = 200;
constexpr int kCalls = 100000;
constexpr int kWaveBytes = 8192;

bool MakeDatabase(const QString& path, bool withCalls) {
    QFile f(QString(KSW_SOURCE_DIR) + "/res/schema.sql");
    if (!f.open(QIODevice::ReadOnly)) return false;
    const QByteArray schema = f.readAll();
    sqlite3* db = nullptr;
    if (sqlite3_open(QFile::encodeName(path).constData(), &db) != SQLITE_OK) return false;
    bool ok = sqlite3_exec(db, schema.constData(), nullptr, nullptr, nullptr) == SQLITE_OK;
    if (ok && withCalls) {
        sqlite3_exec(db, "begin", nullptr, nullptr, nullptr);
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(db, "insert into address_tbl (user_seq, user_fname, user_lname) values (?,?,?)",
                           -1, &st, nullptr);
        for (int u = 0; ok && u < kUsers; ++u) {
            const QByteArray first = QString("User%1").arg(u).toUtf8(),
                             last = QString(" O'Name%1").arg(u).toUtf8();
            sqlite3_bind_int(st, 1, u + 1);
            sqlite3_bind_text(st, 2, first.constData(), int(first.size()), SQLITE_TRANSIENT);
            sqlite3_bind_text(st, 3, last.constData(), int(last.size()), SQLITE_TRANSIENT);
            ok = sqlite3_step(st) == SQLITE_DONE;
            sqlite3_reset(st);
        }
        sqlite3_finalize(st);
        sqlite3_prepare_v2(
            db, "insert into userlist_tbl values (?,?,?,'00','0301','subject','memo',?,?,'00:00:05')", -1,
            &st, nullptr);
        const QDateTime base(QDate(2024, 1, 1), QTime(0, 0));
        const QString wave = QFileInfo(path).absolutePath() + "/Wave/";
        const QByteArray bytes(kWaveBytes, 'a');
        for (int i = 0; ok && i < kCalls; ++i) {
            const int u = i % kUsers;
            const QDateTime when = base.addSecs(i * 60);
            const QString first = QString("User%1").arg(u), last = QString(" O'Name%1").arg(u);
            const QString name = first + last + "_" + when.toString("yyyyMMddHHmmss") + ".wav";
            const QByteArray texts[] = {first.toUtf8(), last.toUtf8(), name.toUtf8(),
                                        when.toString("yyyy-MM-dd HH:mm:ss").toUtf8()};
            sqlite3_bind_int(st, 1, i + 1);
            for (int c = 0; c < 4; ++c)
                sqlite3_bind_text(st, c + 2, texts[c].constData(), int(texts[c].size()), SQLITE_TRANSIENT);
            ok = sqlite3_step(st) == SQLITE_DONE;
            sqlite3_reset(st);
            QFile w(wave + name);
            ok = ok && w.open(QIODevice::WriteOnly) && w.write(bytes) == kWaveBytes;
        }
        sqlite3_finalize(st);
        sqlite3_exec(db, "commit", nullptr, nullptr, nullptr);
    }
    sqlite3_close(db);
    return ok;
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir dir, settings, copy;
    SetModuleDir(dir.path());
    qputenv("KSW_REGISTRY_DIR", settings.path().toUtf8());
    qputenv("XDG_RUNTIME_DIR", settings.path().toUtf8());
    RegistryStore::Instance().Reload();
    CLangFile::SetSystemFolder(settings.path() + "/nowhere");
    QFile::copy(QString(KSW_SOURCE_DIR) + "/res/kswlang.txt", dir.path() + "/kswlang.txt");
    QDir().mkpath(dir.path() + "/Wave");
    QDir().mkpath(dir.path() + "/Backup");
    QElapsedTimer t;
    t.start();
    if (!MakeDatabase(dir.path() + "/DIZAZ.mdb", true) || !MakeDatabase(dir.path() + "/backup.mdb", false)) {
        std::fprintf(stderr, "backup: could not make the databases and recordings\n");
        return 1;
    }
    std::printf("backup: %d users, %d calls and recordings of %d bytes made in %lld ms\n", kUsers, kCalls,
                kWaveBytes, static_cast<long long>(t.elapsed()));

    // The yardstick: a plain copy of the same recordings on the same disk.
    t.restart();
    if (QProcess::execute("cp", {"-r", dir.path() + "/Wave", copy.path() + "/Wave"}) != 0) {
        std::fprintf(stderr, "backup: cp -r failed\n");
        return 1;
    }
    const qint64 cpMs = t.elapsed();
    QDir(copy.path() + "/Wave").removeRecursively();

    theApp.SetLanguage(1);
    CTrayIcon::SetAvailabilityCheck([] { return false; });
    RegisterCallPanes();
    RegisterBackupPanes();
    int rc = 0;
    {
        CMainDlg dlg;
        dlg.InitDialog();
        dlg.resize(1000, 700);
        dlg.show();
        while (dlg.m_pCallListPage && dlg.m_pCallListPage->IsLoading())
            app.processEvents(QEventLoop::AllEvents, 10);
        auto* backup = dynamic_cast<CBackup*>(dlg.m_pBackup.get());
        if (!backup) return 1;
        bool ended = false;
        QObject::connect(backup, &CBackup::BackupEnded, [&] { ended = true; });
        qint64 longestBusy = 0;
        QElapsedTimer gap;
        // A 0 ms timer runs on every turn of the event loop: the gap between two runs is how long
        // the window's thread was kept from its input.
        QTimer ticker;
        ticker.setInterval(0);
        QObject::connect(&ticker, &QTimer::timeout, [&] {
            longestBusy = std::max(longestBusy, gap.elapsed());
            gap.restart();
        });
        t.restart();
        backup->RunAutoBackup();
        const qint64 startMs = t.elapsed();
        gap.start();
        ticker.start();
        while (!ended && t.elapsed() < 600000)
            app.processEvents(QEventLoop::AllEvents);
        const qint64 backupMs = t.elapsed();
        ticker.stop();
        longestBusy = std::max(longestBusy, startMs);
        // The call list's reload after the backup.
        while (dlg.m_pCallListPage && dlg.m_pCallListPage->IsLoading())
            app.processEvents(QEventLoop::AllEvents, 10);
        const long left = dlg.GetQueryLong("select count(*) from userlist_tbl");
        const qsizetype moved = QDir(dir.path() + "/Backup/Wave").entryList(QDir::Files).size();
        const qsizetype files = QDir(dir.path() + "/Backup").entryList({"Backup_*.mdb"}, QDir::Files).size();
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
