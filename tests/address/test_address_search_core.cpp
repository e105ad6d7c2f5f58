// The address search on its worker without a main window: the contacts it hands over, sorted by
// first name, and the engine's refusal said to the user.
#include "address/AddressSearchDlg.h"
#include "app/SearchRunner.h"
#include "tests/app/foundationfolder.h"
#include "tests/support/searchrun.h"

#include <QSignalSpy>

namespace {

class AddressSearchLoad : public FoundationFolder {
protected:
    void Search(const QString& text) {
        QSignalSpy done(&runner, &CSearchRunner::Finished);
        found.Start(runner, [db = foundation.m_pDB, query = BuildAddressSearchQuery(text)](
                                const std::atomic<bool>* stop, const auto& onRows) {
            return RunAddressSearch(db, query, stop, onRows);
        });
        ASSERT_TRUE(done.wait(60000));
        EXPECT_FALSE(runner.IsSearching());
    }

    CSearchRunner runner{notice};
    SearchRows found;
};

TEST_F(AddressSearchLoad, ContactsArriveSortedByFirstName) {
    for (const char* sql :
         {"insert into address_tbl (user_seq,user_fname,user_lname,user_tel) values (1,'Zoe',' Ames','0301')",
          "insert into address_tbl (user_seq,user_fname,user_lname,user_tel) values (2,'bob',' "
          "O''Neil','0402')",
          "insert into address_tbl (user_seq,user_fname,user_lname) values (0,'Unknown',NULL)",
          "insert into address_tbl (user_seq,user_fname,user_lname,user_memo) values (3,'Anna',' "
          "Pipe@()@!@Line','call 040')"})
        foundation.m_pDB->Execute(sql);
    Search("");
    // The placeholder contact of unknown callers is left out; the stored "|" reads as one.
    EXPECT_EQ(found.First(), (QStringList{"Anna", "bob", "Zoe"}));
    ASSERT_EQ(found.rows.size(), 3u);
    EXPECT_EQ(found.rows[0].Text(1), " Pipe|Line");
    EXPECT_EQ(notice.popups, (std::vector<QString>{"Searching", QString()}));
    EXPECT_TRUE(notice.boxes.empty());
    Search("040");
    EXPECT_EQ(found.First(), (QStringList{"Anna", "bob"}));
    // Nothing found: the user is told so.
    Search("no such text");
    EXPECT_TRUE(found.rows.empty());
    ASSERT_EQ(notice.boxes.size(), 1u);
    EXPECT_EQ(notice.boxes[0].caption, "Notify");
    EXPECT_EQ(notice.boxes[0].text, "The data is not found in result condition!");
}

TEST_F(AddressSearchLoad, AnEngineErrorIsSaid) {
    foundation.m_pDB->Execute("drop table address_tbl");
    Search("");
    EXPECT_TRUE(found.rows.empty());
    ASSERT_EQ(notice.boxes.size(), 1u);
    EXPECT_EQ(notice.boxes[0].caption, "Caution");
    EXPECT_EQ(notice.boxes[0].text, "Database error!");
    EXPECT_EQ(notice.popups, (std::vector<QString>{"Searching", QString()}));
}

} // namespace
