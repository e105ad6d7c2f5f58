// The call record without a window: what it stores, its file name and the one row every list of
// calls shows for it.
#include "app/CallRecord.h"
#include "app/MTDao.h"
#include "app/RowTexts.h"

#include "tests/app/opendatabase.h"
#include "tests/support/testutil.h"

#include <QDateTime>
#include <gtest/gtest.h>
#include <iterator>
#include <sqlite3.h>

namespace {

// One fixed moment, so that expected texts can be written out: it appears as 20240305140709 in
// file names and as 2024-03-05 14:07:09 in the stored date.
const QDateTime kWhen(QDate(2024, 3, 5), QTime(14, 7, 9));

// A call whose texts hold what the stored format escapes, a line break and an unknown number.
CCallRecord SampleCall() {
    CCallRecord call;
    // Stored looks up this number, so both have to change together.
    call.listSeq = 7;
    call.firstName = "Tom";
    call.lastName = " O'Brien|x";
    call.cfgCode = "01";
    call.phone = "Unknown";
    call.subject = "Quote's";
    call.memo = "first line\r\nsecond line\r\n\r\nfourth";
    // The file name is built from the names as typed; FileNameFor itself turns the bar into
    // "@()@!@", and the stored name keeps that form.
    call.waveName = CCallRecord::FileNameFor(call.firstName, call.lastName, kWhen);
    call.writeDate = "2024-03-05 14:07:09";
    call.length = "00:01:05";
    return call;
}

class CallRecordTest : public OpenDatabaseTest {
protected:
    // The rows a statement gives, made as the lists make them: through the record, or straight
    // from the statement's row.
    std::vector<CListRowData> Rows(const QString& sql, const CCallColumns& cols, bool straight = false) {
        // The date format and the row texts are made once, outside the read loop, and serve all
        // rows of the statement. A row that picked up something from the row before it would
        // therefore show here.
        std::vector<CListRowData> rows;
        CCallDateFormat dates;
        CRowTexts texts;
        CMTDaoCursor cursor(&db, sql);
        // Read hands over the rows in portions of up to 100 and the callback collects them, so the
        // loop body has nothing left to do.
        while (cursor.Read(100, [&](const CDbRowView& r) {
            rows.push_back(straight ? CCallRecord::ListRowFrom(r, cols, dates, texts)
                                    : CCallRecord::FromRow(r, cols).ListRow(dates));
        })) {
        }
        return rows;
    }
    QString Stored(const QString& column) {
        // Gives the column as it lies in the table, with its escapes, so the tests can tell the
        // stored form from the shown one. "(none)" means there is no record 7, which an empty
        // string would not tell apart from an empty column.
        CMTDaoRecordset rs(&db);
        rs.Open(dbOpenDynaset, "select " + column + " from userlist_tbl where list_seq=7");
        return rs.IsEOF() ? QString("(none)") : rs.GetFieldString(0);
    }
};

} // namespace

TEST_F(CallRecordTest, EveryListShowsTheCallAlike) {
    // Follows one call along each way to a list row: straight from memory, through both statements
    // with and without a record in between, and through Read. All of them are held against the
    // same expected cells.
    const CCallRecord call = SampleCall();
    call.Insert(&db);
    // The stored texts are those the old escaped statement stored.
    EXPECT_EQ(Stored("user_lname"), " O'Brien@()@!@x");
    EXPECT_EQ(Stored("call_memo"), "first line\r\nsecond line\r\n\r\nfourth");
    EXPECT_EQ(Stored("wave_name"), "Tom O'Brien@()@!@x_20240305140709.wav");
    EXPECT_EQ(Stored("write_date"), "2024-03-05 14:07:09");

    const QString date = StatedCallDate(kWhen);
    // The cells in row order. The phone cell (4) is empty because the number is "Unknown". The
    // last name has its bar back, but the file name keeps "@()@!@", since that is the real name of
    // the file. In the memo each CR LF gives one blank, so the empty line between "second line"
    // and "fourth" leaves two. The last cell holds the stored date unformatted.
    const QStringList shown = {"7",
                               "",
                               "Tom",
                               " O'Brien|x",
                               "",
                               date,
                               "00:01:05",
                               "Quote's",
                               "first line second line  fourth",
                               "Tom O'Brien@()@!@x_20240305140709.wav",
                               "2024-03-05 14:07:09"};
    // A new call's row, from the record as it was filed.
    CCallDateFormat dates;
    // This row comes from the object in memory and not from the table, so a call just added looks
    // the same as after a reload.
    const CListRowData filed = call.ListRow(dates);
    EXPECT_EQ(filed.Texts(), shown);
    // The value 1 comes from the code "01" in the sample call.
    EXPECT_EQ(filed.dwData, 1u);
    EXPECT_EQ(filed.nImage, 1) << "the issue image";
    EXPECT_EQ(filed.nImageColumn, kCallIssueColumn);

    // The call list's load.
    const auto listed = Rows("select  list_seq, user_fname, user_lname, cfg_code, phone_num,call_subject, "
                             "write_date, rec_length, wave_name, call_memo from userlist_tbl",
                             kCallListColumns);
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].Texts(), shown);
    EXPECT_EQ(listed[0].dwData, 1u);

    // The call search, which does not select the file name.
    const auto found = Rows("Select user_fname, user_lname, cfg_code, call_subject,call_memo,write_date,"
                            "phone_num , rec_length, list_seq from userlist_tbl",
                            kCallSearchColumns);
    ASSERT_EQ(found.size(), 1u);
    // The statement names its columns in another order and leaves out wave_name. Only the file
    // name cell may differ, which shows that the column set maps each field to its place and that
    // a column not selected reads as empty.
    QStringList searched = shown;
    searched[kCallWaveColumn].clear();
    EXPECT_EQ(found[0].Texts(), searched);
    EXPECT_EQ(found[0].dwData, 1u);
    // The same two statements again, now with rows built by ListRowFrom without a record. The
    // image and its column are checked too, because this path sets them by itself.
    for (const bool search : {false, true}) {
        const CCallColumns cols = search ? kCallSearchColumns : kCallListColumns;
        const auto straight = Rows(search ? "Select user_fname, user_lname, cfg_code, call_subject,call_memo,"
                                            "write_date,phone_num , rec_length, list_seq from userlist_tbl"
                                          : "select  list_seq, user_fname, user_lname, cfg_code, phone_num,"
                                            "call_subject, write_date, rec_length, wave_name, call_memo from "
                                            "userlist_tbl",
                                   cols, true);
        ASSERT_EQ(straight.size(), 1u);
        EXPECT_EQ(straight[0].Texts(), search ? searched : shown);
        EXPECT_EQ(straight[0].dwData, 1u);
        EXPECT_EQ(straight[0].nImage, 1);
        EXPECT_EQ(straight[0].nImageColumn, kCallIssueColumn);
    }

    CCallRecord read;
    // Read is the third way back from the table; the record it fills has to give the same cells
    // again.
    ASSERT_TRUE(CCallRecord::Read(&db, 7, &read));
    EXPECT_EQ(read.ListRow(dates).Texts(), shown);
}

TEST_F(CallRecordTest, RowRules) {
    // These rows are made from records in memory, so the rules are tested apart from the database.
    // "Unknown" is hidden only as the whole number: "Unknown 2" is shown in full. The issue mark
    // needs the exact code "01", so "1" gives 0.
    struct Case {
        const char* name;
        const char* phone;
        const char* cfg;
        const char* memo;
        const char* shownPhone;
        DWORD issue;
        const char* shownMemo;
    } const cases[] = {
        {"unknown number", "Unknown", "00", "", "", 0, ""},
        {"a number", "0301 555", "01", "one", "0301 555", 1, "one"},
        {"unknown in a longer number", "Unknown 2", "00", "", "Unknown 2", 0, ""},
        {"issue only for 01", "1", "1", "", "1", 0, ""},
        {"each CR LF one blank", "1", "00", "a\r\nb\r\nc", "1", 0, "a b c"},
        {"line ends at the ends", "1", "00", "\r\nx\r\n", "1", 0, " x "},
    };
    for (const Case& c : cases) {
        CCallRecord call;
        call.listSeq = 3;
        call.phone = c.phone;
        call.cfgCode = c.cfg;
        call.memo = c.memo;
        // Called without a date format, unlike in the other tests. Only the fields set above are
        // filled, so the names and the date are empty.
        const CListRowData row = call.ListRow();
        ASSERT_EQ(row.TextCount(), kCallRowColumns) << c.name;
        EXPECT_EQ(row.Text(4), c.shownPhone) << c.name;
        EXPECT_EQ(row.Text(8), c.shownMemo) << c.name;
        EXPECT_EQ(row.dwData, c.issue) << c.name;
        EXPECT_EQ(row.Text(5), "") << c.name << ": no date, no date text";
    }
}

TEST_F(CallRecordTest, RowsStraightFromTheStatementReadAsTheRecordsRows) {
    // Stored texts as old and new versions stored them, bytes that are no UTF-8 included.
    struct Case {
        // The byte fields hold what goes into the table, the shown fields what the row must give.
        // Byte arrays are needed because a QString could not carry the invalid UTF-8 of some
        // cases.
        const char* name;
        QByteArray first, phone, cfg, memo, date;
        bool bNull; // every one of these columns NULL
        QString shownFirst, shownPhone, shownMemo;
        DWORD issue;
    };
    const QString date = StatedCallDate(kWhen);
    // The order of the steps matters in several cases. "(null)" is cut out before a text is
    // compared: "0(null)1" becomes "01" and sets the issue mark, and "Unkn(null)own" becomes
    // "Unknown" and is hidden. Only a CR LF pair turns into a blank, so "\r\r\n\r\nx\r" gives a
    // CR, two blanks, x and a CR. Bytes that are no UTF-8 must read as QString::fromUtf8 reads
    // them.
    const Case cases[] = {
        {"plain", "Tom", "0301", "00", "memo", "2024-03-05 14:07:09", false, "Tom", "0301", "memo", 0},
        {"escaped bar", "A@()@!@B", "1@()@!@2", "01", "x", "", false, "A|B", "1|2", "x", 1},
        {"stored (null)", "(null)", "(null)", "(null)", "(null)", "", false, "", "", "", 0},
        {"NULL", "", "", "", "", "", true, "", "", "", 0},
        {"unknown number", "Tom", "Unknown", "0(null)1", "a\r\nb", "", false, "Tom", "", "a b", 1},
        {"unknown behind (null)", "Tom", "Unkn(null)own", "00", "a\rb", "", false, "Tom", "", "a\rb", 0},
        {"line ends", "Tom", "030", "00", "\r\r\n\r\nx\r", "", false, "Tom", "030", "\r  x\r", 0},
        {"not UTF-8", "J\xfcrgen", "\xff", "00", "\xe2\x82", "", false, QString::fromUtf8("J\xfcrgen"),
         QString::fromUtf8("\xff"), QString::fromUtf8("\xe2\x82"), 0},
        {"UTF-8", "J\xc3\xbcrgen", "030", "00", "\xe2\x82\xac 5\r\n", "2023-12-31 23:59:58", false,
         QString::fromUtf8("J\xc3\xbcrgen"), "030", QString::fromUtf8("\xe2\x82\xac 5 "), 0},
    };
    // Numbering from 1 in case order lets the checks below find case i as record i + 1.
    int seq = 1;
    for (const Case& c : cases) {
        sqlite3_stmt* st = nullptr;
        // Binding straight through SQLite goes around Insert and its escaping, so the table holds
        // exactly the bytes of the case.
        ASSERT_EQ(sqlite3_prepare_v2(db.Handle(),
                                     "insert into userlist_tbl (list_seq, user_fname, user_lname, cfg_code, "
                                     "phone_num, call_subject, call_memo, write_date, rec_length) values "
                                     "(?1, ?2, ' L', ?3, ?4, 'S', ?5, ?6, '00:00:01')",
                                     -1, &st, nullptr),
                  SQLITE_OK);
        sqlite3_bind_int(st, 1, seq++);
        // In the order of the parameters ?2 to ?6, which differs from the struct: the code comes
        // before the phone number. Index i therefore binds to parameter i + 2.
        const QByteArray* texts[] = {&c.first, &c.cfg, &c.phone, &c.memo, &c.date};
        for (int i = 0; i < 5; ++i) {
            // Index 4 is the date. An empty one is stored as NULL, so a missing date is covered in
            // cases whose other columns have text.
            if (c.bNull || (i == 4 && c.date.isEmpty()))
                sqlite3_bind_null(st, i + 2);
            else
                sqlite3_bind_text(st, i + 2, texts[i]->constData(), int(texts[i]->size()), SQLITE_TRANSIENT);
        }
        ASSERT_EQ(sqlite3_step(st), SQLITE_DONE) << c.name;
        sqlite3_finalize(st);
    }
    // Without the ordering, SQLite would promise no row order and the rows could not be matched to
    // the cases by index.
    const QString sql = "Select user_fname, user_lname, cfg_code, call_subject,call_memo,write_date,"
                        "phone_num , rec_length, list_seq from userlist_tbl order by list_seq";
    const auto straight = Rows(sql, kCallSearchColumns, true);
    // The same rows by way of the record. The expected texts check the straight path, and the
    // comparison at the end of the loop ties the two paths together.
    const auto recorded = Rows(sql, kCallSearchColumns, false);
    ASSERT_EQ(straight.size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        const CListRowData& row = straight[i];
        ASSERT_EQ(row.TextCount(), kCallRowColumns) << c.name;
        EXPECT_EQ(row.Text(0), QString::number(i + 1)) << c.name;
        EXPECT_EQ(row.Text(2), c.shownFirst) << c.name;
        EXPECT_EQ(row.Text(3), " L") << c.name;
        EXPECT_EQ(row.Text(4), c.shownPhone) << c.name;
        // Three outcomes: no date gives no text, the UTF-8 case has a date of its own at the end
        // of 2023, and the rest share kWhen.
        const QString shownDate = c.date.isEmpty() ? QString()
                                  : c.date == "2023-12-31 23:59:58"
                                      ? StatedCallDate(QDateTime(QDate(2023, 12, 31), QTime(23, 59, 58)))
                                      : date;
        EXPECT_EQ(row.Text(5), shownDate) << c.name;
        EXPECT_EQ(row.Text(8), c.shownMemo) << c.name;
        // The key cell keeps the date as stored, while cell 5 holds the text made from it. A NULL
        // date leaves both empty.
        EXPECT_EQ(row.Text(kCallDateKeyColumn), QString::fromUtf8(c.date)) << c.name;
        EXPECT_EQ(row.dwData, c.issue) << c.name;
        // The image number equals the issue value: 1 with the mark, 0 without.
        EXPECT_EQ(row.nImage, int(c.issue)) << c.name;
        // Every cell as the record's own row has it.
        EXPECT_EQ(row.Texts(), recorded[i].Texts()) << c.name;
    }
}

TEST_F(CallRecordTest, FileNames) {
    // The bar is escaped, but characters such as the colon, asterisk and slash are dropped. In "
    // C:D* " the blank at the end goes as well, while the one in front stays as the gap between
    // the names. "../x" loses its slash and keeps its dots, so no path separator is left in the
    // name.
    struct Case {
        const char* first;
        const char* last;
        const char* file;
    } const cases[] = {
        {"Tom", " O'Brien", "Tom O'Brien_20240305140709.wav"},
        {"Unknown", "", "Unknown_20240305140709.wav"},
        {"A|B", " C:D* ", "A@()@!@B CD_20240305140709.wav"},
        {"../x", " y/z", "..x yz_20240305140709.wav"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CCallRecord::FileNameFor(c.first, c.last, kWhen), c.file) << c.first;
    // Without a name, "Call" stands in front of the same time stamp.
    EXPECT_EQ(CCallRecord::UnnamedFileName(kWhen), "Call_20240305140709.wav");
}

TEST_F(CallRecordTest, ChangesReachOneRecordOnly) {
    SampleCall().Insert(&db);
    // Each change goes by the list number and reports whether it found a record; the stored values
    // are read back to show that the true result was earned.
    EXPECT_TRUE(CCallRecord::SetWaveName(&db, 7, "Tom_2.wav"));
    EXPECT_TRUE(CCallRecord::SetLength(&db, 7, "00:00:42"));
    EXPECT_EQ(Stored("wave_name"), "Tom_2.wav");
    EXPECT_EQ(Stored("rec_length"), "00:00:42");
    // A record that is not there: nothing changes, and the caller learns it.
    EXPECT_FALSE(CCallRecord::SetWaveName(&db, 8, "x.wav"));
    EXPECT_FALSE(CCallRecord::SetLength(&db, 8, "00:00:01"));
    EXPECT_FALSE(CCallRecord::Delete(&db, 8));
    // There is no record to fill, so the null target is not needed and the answer is simply false.
    EXPECT_FALSE(CCallRecord::Read(&db, 8, nullptr));
    EXPECT_TRUE(CCallRecord::Delete(&db, 7));
    EXPECT_EQ(Stored("list_seq"), "(none)");
    // A closed database is the engine's failure, not a crash.
    db.Close();
    // A missing record gives false, but a database that cannot be used throws, so callers can tell
    // the two apart. The null pointer counts as the second kind. TearDown closes the database once
    // more after this test.
    EXPECT_THROW(CCallRecord::SetLength(&db, 7, "00:00:01"), CDaoException);
    EXPECT_THROW(CCallRecord::Delete(nullptr, 7), CDaoException);
}
