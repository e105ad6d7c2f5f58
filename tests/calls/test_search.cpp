// The call search without its window: its statement over the current and the backup databases,
// the rows it reads and the dates it shows.
#include "app/DateText.h"
#include "app/MTDao.h"
#include "calls/CallListLoader.h"
#include "calls/CallSearch.h"
#include "tests/app/programfolder.h"
#include "tests/calls/callrows.h"
#include "tests/support/testutil.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QLocale>
#include <set>

namespace {

// A few calls whose texts hold the characters the pattern language gives meaning to.
const std::vector<CallRow> kCalls = {
    {1, "Anna", " Meyer", "00", "030111", "Offer 50%", "", "a1.wav", "2024-03-04 23:59:59", "00:00:10"},
    {2, "Anna", " Meyer", "01", "030222", "x_y plan", "", "a2.wav", "2024-03-05 00:00:00", "00:00:20"},
    {3, "Bob", " O'Neil", "00", "040333", "Order", "Bob's memo\r\nline two", "b3.wav", "2024-03-05 14:07:09",
     "00:01:00"},
    {4, "Carl", " Pipe", "00", "050444", "a|b", "", "c4.wav", "2024-03-06 08:00:00", "00:00:05"},
    {5, "Unknown", "", "00", "Unknown", "no name", "", "u5.wav", "2024-03-05 09:00:00", "00:00:07"},
    {6, "Dora", " Bat", "00", "060555", "bat", "cat", "d6.wav", "2024-03-05 10:00:00", "00:00:03"},
    {7, "Xyz", "", "00", "070666", "x5y", "", "x7.wav", "2024-03-05 11:00:00", "00:00:04"},
};

// One search of the table: the dates as yyyy-MM-dd text, the person, the field and the text
// searched for, and the list numbers it must find. The numbers are a set because these cases check
// which calls are found; the order of the rows is checked by the tests further down.
struct StatementCase {
    const char* name;
    const char* start;
    const char* end;
    const char* user; // nullptr: every person
    CallSearchField field;
    const char* text;
    std::set<int> seqs;
};

// Serves two kinds of tests: the TEST_P one runs once for each StatementCase, while the TEST_F
// ones need just the filled database. GetParam works in the first kind alone, so nothing in SetUp
// may depend on it.
class SearchStatement : public ProgramFolder, public ::testing::WithParamInterface<StatementCase> {
protected:
    void SetUp() override {
        ProgramFolder::SetUp();
        MakeDatabase();
        db.Open(dir() + "/DIZAZ.mdb");
        std::vector<QString> sql;
        for (const CallRow& r : kCalls) {
            // Escapes a text and puts it in quotes, so that the apostrophe in " O'Neil" does not
            // end the SQL literal. The list number goes in without quotes.
            auto q = [](const QString& s) { return "'" + EscapeForDb(s) + "'"; };
            // The ten values go through one arg call, which replaces the placeholders in a single
            // pass. With chained calls, a value holding a percent sign and a digit would be taken
            // for a placeholder by the next call.
            sql.push_back(QString("insert into userlist_tbl values (%1,%2,%3,%4,%5,%6,%7,%8,%9,%10)")
                              .arg(QString::number(r.seq), q(r.first), q(r.last), q(r.cfg), q(r.phone),
                                   q(r.subject), q(r.memo), q(r.wave), q(r.date), q(r.length)));
        }
        db.ExecuteBatch(sql);
    }
    // Stays open on DIZAZ.mdb for the whole test and is lent to the jobs as mainDb by pointer.
    CMTDaoDatabase db;
};

// Reads the list number from column 0. As a set it forgets order and repeats, so a call listed
// twice would look the same as a call listed once.
std::set<int> Seqs(const std::vector<CListRowData>& rows) {
    std::set<int> out;
    for (const auto& r : rows)
        out.insert(r.Text(0).toInt());
    return out;
}

// Takes a case the whole way: its texts become a CCallSearchInput, BuildCallSearchQuery makes the
// statement from that, and RunCallSearch hands the rows back through onRows.
TEST_P(SearchStatement, FindsTheCalls) {
    const StatementCase& c = GetParam();
    CCallSearchInput in;
    in.start = QDate::fromString(c.start, "yyyy-MM-dd");
    in.end = QDate::fromString(c.end, "yyyy-MM-dd");
    // A null user stands for every person and must be told apart from a name before fromUtf8,
    // which would make it an empty text.
    in.allUsers = c.user == nullptr;
    in.user = c.user ? QString::fromUtf8(c.user) : QString();
    in.field = c.field;
    in.text = QString::fromUtf8(c.text);
    std::vector<CListRowData> rows;
    CCallSearchJob job;
    job.query = BuildCallSearchQuery(in, false);
    job.mainDb = &db;
    // Batches are appended as they come. RunCallSearch works in the calling thread here, so the
    // rows are complete once it returns and need no lock.
    job.onRows = [&](std::vector<CListRowData>&& batch) {
        rows.insert(rows.end(), batch.begin(), batch.end());
    };
    const CSearchOutcome outcome = RunCallSearch(job);
    EXPECT_EQ(Seqs(rows), c.seqs) << job.query.toStdString();
    // A search over every person that finds nothing must also name the message for an empty
    // result, not just return no rows.
    if (c.seqs.empty() && c.user == nullptr) {
        EXPECT_EQ(outcome.textKey, "#:SEARCHEMPTYMESSAGE");
    }
}

using F = CallSearchField;
// Some cases traced: the single day 2024-03-05 takes call 2 at 00:00:00 but not call 1, one second
// earlier, nor call 4 on the next day. "x_y" finds call 2 alone, since the underscore is plain
// text; "x?y" finds calls 2 and 7, since ? is one character of any kind; "x#y" finds just call 7,
// since # needs a digit. "[bc]at" finds call 6 by its memo "cat". With F::None the text is
// ignored, so call 4 is found although it holds nothing like it.
INSTANTIATE_TEST_SUITE_P(
    Table, SearchStatement,
    ::testing::Values(
        StatementCase{"one_day_inclusive", "2024-03-05", "2024-03-05", nullptr, F::All, "", {2, 3, 5, 6, 7}},
        StatementCase{
            "range_inclusive", "2024-03-04", "2024-03-06", nullptr, F::All, "", {1, 2, 3, 4, 5, 6, 7}},
        StatementCase{"start_after_end", "2024-03-06", "2024-03-04", nullptr, F::All, "", {}},
        StatementCase{"user", "2024-01-01", "2024-12-31", "Anna Meyer", F::All, "", {1, 2}},
        StatementCase{"user_any_case", "2024-01-01", "2024-12-31", "anna meyer", F::All, "", {1, 2}},
        StatementCase{"unknown", "2024-01-01", "2024-12-31", "Unknown", F::All, "", {5}},
        StatementCase{"apostrophe", "2024-01-01", "2024-12-31", nullptr, F::All, "O'Neil", {3}},
        StatementCase{"apostrophe_user", "2024-01-01", "2024-12-31", "Bob O'Neil", F::All, "", {3}},
        StatementCase{"bar", "2024-01-01", "2024-12-31", nullptr, F::All, "a|b", {4}},
        // What the user sees is matched: "|" alone finds it, the stored escape of "|" is no text.
        StatementCase{"bar_alone", "2024-01-01", "2024-12-31", nullptr, F::All, "|", {4}},
        StatementCase{"bar_in_subject", "2024-01-01", "2024-12-31", nullptr, F::Subject, "|", {4}},
        StatementCase{"at_sign", "2024-01-01", "2024-12-31", nullptr, F::All, "@", {}},
        StatementCase{"parenthesis", "2024-01-01", "2024-12-31", nullptr, F::All, "(", {}},
        StatementCase{"stored_escape", "2024-01-01", "2024-12-31", nullptr, F::All, "@()@!@", {}},
        StatementCase{"percent_literal", "2024-01-01", "2024-12-31", nullptr, F::All, "50%", {1}},
        StatementCase{"underscore_literal", "2024-01-01", "2024-12-31", nullptr, F::All, "x_y", {2}},
        StatementCase{"star", "2024-01-01", "2024-12-31", nullptr, F::Subject, "Of*50", {1}},
        StatementCase{"question", "2024-01-01", "2024-12-31", nullptr, F::Subject, "x?y", {2, 7}},
        StatementCase{"hash", "2024-01-01", "2024-12-31", nullptr, F::Subject, "x#y", {7}},
        StatementCase{"list", "2024-01-01", "2024-12-31", nullptr, F::Memo, "[bc]at", {6}},
        StatementCase{"memo_field_only", "2024-01-01", "2024-12-31", nullptr, F::Memo, "Bob", {3}},
        StatementCase{"subject_field_only", "2024-01-01", "2024-12-31", nullptr, F::Subject, "Bob", {}},
        StatementCase{"no_field", "2024-03-06", "2024-03-06", nullptr, F::None, "nothing like it", {4}},
        StatementCase{"phone", "2024-01-01", "2024-12-31", nullptr, F::All, "040", {3}}),
    [](const auto& info) { return std::string(info.param.name); });

// Takes the job by value because it puts its own onRows in; the caller's job keeps its callback,
// but one set there is not called. The outcome is handed out only when a pointer is given.
std::vector<CListRowData> RunSearch(CCallSearchJob job, CSearchOutcome* outcome = nullptr) {
    std::vector<CListRowData> rows;
    job.onRows = [&](std::vector<CListRowData>&& batch) {
        rows.insert(rows.end(), batch.begin(), batch.end());
    };
    const CSearchOutcome o = RunCallSearch(job);
    if (outcome) *outcome = o;
    return rows;
}

TEST_F(SearchStatement, RowTextsAsListed) {
    // The row lies inside the searched day, so the dates would let it through and its list number
    // 0 is the one thing that can keep it out.
    db.Execute("insert into userlist_tbl (list_seq,user_fname,write_date) values (0,'Unknown','2024-03-05 "
               "12:00:00')");
    CCallSearchInput in;
    in.start = QDate(2024, 3, 5);
    in.end = QDate(2024, 3, 5);
    CCallSearchJob job;
    job.query = BuildCallSearchQuery(in, false);
    job.mainDb = &db;
    const auto rows = RunSearch(job);
    // Newest first; the placeholder row with list number 0 is left out, the unknown caller's call
    // with a list number is listed.
    ASSERT_EQ(rows.size(), 5u);
    // By time the day runs 14:07:09, 11:00, 10:00, 09:00, 00:00, which are the calls 3, 7, 6, 5
    // and 2. Hence row 0 is Bob's call, row 3 the unknown caller's and row 4 the call at midnight.
    EXPECT_EQ(rows[0].Text(0), "3");
    // The last name keeps the blank it is stored with.
    EXPECT_EQ(rows[0].Text(3), " O'Neil");
    EXPECT_EQ(rows[0].Text(8), "Bob's memo line two") << "each line end one blank, as every list shows it";
    EXPECT_EQ(rows[0].Text(5), StatedCallDate(QDateTime({2024, 3, 5}, {14, 7, 9})));
    EXPECT_EQ(rows[3].Text(0), "5");
    EXPECT_EQ(rows[3].Text(4), "") << "a stored number Unknown is listed empty";
    EXPECT_EQ(rows[4].dwData, 1u) << "issue flag of cfg_code 01";
}

TEST_F(SearchStatement, ManyRowsArriveInBatchesNewestFirst) {
    std::vector<QString> sql;
    // The list number doubles as the seconds after midnight: 100 gives 00:01:40 and 2599 gives
    // 00:43:19. The 2500 calls thus have different times on one day, and their order is fully
    // determined.
    for (int i = 100; i < 2600; ++i)
        sql.push_back(
            QString(
                "insert into userlist_tbl (list_seq,user_fname,write_date) values (%1,'N','2023-01-01 %2')")
                .arg(i)
                .arg(QTime(0, 0).addSecs(i).toString("HH:mm:ss")));
    db.ExecuteBatch(sql);
    CCallSearchInput in;
    in.start = QDate(2023, 1, 1);
    in.end = QDate(2023, 1, 1);
    CCallSearchJob job;
    job.query = BuildCallSearchQuery(in, false);
    job.mainDb = &db;
    std::vector<size_t> batches;
    std::vector<int> seqs;
    // Notes the size of each batch beside the numbers in it, so that both the batching and the
    // order across batch borders can be checked.
    job.onRows = [&](std::vector<CListRowData>&& batch) {
        batches.push_back(batch.size());
        for (auto& r : batch)
            seqs.push_back(r.Text(0).toInt());
    };
    RunCallSearch(job);
    ASSERT_EQ(seqs.size(), 2500u);
    EXPECT_GT(batches.size(), 1u);
    // With fewer than 100 batches for 2500 rows, a batch holds more than 25 rows on average.
    EXPECT_LT(batches.size(), 100u) << "rows go in batches, not one by one";
    // Later calls have higher numbers, so newest first means counting down from 2599 at index 0 to
    // 100 at index 2499.
    for (size_t i = 0; i < seqs.size(); ++i)
        ASSERT_EQ(seqs[i], 2599 - int(i)) << "one order across the batches, without gaps or repeats";
}

TEST_F(SearchStatement, StopEndsTheSearchWithoutMoreRows) {
    // Set before the search begins, so the result does not depend on how fast the search runs. The
    // job holds a pointer to it, so the flag must outlive the run.
    std::atomic<bool> stop{true};
    CCallSearchInput in;
    // The dates cover every stored call; an empty result can then come from the stop alone and not
    // from the range.
    in.start = QDate(2000, 1, 1);
    in.end = QDate(2030, 1, 1);
    CCallSearchJob job;
    job.query = BuildCallSearchQuery(in, false);
    job.mainDb = &db;
    job.stop = &stop;
    CSearchOutcome outcome;
    EXPECT_TRUE(RunSearch(job, &outcome).empty());
    // An empty key tells a stopped search from one that ran and found nothing, which would give
    // "#:SEARCHEMPTYMESSAGE".
    EXPECT_TRUE(outcome.textKey.isEmpty()) << "a stopped search tells nothing";
}

TEST_F(SearchStatement, BackupDatabasesInPersonOrder) {
    QDir().mkpath(dir() + "/Backup");
    // Makes one person's backup database and fills it. The day comes from the number: 21, 22 and
    // 23 fall on May 4, 5 and 6, and 11 and 12 on May 3 and 4. The rows carry the name x y, so the
    // person can be known only by the file name.
    auto fill = [&](const QString& person, std::vector<int> seqs) {
        MakeDatabase("Backup/Backup_" + person + ".mdb");
        CMTDaoDatabase b;
        b.Open(dir() + "/Backup/Backup_" + person + ".mdb");
        for (int seq : seqs)
            b.Execute(QString("insert into userlist_tbl (list_seq,user_fname,user_lname,write_date) values "
                              "(%1,'x','y','2024-05-0%2 10:00:00')")
                          .arg(seq)
                          .arg(seq % 9 + 1));
    };
    fill("Anna Meyer", {11, 12});
    fill("Bob O'Neil", {21, 23, 22});
    // A file with the expected name whose content is no database. "Missing One" below is the other
    // case, a person with no backup file at all; just the damaged file is to be reported.
    QFile broken(dir() + "/Backup/Backup_Broken.mdb");
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    broken.write(QByteArray(4096, 'x'));
    broken.close();
    // The names are joined from both columns. A NULL last name must leave "Broken" without a
    // trailing blank, or the name would not fit its file.
    for (const char* sql :
         {"insert into address_tbl (user_seq,user_fname,user_lname) values (1,'Bob',' O''Neil')",
          "insert into address_tbl (user_seq,user_fname,user_lname) values (2,'Missing',' One')",
          "insert into address_tbl (user_seq,user_fname,user_lname) values (3,'Broken',NULL)",
          "insert into address_tbl (user_seq,user_fname,user_lname) values (4,'Anna',' Meyer')"})
        db.Execute(sql);
    // Starts as true so that the check below shows the call itself cleared it.
    bool failed = true;
    const QStringList persons = CallSearchPersons(&db, QString(), true, &failed);
    EXPECT_FALSE(failed);
    EXPECT_EQ(persons, (QStringList{"Bob O'Neil", "Missing One", "Broken", "Anna Meyer"}));
    // A single person asked for in other letter case comes back as the address book writes the
    // name.
    EXPECT_EQ(CallSearchPersons(&db, "bob o'neil", false, &failed), QStringList{"Bob O'Neil"});

    CCallSearchInput in;
    in.start = QDate(2024, 1, 1);
    in.end = QDate(2024, 12, 31);
    CCallSearchJob job;
    // The backup form of the statement goes with dbChoice 1, backupDir and persons. No mainDb is
    // set, so this search must manage without the main database.
    job.query = BuildCallSearchQuery(in, true);
    job.dbChoice = 1;
    job.backupDir = dir() + "/Backup";
    job.persons = persons;
    int warnings = 0;
    // A database that cannot be read is told through this callback while the search goes on:
    // Anna's calls still follow although her name comes after "Broken".
    job.onWarning = [&](const CSearchOutcome& w) {
        ++warnings;
        EXPECT_EQ(w.textKey, "#:DBMESSAGE");
    };
    std::vector<int> seqs;
    for (const auto& r : RunSearch(job))
        seqs.push_back(r.Text(0).toInt());
    EXPECT_EQ(seqs, (std::vector<int>{23, 22, 21, 12, 11}))
        << "each person's calls newest first, persons in order";
    EXPECT_EQ(warnings, 1) << "the damaged backup database";
}

// The list's date column is formatted through caches per day and per minute: it must read exactly
// as the locale writes the whole date and time (with the whole year and the seconds), in locales
// whose own short format has seconds and in those without.
TEST(CallDateFormat, ReadsAsTheLocaleWritesIt) {
    // Chosen to catch a wrong cache hit: neighbours share a minute but not the second, or the time
    // but not the day. 09:07 and 21:07 read alike in a 12-hour format but for the day half. The
    // first moment comes again after others have been formatted.
    const char* stored[] = {"2024-03-05 14:07:09", "2024-03-05 14:07:10", "2024-03-05 14:07:59",
                            "2024-03-05 00:00:00", "2023-12-31 23:59:59", "2024-03-06 14:07:00",
                            "2024-03-05 14:07:09", "2024-02-29 09:05:01", "2024-03-05 09:07:01",
                            "2024-03-05 21:07:02", "1890-07-01 09:07:03"};
    for (const char* name : {"C", "en_US", "de_DE", "fr_FR", "ja_JP", "ar_EG"}) {
        const QLocale locale(name);
        // One formatter takes all the texts of a locale, so later ones meet what earlier ones left
        // in its caches. A new one per text would test no cache.
        CCallDateFormat format(locale);
        for (const char* s : stored) {
            const QDateTime when = QDateTime::fromString(s, "yyyy-MM-dd HH:mm:ss");
            EXPECT_EQ(format.Format(s), locale.toString(when, CallDateTimeFormat(locale)))
                << name << " " << s;
        }
    }
    // Texts that are no full date and time must still give a cell text, and an unreadable one is
    // shown as it is stored.
    CCallDateFormat format;
    for (const char* s : {"", "2024-13-01 10:00:00", "not a date at all", "2024-03-05"})
        EXPECT_FALSE(format.Format(s).isNull()) << s;
    EXPECT_EQ(format.Format("not a date at all"), "not a date at all");
}

} // namespace

// "[" without its "]" is no pattern: the search says so before it runs.
TEST(CallSearchText, UnclosedBracketIsNoPattern) {
    // In "[[]" the second "[" is a character inside the list and the "]" closes it, so this is a
    // valid way to search for "[" itself. In "[!" the list is opened and negated but not closed.
    const struct {
        const char* text;
        bool valid;
    } cases[] = {{"[", false},     {"ab[c", false}, {"[!", false}, {"[[]", true},
                 {"[bc]at", true}, {"|", true},     {"", true}};
    for (const auto& c : cases)
        EXPECT_EQ(CallSearchTextValid(QString::fromUtf8(c.text)), c.valid) << c.text;
}
