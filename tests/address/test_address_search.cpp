// The address search: its statement, the worker's rows, and Delete of found contacts.
#include "address/AddressSearchDlg.h"
#include "address/ContactEditDlg.h"
#include "app/MailDispatch.h"
#include "mainwnd/CautionDlg.h"
#include "tests/address/addressfixture.h"
#include "tests/support/textfit.h"
#include "tests/support/waitnotes.h"

#include <QLineEdit>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>

namespace {

// Drives the address search dialog from inside the main window: typed text goes to a search, its
// rows come back into the result list, and Delete, E-Mail or the contact editor then act on a row.
// OpenPanes has to come first, since storing and reloading contacts use its panes and tree. Search
// returns the first names in list order, and the tests pick rows by their place in that order.
// Message boxes collect in dlg->boxes, and dlg->answers holds the answers they get.
class AddressSearchTest : public AddressTest {
protected:
    // ExchangeRoutes() is reached without the window, so a route set in one test would still be
    // there in the next; it goes back to its default state first.
    void TearDown() override {
        ExchangeRoutes() = CExchangeRoutes{};
        AddressTest::TearDown();
    }
    CAddressSearchDlg* OpenSearch() {
        dlg->OnCommand(ID_SEARCH_ADDRESS_BOOK);
        return dynamic_cast<CAddressSearchDlg*>(dlg->m_pAddressSearchDlg);
    }
    QStringList Search(CAddressSearchDlg* s, const QString& text) {
        s->m_edtText->setText(text);
        // The spy has to exist before the search starts, or an early finish would go unseen. A
        // text that starts no search, such as one with "|", leaves IsSearching false, and waiting
        // for it would run into the 10 second limit.
        QSignalSpy done(s, &CAddressSearchDlg::SearchFinished);
        s->OnSearch();
        if (s->IsSearching()) {
            EXPECT_TRUE(done.wait(10000));
        }
        ProcessEventsFor(10);
        QStringList firsts;
        for (int r = 0; r < s->m_lstResult.GetItemCount(); ++r)
            firsts << s->m_lstResult.GetItemText(r, 0);
        return firsts;
    }
    // Two rows have key 0, and only the one called Unknown is the placeholder, so neither the key
    // nor the name alone can decide: Aaron (key 0) and the Unknown with key 4 must both be found.
    // The tree is filled after the rows are stored, so that a later Delete has entries to remove.
    void Fill() {
        Store({{1, "Zoe", " Ames", "0301", "Unknown", "memo\r\nline"},
               {2, "Bob", " O'Neil", "0402", "0170", ""},
               {3, "anna", " Pipe|Line", "0503", "", "50% off"},
               {4, "Unknown", "", "Unknown", "", ""},
               {0, "Unknown", "", "", "", ""},
               {0, "Aaron", " Zero", "", "", ""}});
        tree->Fill();
        Reload();
    }
};

TEST_F(AddressSearchTest, FindsContactsSortedByFirstName) {
    OpenPanes();
    Fill();
    CAddressSearchDlg* s = OpenSearch();
    ASSERT_TRUE(s);
    EXPECT_EQ(dlg->m_bCanClose, 0);
    // Every contact but the placeholder; a contact called Unknown with a number of its own is one.
    // The list's own order, without regard to case.
    EXPECT_EQ(Search(s, ""), (QStringList{"Aaron", "anna", "Bob", "Unknown", "Zoe"}));
    // Row 4 is the last of the five just found. The next checks need the result of the empty
    // search, so they stand before another one replaces it. The memo's line break vanishes in the
    // list: "memo\r\nline" reads "memoline".
    const int zoe = 4;
    EXPECT_EQ(s->m_lstResult.GetItemText(zoe, 3), "") << "a stored Unknown number shows empty";
    EXPECT_EQ(s->m_lstResult.GetItemText(zoe, 7), "memoline");
    EXPECT_EQ(Search(s, "O'Neil"), QStringList{"Bob"});
    EXPECT_EQ(Search(s, "50%"), QStringList{"anna"});
    // Pattern characters work inside the text: "#" matches the second 0 of Bob's 0402, and the
    // brackets match the Z of Zoe, whatever its case.
    EXPECT_EQ(Search(s, "04#2"), QStringList{"Bob"});
    EXPECT_EQ(Search(s, "[yz]oe"), QStringList{"Zoe"});
    EXPECT_EQ(Search(s, "ANNA"), QStringList{"anna"});
    // A text with "|" runs no search and says nothing.
    EXPECT_TRUE(Search(s, "Pipe|Line").isEmpty());
    EXPECT_TRUE(dlg->boxes.empty());
    EXPECT_TRUE(Search(s, "nobody").isEmpty());
    ASSERT_EQ(dlg->boxes.size(), 1u);
    EXPECT_EQ(dlg->boxes[0].text, "The data is not found in result condition!");
    s->close();
    EXPECT_EQ(dlg->m_bCanClose, 1);
}

TEST_F(AddressSearchTest, MenuAndDelete) {
    OpenPanes();
    Fill();
    CAddressSearchDlg* s = OpenSearch();
    // The text is looked for beyond the names: anna has no "o" in hers and is found by the memo
    // "50% off".
    EXPECT_EQ(Search(s, "o"), (QStringList{"Aaron", "anna", "Bob", "Unknown", "Zoe"}));
    auto states = [&] { return EnabledStates(std::unique_ptr<QMenu>(s->CreateResultMenu(0)).get()); };
    // The hook is shared by the whole program, so it is saved, cleared and put back. Clearing it
    // turns the fourth menu entry off, 01001, and restoring it gives 01011.
    const auto edit = AddressSearchEditHook();
    AddressSearchEditHook() = nullptr;
    EXPECT_EQ(states(), "01001") << "Play never; Export and Edit wait for their routes";
    AddressSearchEditHook() = edit;
    EXPECT_EQ(states(), "01011");
    EXPECT_EQ(s->CreateResultMenu(9), nullptr);
    EXPECT_EQ(s->m_nMenuRow, -1);

    // Bob goes; Zoe's delete is refused by the database and Zoe stays everywhere.
    RefuseChangesOf("Zoe");
    // Rows 2 and 4 are Bob and Zoe in the sorted result. Deleting both in one run shows that the
    // refusal of Zoe leaves Bob's delete in force.
    s->m_lstResult.clearSelection();
    s->m_lstResult.SetItemFlags(2, ITEM_SELECTED);
    s->m_lstResult.SetItemFlags(4, ITEM_SELECTED);
    s->OnDelete();
    EXPECT_EQ(Count("where user_fname='Bob'"), 0);
    EXPECT_EQ(Count("where user_fname='Zoe'"), 1);
    ASSERT_EQ(dlg->boxes.size(), 2u) << "the question and one warning";
    EXPECT_EQ(dlg->boxes[1].text, "Database error!");
    QStringList firsts;
    for (int r = 0; r < s->m_lstResult.GetItemCount(); ++r)
        firsts << s->m_lstResult.GetItemText(r, 0);
    EXPECT_EQ(firsts, (QStringList{"Aaron", "anna", "Unknown", "Zoe"}));
    EXPECT_FALSE(TreeUsers(2).contains("Bob O'Neil"));
    EXPECT_TRUE(TreeUsers(2).contains("Zoe Ames"));
    // The pane's own list may still be loading after the delete, so it is read only once that has
    // ended.
    WaitLoaded();
    EXPECT_FALSE(Column(0).contains("Bob"));
}

// Enter in the text field searches once, as Enter elsewhere in the window does.
TEST_F(AddressSearchTest, EnterSearchesOnce) {
    OpenPanes();
    Fill();
    CAddressSearchDlg* s = OpenSearch();
    ExpectEnterSearchesOnce(s, s->m_edtText, "Bob");
    ASSERT_EQ(s->m_lstResult.GetItemCount(), 1);
    EXPECT_EQ(s->m_lstResult.GetItemText(0, 0), "Bob");
}

// Enter in a one-line field of the search's contact editor runs Update.
TEST_F(AddressSearchTest, EnterInAOneLineFieldOfTheEditorRunsUpdate) {
    OpenPanes();
    Store({{1, "Cid", " C", "0301", "", ""}});
    Reload();
    CAddressSearchDlg* s = OpenSearch();
    using D = CAddressEditDlg;
    const struct {
        int id;
        const char* column;
        const char* typed;
    } fields[] = {{D::IDC_TEL, "user_tel", "0999"},
                  {D::IDC_MOBILE, "user_mobile", "0170 9"},
                  {D::IDC_JOB, "job_title", "Chief"},
                  {D::IDC_EMAIL, "user_email", "cid@example.org"},
                  {D::IDC_COMPANY, "user_company", "Acme"}};
    for (const auto& f : fields) {
        SCOPED_TRACE(f.column);
        ASSERT_EQ(Search(s, "Cid"), QStringList{"Cid"});
        // The editor takes its contact from m_nMenuRow, so the row must be set before the editor
        // is built; row 0 is the only hit.
        s->m_nMenuRow = 0;
        D edit(dlg.get(), s);
        edit.OnInitDialog();
        edit.show();
        edit.SetItemText(f.id, f.typed);
        QTest::keyClick(edit.Item(f.id), Qt::Key_Return);
        EXPECT_EQ(Field(QString("select %1 from address_tbl where user_fname='Cid'").arg(f.column)), f.typed);
        EXPECT_NE(edit.result(), QDialog::Accepted);
        EXPECT_TRUE(BoxTexts().isEmpty()) << BoxTexts().join("|").toStdString();
    }
}

// E-Mail checks the address before every mail, whichever e-mail client is chosen.
TEST_F(AddressSearchTest, EMailChecksTheAddressForBothClients) {
    OpenPanes();
    Fill();
    // Bob's address carries a "?" part, which in a mailto link would begin extra fields; Zoe's is
    // plain. The first has to stop at the caution box, the second has to reach the link.
    dlg->m_pDB->Execute("update address_tbl set user_email='a@b.c?attach=/etc/passwd' where user_fname='Bob'");
    dlg->m_pDB->Execute("update address_tbl set user_email='zoe@example.org' where user_fname='Zoe'");
    CAddressSearchDlg* s = OpenSearch();
    QStringList opened;
    // No mail program: the link is what reaches the desktop.
    dlg->m_pMail->m_strProgram = "/nonexistent/xdg-email";
    dlg->m_pMail->m_fnOpenUrl = [&](const QUrl& url) {
        opened << url.toString();
        return true;
    };
    for (int client : {0, 1}) {
        SCOPED_TRACE(client);
        g_nEmailClient = client;
        opened.clear();
        // A box left from the first client would satisfy the check below in the second pass, so it
        // is deleted and the pointer cleared.
        delete dlg->m_pCautionDlg;
        dlg->m_pCautionDlg = nullptr;
        ASSERT_EQ(Search(s, "Bob"), QStringList{"Bob"});
        s->m_lstResult.SetItemFlags(0, ITEM_SELECTED);
        s->OnEMail();
        ASSERT_NE(dlg->m_pCautionDlg, nullptr) << "the caution box";
        ASSERT_EQ(Search(s, "Zoe"), QStringList{"Zoe"});
        s->m_lstResult.SetItemFlags(0, ITEM_SELECTED);
        QSignalSpy done(dlg->m_pMail, &CMailDispatch::Finished);
        s->OnEMail();
        ASSERT_TRUE(done.wait(5000));
        ASSERT_EQ(opened.size(), 1) << "only the checked address";
        EXPECT_TRUE(opened[0].startsWith("mailto:zoe@example.org?")) << opened[0].toStdString();
    }
    g_nEmailClient = 1;
}

TEST_F(AddressSearchTest, ScreenshotsInBothLanguages) {
    OpenPanes();
    Store({{1, "Jürgen", " Müller", "0301234", "0170555", "Rückruf"}, {2, "Anna", " Lee", "0407", "", ""}});
    CAddressSearchDlg* s = OpenSearch();
    Search(s, "");
    ExpectCaptions(s, "Search (Address Book)", "Search", "address_search_en");
    EXPECT_EQ(ColumnHeadings(s->m_lstResult.model(), 8),
              QStringList({"First Name", "Last Name", "Phone Number", "Mobile Number", "Job Title", "E-Mail",
                           "Company", "Memo"}));
    ExpectTextsFit(s);
    SaveScreenshot(s, "address_search_en");
    // The language changes while the dialog is open, so its captions and headings have to be
    // renamed in place.
    dlg->OnLanguageLocal();
    ExpectCaptions(s, "Suche (Adressbuch)", "Suchen", "address_search_de");
    EXPECT_EQ(ColumnHeadings(s->m_lstResult.model(), 8), QStringList({"Vorname", "Nachname", "Telefonnummer",
                                                                      "Mobilnummer", "Position", "E-Mail", "Firma",
                                                                      "Notiz"}));
    ExpectTextsFit(s);
    SaveScreenshot(s, "address_search_de");
    dlg->OnLanguageEnglish();
}

} // namespace

// The search's contact editor: the stored key, and a number another contact holds is asked for
// as the address book's editor asks (one number, one contact).
TEST_F(AddressSearchTest, EditKeepsANullLastNamesMemoAndAsksBeforeTakingATel) {
    OpenPanes();
    const QString question = "Another contact has this telephone number. OK takes the number from the other "
                             "contact and gives it to this one.";
    // Both cases start with Cid at 0301 and Bob at 0402 and type 0402 for Cid. Only the answer
    // differs: Cancel keeps both numbers, OK leaves Bob with none.
    const struct {
        const char* what;
        BOOL answer;
        const char* cidTel;
        const char* bobTel;
    } cases[] = {
        {"Cancel: the other fields are written, the Tel stays with Bob", FALSE, "0301", "0402"},
        {"OK: the Tel moves from Bob to Cid", TRUE, "0402", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        dlg->m_pDB->Execute("delete from address_tbl");
        // A null last name belongs to the stored key: the editor has to find this row again to
        // read its memo and to update it.
        Store({{1, "Cid", QString(), "0301", "", "kept\r\nmemo"}, {2, "Bob", " B", "0402", "", ""}});
        Reload();
        CAddressSearchDlg* s = OpenSearch();
        ASSERT_EQ(Search(s, ""), (QStringList{"Bob", "Cid"}));
        s->m_nMenuRow = 1;
        CAddressEditDlg edit(dlg.get(), s);
        edit.OnInitDialog();
        EXPECT_EQ(edit.GetItemText(CAddressEditDlg::IDC_MEMO), "kept\r\nmemo");
        EXPECT_TRUE(edit.IsReadOnly(CAddressEditDlg::IDC_FNAME));
        if (c.answer)
            ScreenshotsInBothLanguages(&edit, "search_address_edit", {"Address Append", "First Name"},
                                       {"Adresse", "Vorname"});
        edit.SetItemText(CAddressEditDlg::IDC_TEL, "0402");
        edit.SetItemText(CAddressEditDlg::IDC_JOB, "Boss's | man");
        dlg->boxes.clear();
        dlg->answers = {c.answer};
        edit.OnUpdate();
        EXPECT_EQ(BoxTexts(), QStringList{question});
        EXPECT_EQ(UnescapeFromDb(Field("select user_memo from address_tbl where user_fname='Cid'")),
                  "kept\r\nmemo");
        EXPECT_EQ(UnescapeFromDb(Field("select job_title from address_tbl where user_fname='Cid'")),
                  "Boss's | man");
        EXPECT_EQ(Field("select user_tel from address_tbl where user_fname='Cid'"), c.cidTel);
        EXPECT_EQ(Field("select user_tel from address_tbl where user_fname='Bob'"), c.bobTel);
        // The result list is brought up to date without a new search. Bob's row 0 is checked as
        // well as Cid's row 1, since OK takes his number away.
        EXPECT_EQ(s->m_lstResult.GetItemText(1, CAddressSearchDlg::COL_TEL), c.cidTel);
        EXPECT_EQ(s->m_lstResult.GetItemText(0, CAddressSearchDlg::COL_TEL), c.bobTel);
        EXPECT_EQ(s->m_lstResult.GetItemText(1, CAddressSearchDlg::COL_JOB), "Boss's | man");
        EXPECT_EQ(s->m_lstResult.GetItemText(1, CAddressSearchDlg::COL_MEMO), "kept memo");
    }
}
