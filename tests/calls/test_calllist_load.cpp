// The call list's loader without a main window: the rows it reads from the main database and from
// a person's backup database, a newer load replacing an older one, and what the user is shown.
#include "calls/CallListLoader.h"
#include "tests/app/foundationfolder.h"
#include "tests/calls/callrows.h"
#include "tests/support/testutil.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <memory>

namespace {

class CallListLoad : public FoundationFolder {
protected:
    void SetUp() override {
        FoundationFolder::SetUp();
        QDir().mkpath(dir() + "/Backup");
        ASSERT_EQ(foundation.GetBackupDir(), dir() + "/Backup");
        // The loaded row's columns: nine shown, the recording's file name, the stored date.
        for (int c = 0; c < 11; ++c)
            list.InsertColumn(c, QString::number(c), LVCFMT_LEFT, 50, c);
        loader = std::make_unique<CCallListLoader>(foundation, notice, list);
    }
    void TearDown() override {
        loader.reset();
        FoundationFolder::TearDown();
    }
    void Store(const std::vector<CallRow>& rows, CMTDaoDatabase* db = nullptr) {
        std::vector<QString> sql;
        for (const CallRow& r : rows)
            sql.push_back(CallInsertSql(r));
        (db ? db : foundation.m_pDB)->ExecuteBatch(sql);
    }
    // Makes <backup folder>/Backup_<person>.mdb and returns its path.
    QString MakeBackupDb(const QString& person) {
        MakeDatabase("Backup/Backup_" + person + ".mdb");
        return dir() + "/Backup/Backup_" + person + ".mdb";
    }
    void WaitLoaded() {
        ASSERT_TRUE(WaitFor([&] { return !loader->IsLoading(); }, 120000));
        // The load is over, so its last batches are posted to the list: deliver them now.
        QCoreApplication::sendPostedEvents(&list, QEvent::MetaCall);
    }
    void Load(const QString& user, bool mainDb = true) {
        loader->Load(user, mainDb, "Loading");
        WaitLoaded();
    }
    QStringList Column(int column) const {
        QStringList out;
        for (int r = 0; r < list.GetItemCount(); ++r)
            out << list.GetItemText(r, column);
        return out;
    }

    CSortListCtrl list;
    std::unique_ptr<CCallListLoader> loader;
};

TEST_F(CallListLoad, RowsArriveNewestFirstInTheirColumns) {
    Store({std::begin(kThreeCalls), std::end(kThreeCalls)});
    QSignalSpy busy(loader.get(), &CCallListLoader::Busy);
    Load("All");
    EXPECT_EQ(Column(0), QStringList({"3", "2", "1"}));
    EXPECT_EQ(Column(2), QStringList({"Tom", "A|B", "Tom"}));
    EXPECT_EQ(Column(3), QStringList({" O'Brien", " ", " O'Brien"}));
    // A stored "Unknown" number shows as an empty cell; memo lines are joined by one blank.
    EXPECT_EQ(Column(4), QStringList({"0302", "0301", ""}));
    EXPECT_EQ(Column(5)[2], StatedCallDate(QDateTime(QDate(2024, 3, 5), QTime(14, 7, 9))));
    EXPECT_EQ(Column(6), QStringList({"00:00:30", "00:00:20", "00:00:10"}));
    EXPECT_EQ(Column(7), QStringList({"later", "sub", "Quote's"}));
    EXPECT_EQ(Column(8), QStringList({"m", "", "first second"}));
    // The recording's file name as stored, which is what names the file.
    EXPECT_EQ(Column(kCallWaveColumn),
              QStringList({"TomO'Brien_3.wav", "Jo@()@!@hn_2.wav", "TomO'Brien_1.wav"}));
    EXPECT_EQ(Column(kCallDateKeyColumn),
              QStringList({"2024-03-07 08:00:00", "2024-03-06 09:00:00", "2024-03-05 14:07:09"}));
    // The issue flag in the data word.
    EXPECT_EQ(list.GetItemData(2), 1u);
    EXPECT_EQ(list.GetItemData(0), 0u);
    // The busy popup was shown with the caller's text and closed again; nothing else was said.
    EXPECT_EQ(notice.popups, (std::vector<QString>{"Loading", QString()}));
    ASSERT_EQ(busy.count(), 2);
    EXPECT_TRUE(busy[0][0].toBool());
    EXPECT_FALSE(busy[1][0].toBool());
    EXPECT_TRUE(notice.boxes.empty());
}

TEST_F(CallListLoad, OnePersonsCallsByTheEscapedKey) {
    Store({std::begin(kThreeCalls), std::end(kThreeCalls)});
    Load("Tom O'Brien");
    EXPECT_EQ(Column(0), QStringList({"3", "1"}));
    // Text compares without regard to case, as the stored keys always did.
    Load("tom o'brien");
    EXPECT_EQ(list.GetItemCount(), 2);
    Load("Tom' OR '1'='1");
    EXPECT_EQ(list.GetItemCount(), 0);
}

TEST_F(CallListLoad, AnEmptyTableClosesTheBusyPopup) {
    Load("All");
    EXPECT_EQ(list.GetItemCount(), 0);
    EXPECT_EQ(notice.popups, (std::vector<QString>{"Loading", QString()}));
    EXPECT_TRUE(notice.boxes.empty());
}

TEST_F(CallListLoad, ANewerLoadLeavesOnlyItsOwnRows) {
    std::vector<CallRow> rows;
    for (int i = 1; i <= 20000; ++i)
        rows.push_back({i, "Many", " Calls", "00", "", "", "", "", "2022-01-01 10:00:00", ""});
    for (int i = 20001; i <= 20005; ++i)
        rows.push_back({i, "Few", " Calls", "00", "", "", "", "", "2022-01-01 10:00:00", ""});
    Store(rows);
    // The newer load comes at once, once the first rows of the older are in, and once a whole
    // batch after them is in: no batch of the older one stays.
    const struct {
        const char* when;
        int shown;
    } points[] = {{"at once", 0}, {"first rows in", 100}, {"a batch in", 2100}};
    for (const auto& p : points) {
        SCOPED_TRACE(p.when);
        notice.popups.clear();
        loader->Load("Many Calls", true, "Loading");
        ASSERT_TRUE(WaitFor([&] { return list.GetItemCount() >= p.shown; }, 120000));
        loader->Load("Few Calls", true, "Loading");
        WaitLoaded();
        EXPECT_EQ(Column(2), QStringList({"Few", "Few", "Few", "Few", "Few"}));
        // Each popup shown was closed.
        ASSERT_FALSE(notice.popups.empty());
        EXPECT_TRUE(notice.popups.back().isNull());
        EXPECT_EQ(std::count(notice.popups.begin(), notice.popups.end(), QString("Loading")),
                  std::count(notice.popups.begin(), notice.popups.end(), QString()));
    }
    // The loader goes while a load runs: it waits for it and its relays are served meanwhile.
    notice.popups.clear();
    loader->Load("All", true, "Loading");
    loader.reset();
    EXPECT_EQ(std::count(notice.popups.begin(), notice.popups.end(), QString("Loading")),
              std::count(notice.popups.begin(), notice.popups.end(), QString()));
}

TEST_F(CallListLoad, BackupViewReadsThePersonsBackupDatabase) {
    Store({kThreeCalls[0]});
    {
        CMTDaoDatabase db;
        db.Open(MakeBackupDb("Tom O'Brien"));
        Store({{7, "Tom", " O'Brien", "01", "1", "backed up", "memo", "w.wav", "2023-01-01 00:00:00",
                "00:00:01"}},
              &db);
    }
    Load("Tom O'Brien", false);
    EXPECT_EQ(Column(0), QStringList({"7"}));
    EXPECT_FALSE(loader->m_pBackupDb) << "closed after the load";
    EXPECT_EQ(notice.popups, (std::vector<QString>{"Loading", QString()}));
    // A person without a backup file: an empty list and not a word, not even the busy popup.
    notice.popups.clear();
    Load("Nobody Here", false);
    EXPECT_EQ(list.GetItemCount(), 0);
    EXPECT_TRUE(notice.boxes.empty());
    EXPECT_TRUE(notice.popups.empty());
    // A backup file that is no database: the warning, and an empty list.
    QFile bad(dir() + "/Backup/Backup_Broken.mdb");
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    bad.write("not a database at all, not even close to one.............................................");
    bad.close();
    Load("Broken", false);
    EXPECT_EQ(list.GetItemCount(), 0);
    ASSERT_EQ(notice.boxes.size(), 1u);
    EXPECT_EQ(notice.boxes[0].caption, "Caution");
    EXPECT_EQ(notice.boxes[0].text, "Database error!");
    EXPECT_FALSE(loader->m_pBackupDb);
}

// A read that fails part way keeps the rows read before it, and the user is told with the
// engine's own text.
TEST_F(CallListLoad, AReadErrorKeepsTheRowsReadAndSaysTheEnginesText) {
    std::vector<CallRow> rows;
    for (int i = 1; i <= 300; ++i)
        rows.push_back({i, "Ann", " Lee", "00", "", "", "m", "",
                        QString("2024-01-01 %1").arg(QTime(0, 0).addSecs(60 * i).toString("HH:mm:ss")), ""});
    Store(rows);
    // The call table behind a view whose memo of call 50 the engine cannot compute: the newest 250
    // calls read, then the engine fails.
    foundation.m_pDB->Execute("alter table userlist_tbl rename to calls_kept");
    foundation.m_pDB->Execute(
        "create view userlist_tbl as select list_seq, user_fname, user_lname, cfg_code, phone_num, "
        "call_subject, case when list_seq = 50 then abs(-9223372036854775807 - (list_seq = 50)) "
        "else call_memo end as call_memo, wave_name, write_date, rec_length from calls_kept");
    Load("All");
    ASSERT_EQ(list.GetItemCount(), 250);
    EXPECT_EQ(list.GetItemText(0, 0), "300");
    EXPECT_EQ(list.GetItemText(249, 0), "51");
    ASSERT_EQ(notice.boxes.size(), 1u);
    EXPECT_EQ(notice.boxes[0].type, 1);
    EXPECT_EQ(notice.boxes[0].caption, "Error");
    EXPECT_EQ(notice.boxes[0].text, "integer overflow");
    EXPECT_EQ(notice.popups, (std::vector<QString>{"Loading", QString()}));
    // A backup database without the call table: nothing read, and the engine's text.
    notice.boxes.clear();
    {
        CMTDaoDatabase db;
        db.Open(MakeBackupDb("No Table"));
        db.Execute("drop table userlist_tbl");
    }
    Load("No Table", false);
    EXPECT_EQ(list.GetItemCount(), 0);
    ASSERT_EQ(notice.boxes.size(), 1u);
    EXPECT_EQ(notice.boxes[0].caption, "Error");
    EXPECT_EQ(notice.boxes[0].text, "no such table: userlist_tbl");
}

} // namespace
