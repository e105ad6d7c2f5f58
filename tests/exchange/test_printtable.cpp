// The print table: what each feed leaves in USERPRINT_TBL, and that a failure leaves it as it was.
#include "app/PrintTable.h"
#include "tests/exchange/dbfixture.h"

// Checks that FillPrintTable replaces the whole content of USERPRINT_TBL with the rows it is
// given, or changes nothing when it fails, and that PrintDateText brings stored dates into one
// form. The table tests feed rows into an open database and read them back as strings in insertion
// order.
class PrintTableTest : public OpenDatabaseTest {
protected:
    QStringList Rows() {
        // ifnull makes an SQL null visible as NULL, so it can be told from an empty string.
        return TableRows(&db, "select list_seq, user_fname, user_lname, ifnull(cfg_code,'NULL'), phone_num, "
                              "call_subject, call_memo, ifnull(wave_name,'NULL'), write_date, rec_length "
                              "from USERPRINT_TBL order by rowid");
    }
};

TEST_F(PrintTableTest, RowsAreStoredInTheDatabaseForm) {
    std::vector<CPrintTableRow> rows(3);
    rows[0] = {0,
               "Anna",
               " O'Brien",
               QString("1"),
               "0221 12",
               "It's #1 %1 %2",
               "a|b",
               QString("a.wav"),
               "2024-01-02 03:04:05",
               "00:01:02"};
    rows[1] = {1,       "Jürgen",           " Müller",    std::nullopt,          "",
               "Grüße", "Zeile 1\nZeile 2", std::nullopt, "2024-12-31 23:59:59", "00:00:09"};
    // An optional that holds a null QString is stored as an empty string; only nullopt becomes an
    // SQL null, as in row 1.
    rows[2] = {2, "", " ", QString(), "", "", "", QString(), "", ""};
    FillPrintTable(db, rows);
    EXPECT_EQ(
        Rows(),
        QStringList({"0|Anna| O'Brien|1|0221 12|It's #1 %1 %2|a@()@!@b|a.wav|2024-01-02 03:04:05|00:01:02",
                     "1|Jürgen| Müller|NULL||Grüße|Zeile 1\nZeile 2|NULL|2024-12-31 23:59:59|00:00:09",
                     "2|| |||||||"}));
    // A second feed replaces the first.
    FillPrintTable(db, {rows[1]});
    EXPECT_EQ(Rows().size(), 1);
    FillPrintTable(db, {});
    EXPECT_TRUE(Rows().isEmpty());
}

TEST_F(PrintTableTest, AFailedFeedLeavesThePreviousTable) {
    CPrintTableRow row{7,   "Anna", " Berg",      std::nullopt,          "1",
                       "s", "m",    std::nullopt, "2024-01-01 00:00:00", "00:00:01"};
    FillPrintTable(db, {row});
    // Only the third row is refused, so two inserts have already succeeded when the error comes.
    // Those two and the removal of the old row 7 must all be undone.
    db.Execute("CREATE TRIGGER refuse BEFORE INSERT ON USERPRINT_TBL WHEN NEW.list_seq = 2 "
               "BEGIN SELECT RAISE(ABORT, 'refused'); END");
    std::vector<CPrintTableRow> rows(3, row);
    for (int i = 0; i < 3; ++i)
        rows[i].listSeq = i;
    EXPECT_THROW(FillPrintTable(db, rows), CDaoException);
    EXPECT_EQ(Rows(), QStringList({"7|Anna| Berg|NULL|1|s|m|NULL|2024-01-01 00:00:00|00:00:01"}));
}

TEST(PrintDate, StoredDatesAreWrittenInTheTableForm) {
    // A T between date and time becomes a blank, a bare date gets midnight, outer blanks go, and
    // text that is no date is returned unchanged.
    const struct {
        const char* stored;
        const char* text;
    } cases[] = {
        {"2024-01-02 03:04:05", "2024-01-02 03:04:05"},
        {"2024-01-02T03:04:05", "2024-01-02 03:04:05"},
        {"2024-01-02", "2024-01-02 00:00:00"},
        {" 2024-01-02 03:04:05 ", "2024-01-02 03:04:05"},
        {"", ""},
        {"(null)", "(null)"},
        {"yesterday", "yesterday"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PrintDateText(c.stored), c.text) << c.stored;
}
