// The address-append dialog: what it refuses and what it stores.
#include "tests/address/addressfixture.h"

#include "address/ContactTable.h"

#include <QTest>
#include <QTimer>

// Drives the append dialog through its item texts and its Append handler, then compares three
// places that have to agree: the table, the address list and the tree. Cases run one after another
// on the same open dialog and table, so what an early case stores is still there for the later
// ones. The recorded message boxes tell a refusal from a success.
class AppendTest : public AddressTest {
protected:
    // Sets all four boxes on each call; a left-out number or memo becomes empty, so no text of the
    // previous case stays behind.
    void Type(const QString& first, const QString& last, const QString& tel = QString(),
              const QString& memo = QString()) {
        append->SetItemText(IDC_APPEND_FNAME, first);
        append->SetItemText(IDC_APPEND_LNAME, last);
        append->SetItemText(IDC_APPEND_TEL, tel);
        append->SetItemText(IDC_APPEND_MEMO, memo);
    }
};

TEST_F(AppendTest, RefusalsKeepTheDialogAndChangeNothing) {
    OpenPanes();
    // Stored last names begin with a blank, so first and last name joined give the full name:
    // "Ann" + " Lee" is "Ann Lee".
    Store({{1, "Ann", " Lee", "1", "", ""}, {2, "Jürgen", " Müller", "2", "", ""}});
    Reload();
    RefuseChangesOf("Locked");
    const struct {
        const char* first;
        const char* last;
        const char* box;
    } cases[] = {
        {"", "", "Blink name is not saved!"},
        {"  ", " ", "Blink name is not saved!"},
        {"Ann", "Lee", "Input Data is already exist."},
        {"ann", "LEE", "Input Data is already exist."},
        {"JÜRGEN", "MÜLLER", "Input Data is already exist."},
        {"jürgen", "müller ", "Input Data is already exist."},
        {"Locked", "X", "contact is locked"},
    };
    // The first six names are stopped by the blank and duplicate checks. "Locked X" passes both
    // and is refused by the database, so its box carries the database's own text.
    for (const auto& c : cases) {
        dlg->boxes.clear();
        Type(QString::fromUtf8(c.first), QString::fromUtf8(c.last));
        append->OnAppend();
        ASSERT_EQ(dlg->boxes.size(), 1u) << c.first;
        EXPECT_TRUE(dlg->boxes[0].text.contains(QString::fromUtf8(c.box)))
            << c.first << ": " << dlg->boxes[0].text.toStdString();
        EXPECT_EQ(append->GetItemText(IDC_APPEND_FNAME), QString::fromUtf8(c.first));
    }
    EXPECT_EQ(Count(), 2);
    EXPECT_EQ(book->GetItemCount(), 2);
    EXPECT_EQ(TreeUsers(2), QStringList({"Ann Lee", "Jürgen Müller", "Unknown"}));
}

TEST_F(AppendTest, StoresTheLastNameWithItsBlankAndAddsRowAndTreeEntry) {
    OpenPanes();
    const struct {
        const char* first;
        const char* last;
        const char* stored;
        long seq;
        const char* treeName;
    } cases[] = {
        {"Ann", "Lee", " Lee", 1, "Ann Lee"},
        {"Solo", "", " ", 2, "Solo"},
        {"Ann", " Lee", "  Lee", 3, "Ann  Lee"},
        {"O'Neil", "A|B", " A|B", 4, "O'Neil A|B"},
    };
    // The table starts empty, so the four appends get the numbers 1 to 4. One blank is put before
    // whatever was typed: " Lee" is stored with two blanks, which makes it a different name from
    // the first case's "Lee" and not a duplicate.
    for (const auto& c : cases) {
        dlg->boxes.clear();
        Type(c.first, c.last, "0301", "one\r\ntwo");
        append->OnAppend();
        EXPECT_TRUE(dlg->boxes.empty()) << c.first;
        EXPECT_EQ(
            UnescapeFromDb(Field(QString("select user_lname from address_tbl where user_seq=%1").arg(c.seq))),
            c.stored)
            << c.first;
        EXPECT_EQ(
            UnescapeFromDb(Field(QString("select user_fname from address_tbl where user_seq=%1").arg(c.seq))),
            c.first);
        EXPECT_TRUE(TreeUsers(0).contains(c.treeName)) << c.first;
        EXPECT_TRUE(TreeUsers(2).contains(c.treeName)) << c.first;
    }
    // The same number for several contacts: the append does not apply the rule.
    EXPECT_EQ(Count("where user_tel='0301'"), 4);
    EXPECT_EQ(Field("select user_memo from address_tbl where user_seq=1"), "one\r\ntwo");
    EXPECT_EQ(book->GetItemCount(), 4);
    // The list shows the line break as one blank, while the table keeps it.
    EXPECT_EQ(book->GetCellByColumnName(0, "Memo"), "one two");
    EXPECT_EQ(TreeUsers(2).back(), "Unknown");
}

TEST_F(AppendTest, EachRunStartsEmptyWithTheNextNumber) {
    OpenPanes();
    Store({{41, "Ann", " Lee", "1", "", ""}});
    // Leaves text in the boxes beforehand, so the empty first name seen later shows that the run
    // cleared them.
    Type("x", "y");
    // ShowAddressAppendDlg blocks until the dialog closes, so the checks are queued first and run
    // inside its event loop. They also have to close it, or the call would not return.
    QTimer::singleShot(0, append, [this] {
        EXPECT_EQ(append->GetItemText(IDC_APPEND_FNAME), "");
        // The largest stored number is 41, so the next is 42.
        EXPECT_EQ(append->GetItemText(IDC_APPEND_SEQ), "42");
        // Escape does not close the dialog; Close does.
        QTest::keyClick(append, Qt::Key_Escape);
        EXPECT_TRUE(append->isVisible());
        append->OnCloseButton();
    });
    EXPECT_EQ(dlg->ShowAddressAppendDlg(), QDialog::Rejected);
}
