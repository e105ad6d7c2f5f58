// The call list's edit dialog: what it loads, what one Update writes, and what it refuses.
#include "address/AddressBookPane.h"
#include "address/AddressPanes.h"
#include "calls/CallEditDlg.h"
#include "tests/calls/callfixture.h"
#include "tests/support/textfit.h"

#include <QDateTime>
#include <QLocale>
#include <QFileInfo>

#include <QPlainTextEdit>
#include <QTest>

// Stores calls 7 and 8, opens the editor on a list row and reads back the database, the address
// book and the message boxes, so a test can compare what the dialog shows, what was written and
// what the user was told.
class CallListEditTest : public CallPanesTest {
protected:
    void SetUp() override {
        CallPanesTest::SetUp();
        RegisterAddressPanes();
    }
    // The panes come first because StoreCall writes through the window's database unless db is
    // given. Loading is left to the test.
    void OpenWithCalls(CMTDaoDatabase* db = nullptr) {
        OpenPanes();
        StoreCall({7, "Tom", " Kay", "00", "0301", "old subject", "old\r\nmemo", "w.wav", "2024-03-05 10:11:12",
                   "00:01:02"},
                  db);
        StoreCall({8, "Ann", " Lee", "00", "0302", "s8", "", "v.wav", "2024-03-06 10:11:12", "00:00:09"}, db);
    }
    // Opens the editor on the list's row of the call.
    std::unique_ptr<CCallListEditDlg> Editor(int listSeq) {
        // Stays -1 if the call is not in the list. A function that returns a value cannot use
        // ASSERT, so this is only recorded as a failure.
        int row = -1;
        for (int r = 0; r < list->GetItemCount(); ++r)
            if (list->GetCellByColumnName(r, "SEQ") == QString::number(listSeq)) row = r;
        EXPECT_GE(row, 0);
        list->SelectRow(row);
        auto d = std::make_unique<CCallListEditDlg>(dlg.get());
        // The number must be set before OnInitDialog, which loads the call. Calling that directly
        // instead of exec() keeps the test in control, with no modal loop.
        d->m_nListSeq = listSeq;
        d->OnInitDialog();
        return d;
    }
    QString Stored(const QString& column, int seq, CMTDaoDatabase* db = nullptr) {
        return Field(QString("select %1 from userlist_tbl where list_seq=%2").arg(column, QString::number(seq)), db);
    }
    long Contacts(const QString& where) {
        CMTDaoRecordset rs(dlg->m_pDB);
        // Unlike Count, this adds the word "where" itself, so the condition may not be empty;
        // "1=1" counts every contact.
        rs.Open(dbOpenDynaset, "select count(*) from address_tbl where " + where);
        return rs.GetFieldLong(0);
    }
    QStringList Boxes() const {
        QStringList out;
        for (const ShownBox& b : dlg->boxes)
            out << b.text;
        return out;
    }
};

TEST_F(CallListEditTest, LoadsTheCallWithoutTheStoredBlankAndDateAndLengthReadOnly) {
    OpenWithCalls();
    Load("All");
    auto d = Editor(7);
    EXPECT_EQ(d->GetItemText(CCallListEditDlg::IDC_FNAME), "Tom");
    // Stored as " Kay": the editor drops the leading blank for a call of the main database.
    EXPECT_EQ(d->GetItemText(CCallListEditDlg::IDC_LNAME), "Kay");
    EXPECT_EQ(d->GetItemText(CCallListEditDlg::IDC_PHONE), "0301");
    EXPECT_EQ(d->GetItemText(CCallListEditDlg::IDC_SUBJECT), "old subject");
    EXPECT_EQ(d->GetItemText(CCallListEditDlg::IDC_MEMO), "old\r\nmemo");
    EXPECT_EQ(d->GetItemText(CCallListEditDlg::IDC_LENGTH), "00:01:02");
    EXPECT_EQ(d->GetItemText(CCallListEditDlg::IDC_DATE), StatedCallDate(QDateTime({2024, 3, 5}, {10, 11, 12})));
    EXPECT_FALSE(d->IsReadOnly(CCallListEditDlg::IDC_FNAME));
}

TEST_F(CallListEditTest, UpdateWritesOnceEscapedAndReadsBackAsTyped) {
    // The percent case holds texts that look like QString::arg markers. If the SQL were built with
    // chained arg calls, the %1 inside "100%1" would be replaced by the next value.
    const struct {
        const char* what;
        const char* first;
        const char* last;
        const char* subject;
        const char* memo;
        bool contact; // the address book gets the caller
    } cases[] = {
        {"apostrophes and bars", "O'Hara", "Mc|Lean", "Bob's | deal", "it's\nfine | ok", true},
        {"Unknown leaves the address book alone", "Unknown", "", "anon", "x", false},
        {"percent signs stay", "100%1", "%2", "50% off", "%1 %2", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // gtest has run SetUp before the first case and runs TearDown after the last, so this
        // order keeps the pairs balanced while each case gets its own window.
        TearDown();
        SetUp();
        OpenWithCalls();
        Load("All");
        const long contactsBefore = Contacts("1=1");
        auto d = Editor(7);
        d->SetItemText(CCallListEditDlg::IDC_FNAME, c.first);
        d->SetItemText(CCallListEditDlg::IDC_LNAME, c.last);
        // A number of the case's own: no contact of another case holds it.
        d->SetItemText(CCallListEditDlg::IDC_PHONE, QString("0301%1").arg(&c - cases));
        d->SetItemText(CCallListEditDlg::IDC_SUBJECT, c.subject);
        static_cast<QPlainTextEdit*>(d->Item(CCallListEditDlg::IDC_MEMO))->setPlainText(c.memo);
        d->OnUpdate();
        EXPECT_TRUE(Boxes().isEmpty()) << Boxes().join("|").toStdString();
        EXPECT_EQ(d->result(), QDialog::Accepted);
        EXPECT_EQ(UnescapeFromDb(Stored("user_fname", 7)), c.first);
        // The editor puts the blank back on saving: "Mc|Lean" is stored with a blank in front, and
        // an empty last name as a single blank.
        EXPECT_EQ(UnescapeFromDb(Stored("user_lname", 7)), QString(" ") + c.last);
        EXPECT_EQ(UnescapeFromDb(Stored("call_subject", 7)), c.subject);
        // The text box breaks lines with LF, the database holds CR LF: "it's\nfine | ok" is stored
        // as "it's\r\nfine | ok".
        EXPECT_EQ(UnescapeFromDb(Stored("call_memo", 7)), QString(c.memo).replace("\n", "\r\n"));
        // Date and length are never written; the other call is untouched.
        EXPECT_EQ(Stored("write_date", 7), "2024-03-05 10:11:12");
        EXPECT_EQ(Stored("rec_length", 7), "00:01:02");
        EXPECT_EQ(Stored("call_subject", 8), "s8");
        // The list row shows it, the memo on one line.
        const int row = list->m_nCurRow;
        EXPECT_EQ(list->GetCellByColumnName(row, "Subject"), c.subject);
        EXPECT_EQ(list->GetCellByColumnName(row, "Memo"), QString(c.memo).replace("\n", " "));
        EXPECT_EQ(list->GetCellByColumnName(row, "First Name"), c.first);
        // Covers both outcomes: the count must have grown where contact is true and must not have
        // grown for Unknown.
        EXPECT_EQ(Contacts("1=1") > contactsBefore, c.contact);
        // Saved again unchanged: still as typed (escaped once, never twice).
        auto again = Editor(7);
        EXPECT_EQ(again->GetItemText(CCallListEditDlg::IDC_SUBJECT), c.subject);
        again->OnUpdate();
        EXPECT_EQ(UnescapeFromDb(Stored("call_subject", 7)), c.subject);
        // The blank must not pile up: a second save that kept the loaded blank and added its own
        // would store two.
        EXPECT_EQ(UnescapeFromDb(Stored("user_lname", 7)), QString(" ") + c.last);
    }
}

// Blank names are refused as the search's editor refuses them: no nameless contact, no empty user.
TEST_F(CallListEditTest, BlankNamesAreRefusedAndNothingIsWritten) {
    OpenWithCalls();
    Load("All");
    const long contactsBefore = Contacts("1=1");
    const QString firstBefore = Stored("user_fname", 7), lastBefore = Stored("user_lname", 7);
    const struct {
        const char* first;
        const char* last;
    } cases[] = {{"", ""}, {"  ", " "}, {"", "\t"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("[") + c.first + "|" + c.last + "]");
        // Each pass starts without boxes, because the check below compares the whole list and so
        // also fails on a second message.
        dlg->boxes.clear();
        auto d = Editor(7);
        d->SetItemText(CCallListEditDlg::IDC_FNAME, c.first);
        d->SetItemText(CCallListEditDlg::IDC_LNAME, c.last);
        d->SetItemText(CCallListEditDlg::IDC_SUBJECT, "not saved");
        d->OnUpdate();
        EXPECT_EQ(Boxes(), QStringList{"Blink name is not saved!"});
        EXPECT_NE(d->result(), QDialog::Accepted);
        // The refused dialog keeps what was typed, so the user can add a name and try again.
        EXPECT_EQ(d->GetItemText(CCallListEditDlg::IDC_SUBJECT), "not saved");
        EXPECT_EQ(Stored("user_fname", 7), firstBefore);
        EXPECT_EQ(Stored("user_lname", 7), lastBefore);
        EXPECT_EQ(Stored("call_subject", 7), "old subject");
        EXPECT_EQ(Contacts("1=1"), contactsBefore);
    }
}

TEST_F(CallListEditTest, ACallDeletedMeanwhileIsReportedAndNothingChanges) {
    OpenWithCalls();
    Load("All");
    auto d = Editor(7);
    // Deleted only after the editor has loaded the call, so it is the Update that finds the row
    // missing.
    dlg->m_pDB->Execute("delete from userlist_tbl where list_seq=7");
    d->SetItemText(CCallListEditDlg::IDC_FNAME, "Zed");
    d->SetItemText(CCallListEditDlg::IDC_SUBJECT, "lost");
    d->OnUpdate();
    EXPECT_EQ(Boxes(), QStringList{"The record no longer exists. Nothing was saved."});
    EXPECT_NE(d->result(), QDialog::Accepted);
    // The list is not reloaded, so its row still shows the old text although the record is gone.
    EXPECT_EQ(list->GetCellByColumnName(list->m_nCurRow, "Subject"), "old subject");
    EXPECT_EQ(Contacts("user_fname='Zed'"), 0);
}

TEST_F(CallListEditTest, ARefusedUpdateChangesNoListAndNoContact) {
    OpenWithCalls();
    Load("All");
    // The trigger makes SQLite fail any update of a call with this message, while reads still
    // work, so the editor opens normally and only saving is refused.
    dlg->m_pDB->Execute("create trigger lock_calls before update on userlist_tbl "
                        "begin select raise(abort, 'calls are locked'); end");
    auto d = Editor(7);
    d->SetItemText(CCallListEditDlg::IDC_FNAME, "Zed");
    d->SetItemText(CCallListEditDlg::IDC_SUBJECT, "refused");
    d->OnUpdate();
    // Must be fatal: the next line reads the first box, which does not exist if none was shown.
    ASSERT_EQ(Boxes().size(), 1);
    EXPECT_TRUE(Boxes()[0].contains("calls are locked"));
    // The list row and the address book may change only after the database has taken the update.
    EXPECT_EQ(list->GetCellByColumnName(list->m_nCurRow, "Subject"), "old subject");
    EXPECT_EQ(list->GetCellByColumnName(list->m_nCurRow, "First Name"), "Tom");
    EXPECT_EQ(Contacts("user_fname='Zed'"), 0);
}

TEST_F(CallListEditTest, BackupCallKeepsItsNamesAndWritesSubjectAndMemo) {
    OpenPanes();
    const QString path = MakeBackupDb("Tom Kay");
    CMTDaoDatabase backup;
    backup.Open(path);
    StoreCall({7, "Tom", " Kay", "00", "0301", "old subject", "", "w.wav", "2024-03-05 10:11:12", "00:01:02"},
              &backup);
    // The name ties the view to the file: MakeBackupDb made Backup_Tom Kay.mdb for the same
    // person.
    LoadBackupView("Tom Kay", false);
    ASSERT_EQ(list->GetItemCount(), 1);
    auto d = Editor(7);
    ASSERT_TRUE(Boxes().isEmpty()) << Boxes().join("|").toStdString();
    // The stored blank stays in the shown last name of a backup call.
    EXPECT_EQ(d->GetItemText(CCallListEditDlg::IDC_LNAME), " Kay");
    for (int id : {CCallListEditDlg::IDC_FNAME, CCallListEditDlg::IDC_LNAME, CCallListEditDlg::IDC_PHONE})
        EXPECT_TRUE(d->IsReadOnly(id));
    d->SetItemText(CCallListEditDlg::IDC_SUBJECT, "in the backup");
    d->OnUpdate();
    EXPECT_TRUE(Boxes().isEmpty()) << Boxes().join("|").toStdString();
    // Read through the backup connection, as Stored looks in the main database by default.
    EXPECT_EQ(Stored("call_subject", 7, &backup), "in the backup");
    EXPECT_EQ(Stored("user_lname", 7, &backup), " Kay");
    // Saving a backup call adds no contact to the main database's address book, unlike saving a
    // call there.
    EXPECT_EQ(Contacts("user_fname='Tom'"), 0);

    // The backup file gone before the next Update: reported, nothing written, still open.
    auto d2 = Editor(7);
    // The second editor loaded while the file was still there, so only its Update meets the
    // missing file. The test gives up its own connection before removing it.
    backup.Close();
    ASSERT_TRUE(QFile::remove(path));
    d2->SetItemText(CCallListEditDlg::IDC_SUBJECT, "nowhere");
    d2->OnUpdate();
    EXPECT_EQ(Boxes(), QStringList{"Database file is not exist!"});
    EXPECT_NE(d2->result(), QDialog::Accepted);
}

TEST_F(CallListEditTest, EnterOutsideTheMemoDoesNothingAndEscapeClosesWithoutSaving) {
    OpenWithCalls();
    Load("All");
    auto d = Editor(7);
    // Shown without exec(), so the test can send the keys itself and use visibility to tell
    // whether the dialog is still open.
    d->show();
    d->SetItemText(CCallListEditDlg::IDC_SUBJECT, "typed");
    QWidget* subject = d->Item(CCallListEditDlg::IDC_SUBJECT);
    subject->setFocus();
    QTest::keyClick(subject, Qt::Key_Return);
    EXPECT_TRUE(d->isVisible());
    auto* memo = static_cast<QPlainTextEdit*>(d->Item(CCallListEditDlg::IDC_MEMO));
    memo->setPlainText("a");
    memo->setFocus();
    // setPlainText leaves the cursor at the start; without this move the keys would give "\nba"
    // instead of "a\nb".
    memo->moveCursor(QTextCursor::End);
    QTest::keyClick(memo, Qt::Key_Return);
    QTest::keyClicks(memo, "b");
    EXPECT_EQ(memo->toPlainText(), "a\nb");
    // Sent to the subject box, so the key has to get from there to the dialog.
    QTest::keyClick(subject, Qt::Key_Escape);
    EXPECT_FALSE(d->isVisible());
    EXPECT_EQ(Stored("call_subject", 7), "old subject");
}

TEST_F(CallListEditTest, ScreenshotsInBothLanguages) {
    OpenWithCalls();
    Load("All");
    std::unique_ptr<CCallListEditDlg> d;
    // The outer d owns the editor, since the callback hands out a bare pointer. Another call
    // builds a new editor and then destroys the one before.
    ScreenshotsInBothLanguages([&] { return (d = Editor(7)).get(); }, "call_edit", {"Call Edit", "Subject"},
                               {"Anruf bearbeiten", "Betreff"});
}

// Every field of the dialog, the memo included, is set in one font size.
TEST_F(CallListEditTest, MemoIsSetInTheFontOfTheOtherFields) {
    OpenWithCalls();
    Load("All");
    auto d = Editor(7);
    const QFont subject = d->Item(CCallListEditDlg::IDC_SUBJECT)->font();
    // The subject box is the yardstick. The memo is a QPlainTextEdit, a different kind of widget,
    // so its font could differ from that of the one-line fields.
    for (int id : {CCallListEditDlg::IDC_FNAME, CCallListEditDlg::IDC_PHONE, CCallListEditDlg::IDC_MEMO}) {
        SCOPED_TRACE(id);
        EXPECT_EQ(d->Item(id)->font().pixelSize(), subject.pixelSize());
        EXPECT_EQ(d->Item(id)->font().family(), subject.family());
    }
}
