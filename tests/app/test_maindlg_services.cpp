#include "app/MainApp.h"
#include "tests/app/appfixture.h"
#include "tests/support/testutil.h"

#include <QDir>
#include <QFile>
#include <thread>

namespace {

class ServicesTest : public ProgramFolder {
protected:
    void SetUp() override {
        ProgramFolder::SetUp();
        MakeDatabase();
        ASSERT_TRUE(dlg.OpenDatabase());
    }
    // Runs f on a worker thread while the main thread keeps handling messages.
    template <typename F> void OnWorker(F f) {
        std::atomic<bool> done{false};
        std::thread t([&] {
            f();
            done = true;
        });
        EXPECT_TRUE(WaitFor([&] { return done.load(); }, 10000));
        t.join();
    }
    CTestMainDlg dlg;
};

TEST_F(ServicesTest, SingleValueQueries) {
    bool ok = false;
    EXPECT_EQ(dlg.GetQueryLong("select max(user_seq) from address_tbl", &ok), 0);
    EXPECT_TRUE(ok) << "an empty table is a real answer";
    EXPECT_EQ(dlg.GetQueryString("select user_fname from address_tbl"), "");
    EXPECT_EQ(dlg.GetQueryRecordCount("select * from address_tbl"), 0);
    dlg.m_pDB->Execute("insert into address_tbl (user_seq,user_fname) values (4,'A')");
    dlg.m_pDB->Execute("insert into address_tbl (user_seq,user_fname) values (9,NULL)");
    EXPECT_EQ(dlg.GetQueryLong("select user_seq from address_tbl order by user_seq"), 9) << "last row wins";
    EXPECT_EQ(dlg.GetQueryFirstLong("select user_seq from address_tbl order by user_seq"), 4);
    EXPECT_EQ(dlg.GetQueryCount("Select count(*) from address_tbl"), 2);
    EXPECT_EQ(dlg.GetQueryString("select user_fname from address_tbl where user_seq=9"), "(null)");
    EXPECT_NE(dlg.GetQueryRecordCount("select * from address_tbl"), 0);
    EXPECT_TRUE(dlg.boxes.empty());
}

TEST_F(ServicesTest, AFailedQueryIsReportedNotPassedOffAsEmpty) {
    const QString broken = "select max(user_seq) from no_such_table";
    bool ok = true;
    EXPECT_EQ(dlg.GetQueryLong(broken, &ok), 0);
    EXPECT_FALSE(ok);
    ok = true;
    EXPECT_EQ(dlg.GetQueryString(broken, &ok), "");
    EXPECT_FALSE(ok);
    ok = true;
    dlg.GetQueryRecordCount(broken, &ok);
    EXPECT_FALSE(ok);
    ASSERT_EQ(dlg.boxes.size(), 3u);
    EXPECT_EQ(dlg.boxes[0].type, 1);
    EXPECT_EQ(dlg.boxes[0].caption, "Error");
    EXPECT_TRUE(dlg.boxes[0].text.contains("no_such_table")) << dlg.boxes[0].text.toStdString();
    // From a worker the failure still counts; no box is opened off the window's thread.
    dlg.boxes.clear();
    OnWorker([&] { dlg.GetQueryFirstLong(broken, &ok); });
    EXPECT_FALSE(ok);
    EXPECT_TRUE(dlg.boxes.empty());
}

TEST_F(ServicesTest, MissingDatabaseShowsCautionAndFails) {
    CTestMainDlg other;
    QFile::rename(dir() + "/DIZAZ.mdb", dir() + "/moved.mdb");
    EXPECT_FALSE(other.OpenDatabase());
    ASSERT_EQ(other.boxes.size(), 1u);
    EXPECT_EQ(other.boxes[0].type, 2);
    EXPECT_EQ(other.boxes[0].caption, "Caution");
    EXPECT_EQ(other.boxes[0].text, "Database error!");
    EXPECT_EQ(other.m_pDB, nullptr);
}

TEST_F(ServicesTest, WorkerRelaysRunOnTheMainThreadAndBlock) {
    MakeDatabase("Backup_John Smith.mdb");
    const QString backup = dir() + "/Backup_John Smith.mdb";
    OnWorker([&] {
        const QString ins = "insert into address_tbl (user_seq,user_fname) values (1,'" + EscapeForDb("O'Neil|x") + "')";
        SendMessage(&dlg, WM_MAINDB_EXECUTE, TextParam(&ins), 0);
        // The send returned: the row is there already.
        EXPECT_EQ(dlg.GetQueryLong("select count(*) from address_tbl"), 1);
        SendMessage(&dlg, WM_BACKUPDB_OPEN, TextParam(&backup), 0);
        EXPECT_EQ(dlg.m_bBackupDBError, 0);
        const QString call = "insert into userlist_tbl (list_seq) values (7)";
        SendMessage(&dlg, WM_DB_EXECUTE, TextParam(&call), reinterpret_cast<LPARAM>(dlg.m_pBackupDB));
        const QString bad = "insert into nowhere values (1)";
        SendMessage(&dlg, WM_DB_EXECUTE, TextParam(&bad), reinterpret_cast<LPARAM>(dlg.m_pBackupDB));
        SendMessage(&dlg, WM_BACKUPDB_CLOSE, 0, 0);
    });
    EXPECT_EQ(dlg.m_pBackupDB, nullptr);
    EXPECT_TRUE(dlg.boxes.empty()) << "WM_DB_EXECUTE fails silently";
    EXPECT_EQ(UnescapeFromDb(dlg.GetQueryString("select user_fname from address_tbl")), "O'Neil|x");
    CMTDaoDatabase b;
    b.Open(backup);
    CMTDaoRecordset rs(&b);
    rs.Open(dbOpenDynaset, "select list_seq from userlist_tbl", 0);
    ASSERT_FALSE(rs.IsEOF());
    EXPECT_EQ(rs.GetFieldLong(0), 7);
}

TEST_F(ServicesTest, MainDbRelayFailureShowsDbMessage) {
    OnWorker([&] {
        const QString bad = "insert into nowhere values (1)";
        SendMessage(&dlg, WM_MAINDB_EXECUTE, TextParam(&bad), 0);
    });
    ASSERT_EQ(dlg.boxes.size(), 1u);
    EXPECT_EQ(dlg.boxes[0].text, "Database error!");
}

TEST_F(ServicesTest, BackupOpenCases) {
    MakeDatabase("b1.mdb");
    MakeDatabase("b2.mdb");
    const QString missing = dir() + "/none.mdb", b1 = dir() + "/b1.mdb", b2 = dir() + "/b2.mdb";
    dlg.OnBackupDbClose(0, 0); // nothing open: nothing happens
    dlg.OnBackupDbOpen(TextParam(&missing), 0);
    EXPECT_EQ(dlg.m_bBackupDBError, 1);
    EXPECT_EQ(dlg.m_pBackupDB, nullptr);
    dlg.OnBackupDbOpen(TextParam(&b1), 0);
    EXPECT_EQ(dlg.m_bBackupDBError, 0);
    ASSERT_NE(dlg.m_pBackupDB, nullptr);
    dlg.OnBackupDbOpen(TextParam(&b2), 0);
    EXPECT_EQ(dlg.m_pBackupDB->GetName(), b1) << "the open one stays";
    dlg.OnBackupDbClose(0, 0);
    EXPECT_EQ(dlg.m_pBackupDB, nullptr);
}

class CompactTest : public ServicesTest {
protected:
    void Grow() {
        std::vector<QString> rows;
        for (int i = 0; i < 3000; ++i)
            rows.push_back(QString("insert into userlist_tbl (list_seq,call_memo) values (%1,'%2')").arg(i).arg(QString(60, 'm')));
        dlg.m_pDB->ExecuteBatch(rows);
        dlg.m_pDB->Execute("delete from userlist_tbl where list_seq >= 10");
    }
};

TEST_F(CompactTest, SmallFileIsLeftAloneButTheNoticeComes) {
    const QByteArray before = ReadFile(dir() + "/DIZAZ.mdb");
    ASSERT_LE(before.size(), 102400);
    dlg.OnCompactDatabase();
    ASSERT_EQ(dlg.boxes.size(), 1u);
    EXPECT_EQ(dlg.boxes[0].text, "Backup is completed!");
    EXPECT_NE(dlg.m_pDB, nullptr);
    EXPECT_EQ(ReadFile(dir() + "/DIZAZ.mdb"), before);
}

TEST_F(CompactTest, LargeFileIsCompactedAndReopened) {
    Grow();
    const qint64 before = QFileInfo(dir() + "/DIZAZ.mdb").size();
    ASSERT_GT(before, 102400);
    dlg.OnCompactDatabase();
    EXPECT_LT(QFileInfo(dir() + "/DIZAZ.mdb").size(), before);
    EXPECT_FALSE(QFileInfo::exists(dir() + "/TempCompactDB.mdb"));
    ASSERT_NE(dlg.m_pDB, nullptr);
    EXPECT_EQ(dlg.GetQueryLong("select count(*) from userlist_tbl"), 10);
    ASSERT_EQ(dlg.boxes.size(), 1u);
    EXPECT_EQ(dlg.boxes[0].text, "Backup is completed!");
}

// Workers hold the database object across their reads: it stays the same object, a read in
// progress ends over the old file, and the next statement reads the compacted one.
TEST_F(CompactTest, ReadsInProgressAndTheirDatabaseOutlastTheCompaction) {
    Grow();
    std::vector<QString> rows;
    for (int i = 100; i < 700; ++i)
        rows.push_back(QString("insert into userlist_tbl (list_seq) values (%1)").arg(i));
    dlg.m_pDB->ExecuteBatch(rows);
    CMTDaoDatabase* held = dlg.m_pDB;
    CMTDaoCursor cursor(held, "select list_seq from userlist_tbl order by list_seq");
    long read = 0;
    ASSERT_TRUE(cursor.Read(256, [&](const CDbRowView&) { ++read; }));
    dlg.OnCompactDatabase();
    ASSERT_EQ(dlg.boxes.size(), 1u);
    EXPECT_EQ(dlg.boxes[0].text, "Backup is completed!");
    EXPECT_EQ(dlg.m_pDB, held);
    while (cursor.Read(256, [&](const CDbRowView&) { ++read; })) {
    }
    EXPECT_EQ(read, 610);
    held->Execute("delete from userlist_tbl where list_seq >= 600");
    CMTDaoCursor after(held, "select count(*) from userlist_tbl");
    after.Read(1, [&](const CDbRowView& r) { EXPECT_EQ(r.Int(0), 510); });
    EXPECT_FALSE(QFileInfo::exists(dir() + "/TempCompactDB.mdb"));
}

TEST_F(CompactTest, FailingStepKeepsTheOriginal) {
    Grow();
    // A folder where the temporary file goes makes the copy fail.
    ASSERT_TRUE(QDir().mkpath(dir() + "/TempCompactDB.mdb/x"));
    dlg.m_pDB->Close();
    const QByteArray before = ReadFile(dir() + "/DIZAZ.mdb");
    delete dlg.m_pDB;
    dlg.m_pDB = nullptr;
    dlg.OpenDatabase();
    dlg.OnCompactDatabase();
    EXPECT_EQ(ReadFile(dir() + "/DIZAZ.mdb"), before);
    ASSERT_NE(dlg.m_pDB, nullptr);
    EXPECT_EQ(dlg.GetQueryLong("select count(*) from userlist_tbl"), 10);
    ASSERT_EQ(dlg.boxes.size(), 1u);
    EXPECT_EQ(dlg.boxes[0].caption, "Caution");
    EXPECT_EQ(dlg.boxes[0].text, "Database error!");
}

TEST_F(ServicesTest, FolderServicesAndSettings) {
    EXPECT_EQ(dlg.GetWaveDir(), dir() + "/Wave");
    EXPECT_EQ(dlg.GetBackupDir(), dir() + "/Backup");
    dlg.SetRegString("WAVEDIR", "");
    EXPECT_EQ(dlg.GetWaveDir(), "") << "present but empty is not the default";
    dlg.SetRegString("BACKUPDIR", "/data/backup");
    EXPECT_EQ(dlg.GetBackupDir(), "/data/backup");
    EXPECT_EQ(dlg.GetRegInt("SPECTRUM", 0), 0);
    EXPECT_EQ(dlg.GetRegString("Missing", "d"), "d");
}

} // namespace
