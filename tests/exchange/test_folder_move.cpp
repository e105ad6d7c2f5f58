// Files moving along with a changed recording or backup folder: which files go, that none is
// replaced or lost, what stays and is reported, and a move cut off by a kill finished later.
#include "exchange/FolderMove.h"
#include "tests/exchange/backupfixture.h"
#include "tests/support/testutil.h"

#include <QDir>
#include <QFile>
#include <mutex>

namespace {

QByteArray Bytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void Write(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

class FolderMoveTest : public BackupTest {
protected:
    // Runs a move to its end (or its cut) and returns its report.
    CFolderMoveReport Move(const std::vector<CFolderChange>& changes,
                           std::function<bool(const QString&)> hook = nullptr) {
        CFolderMover mover;
        mover.m_fnStepHook = std::move(hook);
        CFolderMoveReport report;
        std::mutex lock;
        QString why;
        EXPECT_TRUE(mover.Start(
            changes, dir(), foundation->m_pDB,
            [&](const CFolderMoveReport& r) {
                std::lock_guard l(lock);
                report = r;
                done = true;
            },
            &why))
            << why.toStdString();
        mover.Wait();
        return report;
    }
    static QStringList Sorted(QStringList list) {
        list.sort();
        return list;
    }
    bool done = false;
};

} // namespace

// The recordings of the main database's calls move; a name another file holds in the new
// folder stays in both places and is reported; what no call names, and names that leave the
// folder, stay where they are.
TEST_F(FolderMoveTest, RecordingsMoveAlongAndNoneIsReplaced) {
    AddContact("Ann", " One");
    AddCalls({{"Ann", " One", "1", "a.wav"},
              {"Ann", " One", "2", "b.wav"},
              {"Ann", " One", "3", "gone.wav"},
              {"Ann", " One", "4", ""},
              {"Ann", " One", "5", "../escape.wav"}});
    QFile::remove(waveDir + "/gone.wav");
    Write(waveDir + "/not-a-call.wav", "other");
    Write(dir() + "/escape.wav", "outside");
    const QString to = dir() + "/NewWave";
    Write(to + "/b.wav", "another recording");
    const CFolderChange change{false, waveDir, to};
    EXPECT_EQ(Sorted(FilesToMove(change, foundation->m_pDB)), QStringList({"a.wav", "b.wav"}));

    const CFolderMoveReport report = Move({change});
    ASSERT_TRUE(done);
    EXPECT_EQ(report.moved, 1);
    ASSERT_EQ(report.failures.size(), 1u);
    EXPECT_EQ(report.failures[0].user, waveDir + "/b.wav");
    EXPECT_EQ(report.failures[0].reason, to + "/b.wav: another file of this name is there already");
    EXPECT_EQ(Bytes(to + "/a.wav"), "RIFFa.wav");
    EXPECT_FALSE(QFile::exists(waveDir + "/a.wav"));
    EXPECT_EQ(Bytes(waveDir + "/b.wav"), "RIFFb.wav");
    EXPECT_EQ(Bytes(to + "/b.wav"), "another recording");
    EXPECT_EQ(Bytes(waveDir + "/not-a-call.wav"), "other");
    EXPECT_EQ(Bytes(dir() + "/escape.wav"), "outside");
    EXPECT_FALSE(QFile::exists(CFolderMover::JournalPath(dir())));
    // The same folder again, or an unchanged one, names nothing.
    EXPECT_TRUE(FilesToMove({false, waveDir, waveDir + "/"}, foundation->m_pDB).isEmpty());
}

// The backup folder: each backup database goes with the recordings its calls name; one whose name
// the new folder holds already stays whole in the old folder, with its recordings, and is reported.
TEST_F(FolderMoveTest, BackupsMoveWithTheirRecordings) {
    AddContact("Ann", " One");
    AddContact("Bob", " Two");
    AddCalls({{"Ann", " One", "1", "ann1.wav"},
              {"Ann", " One", "2", "ann2.wav"},
              {"Bob", " Two", "3", "bob.wav"}});
    RunBackup();
    ASSERT_TRUE(host.finished);
    const QString from = host.backupDir, to = dir() + "/NewBackup";
    ASSERT_EQ(WaveFiles(from + "/Wave"), QStringList({"ann1.wav", "ann2.wav", "bob.wav"}));
    Write(to + "/Backup_Bob Two.mdb", "another backup");
    const CFolderChange change{true, from, to};
    EXPECT_EQ(FilesToMove(change, foundation->m_pDB),
              QStringList({"Wave/ann1.wav", "Wave/ann2.wav", "Backup_Ann One.mdb", "Backup_Bob Two.mdb"}));
    EXPECT_EQ(BackupDatabasesIn(FilesToMove(change, foundation->m_pDB)), 2);

    const CFolderMoveReport report = Move({change});
    ASSERT_TRUE(done);
    EXPECT_EQ(report.moved, 3);
    ASSERT_EQ(report.failures.size(), 1u);
    EXPECT_EQ(report.failures[0].user, from + "/Backup_Bob Two.mdb");
    EXPECT_EQ(QDir(to).entryList({"*.mdb"}, QDir::Files, QDir::Name),
              QStringList({"Backup_Ann One.mdb", "Backup_Bob Two.mdb"}));
    EXPECT_EQ(Bytes(to + "/Backup_Bob Two.mdb"), "another backup");
    EXPECT_EQ(WaveFiles(to + "/Wave"), QStringList({"ann1.wav", "ann2.wav"}));
    EXPECT_EQ(QDir(from).entryList({"*.mdb"}, QDir::Files), QStringList({"Backup_Bob Two.mdb"}));
    EXPECT_EQ(WaveFiles(from + "/Wave"), QStringList({"bob.wav"}));
    EXPECT_EQ(Rows(to + "/Backup_Ann One.mdb").size(), 2);
}

// Cut off after its first file, as by a kill: every file is in one of the two folders, the
// journal names the change, and the next start's move finishes it.
TEST_F(FolderMoveTest, AMoveCutOffIsFinishedFromItsJournal) {
    AddContact("Ann", " One");
    AddCalls({{"Ann", " One", "1", "a.wav"}, {"Ann", " One", "2", "b.wav"}, {"Ann", " One", "3", "c.wav"}});
    const QString to = dir() + "/NewWave";
    int files = 0;
    Move({{false, waveDir, to}}, [&](const QString&) { return ++files < 1; });
    EXPECT_FALSE(done);
    EXPECT_EQ(WaveFiles(waveDir).size() + WaveFiles(to).size(), 3);
    EXPECT_EQ(WaveFiles(to).size(), 1);
    const std::vector<CFolderChange> journal = CFolderMover::LoadJournal(dir());
    ASSERT_EQ(journal.size(), 1u);
    EXPECT_FALSE(journal[0].backup);
    EXPECT_EQ(journal[0].from, waveDir);
    EXPECT_EQ(journal[0].to, to);

    const CFolderMoveReport report = Move(journal);
    ASSERT_TRUE(done);
    EXPECT_TRUE(report.failures.empty());
    EXPECT_EQ(WaveFiles(to), QStringList({"a.wav", "b.wav", "c.wav"}));
    EXPECT_TRUE(WaveFiles(waveDir).isEmpty());
    for (const char* f : {"a", "b", "c"})
        EXPECT_EQ(Bytes(to + "/" + f + ".wav"), "RIFF" + QByteArray(f) + ".wav");
    EXPECT_TRUE(CFolderMover::LoadJournal(dir()).empty());
}
