// The services without a window: a foundation whose boxes a recording notice takes.
#include "app/Foundation.h"
#include "app/MainApp.h"
#include "app/TextUtil.h"
#include "tests/app/foundationfolder.h"
#include "tests/support/testutil.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QThread>
#include <thread>

namespace {

// Adds a worker thread to the folder fixture, for tests of the relays that a worker sends to the
// main thread and waits on.
class ServicesTest : public FoundationFolder {
protected:
    // Runs f on a worker thread while the main thread keeps handling messages.
    template <typename F> void OnWorker(F f) {
        std::atomic<bool> done{false};
        std::thread t([&] {
            f();
            done = true;
        });
        // Joining at once would deadlock when f sends a relay, because the worker waits for the
        // main thread to handle it. So messages are handled until f has returned, for up to ten
        // seconds, and the join follows.
        EXPECT_TRUE(WaitFor([&] { return done.load(); }, 10000));
        t.join();
    }
};

TEST_F(ServicesTest, SingleValueQueries) {
    bool ok = false;
    // max() over an empty table still yields one row holding NULL, which reads as 0. The ok flag
    // tells this 0 from that of a failed query.
    EXPECT_EQ(foundation.GetQueryLong("select max(user_seq) from address_tbl", &ok), 0);
    EXPECT_TRUE(ok) << "an empty table is a real answer";
    // No row at all gives an empty text, unlike a row whose value is NULL, which gives "(null)"
    // further down.
    EXPECT_EQ(foundation.GetQueryString("select user_fname from address_tbl"), "");
    EXPECT_EQ(foundation.GetQueryRecordCount("select * from address_tbl"), 0);
    foundation.m_pDB->Execute("insert into address_tbl (user_seq,user_fname) values (4,'A')");
    foundation.m_pDB->Execute("insert into address_tbl (user_seq,user_fname) values (9,NULL)");
    EXPECT_EQ(foundation.GetQueryLong("select user_seq from address_tbl order by user_seq"), 9) << "last row wins";
    // With rows 4 and 9 in order, GetQueryFirstLong stops at 4 where GetQueryLong goes on to 9.
    // The order by is what makes first and last definite.
    EXPECT_EQ(foundation.GetQueryFirstLong("select user_seq from address_tbl order by user_seq"), 4);
    EXPECT_EQ(foundation.GetQueryLong("Select count(*) from address_tbl"), 2);
    EXPECT_EQ(foundation.GetQueryString("select user_fname from address_tbl where user_seq=9"), "(null)");
    // Only a count other than zero is asked for: a recordset counts the rows visited so far, which
    // need not be the total.
    EXPECT_NE(foundation.GetQueryRecordCount("select * from address_tbl"), 0);
    EXPECT_TRUE(notice.boxes.empty());
}

TEST_F(ServicesTest, AFailedQueryIsReportedNotPassedOffAsEmpty) {
    const QString broken = "select max(user_seq) from no_such_table";
    // Set to true before the call so that a false afterwards can only come from the call itself.
    // The next two queries do the same.
    bool ok = true;
    EXPECT_EQ(foundation.GetQueryLong(broken, &ok), 0);
    EXPECT_FALSE(ok);
    ok = true;
    EXPECT_EQ(foundation.GetQueryString(broken, &ok), "");
    EXPECT_FALSE(ok);
    ok = true;
    foundation.GetQueryRecordCount(broken, &ok);
    EXPECT_FALSE(ok);
    // Three failed queries give three boxes, one each, and the engine's text names the missing
    // table.
    ASSERT_EQ(notice.boxes.size(), 3u);
    EXPECT_EQ(notice.boxes[0].type, 1);
    EXPECT_EQ(notice.boxes[0].caption, "Error");
    EXPECT_TRUE(notice.boxes[0].text.contains("no_such_table")) << notice.boxes[0].text.toStdString();
    // From a worker the failure still counts; no box is opened off the window's thread.
    notice.boxes.clear();
    OnWorker([&] { foundation.GetQueryFirstLong(broken, &ok); });
    EXPECT_FALSE(ok);
    EXPECT_TRUE(notice.boxes.empty());
}

TEST_F(ServicesTest, MissingDatabaseShowsCautionAndFails) {
    // A second foundation with its own notice keeps its box apart from those of the fixture.
    CRecordingNotice otherNotice;
    CFoundation other;
    other.SetUserNotice(&otherNotice);
    // With the file moved away there is nothing to open under the usual name. OpenDatabase then
    // returns false, shows one box and leaves m_pDB null.
    QFile::rename(dir() + "/DIZAZ.mdb", dir() + "/moved.mdb");
    EXPECT_FALSE(other.OpenDatabase());
    ASSERT_EQ(otherNotice.boxes.size(), 1u);
    EXPECT_EQ(otherNotice.boxes[0].type, 2);
    EXPECT_EQ(otherNotice.boxes[0].caption, "Caution");
    EXPECT_EQ(otherNotice.boxes[0].text, "Database error!");
    EXPECT_EQ(other.m_pDB, nullptr);
}

TEST_F(ServicesTest, WorkerRelaysRunOnTheMainThreadAndBlock) {
    MakeDatabase("Backup_John Smith.mdb");
    const QString backup = dir() + "/Backup_John Smith.mdb";
    OnWorker([&] {
        const QString ins = "insert into address_tbl (user_seq,user_fname) values (1,'" + EscapeForDb("O'Neil|x") + "')";
        // The message carries the address of a local string. That works because SendMessage
        // returns only after the main thread has run the statement, so the string outlives its
        // use.
        SendMessage(&foundation, WM_MAINDB_EXECUTE, TextParam(&ins), 0);
        // The send returned: the row is there already.
        EXPECT_EQ(foundation.GetQueryLong("select count(*) from address_tbl"), 1);
        SendMessage(&foundation, WM_BACKUPDB_OPEN, TextParam(&backup), 0);
        // Opening reports its result in this field, with 0 for success. It can be read right after
        // the send because the send has waited.
        EXPECT_EQ(foundation.m_bBackupDBError, 0);
        const QString call = "insert into userlist_tbl (list_seq) values (7)";
        // WM_DB_EXECUTE takes its target database in the second parameter, so the backup must be
        // open before this send and closed only after the last one.
        SendMessage(&foundation, WM_DB_EXECUTE, TextParam(&call), reinterpret_cast<LPARAM>(foundation.m_pBackupDB));
        const QString bad = "insert into nowhere values (1)";
        SendMessage(&foundation, WM_DB_EXECUTE, TextParam(&bad), reinterpret_cast<LPARAM>(foundation.m_pBackupDB));
        SendMessage(&foundation, WM_BACKUPDB_CLOSE, 0, 0);
    });
    EXPECT_EQ(foundation.m_pBackupDB, nullptr);
    EXPECT_TRUE(notice.boxes.empty()) << "WM_DB_EXECUTE fails silently";
    // The quote and the bar survive the round trip: EscapeForDb on the way into the statement,
    // UnescapeFromDb on the way out.
    EXPECT_EQ(UnescapeFromDb(foundation.GetQueryString("select user_fname from address_tbl")), "O'Neil|x");
    // The backup is closed by now, so a new connection shows that the row reached the file. The
    // failed insert after it did not undo it.
    CMTDaoDatabase b;
    b.Open(backup);
    CMTDaoRecordset rs(&b);
    rs.Open(dbOpenDynaset, "select list_seq from userlist_tbl", 0);
    ASSERT_FALSE(rs.IsEOF());
    EXPECT_EQ(rs.GetFieldLong(0), 7);
}

TEST_F(ServicesTest, MainDbRelayFailureShowsDbMessage) {
    // Unlike WM_DB_EXECUTE, this relay shows a box when the statement fails. The handler runs on
    // the main thread, so the box appears although a worker sent the message.
    OnWorker([&] {
        const QString bad = "insert into nowhere values (1)";
        SendMessage(&foundation, WM_MAINDB_EXECUTE, TextParam(&bad), 0);
    });
    ASSERT_EQ(notice.boxes.size(), 1u);
    EXPECT_EQ(notice.boxes[0].text, "Database error!");
}

// A worker hands a batch over typed and waits for it: all or nothing, with the engine's text.
TEST_F(ServicesTest, BatchRelayCommitsWholeOrNothing) {
    CDbBatch good;
    good.statements = {{"insert into address_tbl (user_seq,user_fname) values (?1,?2)", {1, "Ann"}},
                       {"insert into address_tbl (user_seq,user_fname) values (?1,?2)", {2, "Bob"}}};
    CDbBatch bad;
    // The first statement is valid and the second fails. The later count of 2 shows that row 3 was
    // not kept.
    bad.statements = {{"insert into address_tbl (user_seq,user_fname) values (3,'Cy')", {}},
                      {"insert into nowhere values (1)", {}}};
    // Both start at the opposite of what is expected, so a relay that never ran would fail the
    // test.
    bool committed = false, refused = true;
    OnWorker([&] {
        // The worker waits here until the main thread has run the batch, so the references to
        // these locals stay valid and the results are complete afterwards.
        RunOnThreadOf(&foundation, [&] { committed = foundation.ExecuteBatch(good); });
        RunOnThreadOf(&foundation, [&] { refused = !foundation.ExecuteBatch(bad); });
    });
    EXPECT_TRUE(committed);
    EXPECT_EQ(good.affected, 2) << "the rows of the whole batch";
    EXPECT_TRUE(refused);
    EXPECT_TRUE(bad.error.contains("nowhere")) << bad.error.toStdString();
    EXPECT_EQ(foundation.GetQueryLong("select count(*) from address_tbl"), 2) << "the refused batch left nothing";
    EXPECT_TRUE(notice.boxes.empty()) << "the batch's owner tells the user";
}

// Work a worker queued for the main thread before a relay is done before the relay.
TEST_F(ServicesTest, RelaysKeepTheirOrderWithQueuedWork) {
    // The queued work and the relay go to two different objects of the main thread, so the order
    // must hold across receivers and not just within one.
    QObject window;
    std::vector<QString> order;
    OnWorker([&] {
        // Queueing does not wait, while the relay below does. Both pushes run on the main thread,
        // so the vector needs no lock.
        QueueOnThreadOf(&window, [&] { order.push_back("queued"); });
        const QString ins = "insert into address_tbl (user_seq) values (5)";
        RunOnThreadOf(&foundation, [&] {
            foundation.MainDbExecute(ins);
            order.push_back("relay");
        });
    });
    EXPECT_EQ(order, (std::vector<QString>{"queued", "relay"}));
}

TEST_F(ServicesTest, DirectRelayShowsTheEnginesText) {
    // The box shows the engine's own text here, where MainDbExecute shows the fixed "Database
    // error!".
    foundation.DbExecuteDirect(foundation.m_pDB, "insert into nowhere values (1)");
    // A null database is answered with a box of its own instead of being used.
    foundation.DbExecuteDirect(nullptr, "insert into address_tbl (user_seq) values (1)");
    ASSERT_EQ(notice.boxes.size(), 2u);
    EXPECT_EQ(notice.boxes[0].type, 1);
    EXPECT_EQ(notice.boxes[0].caption, "Error");
    EXPECT_EQ(notice.boxes[0].text, "no such table: nowhere");
    EXPECT_EQ(notice.boxes[1].text, "No database");
}

TEST_F(ServicesTest, AddressBookStatementTellsTheListToReload) {
    // The signal is sent once for a statement that succeeds. A failing one throws to the caller
    // and sends none, so the count stays at 1.
    QSignalSpy changed(&foundation, &CFoundation::AddressBookChanged);
    foundation.ExecuteAndReloadAddressBook("insert into address_tbl (user_seq) values (1)");
    EXPECT_EQ(changed.count(), 1);
    EXPECT_THROW(foundation.ExecuteAndReloadAddressBook("insert into nowhere values (1)"), CDaoException);
    EXPECT_EQ(changed.count(), 1) << "a refused statement changes nothing";
}

// Without a window nothing is shown: a question counts as not answered with OK.
TEST_F(ServicesTest, WithoutANoticeNothingIsShown) {
    foundation.SetUserNotice(nullptr);
    EXPECT_EQ(foundation.ShowMessage(0, "Question", "Go on?"), FALSE);
    // The failure that would otherwise open a box ends quietly, with no exception either. The
    // recording notice is detached by now and must stay empty.
    foundation.MainDbExecute("insert into nowhere values (1)");
    EXPECT_TRUE(notice.boxes.empty());
}

// A database job runs off the main thread, one at a time; its end is told on the main thread.
TEST_F(ServicesTest, DbWorkRunsOnAWorkerAndReportsOnTheMainThread) {
    std::vector<QString> results;
    bool doneOnMainThread = false;
    // The pointer is copied into the job, so the worker does not read the foundation's member from
    // its own thread.
    CMTDaoDatabase* db = foundation.m_pDB;
    const bool started = foundation.RunDbWork(
        [db] {
            // The job turns an exception into its result text, which is handed to the second
            // function on the main thread. An empty text means success.
            try {
                db->Execute("insert into userprint_tbl (list_seq) values (1)", dbFailOnError);
            } catch (const CDaoException& e) {
                return e.m_strDescription;
            }
            return QString();
        },
        [&](const QString& result) {
            doneOnMainThread = QThread::currentThread() == foundation.thread();
            results.push_back(result);
        });
    ASSERT_TRUE(started);
    // No messages have been handled since the start, so the job's end has not been told yet and
    // the job still counts as running, however fast the worker was.
    EXPECT_TRUE(foundation.IsDbWorkRunning());
    EXPECT_FALSE(foundation.RunDbWork([] { return QString(); }, nullptr)) << "one job at a time";
    EXPECT_TRUE(WaitFor([&] { return !results.empty(); }, 10000));
    // Exactly one empty entry: the end was told once, and without an error.
    EXPECT_EQ(results, (std::vector<QString>{""}));
    EXPECT_TRUE(doneOnMainThread);
    EXPECT_FALSE(foundation.IsDbWorkRunning());
    EXPECT_EQ(foundation.GetQueryLong("select count(*) from userprint_tbl"), 1);
}

// Closing the database waits for a job that writes through it.
TEST_F(ServicesTest, TheDatabaseClosesAfterTheJob) {
    // Starts as a text the job is not expected to return, so a report that never came differs from
    // the empty text of success.
    QString result = "not told";
    CMTDaoDatabase* db = foundation.m_pDB;
    ASSERT_TRUE(foundation.RunDbWork(
        [db] {
            try {
                std::vector<QString> rows;
                for (int i = 0; i < 2000; ++i)
                    rows.push_back(QString("insert into userprint_tbl (list_seq) values (%1)").arg(i));
                db->ExecuteBatch(rows);
            } catch (const CDaoException& e) {
                return e.m_strDescription;
            }
            return QString();
        },
        [&](const QString& r) { result = r; }));
    // Closing must wait for the worker, which still writes through the copied pointer.
    foundation.CloseDatabase();
    // The report is posted to the main thread and has to be delivered before the result can be
    // checked.
    DeliverPosted();
    EXPECT_EQ(result, "") << "the job wrote before the database closed";
    // A fresh connection reads the file again and must find all 2000 rows of the batch.
    CMTDaoDatabase check;
    check.Open(dir() + "/DIZAZ.mdb");
    CMTDaoRecordset rs(&check);
    rs.Open(dbOpenDynaset, "select count(*) from userprint_tbl", 0);
    EXPECT_EQ(rs.GetFieldLong(0), 2000);
}

TEST_F(ServicesTest, BackupOpenCases) {
    MakeDatabase("b1.mdb");
    MakeDatabase("b2.mdb");
    const QString missing = dir() + "/none.mdb", b1 = dir() + "/b1.mdb", b2 = dir() + "/b2.mdb";
    foundation.CloseBackupDb(); // nothing open: nothing happens
    foundation.OpenBackupDb(missing);
    EXPECT_EQ(foundation.m_bBackupDBError, 1);
    EXPECT_EQ(foundation.m_pBackupDB, nullptr);
    // A successful open also sets the error back from 1 to 0, so the field tells about the latest
    // attempt.
    foundation.OpenBackupDb(b1);
    EXPECT_EQ(foundation.m_bBackupDBError, 0);
    ASSERT_NE(foundation.m_pBackupDB, nullptr);
    // Opening while a backup is open changes nothing. A caller that wants another file has to
    // close the first.
    foundation.OpenBackupDb(b2);
    EXPECT_EQ(foundation.m_pBackupDB->GetName(), b1) << "the open one stays";
    foundation.CloseBackupDb();
    EXPECT_EQ(foundation.m_pBackupDB, nullptr);
}

// Adds a way to grow the database past 102400 bytes, the size up to which compaction leaves the
// file as it is.
class CompactTest : public ServicesTest {
protected:
    // 3000 memos of 60 characters make 180000 bytes of text alone, well over the limit. Deleting
    // rows normally leaves an SQLite file at its size with free pages inside, so only rows 0 to 9
    // remain and compaction has much to win.
    void Grow() {
        std::vector<QString> rows;
        for (int i = 0; i < 3000; ++i)
            rows.push_back(QString("insert into userlist_tbl (list_seq,call_memo) values (%1,'%2')").arg(i).arg(QString(60, 'm')));
        foundation.m_pDB->ExecuteBatch(rows);
        foundation.m_pDB->Execute("delete from userlist_tbl where list_seq >= 10");
    }
};

TEST_F(CompactTest, SmallFileIsLeftAloneButTheNoticeComes) {
    const QByteArray before = ReadFile(dir() + "/DIZAZ.mdb");
    // Makes sure the fresh file is within the limit. Otherwise the equal bytes at the end would
    // prove nothing.
    ASSERT_LE(before.size(), 102400);
    foundation.CompactDatabase();
    ASSERT_EQ(notice.boxes.size(), 1u);
    EXPECT_EQ(notice.boxes[0].text, "Backup is completed!");
    EXPECT_NE(foundation.m_pDB, nullptr);
    EXPECT_EQ(ReadFile(dir() + "/DIZAZ.mdb"), before);
}

TEST_F(CompactTest, LargeFileIsCompactedAndReopened) {
    Grow();
    const qint64 before = QFileInfo(dir() + "/DIZAZ.mdb").size();
    ASSERT_GT(before, 102400);
    foundation.CompactDatabase();
    EXPECT_LT(QFileInfo(dir() + "/DIZAZ.mdb").size(), before);
    // The temporary copy must not stay behind after a successful run.
    EXPECT_FALSE(QFileInfo::exists(dir() + "/TempCompactDB.mdb"));
    ASSERT_NE(foundation.m_pDB, nullptr);
    // Ten rows, 0 to 9, were left by Grow and must come through the compaction.
    EXPECT_EQ(foundation.GetQueryLong("select count(*) from userlist_tbl"), 10);
    ASSERT_EQ(notice.boxes.size(), 1u);
    EXPECT_EQ(notice.boxes[0].text, "Backup is completed!");
}

// Workers hold the database object across their reads: it stays the same object, a read in
// progress ends over the old file, and the next statement reads the compacted one.
TEST_F(CompactTest, ReadsInProgressAndTheirDatabaseOutlastTheCompaction) {
    Grow();
    std::vector<QString> rows;
    // These 600 rows, 100 to 699, join the 10 left by Grow, which makes 610.
    for (int i = 100; i < 700; ++i)
        rows.push_back(QString("insert into userlist_tbl (list_seq) values (%1)").arg(i));
    foundation.m_pDB->ExecuteBatch(rows);
    CMTDaoDatabase* held = foundation.m_pDB;
    CMTDaoCursor cursor(held, "select list_seq from userlist_tbl order by list_seq");
    long read = 0;
    // The first group takes 256 of the 610 rows and must report more, so the cursor is truly in
    // the middle of its read when compaction starts.
    ASSERT_TRUE(cursor.Read(256, [&](const CDbRowView&) { ++read; }));
    foundation.CompactDatabase();
    ASSERT_EQ(notice.boxes.size(), 1u);
    EXPECT_EQ(notice.boxes[0].text, "Backup is completed!");
    EXPECT_EQ(foundation.m_pDB, held);
    // The same cursor goes on after the file was replaced and must deliver the remaining 354 rows,
    // with none lost or repeated in the total.
    while (cursor.Read(256, [&](const CDbRowView&) { ++read; })) {
    }
    EXPECT_EQ(read, 610);
    // Sent through the pointer taken before the compaction. It removes rows 600 to 699, so 610 -
    // 100 = 510 remain for the new cursor.
    held->Execute("delete from userlist_tbl where list_seq >= 600");
    CMTDaoCursor after(held, "select count(*) from userlist_tbl");
    after.Read(1, [&](const CDbRowView& r) { EXPECT_EQ(r.Int(0), 510); });
    EXPECT_FALSE(QFileInfo::exists(dir() + "/TempCompactDB.mdb"));
}

TEST_F(CompactTest, FailingStepKeepsTheOriginal) {
    // The folder holds another one inside, so it can be removed neither as a file nor as an empty
    // folder.
    Grow();
    // A folder where the temporary file goes makes the copy fail.
    ASSERT_TRUE(QDir().mkpath(dir() + "/TempCompactDB.mdb/x"));
    // The database is closed before its bytes are read for the later comparison. The old object is
    // then deleted and its pointer cleared before OpenDatabase makes a new one.
    foundation.m_pDB->Close();
    const QByteArray before = ReadFile(dir() + "/DIZAZ.mdb");
    delete foundation.m_pDB;
    foundation.m_pDB = nullptr;
    foundation.OpenDatabase();
    foundation.CompactDatabase();
    // A failed compaction must leave the file the same byte for byte and the database open for
    // use, with a caution in place of the completion notice.
    EXPECT_EQ(ReadFile(dir() + "/DIZAZ.mdb"), before);
    ASSERT_NE(foundation.m_pDB, nullptr);
    EXPECT_EQ(foundation.GetQueryLong("select count(*) from userlist_tbl"), 10);
    ASSERT_EQ(notice.boxes.size(), 1u);
    EXPECT_EQ(notice.boxes[0].caption, "Caution");
    EXPECT_EQ(notice.boxes[0].text, "Database error!");
}

TEST_F(ServicesTest, FolderServicesAndSettings) {
    EXPECT_EQ(foundation.GetWaveDir(), dir() + "/Wave");
    EXPECT_EQ(foundation.GetBackupDir(), dir() + "/Backup");
    // A stored empty value is returned as it is. The default folder applies only when the setting
    // is absent.
    foundation.SetRegString("WAVEDIR", "");
    EXPECT_EQ(foundation.GetWaveDir(), "") << "present but empty is not the default";
    foundation.SetRegString("BACKUPDIR", "/data/backup");
    EXPECT_EQ(foundation.GetBackupDir(), "/data/backup");
    EXPECT_EQ(foundation.GetRegInt("SPECTRUM", 0), 0);
    EXPECT_EQ(foundation.GetRegString("Missing", "d"), "d");
}

// The name is compared as written: "english" is not English.
TEST(FoundationLanguage, EnglishReadsLanguageOneEveryOtherNameLanguageTwo) {
    const struct {
        const char* name;
        int number;
    } cases[] = {{"English", 1}, {"German", 2}, {"Local Language", 2}, {"english", 2}, {"", 2}};
    CFoundation foundation;
    EXPECT_EQ(foundation.LanguageNumber(), 1) << "English until the setting is read";
    for (const auto& c : cases) {
        // The member form reads this field and the static form takes the name as an argument. Both
        // must give the same number for each name, including 2 for an empty one.
        foundation.m_strLanguage = c.name;
        EXPECT_EQ(foundation.LanguageNumber(), c.number) << c.name;
        EXPECT_EQ(CFoundation::LanguageNumber(c.name), c.number) << c.name;
    }
}

} // namespace
