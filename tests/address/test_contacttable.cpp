// The contact table without a window: a foundation over a scratch program folder, its boxes
// recorded.
#include "address/ContactTable.h"
#include "tests/app/foundationfolder.h"

namespace {

// Checks the numbering of new contacts and the grouped writes directly on a database, with no
// window involved. Rows go in by plain SQL, the function under test runs, and the names are read
// back in number order; a recorder collects the boxes it would show. A group of writes either
// takes effect as a whole or leaves the table as it was.
class ContactTableTest : public FoundationFolder {
protected:
    void Insert(int seq, const QString& first) {
        foundation.m_pDB->Execute("insert into address_tbl (user_seq, user_fname, user_lname) values (" +
                                  QString::number(seq) + ", '" + first + "', ' X')");
    }
    QStringList FirstNames() {
        QStringList names;
        CMTDaoRecordset rs(foundation.m_pDB);
        rs.Open(dbOpenDynaset, "select user_fname from address_tbl order by user_seq", 0);
        for (; !rs.IsEOF(); rs.MoveNext())
            names << rs.GetFieldString(0);
        return names;
    }
};

TEST_F(ContactTableTest, NextUserSeqIsOneAfterTheLargest) {
    EXPECT_EQ(NextUserSeq(foundation), 1) << "an empty table starts at 1";
    // The larger number goes in first: neither the last row plus one (4) nor the row count plus
    // one (3) gives the expected 8.
    Insert(7, "Ann");
    Insert(3, "Bob");
    EXPECT_EQ(NextUserSeq(foundation), 8);
    EXPECT_TRUE(notice.boxes.empty());
}

TEST_F(ContactTableTest, WritesAreAllOrNone) {
    Insert(1, "Ann");
    // The cases build on each other: the first leaves Anna and Bob, and the later ones expect just
    // these. The flag beside a statement says whether it has to change a row. With true, an update
    // of number 99 counts as a failure and brings the deleted Bob back; with false, a delete that
    // finds nothing passes.
    const struct {
        const char* what;
        std::vector<CContactWrite> writes;
        bool written;
        QStringList names;
        const char* box; // the refusal's text, "" when none
    } cases[] = {
        {"every write runs",
         {{"update address_tbl set user_fname = 'Anna' where user_seq = 1", true},
          {"insert into address_tbl (user_seq, user_fname) values (2, 'Bob')", false}},
         true,
         {"Anna", "Bob"},
         ""},
        {"the second write fails: the first is undone",
         {{"update address_tbl set user_fname = 'Cid' where user_seq = 1", true},
          {"insert into no_such_table values (1)", false}},
         false,
         {"Anna", "Bob"},
         "Database error!\nno such table: no_such_table"},
        {"an update that changes no row is refused and undoes the rest",
         {{"delete from address_tbl where user_seq = 2", true},
          {"update address_tbl set user_fname = 'Dan' where user_seq = 99", true}},
         false,
         {"Anna", "Bob"},
         "Database error!\nNo contact was changed"},
        {"a write that may change nothing passes",
         {{"delete from address_tbl where user_seq = 99", false}},
         true,
         {"Anna", "Bob"},
         ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        notice.boxes.clear();
        EXPECT_EQ(WriteContacts(foundation, notice, c.writes), c.written);
        EXPECT_EQ(FirstNames(), c.names);
        // An empty text stands for no box at all, not for a box without text.
        if (*c.box) {
            ASSERT_EQ(notice.boxes.size(), 1u);
            EXPECT_EQ(notice.boxes[0].type, 2);
            EXPECT_EQ(notice.boxes[0].caption, "Caution");
            EXPECT_EQ(notice.boxes[0].text, c.box);
        } else {
            EXPECT_TRUE(notice.boxes.empty());
        }
    }
}

TEST_F(ContactTableTest, WithoutADatabaseNothingIsWritten) {
    // The missing database has to be reported through the box and the result, without running the
    // statement.
    foundation.CloseDatabase();
    EXPECT_FALSE(WriteContacts(foundation, notice, {{"delete from address_tbl", false}}));
    ASSERT_EQ(notice.boxes.size(), 1u);
    EXPECT_EQ(notice.boxes[0].text, "Database error!\nDatabase is not open");
}

} // namespace
