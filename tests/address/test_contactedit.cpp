// The address book's edit dialog and the address book's menu.
#include "address/ContactEditDlg.h"
#include "address/ContactTable.h"
#include "app/MailDispatch.h"
#include "mainwnd/CautionDlg.h"
#include "mainwnd/ExchangeLinks.h"
#include "tests/address/addressfixture.h"
#include "tests/exchange/fakeprograms.h"
#include "tests/support/textfit.h"

#include <QFileInfo>

#include <QAction>
#include <QFile>
#include <QMenu>
#include <QPlainTextEdit>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

// Opens the edit dialog on a contact of the address list, changes fields, runs Update and checks
// that the table, the list and the entry pane show the same values. The dialog takes its contact
// from the list's current row, so a row has to be selected and clicked before the dialog is
// initialised. The menu tests build on the same three contacts and follow the E-Mail command from
// the right-clicked row to the arguments the mail program receives.
class ContactEditTest : public AddressTest {
protected:
    // The three contacts differ on purpose: Ann has a quote in her name and a two-line memo, Bob
    // has a plain name and no memo, and Cid has no last name at all.
    void OpenBook() {
        OpenPanes();
        Store({{1, "Ann", " O'Neil", "111", "m1", "first\r\nsecond"},
               {2, "Bob", " B", "222", "", ""},
               {3, "Cid", QString(), "333", "", "kept memo"}});
        Reload();
    }
    // Looks the row up by first name each time, since a reload can move it. The click makes it the
    // current row, which OnInitDialog then reads. The caller owns the dialog and has to drop it
    // while the main window still exists.
    std::unique_ptr<CAddressBookEditDlg> Editor(const QString& first) {
        const int row = RowOf(first);
        EXPECT_GE(row, 0);
        SelectRows({row});
        book->OnClickList(row);
        auto d = std::make_unique<CAddressBookEditDlg>(dlg.get());
        d->OnInitDialog();
        return d;
    }
    // Puts the first name into the statement as it stands, so it works only for names without a
    // quote.
    QString Stored(const QString& column, const QString& first) {
        return ContactText(Field("select " + column + " from address_tbl where user_fname='" + first + "'"));
    }
    using D = CAddressBookEditDlg;
};

TEST_F(ContactEditTest, LoadsTheRowAndTheMemoWithItsLineBreakNamesReadOnly) {
    OpenBook();
    auto d = Editor("Ann");
    EXPECT_EQ(d->GetItemText(D::IDC_FNAME), "Ann");
    // The table holds " O'Neil"; the dialog shows the name without the leading blank.
    EXPECT_EQ(d->GetItemText(D::IDC_LNAME), "O'Neil");
    EXPECT_EQ(d->GetItemText(D::IDC_TEL), "111");
    EXPECT_EQ(d->GetItemText(D::IDC_MOBILE), "m1");
    EXPECT_EQ(d->GetItemText(D::IDC_MEMO), "first\r\nsecond");
    EXPECT_TRUE(d->IsReadOnly(D::IDC_FNAME));
    EXPECT_TRUE(d->IsReadOnly(D::IDC_LNAME));
    EXPECT_FALSE(d->IsReadOnly(D::IDC_TEL));
    // A contact whose last name is NULL still finds its memo, and Update keeps it.
    auto cid = Editor("Cid");
    EXPECT_EQ(cid->GetItemText(D::IDC_MEMO), "kept memo");
    cid->SetItemText(D::IDC_JOB, "Chief");
    // Update has to find a row whose last name is NULL. A plain comparison with '' is not true for
    // NULL in SQL, so such a contact would be missed without special care.
    cid->OnUpdate();
    EXPECT_TRUE(BoxTexts().isEmpty()) << BoxTexts().join("|").toStdString();
    EXPECT_EQ(Stored("user_memo", "Cid"), "kept memo");
    EXPECT_EQ(Stored("job_title", "Cid"), "Chief");
    // Its key is kept: the contact is still found by its stored name.
    EXPECT_EQ(Count("where user_fname='Cid' and ifnull(user_lname,'')=''"), 1);
}

TEST_F(ContactEditTest, UpdateStoresOnceEscapedAndEveryDisplayShowsWhatWasTyped) {
    OpenBook();
    auto d = Editor("Ann");
    d->SetItemText(D::IDC_JOB, "Boss's | right hand");
    d->SetItemText(D::IDC_COMPANY, "A|B 'Ltd'");
    // The text edit holds a bare line feed; the stored memo has a carriage return and line feed,
    // as the check below shows.
    static_cast<QPlainTextEdit*>(d->Item(D::IDC_MEMO))->setPlainText("one\ntwo's |");
    d->OnUpdate();
    EXPECT_TRUE(BoxTexts().isEmpty()) << BoxTexts().join("|").toStdString();
    EXPECT_EQ(d->result(), QDialog::Rejected); // closed after saving
    EXPECT_EQ(Stored("job_title", "Ann"), "Boss's | right hand");
    EXPECT_EQ(UnescapeFromDb(Field("select user_company from address_tbl where user_fname='Ann'")), "A|B 'Ltd'");
    EXPECT_EQ(UnescapeFromDb(Field("select user_memo from address_tbl where user_fname='Ann'")), "one\r\ntwo's |");
    const int row = RowOf("Ann");
    EXPECT_EQ(book->GetCellByColumnName(row, "Job Title"), "Boss's | right hand");
    EXPECT_EQ(book->GetCellByColumnName(row, "Memo"), "one two's |");
    // Update refreshes the entry pane too, so the pane does not go on showing the old company.
    EXPECT_EQ(entry->GetItemText(IDC_ADDR_COMPANY), "A|B 'Ltd'");
    // Opened again it reads back exactly what was typed.
    auto again = Editor("Ann");
    EXPECT_EQ(again->GetItemText(D::IDC_MEMO), "one\r\ntwo's |");
    EXPECT_EQ(again->GetItemText(D::IDC_COMPANY), "A|B 'Ltd'");
}

TEST_F(ContactEditTest, ATelHeldByAnotherContactIsAskedFor) {
    const struct {
        const char* what;
        BOOL answer;
        const char* annTel;
        const char* bobTel;
    } cases[] = {
        {"OK moves the number", TRUE, "222", ""},
        {"Cancel keeps both, the rest is saved", FALSE, "111", "222"},
    };
    // Both cases type Bob's number 222 for Ann. With OK Ann gets 222 and Bob's number becomes
    // empty; with Cancel Ann keeps 111 and Bob 222. The job title is saved either way, so Cancel
    // refuses only the number and not the whole update.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The window is opened in the first pass only. Later passes reuse it, which is why the
        // table is emptied and filled again.
        if (!dlg) OpenPanes();
        dlg->m_pDB->Execute("delete from address_tbl");
        Store({{1, "Ann", " O'Neil", "111", "", ""}, {2, "Bob", " B", "222", "", ""}});
        Reload();
        auto d = Editor("Ann");
        d->SetItemText(D::IDC_TEL, "222");
        d->SetItemText(D::IDC_JOB, "Saved");
        dlg->boxes.clear();
        // One answer for the one question expected; it has to be in place before Update asks.
        dlg->answers = {c.answer};
        d->OnUpdate();
        ASSERT_EQ(BoxTexts(), QStringList{"Another contact has this telephone number. OK takes the number from the other contact and gives it to this one."});
        EXPECT_EQ(Stored("user_tel", "Ann"), c.annTel);
        EXPECT_EQ(Stored("user_tel", "Bob"), c.bobTel);
        EXPECT_EQ(Stored("job_title", "Ann"), "Saved");
        EXPECT_EQ(book->GetCellByColumnName(RowOf("Ann"), "Tel"), c.annTel);
        EXPECT_EQ(book->GetCellByColumnName(RowOf("Bob"), "Tel"), c.bobTel);
    }
}

TEST_F(ContactEditTest, ARefusedUpdateLeavesListAndEntryAsTheDatabase) {
    OpenBook();
    RefuseChangesOf("Ann");
    auto d = Editor("Ann");
    // Shown here because the last check needs a visible dialog: a refused update leaves it open
    // with what was typed.
    d->show();
    d->SetItemText(D::IDC_JOB, "Refused");
    d->OnUpdate();
    ASSERT_EQ(BoxTexts().size(), 1);
    EXPECT_TRUE(BoxTexts()[0].contains("contact is locked"));
    // The list is compared with the old empty title, so a list changed before the database agreed
    // would fail here.
    EXPECT_EQ(book->GetCellByColumnName(RowOf("Ann"), "Job Title"), "");
    EXPECT_NE(entry->GetItemText(IDC_ADDR_JOB), "Refused");
    EXPECT_TRUE(d->isVisible());
}

TEST_F(ContactEditTest, NoCurrentRowOpensEmpty) {
    OpenBook();
    // -1 stands for no current row. The table still has three contacts, so the dialog must not
    // fall back to one of them.
    book->m_nCurRow = -1;
    CAddressBookEditDlg d(dlg.get());
    d.OnInitDialog();
    EXPECT_EQ(d.GetItemText(D::IDC_FNAME), "");
    EXPECT_EQ(d.GetItemText(D::IDC_MEMO), "");
}

// Enter in a one-line field runs Update: what was typed is written, never thrown away.
TEST_F(ContactEditTest, EnterInAOneLineFieldRunsUpdate) {
    OpenBook();
    const struct {
        int id;
        const char* column;
        const char* typed;
    } fields[] = {{D::IDC_TEL, "user_tel", "0999"},         {D::IDC_MOBILE, "user_mobile", "0170 9"},
                  {D::IDC_JOB, "job_title", "Chief"},       {D::IDC_EMAIL, "user_email", "bob@example.org"},
                  {D::IDC_COMPANY, "user_company", "Acme"}, {D::IDC_FNAME, "job_title", "Chief"}};
    // The passes share one contact and their changes add up. The first name is read-only, so the
    // last pass types nothing there and checks the job title, which holds "Chief" since the third
    // pass.
    for (const auto& f : fields) {
        SCOPED_TRACE(f.column);
        auto d = Editor("Bob");
        d->show();
        if (!d->IsReadOnly(f.id)) d->SetItemText(f.id, f.typed);
        // Typed in another field than the one that gets Enter, so the key has to save the whole
        // dialog and not just its own field.
        d->SetItemText(D::IDC_MEMO, "typed memo");
        QTest::keyClick(d->Item(f.id), Qt::Key_Return);
        EXPECT_EQ(Stored(f.column, "Bob"), f.typed);
        EXPECT_EQ(Stored("user_memo", "Bob"), "typed memo");
        // Qt's usual way for Enter is to press a default button or accept the dialog. Accepted
        // here would mean that the dialog closed by that way instead of through Update.
        EXPECT_NE(d->result(), QDialog::Accepted);
        EXPECT_TRUE(BoxTexts().isEmpty()) << BoxTexts().join("|").toStdString();
    }
}

class AddressMenuTest : public ContactEditTest {
protected:
    // The mail program: a stand-in first on PATH that notes its arguments.
    FakeMailProgram mail;
    // Maps each command number to whether it can be chosen. Separators carry no command and are
    // left out. The tests read the map with at(), which throws when an expected command is missing
    // from the menu.
    std::map<UINT, bool> States(QMenu* menu) {
        std::map<UINT, bool> out;
        for (QAction* a : menu->actions())
            if (!a->isSeparator()) out[a->data().toUInt()] = a->isEnabled();
        return out;
    }
};

TEST_F(AddressMenuTest, NoMenuBelowTheRowsAndEMailFollowsTheClient) {
    OpenBook();
    // Rows count from 0, so the item count is the first position below the last row. Asking there
    // gives no menu and also clears the current row, so a later command cannot act on an old one.
    EXPECT_EQ(book->CreateContextMenu(book->GetItemCount()), nullptr);
    EXPECT_EQ(book->m_nCurRow, -1);
    for (int client : {0, 1, 2}) {
        SCOPED_TRACE(client);
        g_nEmailClient = client;
        // The caller owns the menu it gets, hence the unique_ptr.
        std::unique_ptr<QMenu> menu(book->CreateContextMenu(0));
        ASSERT_TRUE(menu);
        const auto states = States(menu.get());
        EXPECT_FALSE(states.at(ID_ADDRESS_PLAY));
        EXPECT_EQ(states.at(ID_ADDRESS_EMAIL), client != 2);
        // Export can be chosen only when the factory holds a function for it, so the expected
        // value is read from the factory instead of being fixed.
        EXPECT_EQ(states.at(ID_ADDRESS_EXPORT), bool(ExchangeFactory().exportAddressBook));
        EXPECT_TRUE(states.at(ID_ADDRESS_EDIT));
        EXPECT_TRUE(states.at(ID_ADDRESS_DELETE));
        EXPECT_EQ(book->m_nCurRow, 0);
    }
    // The setting is global and outlives this test, so it is put back for the tests that follow.
    g_nEmailClient = 1;
}

// An address that could add a header, a query or an attachment is refused before anything starts;
// the plain one after them is the mail program's only run.
TEST_F(AddressMenuTest, EMailHandsOnlyAPlainAddressToTheMailProgram) {
    const struct {
        const char* address;
        bool handedOver;
    } cases[] = {
        {"a@b.c?attach=/etc/passwd", false},
        {"a@b.c&cc=x@y.z", false},
        {"\"x\"@b.c", false},
        {"a@b.c;b@c.d", false},
        {"a@b.c\nBcc: x@y.z", false},
        {"ann@example.org", true},
    };
    OpenBook();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        dlg->boxes.clear();
        // The caution dialog is kept by the main window. Removing it and clearing the pointer
        // makes a non-null pointer below belong to this case.
        delete dlg->m_pCautionDlg;
        dlg->m_pCautionDlg = nullptr;
        dlg->m_pDB->Execute("update address_tbl set user_email='" + EscapeForDb(c.address) +
                            "' where user_fname='Ann'");
        // The list has to be read again because the address was changed behind its back. The row
        // is looked up afterwards for the same reason.
        Reload();
        const int row = RowOf("Ann");
        SelectRows({row});
        book->m_nCurRow = row;
        // The spy has to exist before the command, or a signal sent early would be missed.
        QSignalSpy done(dlg->m_pMail, &CMailDispatch::Finished);
        book->OnCommand(ID_ADDRESS_EMAIL);
        if (c.handedOver) {
            // The program runs beside the test, so its end is awaited. Five seconds is the limit;
            // the wait returns as soon as the signal arrives.
            ASSERT_TRUE(done.wait(5000));
            EXPECT_EQ(dlg->m_pCautionDlg, nullptr);
        } else {
            // Refused at once, with the caution.
            EXPECT_EQ(done.count(), 0);
            ASSERT_NE(dlg->m_pCautionDlg, nullptr);
            EXPECT_EQ(dlg->m_pCautionDlg->m_strText,
                      "This is not one plain e-mail address (no # % & ? \" : ; , ( ) < > [ ] \\ or spaces).");
        }
    }
    // Read once after all cases: five refused addresses and one accepted have to leave exactly one
    // run.
    const auto runs = mail.Runs();
    ASSERT_EQ(runs.size(), 1);
    // One argument: the link, with nothing but the address before its query.
    ASSERT_EQ(runs[0].size(), 1) << runs[0].join("|").toStdString();
    EXPECT_TRUE(runs[0][0].startsWith("mailto:ann@example.org?") || runs[0][0] == "mailto:ann@example.org")
        << runs[0][0].toStdString();
}

// The menu's E-Mail mails the contact right-clicked now, not the one shown or clicked before.
TEST_F(AddressMenuTest, EMailMailsTheRowRightClicked) {
    OpenBook();
    dlg->m_pDB->Execute("update address_tbl set user_email=user_fname || '@example.org'");
    Reload();
    // Shows Ann first. A command that used the shown contact would then mail Ann and fail both
    // passes.
    book->OnClickList(RowOf("Ann"));
    for (const char* first : {"Bob", "Cid"}) {
        SCOPED_TRACE(first);
        // Building the menu moves the current row to the one clicked, and the command below works
        // on that row. No menu entry has to be chosen for this.
        std::unique_ptr<QMenu> menu(book->CreateContextMenu(RowOf(first)));
        ASSERT_TRUE(menu);
        QSignalSpy done(dlg->m_pMail, &CMailDispatch::Finished);
        book->OnCommand(ID_ADDRESS_EMAIL);
        ASSERT_TRUE(done.wait(5000));
        const auto runs = mail.Runs();
        ASSERT_FALSE(runs.isEmpty());
        ASSERT_FALSE(runs.last().isEmpty());
        EXPECT_TRUE(runs.last()[0].startsWith(QString("mailto:%1@example.org").arg(first)))
            << runs.last()[0].toStdString();
        // The entry pane has moved to the mailed contact as well.
        EXPECT_EQ(entry->GetItemText(IDC_ADDR_FNAME), first);
    }
    EXPECT_EQ(mail.Runs().size(), 2);
}

TEST_F(AddressMenuTest, EMailWithoutASelectedRowAsksForOne) {
    OpenBook();
    // Calls the handler directly, because a menu would make a row current again.
    book->m_list.clearSelection();
    book->OnEMail();
    EXPECT_EQ(BoxTexts(), QStringList{"Select one of the list!"});
}

// Every caption fits its control; the screenshots show the dialog in both languages.

TEST_F(ContactEditTest, ScreenshotsInBothLanguages) {
    OpenBook();
    // Declared outside the lambda because only a bare pointer is handed on: the dialog has to live
    // past the call. Each new call replaces the dialog before it.
    std::unique_ptr<CAddressBookEditDlg> d;
    ScreenshotsInBothLanguages([&] { return (d = Editor("Ann")).get(); }, "address_edit",
                               {"Address Edit", "First Name"}, {"Adresse", "Vorname"});
}
