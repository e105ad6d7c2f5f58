// The start after a backup was cut off, on a program folder with its recordings: a journal in a
// copied or moved program folder, a journal that cannot be read, and a backup folder whose disk is
// away. Afterwards every call is filed once with its recording and every database is sound.
#include "app/MainApp.h"
#include "calls/CallPanes.h"
#include "exchange/Backup.h"
#include "platform/paths.h"
#include "tests/mainwnd/mainfixture.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <atomic>
#include <map>

namespace {

// A mono 8000 Hz 8-bit PCM recording of its own samples.
QByteArray Recording(int seed) {
    QByteArray pcm;
    for (int i = 0; i < 800; ++i)
        pcm.append(char(128 + ((i * (seed + 3)) % 64) - 32));
    QByteArray h;
    auto u32 = [&h](quint32 v) {
        for (int b = 0; b < 4; ++b)
            h.append(char((v >> (8 * b)) & 0xFF));
    };
    auto u16 = [&h](quint16 v) {
        h.append(char(v & 0xFF));
        h.append(char(v >> 8));
    };
    h.append("RIFF");
    u32(36 + quint32(pcm.size()));
    h.append("WAVEfmt ");
    u32(16);
    u16(1);
    u16(1);
    u32(8000);
    u32(8000);
    u16(1);
    u16(8);
    h.append("data");
    u32(quint32(pcm.size()));
    return h + pcm;
}

QByteArray FileBytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool CopyFolder(const QString& from, const QString& to) {
    if (!QDir().mkpath(to)) return false;
    for (const QFileInfo& e :
         QDir(from).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)) {
        const QString target = to + "/" + e.fileName();
        if (e.isDir() ? !CopyFolder(e.filePath(), target) : !QFile::copy(e.filePath(), target)) return false;
    }
    return true;
}

} // namespace

class BackupStartTest : public MainWindowTest {
protected:
    void SetUp() override {
        MainWindowTest::SetUp();
        RegisterCallPanes();
        RegisterBackupPanes();
        QDir().mkpath(dir() + "/Wave");
        MakeDatabase("backup.mdb");
        // The backup folder lies outside the program folder, as on a disk of its own.
        backupDir = m_backupPlace.path() + "/Backup";
        QDir().mkpath(backupDir);
        SetSetting("BACKUPDIR", backupDir);
        Open();
        ASSERT_TRUE(WaitFor([&] { return !dlg->m_pCallListPage->IsLoading(); }));
        // Ann, Bob and Cid with their calls, each with a recording of its own.
        int seq = 0;
        for (const auto& [first, count] : {std::pair{"Ann", 3}, {"Bob", 2}, {"Cid", 2}}) {
            dlg->m_pDB->Execute(
                QString("insert into address_tbl (user_seq, user_fname, user_lname) values "
                        "((select ifnull(max(user_seq),0)+1 from address_tbl), '%1', ' Start')")
                    .arg(first));
            for (int i = 0; i < count; ++i) {
                ++seq;
                const QString wave =
                    QString(first) + " Start_2026010" + QString::number(i + 1) + "100000.wav";
                dlg->m_pDB->Execute(
                    QString("insert into userlist_tbl values (%1, '%2', ' Start', '00', '555%1', "
                            "'subject', 'memo', '%3', '2026-01-0%4 10:00:00', '00:00:01')")
                        .arg(seq)
                        .arg(first, wave)
                        .arg(i + 1));
                recordings[wave] = Recording(seq);
                QFile f(dir() + "/Wave/" + wave);
                ASSERT_TRUE(f.open(QIODevice::WriteOnly));
                f.write(recordings[wave]);
            }
        }
    }
    void TearDown() override {
        dlg.reset();
        MainWindowTest::TearDown();
        PaneFactory() = CPaneFactory{};
    }

    // A scheduled backup cut off (as by a kill) after Ann's recordings moved, before any call left
    // the main database; then the program ends.
    void CutBackup() {
        auto* backup = dynamic_cast<CBackup*>(dlg->m_pBackup.get());
        ASSERT_TRUE(backup);
        std::atomic<bool> cut{false};
        backup->m_Worker.m_fnStepHook = [&cut](CBackupWorker::Step step, int user) {
            if (step != CBackupWorker::AfterMove || user != 0) return true;
            cut = true;
            return false;
        };
        backup->RunAutoBackup();
        ASSERT_TRUE(WaitFor([&] { return cut.load(); }));
        dlg.reset();
        ASSERT_TRUE(QFile::exists(dir() + "/Backup.journal"));
        ASSERT_TRUE(QFile::exists(backupDir + "/Wave/Ann Start_20260101100000.wav"));
    }

    // The program started in this folder (its window not shown yet).
    void StartIn(const QString& programDir) {
        dlg.reset();
        SetModuleDir(programDir);
        dlg = std::make_unique<CTestDlg>();
        dlg->InitDialog();
    }

    // Each recorded call once, in the main database of the program folder or in a backup
    // database, with its recording (its bytes) where that database looks for it and nowhere else;
    // every database passes the engine's check.
    void ExpectEveryCallFiledOnce(const QString& programDir) {
        std::map<QString, int> seen;
        auto visit = [&](const QString& path, const QString& waveFolder) {
            CMTDaoDatabase db;
            db.Open(path);
            CMTDaoRecordset check(&db);
            check.Open(dbOpenDynaset, "pragma integrity_check");
            EXPECT_EQ(check.GetFieldString(0), "ok") << path.toStdString();
            CMTDaoRecordset rs(&db);
            rs.Open(dbOpenDynaset, "select wave_name from userlist_tbl");
            for (; !rs.IsEOF(); rs.MoveNext()) {
                const QString wave = rs.GetFieldString(0);
                ++seen[wave];
                EXPECT_EQ(FileBytes(waveFolder + "/" + wave), recordings[wave]) << wave.toStdString();
            }
        };
        visit(programDir + "/DIZAZ.mdb", programDir + "/Wave");
        for (const QString& f : QDir(backupDir).entryList({"*.mdb"}, QDir::Files))
            visit(backupDir + "/" + f, backupDir + "/Wave");
        for (const auto& [wave, bytes] : recordings) {
            EXPECT_EQ(seen[wave], 1) << wave.toStdString();
            EXPECT_EQ(int(QFile::exists(programDir + "/Wave/" + wave)) +
                          int(QFile::exists(backupDir + "/Wave/" + wave)),
                      1)
                << wave.toStdString();
        }
    }
    long MainCalls() { return dlg->GetQueryLong("select count(*) from userlist_tbl"); }
    QStringList BoxTexts() {
        QStringList texts;
        for (const ShownBox& b : dlg->boxes)
            texts << b.caption + "|" + b.text;
        return texts;
    }

    QTemporaryDir m_backupPlace;
    QString backupDir;
    std::map<QString, QByteArray> recordings;
};

// A copy of the program folder made while its journal was there: the copy keeps the journal aside
// and says so, and settles its own calls before its window shows; the original finishes its run
// from its journal. Each folder then files every call once, with its recording.
TEST_F(BackupStartTest, ACopiedProgramFolderKeepsTheJournalAsideAndTheOriginalFinishesIt) {
    ASSERT_NO_FATAL_FAILURE(CutBackup());
    QTemporaryDir copyPlace;
    const QString copy = copyPlace.path() + "/ZQKSW";
    ASSERT_TRUE(CopyFolder(dir(), copy));

    StartIn(copy);
    EXPECT_FALSE(dlg->isVisible());
    const QStringList boxes = BoxTexts();
    ASSERT_EQ(boxes.size(), 1) << boxes.join("\n").toStdString();
    const QRegularExpression kept(
        "^Caution\\|A backup was cut off, and its journal is not used here: it was written for the "
        "program folder " +
        QRegularExpression::escape(dir()) + "\\. It was kept as (" + QRegularExpression::escape(copy) +
        "/Backup\\.journal-\\d{8}-\\d{6}\\.kept)\\. The backup of every user is run to its end now\\.$");
    const QRegularExpressionMatch m = kept.match(boxes[0]);
    ASSERT_TRUE(m.hasMatch()) << boxes[0].toStdString();
    EXPECT_TRUE(QFile::exists(m.captured(1)));
    EXPECT_FALSE(QFile::exists(copy + "/Backup.journal"));
    EXPECT_EQ(MainCalls(), 0);
    ExpectEveryCallFiledOnce(copy);

    // The original, started again, finishes its own run without a word.
    StartIn(dir());
    EXPECT_EQ(BoxTexts(), QStringList());
    EXPECT_FALSE(QFile::exists(dir() + "/Backup.journal"));
    EXPECT_EQ(MainCalls(), 0);
    ExpectEveryCallFiledOnce(dir());
}

// A program folder moved elsewhere with its journal, its backup folder staying where it was: the
// journal is kept aside with a word, and the backup is run to its end from the moved folder.
TEST_F(BackupStartTest, AMovedProgramFolderKeepsTheJournalAsideAndSettlesItsCalls) {
    ASSERT_NO_FATAL_FAILURE(CutBackup());
    QTemporaryDir movePlace;
    const QString moved = movePlace.path() + "/ZQKSW";
    ASSERT_TRUE(QDir().rename(dir(), moved));
    // The fixture removes its own folder at the end.
    const auto back = qScopeGuard([&] {
        dlg.reset();
        QDir().rename(moved, dir());
    });

    StartIn(moved);
    const QStringList boxes = BoxTexts();
    ASSERT_EQ(boxes.size(), 1) << boxes.join("\n").toStdString();
    EXPECT_TRUE(boxes[0].startsWith("Caution|A backup was cut off, and its journal is not used here: it was "
                                    "written for the program folder " +
                                    dir() + ". It was kept as " + moved + "/Backup.journal-"))
        << boxes[0].toStdString();
    EXPECT_FALSE(QFile::exists(moved + "/Backup.journal"));
    EXPECT_EQ(MainCalls(), 0);
    ExpectEveryCallFiledOnce(moved);
}

// A journal cut short, or edited by hand: it is kept aside under a name the user reads, and the
// backup runs to its end before the window shows, so that no call is shown (and edited) twice.
struct JournalEdit {
    const char* what;
    QByteArray (*edit)(const QByteArray& written);
};
class BackupJournalKeptTest : public BackupStartTest, public ::testing::WithParamInterface<JournalEdit> {};

TEST_P(BackupJournalKeptTest, AJournalThatCannotBeReadIsKeptAsideAndTheBackupRunsToItsEndFirst) {
    ASSERT_NO_FATAL_FAILURE(CutBackup());
    const QString journal = dir() + "/Backup.journal";
    const QByteArray written = FileBytes(journal);
    const QByteArray bytes = GetParam().edit(written);
    ASSERT_NE(bytes, written);
    QFile f(journal);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    f.close();

    StartIn(dir());
    EXPECT_FALSE(dlg->isVisible());
    const QStringList boxes = BoxTexts();
    ASSERT_EQ(boxes.size(), 1) << boxes.join("\n").toStdString();
    const QRegularExpressionMatch m =
        QRegularExpression("^Caution\\|A backup was cut off, and its journal is not used here: it cannot be "
                           "read \\(cut short, damaged or changed\\)\\. It was kept as (" +
                           QRegularExpression::escape(dir()) +
                           "/Backup\\.journal-\\d{8}-\\d{6}\\.kept)\\. The backup of every user is run "
                           "to its end now\\.$")
            .match(boxes[0]);
    ASSERT_TRUE(m.hasMatch()) << boxes[0].toStdString();
    EXPECT_EQ(FileBytes(m.captured(1)), bytes);
    EXPECT_FALSE(QFile::exists(journal));
    EXPECT_EQ(MainCalls(), 0);
    ExpectEveryCallFiledOnce(dir());
}

INSTANTIATE_TEST_SUITE_P(
    Journals, BackupJournalKeptTest,
    ::testing::Values(JournalEdit{"CutShort", [](const QByteArray& j) { return j.left(j.size() - 40); }},
                      JournalEdit{"CallsEdited",
                                  [](const QByteArray& j) {
                                      return QByteArray(j).replace("\"calls\": 7", "\"calls\": 9");
                                  }}),
    [](const ::testing::TestParamInfo<JournalEdit>& info) { return std::string(info.param.what); });

// The backup disk not attached: its mount point is an empty, writable folder. A backup asked for
// (scheduled here) moves nothing and says which folder is away; a backup cut off before is not
// finished into it at the start, and is finished once the disk is back.
TEST_F(BackupStartTest, AnEmptyFolderInPlaceOfTheBackupFolderTakesNothingAndIsNamed) {
    auto* backup = dynamic_cast<CBackup*>(dlg->m_pBackup.get());
    // A first backup of Cid's calls marks the folder.
    backup->m_Worker.ClearQueue();
    backup->m_Worker.Enqueue("Cid Start", "Backup_Cid Start.mdb");
    QSignalSpy ended(backup, &CBackup::BackupEnded);
    ASSERT_TRUE(backup->StartBackupThread());
    ASSERT_TRUE(WaitFor([&] { return ended.count() == 1; }));
    EXPECT_EQ(BoxTexts(), QStringList());
    EXPECT_EQ(MainCalls(), 5);

    // The disk goes: an empty folder stays in its place.
    const QString disk = m_backupPlace.path() + "/Disk";
    ASSERT_TRUE(QDir().rename(backupDir, disk));
    ASSERT_TRUE(QDir().mkdir(backupDir));
    const QString away =
        "Caution|The backup did not run: " + backupDir +
        " is not the backup folder that the backups went to before. Is its disk not attached? "
        "Nothing was moved; the calls stay in the call list.";
    backup->RunAutoBackup();
    ASSERT_TRUE(WaitFor([&] { return ended.count() == 2; }));
    EXPECT_EQ(BoxTexts(), QStringList({away}));
    EXPECT_EQ(MainCalls(), 5);
    EXPECT_EQ(FilesUnder(backupDir), QStringList());
    EXPECT_EQ(QDir(dir() + "/Wave").entryList(QDir::Files).size(), 5);

    // Cut off (with the disk there), then started while it is away: the journal waits.
    ASSERT_TRUE(QDir().rmdir(backupDir));
    ASSERT_TRUE(QDir().rename(disk, backupDir));
    ASSERT_NO_FATAL_FAILURE(CutBackup());
    ASSERT_TRUE(QDir().rename(backupDir, disk));
    ASSERT_TRUE(QDir().mkdir(backupDir));
    StartIn(dir());
    EXPECT_EQ(
        BoxTexts(),
        QStringList({"Caution|A backup was cut off. The backup folder it went to, " + backupDir +
                     ", is not there or is another one. Is its disk not attached? Nothing was moved; the "
                     "backup is finished when that folder is back."}));
    EXPECT_TRUE(QFile::exists(dir() + "/Backup.journal"));
    EXPECT_EQ(MainCalls(), 5);
    // The start made the folders it makes, and nothing more.
    EXPECT_EQ(FilesUnder(backupDir), QStringList());

    // The disk back, and the next start finishes the cut-off run.
    QDir(backupDir).removeRecursively();
    ASSERT_TRUE(QDir().rename(disk, backupDir));
    StartIn(dir());
    EXPECT_EQ(BoxTexts(), QStringList());
    EXPECT_FALSE(QFile::exists(dir() + "/Backup.journal"));
    EXPECT_EQ(MainCalls(), 0);
    ExpectEveryCallFiledOnce(dir());
}

// A backup that could not back up everyone says so in a caution box that names each user and why.
TEST_F(BackupStartTest, AFailedBackupSaysSoInACautionBox) {
    QFile::remove(dir() + "/backup.mdb");
    auto* backup = dynamic_cast<CBackup*>(dlg->m_pBackup.get());
    QSignalSpy ended(backup, &CBackup::BackupEnded);
    backup->RunAutoBackup();
    ASSERT_TRUE(WaitFor([&] { return ended.count() == 1; }));
    QString text =
        "Caution|The backup of these users is not complete; what was not backed up stays where it was:";
    for (const char* user : {"Ann Start", "Bob Start", "Cid Start"})
        text += QString("\n%1: %2/backup.mdb: No such file or directory").arg(user, dir());
    EXPECT_EQ(BoxTexts(), QStringList({text}));
    EXPECT_EQ(MainCalls(), 7);
}
