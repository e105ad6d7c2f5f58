// The backup worker: what moves where, and what stays when something fails or the run is cut off.
#include "app/RecordRules.h"
#include "exchange/Backup.h"
#include "platform/paths.h"
#include "tests/exchange/backupfixture.h"
#include "tests/support/nolinkfs.h"
#include "tests/support/testutil.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QStorageInfo>
#include <QTemporaryDir>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <sys/mount.h>

namespace {

const QVariant kNull;

// Qt starts programs with vfork: until the program runs, the child shares this process's memory,
// where ThreadSanitizer takes its doings for ours; its bookkeeping is spoilt and it reports races
// that are none. Under it the tests leave out what starts programs.
#if defined(__SANITIZE_THREAD__)
constexpr bool kThreadSanitizer = true;
#else
constexpr bool kThreadSanitizer = false;
#endif

QByteArray Bytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Makes the backup database refuse to take the call with this phone number.
void RefuseInsert(const QString& path, const QString& phone) {
    CMTDaoDatabase db;
    db.Open(path);
    db.Execute(QString("create trigger refuse before insert on userlist_tbl when new.phone_num = '%1' "
                       "begin select raise(abort, 'refused by the test'); end")
                   .arg(phone));
}

} // namespace

TEST_F(BackupTest, NamesWithApostropheBarAndNullGiveTheirFilesAndKeepTheirValues) {
    AddContact("Ann", " O'Neil");
    AddContact("A@()@!@B", " Lee");
    AddContact("Lee", kNull);
    AddCalls({{"Ann", " O'Neil", "1", "AnnO'Neil_1.wav"},
              {"A@()@!@B", " Lee", "2", "A@()@!@B Lee_2.wav", kNull},
              {"Lee", kNull, "3", "Lee_3.wav"},
              // A call filed under the contact's stored blank last name belongs to him as well.
              {"Lee", " ", "4", "Lee_4.wav"},
              {"Other", " Person", "5", "OtherPerson_5.wav"}});
    RunBackup();
    ASSERT_TRUE(host.finished);
    EXPECT_TRUE(host.report.failures.empty());
    EXPECT_EQ(Rows(BackupFile("Backup_Ann O'Neil.mdb")), QStringList({"Ann| O'Neil|1|AnnO'Neil_1.wav|memo"}));
    // NULL stays NULL, so the person's key and the readers see the same as before.
    EXPECT_EQ(Rows(BackupFile("Backup_A@()@!@B Lee.mdb")),
              QStringList({"A@()@!@B| Lee|2|A@()@!@B Lee_2.wav|<NULL>"}));
    EXPECT_EQ(Rows(BackupFile("Backup_Lee.mdb")),
              QStringList({"Lee|<NULL>|3|Lee_3.wav|memo", "Lee| |4|Lee_4.wav|memo"}));
    EXPECT_EQ(Rows(), QStringList({"Other| Person|5|OtherPerson_5.wav|memo"}));
    EXPECT_EQ(WaveFiles(waveDir), QStringList({"OtherPerson_5.wav"}));
    EXPECT_EQ(WaveFiles(host.backupDir + "/Wave"),
              QStringList({"A@()@!@B Lee_2.wav", "AnnO'Neil_1.wav", "Lee_3.wav", "Lee_4.wav"}));
    EXPECT_EQ(Bytes(host.backupDir + "/Wave/Lee_3.wav"), "RIFFLee_3.wav");
    EXPECT_EQ(host.report.calls, 4);
    EXPECT_EQ(host.report.recordings, 4);
}

TEST_F(BackupTest, ASecondBackupAppendsAfterTheLargestNumber) {
    AddContact("Kim", " Minsu");
    std::vector<Call> first;
    for (int i = 1; i <= 5; ++i)
        first.push_back({"Kim", " Minsu", QString::number(i), QString("k%1.wav").arg(i)});
    AddCalls(first);
    RunBackup();
    AddCalls({{"Kim", " Minsu", "6", "k6.wav"}, {"Kim", " Minsu", "7", ""}});
    RunBackup();
    CMTDaoDatabase db;
    db.Open(BackupFile("Backup_Kim Minsu.mdb"));
    CMTDaoRecordset rs(&db);
    rs.Open(dbOpenDynaset, "select list_seq from userlist_tbl order by list_seq");
    QList<long> seqs;
    for (; !rs.IsEOF(); rs.MoveNext())
        seqs << rs.GetFieldLong(0);
    EXPECT_EQ(seqs, QList<long>({1, 2, 3, 4, 5, 6, 7}));
    EXPECT_TRUE(Rows().isEmpty());
}

// The window's thread may be busy, or held by a box, all the while: the backup writes without it,
// into a new backup database and into one that exists.
TEST_F(BackupTest, ABackupRunsToItsEndWhileTheWindowsThreadServesNothing) {
    AddContact("Kim", " Minsu");
    AddContact("Lee", " Jin");
    AddCalls({{"Kim", " Minsu", "1", "k1.wav"}, {"Lee", " Jin", "2", "l2.wav"}});
    for (const bool again : {false, true}) {
        SCOPED_TRACE(again ? "into the files there" : "into new files");
        if (again) AddCalls({{"Kim", " Minsu", "3", "k3.wav"}});
        QueueContacts(*worker, foundation->m_pDB);
        host.finished = false;
        ASSERT_TRUE(worker->Start(foundation->m_pDB, waveDir));
        EXPECT_TRUE(host.WaitFinished(std::chrono::seconds(30)));
        worker->Wait();
        EXPECT_TRUE(host.report.failures.empty());
        EXPECT_TRUE(Rows().isEmpty());
        // The deletes' journal went with them.
        EXPECT_FALSE(QFile::exists(dir() + "/DIZAZ.mdb-journal"));
    }
    EXPECT_EQ(Rows(BackupFile("Backup_Kim Minsu.mdb")),
              QStringList({"Kim| Minsu|1|k1.wav|memo", "Kim| Minsu|3|k3.wav|memo"}));
    EXPECT_EQ(Rows(BackupFile("Backup_Lee Jin.mdb")), QStringList({"Lee| Jin|2|l2.wav|memo"}));
    EXPECT_EQ(WaveFiles(host.backupDir + "/Wave"), QStringList({"k1.wav", "k3.wav", "l2.wav"}));
}

TEST_F(BackupTest, NamesGivingOneFileAreBackedUpOnceIntoIt) {
    AddContact("Kim", " Minsu");
    AddContact("kim", " minsu");
    AddContact("Dr:", " Park");
    AddContact("Dr", " Park");
    AddCalls({{"Kim", " Minsu", "1", "a.wav"},
              {"kim", " minsu", "2", "b.wav"},
              {"Dr:", " Park", "3", "c.wav"},
              {"Dr", " Park", "4", "d.wav"}});
    RunBackup();
    ASSERT_EQ(worker->Queue().size(), 2u);
    EXPECT_EQ(host.progress.size(), 2u);
    EXPECT_EQ(Rows(BackupFile("Backup_Kim Minsu.mdb")).size(), 2);
    EXPECT_EQ(Rows(BackupFile("Backup_Dr Park.mdb")).size(), 2);
    EXPECT_FALSE(QFile::exists(BackupFile("Backup_kim minsu.mdb")));
    EXPECT_TRUE(Rows().isEmpty());
    // An existing file of another case is the user's file.
    QFile::rename(BackupFile("Backup_Kim Minsu.mdb"), BackupFile("Backup_KIM MINSU.mdb"));
    AddCalls({{"Kim", " Minsu", "5", "e.wav"}});
    RunBackup();
    EXPECT_EQ(Rows(BackupFile("Backup_KIM MINSU.mdb")).size(), 3);
    EXPECT_FALSE(QFile::exists(BackupFile("Backup_Kim Minsu.mdb")));
}

// Several users, an insert refused in the middle of one, and a crash between the move of the
// recordings and the delete from the main database of another: nothing is lost, and a second run
// leaves every call and recording exactly once.
TEST_F(BackupTest, FailuresAndACrashLoseNothingAndARerunLeavesEverythingOnce) {
    worker->m_nBatchRows = 2;
    AddContact("Ann", " One");
    AddContact("Bad", " Insert");
    AddContact("Cut", " Off");
    AddContact("Dan", " Four");
    std::vector<Call> calls;
    QStringList all;
    for (const char* who : {"Ann One", "Bad Insert", "Cut Off", "Dan Four"}) {
        const QString name(who);
        const QString first = name.section(' ', 0, 0), last = " " + name.section(' ', 1);
        for (int i = 1; i <= 4; ++i) {
            const QString phone = first + QString::number(i);
            calls.push_back({first, last, phone, phone + ".wav"});
            all << phone;
        }
    }
    AddCalls(calls);
    // Bad's third call is refused: his first batch is backed up, the second stays.
    ASSERT_TRUE(QFile::copy(dir() + "/backup.mdb", BackupFile("Backup_Bad Insert.mdb")));
    RefuseInsert(BackupFile("Backup_Bad Insert.mdb"), "Bad3");
    // The run dies after Cut's first recordings moved, before their rows left the main database.
    worker->m_fnStepHook = [](CBackupWorker::Step step, int user) {
        return !(step == CBackupWorker::AfterMove && user == 2);
    };
    RunBackup();
    EXPECT_FALSE(host.finished);

    ExpectCallsFiled(all, false);

    // The next start finishes the run from its journal.
    worker->m_fnStepHook = nullptr;
    ASSERT_EQ(worker->LoadJournal(foundation->m_pDB), CJournalState::Loaded);
    host.progress.clear();
    ASSERT_TRUE(worker->Start(foundation->m_pDB, waveDir));
    worker->Wait();
    ASSERT_TRUE(host.finished);
    ExpectCallsFiled(all, true);
    // Only Bad's refused batch is left, and the report names him with the engine's text.
    EXPECT_EQ(Rows(), QStringList({"Bad| Insert|Bad3|Bad3.wav|memo", "Bad| Insert|Bad4|Bad4.wav|memo"}));
    ASSERT_EQ(host.report.failures.size(), 1u);
    EXPECT_EQ(host.report.failures[0].user, "Bad Insert");
    EXPECT_TRUE(host.report.failures[0].reason.contains("refused by the test"));
    EXPECT_EQ(Rows(BackupFile("Backup_Cut Off.mdb")).size(), 4);
    EXPECT_EQ(host.progress.size(), 4u);
}

TEST_F(BackupTest, ARecordingOfAnotherContentAtTheTargetKeepsTheCallInTheMainDatabase) {
    AddContact("Ann", " One");
    AddCalls({{"Ann", " One", "1", "same.wav"},
              {"Ann", " One", "2", "clash.wav"},
              {"Ann", " One", "3", "ok.wav"}});
    QDir().mkpath(host.backupDir + "/Wave");
    QFile::copy(waveDir + "/same.wav", host.backupDir + "/Wave/same.wav");
    QFile other(host.backupDir + "/Wave/clash.wav");
    ASSERT_TRUE(other.open(QIODevice::WriteOnly));
    other.write("another recording");
    other.close();
    RunBackup();
    ASSERT_TRUE(host.finished);
    EXPECT_EQ(Rows(), QStringList({"Ann| One|2|clash.wav|memo"}));
    EXPECT_EQ(Rows(BackupFile("Backup_Ann One.mdb")),
              QStringList({"Ann| One|1|same.wav|memo", "Ann| One|3|ok.wav|memo"}));
    EXPECT_EQ(WaveFiles(waveDir), QStringList({"clash.wav"}));
    EXPECT_EQ(Bytes(host.backupDir + "/Wave/clash.wav"), "another recording");
    ASSERT_EQ(host.report.failures.size(), 1u);
    EXPECT_TRUE(host.report.failures[0].reason.contains("clash.wav"));
}

TEST_F(BackupTest, AMissingTemplateOrFolderSkipsTheUserAndTheNextGoesOn) {
    AddContact("Ann", " One");
    AddCalls({{"Ann", " One", "1", "a.wav"}});
    QFile::remove(dir() + "/backup.mdb");
    RunBackup();
    ASSERT_TRUE(host.finished);
    EXPECT_EQ(host.report.failures.size(), 1u);
    EXPECT_EQ(Rows().size(), 1);
    EXPECT_EQ(WaveFiles(waveDir), QStringList({"a.wav"}));
    // A template that is no database: the copy is made, the open fails, nothing moves.
    QFile bad(dir() + "/backup.mdb");
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    bad.write(QByteArray(200, 'x'));
    bad.close();
    RunBackup();
    EXPECT_EQ(host.report.failures.size(), 1u);
    EXPECT_EQ(Rows().size(), 1);
    // An empty queue ends at once.
    worker->ClearQueue();
    host.finished = false;
    ASSERT_TRUE(worker->Start(foundation->m_pDB, waveDir));
    worker->Wait();
    EXPECT_TRUE(host.finished);
    EXPECT_EQ(host.report.users, 0);
}

TEST_F(BackupTest, APathInTheStoredRecordingNameMovesNothingOutside) {
    AddContact("Ann", " One");
    QFile outside(dir() + "/outside.wav");
    ASSERT_TRUE(outside.open(QIODevice::WriteOnly));
    outside.write("x");
    outside.close();
    AddCalls({{"Ann", " One", "1", ""}});
    CDbBatch b;
    b.statements.push_back({"update userlist_tbl set wave_name = '../outside.wav'", {}});
    ASSERT_TRUE(foundation->ExecuteBatch(b));
    RunBackup();
    EXPECT_TRUE(QFile::exists(dir() + "/outside.wav"));
    EXPECT_EQ(Rows(BackupFile("Backup_Ann One.mdb")).size(), 1);
}

// A backup folder on another file system: the recordings are copied, flushed and named there; a
// full disk leaves the call and its recording where they were.
TEST_F(BackupTest, ABackupFolderOnAnotherFileSystem) {
    QTemporaryDir mountPoint;
    const bool mounted =
        ::mount("tmpfs", QFile::encodeName(mountPoint.path()).constData(), "tmpfs", 0, "size=256k") == 0;
    // The mount goes however the test ends.
    const auto unmount = qScopeGuard([&] {
        if (mounted) ::umount2(QFile::encodeName(mountPoint.path()).constData(), MNT_DETACH);
    });
    QString folder;
    std::unique_ptr<QTemporaryDir> shm;
    if (mounted) {
        folder = mountPoint.path();
    } else if (QStorageInfo("/dev/shm").isValid() &&
               QStorageInfo("/dev/shm").device() != QStorageInfo(dir()).device()) {
        shm = std::make_unique<QTemporaryDir>("/dev/shm/kswbackup-XXXXXX");
        folder = shm->path();
    } else {
        GTEST_SKIP() << "no tmpfs can be mounted here and /dev/shm is missing or on the same file system";
    }
    ASSERT_NE(QStorageInfo(folder).device(), QStorageInfo(waveDir).device());
    host.backupDir = folder;
    AddContact("Ann", " One");
    AddCalls({{"Ann", " One", "1", "a.wav"}, {"Ann", " One", "2", "b.wav"}});
    RunBackup();
    EXPECT_TRUE(host.report.failures.empty());
    EXPECT_EQ(WaveFiles(folder + "/Wave"), QStringList({"a.wav", "b.wav"}));
    EXPECT_EQ(Bytes(folder + "/Wave/a.wav"), "RIFFa.wav");
    EXPECT_TRUE(WaveFiles(waveDir).isEmpty());
    // No part file is left behind.
    EXPECT_TRUE(QDir(folder + "/Wave").entryList(QDir::Hidden | QDir::Files).filter(".part").isEmpty());
    if (!mounted) GTEST_SKIP() << "no tmpfs can be mounted here: the full-disk half did not run";
    // A recording larger than the room left: its copy fails, and it stays with its call.
    AddCalls({{"Ann", " One", "3", "big.wav"}});
    QFile big(waveDir + "/big.wav");
    ASSERT_TRUE(big.open(QIODevice::WriteOnly));
    big.write(QByteArray(512 * 1024, 'a'));
    big.close();
    RunBackup();
    EXPECT_EQ(Rows(), QStringList({"Ann| One|3|big.wav|memo"}));
    EXPECT_EQ(QFileInfo(waveDir + "/big.wav").size(), 512 * 1024);
    EXPECT_EQ(host.report.failures.size(), 1u);
    EXPECT_FALSE(QFile::exists(folder + "/Wave/big.wav"));
}

// The backup folder set to the program folder (or a way to it): its Wave folder is the recording
// folder. Nothing moves, nothing is removed, and every user is reported.
TEST_F(BackupTest, ABackupFolderWhoseWaveIsTheRecordingFolderMovesNothing) {
    AddContact("Ann", " One");
    AddContact("Bob", " Two");
    AddCalls({{"Ann", " One", "1", "a.wav"}, {"Bob", " Two", "2", "b.wav"}});
    ASSERT_TRUE(QDir().mkpath(dir() + "/Linked"));
    ASSERT_TRUE(QFile::link("../Wave", dir() + "/Linked/Wave"));
    const struct {
        const char* what;
        QString folder;
    } cases[] = {
        {"the program folder", dir()},
        {"with a trailing slash", dir() + "/"},
        {"its Wave a link to the recording folder", dir() + "/Linked"},
    };
    for (const auto& c : cases) {
        host.backupDir = c.folder;
        RunBackup();
        ASSERT_TRUE(host.finished) << c.what;
        EXPECT_EQ(WaveFiles(waveDir), QStringList({"a.wav", "b.wav"})) << c.what;
        EXPECT_EQ(Bytes(waveDir + "/a.wav"), "RIFFa.wav") << c.what;
        EXPECT_EQ(Rows().size(), 2) << c.what;
        ASSERT_EQ(host.report.failures.size(), 2u) << c.what;
        EXPECT_EQ(host.report.failures[0].user, "Ann One") << c.what;
        EXPECT_TRUE(host.report.failures[0].reason.endsWith(
            "Wave: the backup's recording folder is the recording folder"))
            << host.report.failures[0].reason.toStdString();
        EXPECT_FALSE(QFile::exists(dir() + "/Backup_Ann One.mdb")) << c.what;
    }
    ExpectDatabasesIntact();
}

// A move onto the very file it moves (the same device and inode) leaves it where it is.
TEST_F(BackupTest, AMoveOntoItselfKeepsTheRecording) {
    QFile f(waveDir + "/a.wav");
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("RIFF");
    f.close();
    QString error;
    for (const QString& target :
         {waveDir, waveDir + "/", dir() + "/../" + QFileInfo(dir()).fileName() + "/Wave"}) {
        EXPECT_EQ(MoveRecording(waveDir, target, "a.wav", &error), CMoveResult::AlreadyThere)
            << target.toStdString();
        EXPECT_EQ(Bytes(waveDir + "/a.wav"), "RIFF");
    }
}

// A backup folder on a file system without hard links (FAT, exFAT): new backup databases take
// their names and the recordings move, with no temporary file left behind.
TEST_F(BackupTest, ABackupFolderWithoutHardLinks) {
    for (const bool noRenameNoReplace : {false, true}) {
        const QString folder = dir() + (noRenameNoReplace ? "/Stick2" : "/Stick1");
        ASSERT_TRUE(QDir().mkpath(folder));
        CNoLinkFolder fat(folder, noRenameNoReplace);
        host.backupDir = folder;
        AddContact("Ann", noRenameNoReplace ? " Two" : " One");
        const QVariant last = noRenameNoReplace ? " Two" : " One";
        AddCalls({{"Ann", last, "1", last.toString().trimmed() + "1.wav"},
                  {"Ann", last, "2", last.toString().trimmed() + "2.wav"}});
        RunBackup();
        ASSERT_TRUE(host.finished);
        EXPECT_TRUE(host.report.failures.empty())
            << (host.report.failures.empty() ? "" : host.report.failures[0].reason.toStdString());
        const QString name = last.toString().trimmed();
        EXPECT_EQ(WaveFiles(folder + "/Wave"), QStringList({name + "1.wav", name + "2.wav"}));
        EXPECT_EQ(Bytes(folder + "/Wave/" + name + "1.wav"), ("RIFF" + name + "1.wav").toUtf8());
        EXPECT_EQ(Rows(folder + "/Backup_Ann " + name + ".mdb").size(), 2);
        EXPECT_TRUE(Rows().isEmpty());
        EXPECT_TRUE(WaveFiles(waveDir).isEmpty());
        for (const QString& f : {folder, folder + "/Wave"})
            EXPECT_EQ(QDir(f).entryList(QDir::Hidden | QDir::Files).filter(".part"), QStringList())
                << f.toStdString();
        ExpectDatabasesIntact();
    }
}

// The same on a real FAT file system. Not built under ThreadSanitizer: it makes and mounts the file
// system with programs (vfork), and a skip there would fail the run.
#if !defined(__SANITIZE_THREAD__)
TEST_F(BackupTest, ABackupFolderOnARealFatFileSystem) {
    QTemporaryDir mountPoint;
    const QString image = dir() + "/fat.img";
    {
        QFile img(image);
        ASSERT_TRUE(img.open(QIODevice::WriteOnly));
        ASSERT_TRUE(img.resize(8 << 20));
    }
    if (QProcess::execute("mkfs.vfat", {"-n", "STICK", image}) != 0)
        GTEST_SKIP() << "mkfs.vfat (dosfstools) is missing";
    // The kernel's own vfat where it has one, else the same image through FUSE (fusefat), which
    // refuses links and the no-replace rename alike.
    const bool kernel =
        QProcess::execute("mount", {"-o", "loop", "-t", "vfat", image, mountPoint.path()}) == 0;
    if (!kernel && QProcess::execute("fusefat", {"-o", "rw+", image, mountPoint.path()}) != 0)
        GTEST_SKIP() << "a FAT image cannot be mounted here (no vfat in the kernel, no fusefat)";
    const auto unmount = qScopeGuard([&] { QProcess::execute("umount", {"-l", mountPoint.path()}); });
    host.backupDir = mountPoint.path();
    AddContact("Ann", " One");
    AddCalls({{"Ann", " One", "1", "a.wav"}, {"Ann", " One", "2", "b.wav"}});
    RunBackup();
    ASSERT_TRUE(host.finished);
    EXPECT_TRUE(host.report.failures.empty());
    EXPECT_EQ(WaveFiles(host.backupDir + "/Wave"), QStringList({"a.wav", "b.wav"}));
    EXPECT_EQ(Rows(BackupFile("Backup_Ann One.mdb")).size(), 2);
    EXPECT_TRUE(Rows().isEmpty());
    ExpectDatabasesIntact();
}
#endif

// A name as long as a file name may be: temporary files fit wherever the finished file fits, on
// the same file system and across file systems.
TEST_F(BackupTest, LongNamesFitTheirTemporaryFilesToo) {
    const QString first(240, QChar('k'));
    const QString wave = QString(250, QChar('w')) + ".wav"; // 254 bytes, the longest that fits with room
    for (const bool acrossFileSystems : {false, true}) {
        const QString folder = dir() + (acrossFileSystems ? "/Other" : "/Same");
        ASSERT_TRUE(QDir().mkpath(folder));
        std::unique_ptr<CNoLinkFolder> other;
        if (acrossFileSystems) other = std::make_unique<CNoLinkFolder>(folder);
        host.backupDir = folder;
        AddContact(first, kNull);
        AddCalls({{first, kNull, "1", wave}});
        RunBackup();
        ASSERT_TRUE(host.finished);
        EXPECT_TRUE(host.report.failures.empty())
            << (host.report.failures.empty() ? "" : host.report.failures[0].reason.toStdString());
        EXPECT_EQ(Rows(folder + "/Backup_" + first + ".mdb").size(), 1);
        EXPECT_EQ(WaveFiles(folder + "/Wave"), QStringList({wave}));
        EXPECT_TRUE(Rows().isEmpty());
        ExpectDatabasesIntact();
        CDbBatch b;
        b.statements.push_back({"delete from address_tbl", {}});
        ASSERT_TRUE(foundation->ExecuteBatch(b));
    }
}

// The child of the test below: backs up the program folder it is given and is killed (SIGKILL, as
// a user's kill or a crash ends it) when the step is reached.
TEST(BackupKilled, DISABLED_Child) {
    const QString folder = qEnvironmentVariable("KSW_KILL_FOLDER");
    ASSERT_FALSE(folder.isEmpty());
    SetModuleDir(folder);
    CFoundation foundation;
    ASSERT_TRUE(foundation.OpenDatabase());
    CTestBackupHost host;
    host.programDir = folder;
    host.backupDir = qEnvironmentVariable("KSW_KILL_BACKUP");
    CBackupWorker worker(&host);
    worker.m_nBatchRows = 2;
    worker.m_nDeleteRows = 2;
    const int step = qEnvironmentVariableIntValue("KSW_KILL_STEP");
    const int user = qEnvironmentVariable("KSW_KILL_USER").toInt();
    const int nth = qEnvironmentVariableIntValue("KSW_KILL_NTH");
    std::atomic<int> reached{0};
    worker.m_fnStepHook = [&](CBackupWorker::Step s, int u) {
        if (int(s) == step && (user < 0 || u == user) && ++reached == nth) ::raise(SIGKILL);
        return true;
    };
    QueueContacts(worker, foundation.m_pDB);
    ASSERT_TRUE(worker.Start(foundation.m_pDB, folder + "/Wave"));
    worker.Wait();
    FAIL() << "the step was never reached";
}

// Backs up the program folder in a program of its own that is killed when the step is reached
// for the nth time (by the user's index in the queue, -1 any).
void KillBackupAt(const QString& programDir, const QString& backupDir, CBackupWorker::Step step, int user,
                  int nth) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("KSW_KILL_FOLDER", programDir);
    env.insert("KSW_KILL_BACKUP", backupDir);
    env.insert("KSW_KILL_STEP", QString::number(int(step)));
    env.insert("KSW_KILL_USER", QString::number(user));
    env.insert("KSW_KILL_NTH", QString::number(nth));
    QProcess child;
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(),
                {"--gtest_also_run_disabled_tests", "--gtest_filter=BackupKilled.DISABLED_Child"});
    ASSERT_TRUE(child.waitForFinished(120000));
    ASSERT_EQ(child.exitStatus(), QProcess::CrashExit) << child.readAll().toStdString();
}

// A run cut off after any of its steps (nothing after the step runs: the worker stops there, or
// the program is killed there) is finished from its journal at the next start: every call once,
// its recording where its copy looks, no temporary file left, and a call recorded after the cut
// stays in the main database.
TEST_F(BackupTest, ARunCutOffAtAnyStepIsFinishedFromItsJournal) {
    using S = CBackupWorker::Step;
    const struct Cut {
        const char* what;
        S step;
        int user; // -1: any
        int nth;  // the nth time the step is reached
    } cuts[] = {
        {"journal written", S::AfterJournal, -1, 1},
        {"first rows of the first user copied", S::AfterInsert, 0, 1},
        {"all rows of the first user copied", S::AfterInsert, 0, 2},
        {"rows of the second user copied", S::AfterInsert, 1, 1},
        {"recordings of the first user moved", S::AfterMove, 0, 1},
        {"recordings of the last user moved", S::AfterMove, 2, 1},
        {"first rows deleted", S::AfterDelete, -1, 1},
        {"more rows deleted", S::AfterDelete, -1, 3},
    };
    const QString journal = CBackupWorker::JournalPath(dir());
    int round = 0;
    for (const auto& [cut, kill] : [&] {
             std::vector<std::pair<Cut, bool>> all;
             for (const Cut& c : cuts)
                 for (const bool k : {false, true})
                     all.push_back({c, k});
             return all;
         }()) {
        SCOPED_TRACE(std::string(cut.what) + (kill ? ", killed" : ", stopped"));
        // The killed run is a program of its own.
        if (kill && kThreadSanitizer) continue;
        ++round;
        host.backupDir = dir() + QString("/Backup%1").arg(round);
        ASSERT_TRUE(QDir().mkpath(host.backupDir));
        QStringList phones;
        std::vector<Call> calls;
        for (const char* who : {"Ann", "Bob", "Cid"}) {
            const QString first = QString(who) + QString::number(round);
            AddContact(first, " Cut");
            for (int i = 1; i <= 3; ++i) {
                const QString phone = first + "_" + QString::number(i);
                calls.push_back({first, " Cut", phone, phone + ".wav"});
                phones << phone;
            }
        }
        // A call of nobody in the address book comes last and stays, so later calls come after it.
        calls.push_back({"Zed", QString(" Outside%1").arg(round), QString("zed%1").arg(round), ""});
        AddCalls(calls);
        worker->m_nBatchRows = 2;
        worker->m_nDeleteRows = 2;
        // The users of the earlier rounds come first in the queue.
        const int offset = 3 * (round - 1);
        // The hook is called from the worker's two threads.
        std::atomic<int> reached{0};
        worker->m_fnStepHook = [&](S step, int user) {
            const bool hit = step == cut.step && (cut.user < 0 || user == offset + cut.user);
            return (hit ? ++reached : reached.load()) != cut.nth;
        };
        if (kill) {
            ASSERT_NO_FATAL_FAILURE(KillBackupAt(dir(), host.backupDir, cut.step,
                                                 cut.user < 0 ? -1 : offset + cut.user, cut.nth));
        } else {
            RunBackup();
            ASSERT_FALSE(host.finished);
        }
        ASSERT_TRUE(QFile::exists(journal));
        const QString late = QString("Ann%1").arg(round);
        AddCalls({{late, " Cut", late + "_late", late + "_late.wav"}});

        // The next start.
        worker = std::make_unique<CBackupWorker>(&host);
        host.finished = false;
        ASSERT_EQ(worker->LoadJournal(foundation->m_pDB), CJournalState::Loaded);
        ASSERT_TRUE(worker->Start(foundation->m_pDB, "/nowhere"));
        worker->Wait();
        ASSERT_TRUE(host.finished);
        EXPECT_TRUE(host.report.failures.empty())
            << (host.report.failures.empty() ? "" : host.report.failures[0].reason.toStdString());
        EXPECT_FALSE(QFile::exists(journal));
        EXPECT_EQ(worker->LoadJournal(foundation->m_pDB), CJournalState::None);
        ExpectCallsFiled(phones, true);
        for (const QString& phone : phones)
            EXPECT_TRUE(QFile::exists(host.backupDir + "/Wave/" + phone + ".wav")) << phone.toStdString();
        EXPECT_EQ(Rows().filter(QString("Cut|")),
                  QStringList({late + "| Cut|" + late + "_late|" + late + "_late.wav|memo"}));
        EXPECT_TRUE(QFile::exists(waveDir + "/" + late + "_late.wav"));
        for (const QString& f : {host.backupDir, host.backupDir + "/Wave", dir()})
            EXPECT_EQ(QDir(f).entryList(QDir::Hidden | QDir::Files).filter(".part"), QStringList())
                << f.toStdString();
        ExpectDatabasesIntact();
        // The late call goes with the next backup.
        worker->m_fnStepHook = nullptr;
        RunBackup();
        EXPECT_TRUE(Rows().filter(QString("Cut|")).isEmpty());
    }
}

// A journal that cannot be used here is renamed beside itself, keeps its bytes, and names why: cut
// short or damaged, of another format, edited so that its numbers disagree with the database, or
// written in another program folder (a copy or a moved folder).
TEST_F(BackupTest, AJournalThatCannotBeUsedHereIsKeptAsideWithItsReason) {
    AddContact("Ann", " One");
    AddCalls({{"Ann", " One", "1", "a1.wav"}, {"Ann", " One", "2", "a2.wav"}});
    worker->m_fnStepHook = [](CBackupWorker::Step, int) { return false; };
    RunBackup();
    const QString journal = CBackupWorker::JournalPath(dir());
    const QByteArray written = Bytes(journal);
    ASSERT_FALSE(written.isEmpty());
    const QJsonObject o = QJsonDocument::fromJson(written).object();
    ASSERT_EQ(o.value("last").toInteger(), 2);
    ASSERT_EQ(o.value("calls").toInteger(), 2);
    // An edit that also mends the digest, as only a careful hand would.
    auto edited = [&](const char* key, const QJsonValue& value) {
        QJsonObject e = o;
        e.remove("check");
        e.insert(key, value);
        e.insert("check",
                 QString::fromLatin1(QCryptographicHash::hash(QJsonDocument(e).toJson(QJsonDocument::Compact),
                                                              QCryptographicHash::Sha256)
                                         .toHex()));
        return QJsonDocument(e).toJson();
    };
    QByteArray lastEdited = written;
    lastEdited.replace("\"last\": 2", "\"last\": 1");
    ASSERT_NE(lastEdited, written);
    const QByteArray earlier = QJsonDocument(QJsonObject{{"wave", o.value("wave")},
                                                         {"backup", o.value("backup")},
                                                         {"last", 2},
                                                         {"users", o.value("users")}})
                                   .toJson();
    const struct {
        const char* what;
        QByteArray bytes;
        const char* reason;
        QString writtenFor;
    } cases[] = {
        {"cut short", written.left(written.size() / 2), "#:backup_journal_unreadable", {}},
        {"empty", QByteArray(), "#:backup_journal_unreadable", {}},
        {"no text", QByteArray("\x00\xff", 2), "#:backup_journal_unreadable", {}},
        {"its last call edited", lastEdited, "#:backup_journal_unreadable", {}},
        {"the format of the version before", earlier, "#:backup_journal_format", {}},
        {"a file name with a folder in it",
         edited("users", QJsonArray{QJsonObject{{"file", "../Backup_x.mdb"}, {"keys", QJsonArray{"x"}}}}),
         "#:backup_journal_format",
         {}},
        {"fewer calls than the database holds", edited("calls", 1), "#:backup_journal_numbers", {}},
        {"another program folder", edited("program", "/elsewhere/ZQKSW"), "#:backup_journal_elsewhere",
         "/elsewhere/ZQKSW"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QFile f(journal);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(c.bytes);
        f.close();
        worker = std::make_unique<CBackupWorker>(&host);
        CJournalNote note;
        EXPECT_EQ(worker->LoadJournal(foundation->m_pDB, &note), CJournalState::KeptAside);
        EXPECT_EQ(note.reason, c.reason);
        EXPECT_EQ(note.writtenFor, c.writtenFor);
        EXPECT_FALSE(QFile::exists(journal));
        EXPECT_EQ(QFileInfo(note.kept).absolutePath(), dir());
        EXPECT_TRUE(QRegularExpression("^Backup\\.journal-\\d{8}-\\d{6}(-\\d+)?\\.kept$")
                        .match(QFileInfo(note.kept).fileName())
                        .hasMatch())
            << note.kept.toStdString();
        EXPECT_EQ(Bytes(note.kept), c.bytes);
        EXPECT_FALSE(worker->IsResuming());
        EXPECT_EQ(worker->LoadJournal(foundation->m_pDB), CJournalState::None);
    }
    // Nothing was moved by any of them.
    EXPECT_EQ(Rows().size(), 2);
    EXPECT_EQ(WaveFiles(waveDir), QStringList({"a1.wav", "a2.wav"}));
}

// Names that are one person (trailing white space of any kind, another case, beyond ASCII too)
// give one backup file, the same when it is written and when it is read; a name whose file
// cannot be made is reported, and its calls stay.
TEST_F(BackupTest, NamesOfOnePersonGiveOneFileWrittenAndRead) {
    const QString nbsp = QString(QChar(0xA0));
    AddContact("Kim", " Lee\t");
    AddContact("KIM", " LEE");
    AddContact("Ann", " Berg" + nbsp);
    AddContact(QString::fromUtf8("Jürgen"), QString::fromUtf8(" Müller"));
    AddContact(QString::fromUtf8("JÜRGEN"), QString::fromUtf8(" MÜLLER "));
    AddContact(QString(300, QChar('x')), kNull);
    AddCalls({{"Kim", " Lee\t", "1", "k1.wav"},
              {"KIM", " LEE", "2", "k2.wav"},
              {"kim", " lee" + nbsp, "3", "k3.wav"},
              {"Ann", " Berg" + nbsp, "4", "a4.wav"},
              {"Ann", " Berg", "5", "a5.wav"},
              {QString::fromUtf8("JÜRGEN"), QString::fromUtf8(" MÜLLER"), "6", "j6.wav"},
              {QString(300, QChar('x')), kNull, "7", "x7.wav"}});
    RunBackup();
    ASSERT_TRUE(host.finished);
    EXPECT_EQ(QDir(host.backupDir).entryList({"Backup_*.mdb"}, QDir::Files, QDir::Name),
              QStringList({"Backup_Ann Berg.mdb", "Backup_Jürgen Müller.mdb", "Backup_Kim Lee.mdb"}));
    const struct {
        QString person;
        int calls;
    } readers[] = {{"Kim Lee", 3},
                   {"KIM LEE", 3},
                   {"kim lee\t", 3},
                   {"Ann Berg", 2},
                   {"ANN BERG" + nbsp, 2},
                   {QString::fromUtf8("jürgen müller"), 1},
                   {QString::fromUtf8("JÜRGEN MÜLLER"), 1}};
    for (const auto& r : readers)
        EXPECT_EQ(Rows(BackupDbPath(host.backupDir, r.person)).size(), r.calls) << r.person.toStdString();
    // Only the call whose file cannot be made stays, with its recording, and the user hears of it.
    EXPECT_EQ(Rows(), QStringList({QString(300, QChar('x')) + "|<NULL>|7|x7.wav|memo"}));
    EXPECT_EQ(WaveFiles(waveDir), QStringList({"x7.wav"}));
    ASSERT_EQ(host.report.failures.size(), 1u);
    EXPECT_EQ(host.report.failures[0].user, QString(300, QChar('x')));
    // The system's text of ENAMETOOLONG, in whatever language the system speaks.
    EXPECT_TRUE(host.report.failures[0].reason.endsWith(QString::fromLocal8Bit(std::strerror(ENAMETOOLONG))))
        << host.report.failures[0].reason.toStdString();
    ExpectDatabasesIntact();
}

// Each user's calls are read through the person index, so a backup's cost grows with the calls
// and not with users times calls; the rows come in stored order, up to the run's last call.
TEST_F(BackupTest, TheUserStatementReadsThePersonIndexInStoredOrder) {
    AddCalls({{"Kim", " Lee", "1", ""},
              {"Ann", " O'Neil", "2", ""},
              {"KIM", " LEE ", "3", ""},
              {QString::fromUtf8("Jürgen"), QString::fromUtf8(" Müller"), "4", ""},
              {"Kim", " Lee", "5", ""},
              {"A@()@!@B", " Lee", "6", ""}});
    const struct {
        QStringList keys;
        qint64 last;
        QStringList phones;
    } cases[] = {{{"Kim Lee"}, 6, {"1", "3", "5"}},
                 {{"Kim Lee"}, 4, {"1", "3"}},
                 {{"Ann O'Neil", "A@()@!@B Lee"}, 6, {"2", "6"}},
                 {{QString::fromUtf8("JÜRGEN MÜLLER")}, 6, {"4"}}};
    for (const auto& c : cases) {
        const QString sql = BackupUserQuery(c.keys, c.last);
        SCOPED_TRACE(sql.toStdString());
        CMTDaoRecordset plan(foundation->m_pDB);
        plan.Open(dbOpenDynaset, "explain query plan " + sql, 0);
        QStringList steps;
        for (; !plan.IsEOF(); plan.MoveNext())
            steps << plan.GetFieldString(3);
        ASSERT_FALSE(steps.isEmpty());
        for (const QString& step : steps)
            EXPECT_FALSE(step.startsWith("SCAN") || step.contains("PRIMARY KEY")) << step.toStdString();
        EXPECT_TRUE(steps.join('\n').contains("USING INDEX userlist_person"))
            << steps.join('\n').toStdString();
        CMTDaoRecordset rows(foundation->m_pDB);
        rows.Open(dbOpenDynaset, sql, 0);
        QStringList phones;
        for (; !rows.IsEOF(); rows.MoveNext())
            phones << rows.GetFieldString(5);
        EXPECT_EQ(phones, c.phones);
    }
}

namespace {

// A backup disk that can be taken away: a folder mounted (bound) on the backup folder, or where
// nothing can be mounted, the folder renamed away. Taken away, an empty writable folder stays at
// the backup folder's place, as a mount point does without its disk.
class CAwayDisk {
public:
    CAwayDisk(const QString& mountPoint, const QString& disk) : m_point(mountPoint), m_disk(disk) {
        QDir().mkpath(m_point);
        QDir().mkpath(m_disk);
        m_bMounted = ::mount(QFile::encodeName(m_disk).constData(), QFile::encodeName(m_point).constData(),
                             nullptr, MS_BIND, nullptr) == 0;
        if (!m_bMounted) {
            QDir().rmdir(m_point);
            QDir().rename(m_disk, m_point);
        }
        m_bAttached = true;
    }
    ~CAwayDisk() {
        if (m_bMounted && m_bAttached) ::umount2(QFile::encodeName(m_point).constData(), MNT_DETACH);
    }
    bool Detach() {
        m_bAttached = false;
        if (m_bMounted) return ::umount2(QFile::encodeName(m_point).constData(), 0) == 0;
        return QDir().rename(m_point, m_disk) && QDir().mkdir(m_point);
    }
    bool Attach() {
        m_bAttached = true;
        if (m_bMounted)
            return ::mount(QFile::encodeName(m_disk).constData(), QFile::encodeName(m_point).constData(),
                           nullptr, MS_BIND, nullptr) == 0;
        return QDir().rmdir(m_point) && QDir().rename(m_disk, m_point);
    }

private:
    QString m_point, m_disk;
    bool m_bMounted = false;
    bool m_bAttached = false;
};

} // namespace

// The first backup into a folder marks it; from then on the backups go there only while its mark
// is there. In its place an empty folder (the disk not attached) or another disk's backup folder
// takes nothing: the calls and recordings stay, and the report names the folder.
TEST_F(BackupTest, AFolderThatHeldBackupsIsKnownAndAnotherInItsPlaceTakesNothing) {
    for (const bool anotherDisk : {false, true}) {
        SCOPED_TRACE(anotherDisk ? "another disk's backup folder in its place"
                                 : "an empty folder in its place");
        QTemporaryDir place;
        CAwayDisk disk(place.path() + "/media", place.path() + "/disk");
        host.backupDir = place.path() + "/media";
        const QString who = anotherDisk ? "Bob" : "Ann";
        AddContact(who, " One");
        AddCalls({{who, " One", who + "1", who + "1.wav"}, {who, " One", who + "2", who + "2.wav"}});
        // A first backup into a new folder is as it always was.
        RunBackup();
        ASSERT_TRUE(host.finished);
        EXPECT_TRUE(host.report.folderAway.isEmpty());
        EXPECT_EQ(host.report.calls, 2);
        const QList<QByteArray> mark = Bytes(host.backupDir + "/ZQKSW-Backup.id").split('\n');
        ASSERT_EQ(mark.size(), 3);
        EXPECT_EQ(mark[0], "ZQKSW backup folder");
        EXPECT_EQ(QString::fromLatin1(mark[1]), host.usedId);
        EXPECT_EQ(host.usedFolder, host.backupDir);

        AddCalls({{who, " One", who + "3", who + "3.wav"}});
        ASSERT_TRUE(disk.Detach());
        if (anotherDisk) {
            QString error;
            ASSERT_FALSE(MakeBackupMark(host.backupDir, &error).isEmpty()) << error.toStdString();
        }
        RunBackup();
        ASSERT_TRUE(host.finished);
        EXPECT_EQ(host.report.folderAway, host.backupDir);
        EXPECT_TRUE(host.report.failures.empty());
        EXPECT_EQ(host.report.calls, 0);
        EXPECT_EQ(Rows().filter(who + "3.wav").size(), 1);
        EXPECT_TRUE(QFile::exists(waveDir + "/" + who + "3.wav"));
        EXPECT_EQ(FilesUnder(host.backupDir),
                  anotherDisk ? QStringList({host.backupDir + "/ZQKSW-Backup.id"}) : QStringList());
        EXPECT_FALSE(QFile::exists(CBackupWorker::JournalPath(dir())));
        if (anotherDisk) QFile::remove(host.backupDir + "/ZQKSW-Backup.id");

        // The disk back: the next backup takes the call.
        ASSERT_TRUE(disk.Attach());
        RunBackup();
        EXPECT_TRUE(host.report.folderAway.isEmpty());
        ExpectCallsFiled({who + "1", who + "2", who + "3"}, true);
        ExpectDatabasesIntact();
    }
}

// The program killed during a backup (or the run stopped there), and at the next start its disk is
// not attached: the journal waits, nothing goes into the empty folder, and a backup asked for
// meanwhile is refused. With the disk back the cut-off run is finished.
TEST_F(BackupTest, ARunCutOffWhoseDiskIsAwayAtTheNextStartWaitsForIt) {
    using S = CBackupWorker::Step;
    QTemporaryDir place;
    CAwayDisk disk(place.path() + "/media", place.path() + "/disk");
    host.backupDir = place.path() + "/media";
    QStringList phones;
    std::vector<Call> calls;
    for (const char* who : {"Ann", "Bob", "Cid"}) {
        AddContact(who, " Away");
        for (int i = 1; i <= 3; ++i) {
            const QString phone = who + QString::number(i);
            calls.push_back({who, " Away", phone, phone + ".wav"});
            phones << phone;
        }
    }
    AddCalls(calls);
    worker->m_nBatchRows = 2;
    // Cut after the first user's recordings moved: his calls are in both databases.
    if (kThreadSanitizer) {
        worker->m_fnStepHook = [](S step, int user) { return !(step == S::AfterMove && user == 0); };
        RunBackup();
        ASSERT_FALSE(host.finished);
    } else {
        ASSERT_NO_FATAL_FAILURE(KillBackupAt(dir(), host.backupDir, S::AfterMove, 0, 1));
    }
    const QString journal = CBackupWorker::JournalPath(dir());
    ASSERT_TRUE(QFile::exists(journal));
    ASSERT_TRUE(disk.Detach());

    // The next start.
    worker = std::make_unique<CBackupWorker>(&host);
    CJournalNote note;
    EXPECT_EQ(worker->LoadJournal(foundation->m_pDB, &note), CJournalState::FolderAway);
    EXPECT_EQ(note.folder, host.backupDir);
    EXPECT_TRUE(QFile::exists(journal));
    RunBackup();
    ASSERT_TRUE(host.finished);
    EXPECT_EQ(host.report.folderAway, host.backupDir);
    EXPECT_EQ(host.report.calls, 0);
    EXPECT_TRUE(QFile::exists(journal));
    EXPECT_EQ(FilesUnder(host.backupDir), QStringList());
    EXPECT_EQ(Rows().size(), 9);

    ASSERT_TRUE(disk.Attach());
    worker = std::make_unique<CBackupWorker>(&host);
    host.finished = false;
    ASSERT_EQ(worker->LoadJournal(foundation->m_pDB, &note), CJournalState::Loaded);
    ASSERT_TRUE(worker->Start(foundation->m_pDB, waveDir));
    worker->Wait();
    ASSERT_TRUE(host.finished);
    EXPECT_TRUE(host.report.failures.empty());
    EXPECT_FALSE(QFile::exists(journal));
    ExpectCallsFiled(phones, true);
    EXPECT_TRUE(Rows().isEmpty());
    ExpectDatabasesIntact();
}
