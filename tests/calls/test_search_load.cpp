// The call search on its worker without a main window: the rows it hands over, a newer search
// replacing an older one, a stop, and what the user is told.
#include "app/SearchRunner.h"
#include "calls/CallSearch.h"
#include "tests/app/foundationfolder.h"
#include "tests/calls/callrows.h"
#include "tests/support/searchrun.h"
#include "tests/support/testutil.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <memory>

namespace {

// Start leaves the search running, for tests that interrupt it; Search also waits for its end.
// What the user would see is read from notice, and the rows handed over from found.
class CallSearchLoad : public FoundationFolder {
protected:
    void SetUp() override {
        FoundationFolder::SetUp();
        runner = std::make_unique<CSearchRunner>(notice);
    }
    void TearDown() override {
        // The runner goes before the base tears down, so no search is left on it that could still
        // use the foundation's database.
        runner.reset();
        FoundationFolder::TearDown();
    }
    void Store(const std::vector<CallRow>& rows) {
        std::vector<QString> sql;
        for (const CallRow& r : rows)
            sql.push_back(CallInsertSql(r));
        // All inserts go in as one batch, which also carries the 30000 rows of StoreMany.
        foundation.m_pDB->ExecuteBatch(sql);
    }
    // Starts a search of the main database (or of the persons' backup databases) over the days,
    // for the text in every field, as the search window builds it.
    void Start(QDate from, QDate to, const QString& text = QString(), const QStringList& backupPersons = {}) {
        CCallSearchInput in;
        in.start = from;
        in.end = to;
        in.text = text;
        CCallSearchJob job;
        // 0 is the main database, 1 the persons' backups. The query is built from the same choice,
        // so the two must stay in step.
        job.dbChoice = backupPersons.isEmpty() ? 0 : 1;
        job.query = BuildCallSearchQuery(in, job.dbChoice == 1);
        job.mainDb = foundation.m_pDB;
        job.backupDir = foundation.GetBackupDir();
        job.persons = backupPersons;
        // The job is captured by value: Start returns while the worker may still be running, and a
        // reference to the local would dangle.
        found.Start(*runner, [job](const std::atomic<bool>* stop, const auto& onRows) {
            return RunCallSearchJob(job, stop, onRows);
        });
    }
    // Runs the search to its end.
    void Search(QDate from, QDate to, const QString& text = QString(),
                const QStringList& backupPersons = {}) {
        // The spy stands before the start so that no Finished can be missed. Its wait runs the
        // event loop, for 60 seconds at most.
        QSignalSpy done(runner.get(), &CSearchRunner::Finished);
        Start(from, to, text, backupPersons);
        ASSERT_TRUE(done.wait(60000));
        EXPECT_FALSE(runner->IsSearching());
    }
    void StoreMany(int n) { Store(ManyCalls(n)); }

    std::unique_ptr<CSearchRunner> runner;
    SearchRows found;
};

TEST_F(CallSearchLoad, RowsArriveNewestFirstAndTheBusyPopupCloses) {
    Store({std::begin(kThreeCalls), std::end(kThreeCalls)});
    Search(QDate(2024, 3, 1), QDate(2024, 3, 31));
    EXPECT_EQ(found.First(), (QStringList{"3", "2", "1"}));
    ASSERT_EQ(found.rows.size(), 3u);
    EXPECT_EQ(found.rows[1].Text(2), "A|B");
    EXPECT_EQ(found.rows[2].dwData, 1u) << "the issue flag";
    // An empty text marks the closing of the popup. This is checked before the second search,
    // which would add its own entries.
    EXPECT_EQ(notice.popups, (std::vector<QString>{"Searching", QString()}));
    EXPECT_TRUE(notice.boxes.empty());
    // Nothing in the days: the user is told so.
    Search(QDate(2024, 3, 8), QDate(2024, 3, 9));
    EXPECT_TRUE(found.rows.empty());
    // No box was there after the first search, so this one belongs to the search without hits.
    ASSERT_EQ(notice.boxes.size(), 1u);
    EXPECT_EQ(notice.boxes[0].caption, "Notify");
    EXPECT_EQ(notice.boxes[0].text, "The data is not found in result condition!");
}

TEST_F(CallSearchLoad, ANewerSearchReplacesTheOlder) {
    StoreMany(30000);
    // This call lies on the same day as the many, so only the text "needle" tells the second
    // search from the first.
    Store({{7, "Only", " One", "00", "1", "needle", "", "o.wav", "2024-02-01 12:00:00", "00:00:01"}});
    QSignalSpy done(runner.get(), &CSearchRunner::Finished);
    Start(QDate(2024, 2, 1), QDate(2024, 2, 1));
    // Waiting for the first rows makes sure that the older search has already filled found; those
    // rows must be gone as well when only "7" is left.
    ASSERT_TRUE(WaitFor([&] { return !found.rows.empty(); }, 60000));
    Start(QDate(2024, 2, 1), QDate(2024, 2, 1), "needle");
    ASSERT_TRUE(done.wait(60000));
    // Delivers what is still queued after the end, so that a late batch of the older search would
    // show up in the check below.
    DeliverPosted();
    EXPECT_EQ(found.First(), QStringList{"7"}) << "no batch of the replaced search arrives";
    EXPECT_EQ(done.count(), 1) << "only the newer search ends by itself";
    EXPECT_EQ(notice.popups, (std::vector<QString>{"Searching", QString(), "Searching", QString()}));
    EXPECT_TRUE(notice.boxes.empty());
}

TEST_F(CallSearchLoad, AStopEndsTheSearchWithoutAWord) {
    StoreMany(30000);
    QSignalSpy done(runner.get(), &CSearchRunner::Finished);
    Start(QDate(2024, 2, 1), QDate(2024, 2, 1));
    // No events are processed between start and stop, and IsSearching must be false at once, not
    // after a later event.
    runner->Stop();
    EXPECT_FALSE(runner->IsSearching());
    // Counted before the queued events are delivered, so any row that slips through afterwards
    // changes the number.
    const size_t rows = found.rows.size();
    DeliverPosted();
    EXPECT_EQ(found.rows.size(), rows) << "nothing arrives after the stop";
    EXPECT_EQ(done.count(), 0);
    EXPECT_EQ(notice.popups, (std::vector<QString>{"Searching", QString()}));
    EXPECT_TRUE(notice.boxes.empty());
}

TEST_F(CallSearchLoad, AnEngineErrorIsSaid) {
    // The search reads this table, so its statement fails. The single box must then be the error,
    // not the "not found" notice, although there are no rows either.
    foundation.m_pDB->Execute("drop table userlist_tbl");
    Search(QDate(2024, 1, 1), QDate(2024, 12, 31));
    EXPECT_TRUE(found.rows.empty());
    ASSERT_EQ(notice.boxes.size(), 1u);
    EXPECT_EQ(notice.boxes[0].caption, "Caution");
    EXPECT_EQ(notice.boxes[0].text, "Database error!");
    EXPECT_EQ(notice.popups, (std::vector<QString>{"Searching", QString()}));
}

// Backup databases that cannot be read are said once, after the rows of those that can.
TEST_F(CallSearchLoad, UnreadableBackupDatabasesAreSaidOnce) {
    QDir().mkpath(dir() + "/Backup");
    MakeDatabase("Backup/Backup_Anna Meyer.mdb");
    {
        // The block ends the life of b before the search opens the same file.
        CMTDaoDatabase b;
        b.Open(dir() + "/Backup/Backup_Anna Meyer.mdb");
        b.Execute(
            CallInsertSql({11, "Anna", " Meyer", "00", "1", "s", "", "a.wav", "2024-05-01 10:00:00", ""}));
    }
    for (const char* broken : {"Backup/Backup_Broken One.mdb", "Backup/Backup_Broken Two.mdb"}) {
        QFile file(dir() + "/" + broken);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // The file exists and has a size, but its content is no database, so the failure comes
        // from reading it and not from a missing file.
        file.write(QByteArray(4096, 'x'));
    }
    // The readable database stands between the two broken ones: the first failure must not end the
    // job, and two failures must give one box.
    Search(QDate(2024, 1, 1), QDate(2024, 12, 31), QString(), {"Broken One", "Anna Meyer", "Broken Two"});
    EXPECT_EQ(found.First(), QStringList{"11"});
    ASSERT_EQ(notice.boxes.size(), 1u);
    EXPECT_EQ(notice.boxes[0].caption, "Caution");
    EXPECT_EQ(notice.boxes[0].text, "Database error!");
}

} // namespace
