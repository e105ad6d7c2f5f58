// The call search dialog in the main window: opening, searching on its worker, replacing and
// stopping a search, and the commands of its result list.
#include "calls/CallEditDlg.h"
#include "calls/CallSearchDlg.h"
#include "controls/AdvComboBox.h"
#include "tests/calls/callfixture.h"
#include "tests/support/sortcheck.h"
#include "tests/support/textfit.h"
#include "tests/support/waitnotes.h"
#include <algorithm>

#include "app/LangFile.h"
#include "app/MailDispatch.h"
#include "mainwnd/PasswordGate.h"
#include <QDateEdit>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QMenu>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

namespace {

// Drives the dialog through the real main window dlg: a command opens it, its controls are set
// directly, and message boxes are gathered in dlg->boxes instead of being shown. Answers to
// questions come from dlg->answers.
class CallSearchDlgTest : public CallPanesTest {
protected:
    // The routes, the edit hooks and the mail client number are global and are changed by the menu
    // test. They are put back here, so a test that stops early at an ASSERT does not hand them on
    // to the next one.
    void TearDown() override {
        ExchangeRoutes() = CExchangeRoutes{};
        CallEditHooks() = CCallEditHooks{};
        g_nEmailClient = 1;
        CallPanesTest::TearDown();
    }
    // Opens the dialog by the main window's command. The cast gives null when no search dialog
    // came up. EXPECT is used because ASSERT cannot stand in a function that returns a value, so
    // callers have to cope with null.
    CCallSearchDlg* OpenSearch() {
        dlg->OnCommand(ID_SEARCH_CALL_LIST);
        auto* s = dynamic_cast<CCallSearchDlg*>(dlg->m_pCallSearchDlg);
        EXPECT_TRUE(s);
        return s;
    }
    // Runs a search over the dates and waits for its end.
    void Search(CCallSearchDlg* s, QDate from, QDate to, const QString& text = QString(),
                bool backup = false) {
        s->m_dtpStart->setDate(from);
        s->m_dtpEnd->setDate(to);
        s->m_edtText->setText(text);
        (backup ? s->m_radBackup : s->m_radCurrent)->setChecked(true);
        // The spy must exist before OnSearch, or a quick search could finish unseen and the wait
        // would run into its limit.
        QSignalSpy done(s, &CCallSearchDlg::SearchFinished);
        s->OnSearch();
        ASSERT_TRUE(done.wait(10000));
        // SearchFinished alone is not taken as the end: the dialog must also have left its
        // searching state, and messages still queued are delivered, before a test reads the list.
        // A failed ASSERT here leaves just this helper; the test itself goes on.
        ASSERT_TRUE(WaitFor([&] { return !s->IsSearching(); }));
        DeliverPosted();
    }
    // The list numbers from top to bottom as shown, so this checks the order as well as the
    // content.
    QStringList Seqs(CCallSearchDlg* s) {
        QStringList out;
        for (int r = 0; r < s->m_lstResult.GetItemCount(); ++r)
            out << s->m_lstResult.GetItemText(r, 0);
        return out;
    }
    // Clears the old selection first, so exactly the given rows are selected. The numbers are row
    // positions, not list numbers.
    void Select(CCallSearchDlg* s, std::initializer_list<int> rows) {
        s->m_lstResult.clearSelection();
        for (int r : rows)
            s->m_lstResult.SetItemFlags(r, ITEM_SELECTED);
    }
    void StoreMany(int n) { StoreCalls(ManyCalls(n)); }
};

TEST_F(CallSearchDlgTest, OpensWithItsChoicesAndClosesBackToTheMainWindow) {
    OpenPanes();
    // The three entries are stored in an order unlike the one expected in the box, where "All" and
    // "Unknown" lead and the others follow by name.
    dlg->m_pDB->Execute("insert into address_tbl (user_seq,user_fname,user_lname) values (1,'Zoe',' Ames')");
    dlg->m_pDB->Execute(
        "insert into address_tbl (user_seq,user_fname,user_lname) values (2,'Bob',' O''Neil')");
    dlg->m_pDB->Execute("insert into address_tbl (user_seq,user_fname,user_lname) values (0,'Unknown',NULL)");
    CCallSearchDlg* s = OpenSearch();
    ASSERT_TRUE(s);
    EXPECT_TRUE(s->isVisible());
    // While the dialog is open the main window must not close; the flag goes back to 1 when the
    // dialog is closed.
    EXPECT_EQ(dlg->m_bCanClose, 0);
    QStringList users;
    for (int i = 0; i < s->m_cboUser->GetCount(); ++i) {
        QString t;
        s->m_cboUser->GetLBText(i, t);
        users << t;
    }
    const QString all = "All";
    // "Bob O'Neil" has one blank between the names although the stored last name begins with one.
    EXPECT_EQ(users, (QStringList{all, "Unknown", "Bob O'Neil", "Zoe Ames"}));
    EXPECT_EQ(s->m_cboUser->GetWindowText(), all);
    EXPECT_EQ(s->m_cboField->GetWindowText(), all);
    EXPECT_TRUE(s->m_radCurrent->isChecked());
    EXPECT_EQ(s->m_dtpStart->date(), QDate::currentDate());

    // Escape leaves it open; the close box hides it and lets the main window close again.
    QTest::keyClick(s, Qt::Key_Escape);
    EXPECT_TRUE(s->isVisible());
    s->close();
    EXPECT_FALSE(s->isVisible());
    EXPECT_EQ(dlg->m_bCanClose, 1);
    // The next command replaces the object.
    CCallSearchDlg* again = OpenSearch();
    EXPECT_TRUE(again && again->isVisible());
}

TEST_F(CallSearchDlgTest, SearchListsRowsAndTellsWhenNothingIsFound) {
    OpenPanes();
    // Call 1 is the older one, so it comes in row 1, with the issue image from code 01 and a memo
    // of two lines. Call 2 comes in row 0, and its number "Unknown" is shown as an empty cell.
    StoreCall({1, "Tom", " Kay", "01", "0301", "Deal", "memo\r\nmore", "t1.wav", "2024-03-05 10:00:00",
               "00:00:02"});
    StoreCall({2, "Ann", " Lee", "00", "Unknown", "Other", "", "a2.wav", "2024-03-06 10:00:00", "00:00:03"});
    CCallSearchDlg* s = OpenSearch();
    Search(s, QDate(2024, 3, 1), QDate(2024, 3, 31));
    EXPECT_EQ(Seqs(s), (QStringList{"2", "1"}));
    EXPECT_EQ(s->m_lstResult.GetItemImage(1, 1), 1);
    EXPECT_EQ(s->m_lstResult.GetItemImage(0, 1), 0);
    EXPECT_EQ(s->m_lstResult.GetItemText(1, 8), "memo more") << "each line end one blank";
    EXPECT_EQ(s->m_lstResult.GetItemText(0, 4), "");
    EXPECT_TRUE(dlg->boxes.empty());
    EXPECT_FALSE(s->IsSearching());
    EXPECT_TRUE(dlg->isEnabled()) << "the busy state ended";

    // A range whose start lies after its end matches no call. It must empty the list of the search
    // before and give exactly one message.
    Search(s, QDate(2024, 3, 7), QDate(2024, 3, 1));
    EXPECT_EQ(s->m_lstResult.GetItemCount(), 0);
    ASSERT_EQ(dlg->boxes.size(), 1u);
    EXPECT_EQ(dlg->boxes[0].caption, "Notify");
    EXPECT_EQ(dlg->boxes[0].text, "The data is not found in result condition!");
}

// The results sort as the call list does: dates by the stored moment across years and midnight,
// numbers by value, the issue flag by its image; ties by the list number; both ways.
TEST_F(CallSearchDlgTest, ResultsSortByEachColumnsKind) {
    OpenPanes();
    StoreCall({1, "Tom", " Kay", "01", "030123", "b", "", "1.wav", "2023-12-31 23:59:30", "00:00:09"});
    StoreCall({2, "ann", " Lee", "00", "4567", "a", "", "2.wav", "2024-01-01 00:00:10", "00:10:00"});
    StoreCall({3, "Ann", " Lee", "01", "", "a", "", "3.wav", "1999-06-01 12:00:00", "01:00:00"});
    CCallSearchDlg* s = OpenSearch();
    Search(s, QDate(1990, 1, 1), QDate(2030, 1, 1));
    // Why the orders come out so: by issue flag, call 2 has none and 1 and 3 tie. By first name,
    // "ann" and "Ann" are equal, so 2 comes before 3. By phone, empty is lowest and 4567 is less
    // than 030123, although as text "0" comes before "4". By length, 9 seconds, 10 minutes, 1
    // hour.
    const struct {
        int column;
        QStringList ascending;
    } cases[] = {
        {1, {"2", "1", "3"}}, {2, {"2", "3", "1"}}, {4, {"3", "2", "1"}},
        {5, {"3", "1", "2"}}, {6, {"1", "2", "3"}}, {7, {"2", "3", "1"}},
    };
    for (const auto& c : cases)
        ExpectSortsBothWays(s->m_lstResult, c.column, c.ascending, [&] { return Seqs(s); });
}

TEST_F(CallSearchDlgTest, NewSearchReplacesTheRunningOne) {
    OpenPanes();
    // Enough calls that the first search delivers its rows in several steps and can be replaced on
    // the way.
    StoreMany(30000);
    StoreCall({7, "Only", " One", "00", "1", "needle", "", "o.wav", "2024-02-01 12:00:00", "00:00:01"});
    CCallSearchDlg* s = OpenSearch();
    // Both searches use the same day. The call "needle" lies on it too, so the text alone makes
    // the second result differ from the first.
    s->m_dtpStart->setDate(QDate(2024, 2, 1));
    s->m_dtpEnd->setDate(QDate(2024, 2, 1));
    s->OnSearch();
    // OnSearch returns while the worker is still busy; the test does not wait for the end here but
    // for the first rows.
    EXPECT_TRUE(s->IsSearching());
    // Rows of the first search are in; the second search starts from an empty list.
    ASSERT_TRUE(WaitFor([&] { return s->m_lstResult.GetItemCount() > 0; }, 60000));
    // Made after the first search began, so it counts what comes from here on. The count of one
    // checked below means that the replaced search does not report an end of its own.
    QSignalSpy done(s, &CCallSearchDlg::SearchFinished);
    s->m_edtText->setText("needle");
    s->OnSearch();
    ASSERT_TRUE(done.wait(10000));
    ASSERT_TRUE(WaitFor([&] { return !s->IsSearching(); }));
    DeliverPosted();
    EXPECT_EQ(Seqs(s), QStringList{"7"}) << "no batch of the replaced search reaches the list";
    EXPECT_EQ(done.count(), 1);
    // Two starts and one end must still leave the main window enabled; a busy state counted twice
    // would keep it locked.
    EXPECT_TRUE(dlg->isEnabled());
}

TEST_F(CallSearchDlgTest, ClosingStopsTheSearch) {
    OpenPanes();
    StoreMany(30000);
    CCallSearchDlg* s = OpenSearch();
    s->m_dtpStart->setDate(QDate(2024, 2, 1));
    s->m_dtpEnd->setDate(QDate(2024, 2, 1));
    s->OnSearch();
    // Closing directly after the start, with no events handled between, meets the search at its
    // earliest. By the time close returns, the search must be over and the main window usable.
    s->close();
    EXPECT_FALSE(s->IsSearching());
    EXPECT_FALSE(s->isVisible());
    EXPECT_EQ(dlg->m_bCanClose, 1);
    EXPECT_TRUE(dlg->isEnabled());
    // How many rows had arrived by now is left open. What matters is that delivering the queued
    // messages does not add to them.
    const int rows = s->m_lstResult.GetItemCount();
    DeliverPosted();
    EXPECT_EQ(s->m_lstResult.GetItemCount(), rows) << "nothing arrives after the stop";
    // A search running when the main window goes is stopped by the dialog's destruction.
    CCallSearchDlg* again = OpenSearch();
    again->m_dtpStart->setDate(QDate(2024, 2, 1));
    again->m_dtpEnd->setDate(QDate(2024, 2, 1));
    // Nothing waits for this search: the test ends while it may still run, and the teardown has to
    // cope with it.
    again->OnSearch();
}

TEST_F(CallSearchDlgTest, MenuOffersWhatCanRun) {
    OpenPanes();
    StoreCall({1, "Tom", " Kay", "00", "1", "s", "", "t.wav", "2024-03-05 10:00:00", "00:00:02"});
    CCallSearchDlg* s = OpenSearch();
    Search(s, QDate(2024, 3, 5), QDate(2024, 3, 5));
    // There is one result, in row 0, so row 5 does not exist: no menu is made and no row is
    // remembered for the commands.
    EXPECT_EQ(s->CreateResultMenu(5), nullptr);
    EXPECT_EQ(s->m_nMenuRow, -1);
    // Gives one digit per menu entry, 1 for enabled. The menu belongs to the caller; the temporary
    // unique_ptr keeps it until the states are read and then deletes it.
    auto states = [&] { return EnabledStates(std::unique_ptr<QMenu>(s->CreateResultMenu(0)).get()); };
    // Play, E-Mail, Export, Edit, Delete: the export waits for its route, Edit for its dialog.
    ExchangeRoutes().exportSearchedCalls = nullptr;
    CallEditHooks().searchEdit = nullptr;
    EXPECT_EQ(states(), "11001");
    // Empty functions are enough: the menu asks whether a route and a hook are set, and nothing
    // here calls them.
    ExchangeRoutes().exportSearchedCalls = [](CMainDlg*, const QString&) {};
    CallEditHooks().searchEdit = [](CCallSearchDlg*) {};
    EXPECT_EQ(states(), "11111");
    // Another mail client number and a disabled Play button together leave just the export
    // enabled.
    g_nEmailClient = 2;
    dlg->m_btnPlay->setEnabled(false);
    EXPECT_EQ(states(), "00100");
    std::unique_ptr<QMenu> menu(s->CreateResultMenu(0));
    EXPECT_EQ(menu->actions()[0]->text(), "Play");
    // Making the menu also stores the row it was opened on, which commands such as Play and Edit
    // then work on.
    EXPECT_EQ(s->m_nMenuRow, 0);
}

// Edit on a result opens the call's editor, modal, on that call.
TEST_F(CallSearchDlgTest, EditOpensTheCallEditorOnTheRow) {
    OpenPanes();
    StoreCall({1, "Tom", " Kay", "00", "1", "s", "", "t.wav", "2024-03-05 10:00:00", "00:00:02"});
    CCallSearchDlg* s = OpenSearch();
    Search(s, QDate(2024, 3, 5), QDate(2024, 3, 5));
    // Needed although no entry is clicked: it sets the menu row that the edit command reads.
    std::unique_ptr<QMenu> menu(s->CreateResultMenu(0));
    QString title, first;
    // The edit command does not return before its modal dialog is closed, so the test cannot go on
    // by itself. This timer fires inside the dialog's own event loop, reads what is needed and
    // rejects the dialog.
    QTimer watch;
    watch.setInterval(10);
    QObject::connect(&watch, &QTimer::timeout, [&] {
        auto* edit = qobject_cast<CTabSearchEditDlg*>(QApplication::activeModalWidget());
        // The timer may fire before the editor is up, so it tries again 10 ms later until a
        // visible one is found.
        if (!edit || !edit->isVisible()) return;
        title = edit->windowTitle();
        first = edit->GetItemText(CTabSearchEditDlg::IDC_FNAME);
        edit->reject();
    });
    watch.start();
    s->OnCommand(ID_TABSEARCH_EDIT);
    watch.stop();
    EXPECT_EQ(title, "Call Edit");
    EXPECT_EQ(first, "Tom");
}

TEST_F(CallSearchDlgTest, PlayMailAndDeleteOfBackupResults) {
    OpenPanes();
    const QString path = MakeBackupDb("Tom Kay");
    {
        CMTDaoDatabase b;
        b.Open(path);
        // Call i lies on March i, so the results come as 3, 2, 1: row 0 is call 3 and row 2 is
        // call 1.
        for (int i = 1; i <= 3; ++i)
            StoreCall({i, "Tom", " Kay", "00", "1", QString("s%1").arg(i), QString("memo %1").arg(i),
                       QString("TomKay_%1.wav").arg(i), QString("2024-03-0%1 10:00:00").arg(i), "00:00:01"},
                      &b);
    }
    // The same list numbers in the main database belong to other calls.
    StoreCall({1, "Main", " Call", "00", "1", "main", "", "main1.wav", "2024-03-01 09:00:00", "00:00:01"});
    // This entry makes Tom Kay a person whose backup is searched, and gives the address for the
    // mail. The blank stored inside the address must not reach the mail program.
    dlg->m_pDB->Execute("insert into address_tbl (user_seq,user_fname,user_lname,user_email) values "
                        "(1,'Tom',' Kay','tom @kay.example')");
    CCallSearchDlg* s = OpenSearch();
    Search(s, QDate(2024, 3, 1), QDate(2024, 3, 31), QString(), true);
    ASSERT_EQ(Seqs(s), (QStringList{"3", "2", "1"}));
    // A click on Current DB without a new search changes nothing for the shown rows.
    s->m_radCurrent->setChecked(true);

    // Row 2 is call 1. Its recording is looked for in the wave folder of the backup, which shows
    // that the rows remember where they came from although Current DB is now checked.
    std::unique_ptr<QMenu> menu(s->CreateResultMenu(2));
    EXPECT_EQ(s->GetPlayRecordingPath(), dir() + "/Backup/Wave/TomKay_1.wav");

    // The mail takes the backup's recording, memo and the contact's address.
    MakeEmptyFile("Backup/Wave/TomKay_2.wav");
    UseFakeMailProgram();
    // The mail is sent in the background. The spy is set up before the command, and the arguments
    // may be read only after Finished.
    QSignalSpy sent(dlg->m_pMail, &CMailDispatch::Finished);
    Select(s, {1});
    s->OnEMail();
    ASSERT_TRUE(sent.wait(10000));
    // Row 1 is call 2, hence TomKay_2.wav and "memo 2", where the blank is written as %20 in the
    // mailto address.
    const QString args = MailArguments();
    EXPECT_TRUE(args.contains(dir() + "/Backup/Wave/TomKay_2.wav")) << args.toStdString();
    EXPECT_TRUE(args.contains("mailto:tom@kay.example")) << args.toStdString();
    EXPECT_TRUE(args.contains("memo%202")) << args.toStdString();

    // The outer rows are the calls 3 and 1. Call 1 also exists in the main database, so a delete
    // sent to the wrong database would show in the count there.
    Select(s, {0, 2});
    s->OnDelete();
    EXPECT_EQ(Seqs(s), QStringList{"2"});
    // A connection of its own, opened after the delete, reads what was really written to the
    // backup.
    CMTDaoDatabase b;
    b.Open(path);
    EXPECT_EQ(Count("", &b), 1);
    EXPECT_EQ(Count(), 1) << "the main database keeps its call with the same list number";
    ASSERT_EQ(dlg->boxes.size(), 1u) << "only the question";
    EXPECT_EQ(dlg->boxes[0].text, "Are you sure you want to delete the selected item?");
}

TEST_F(CallSearchDlgTest, DeleteKeepsTheRowTheDatabaseKept) {
    OpenPanes();
    for (int i = 1; i <= 3; ++i)
        StoreCall({i, "Tom", " Kay", "00", "1", "s", "", "t.wav", QString("2024-03-0%1 10:00:00").arg(i),
                   "00:00:01"});
    CCallSearchDlg* s = OpenSearch();
    Search(s, QDate(2024, 3, 1), QDate(2024, 3, 31));
    ASSERT_EQ(Seqs(s), (QStringList{"3", "2", "1"}));
    // The middle call went meanwhile; a cell that is no number never reaches the statement.
    dlg->m_pDB->Execute("delete from userlist_tbl where list_seq=2");
    Select(s, {0, 1, 2});
    s->OnDelete();
    // The calls 3 and 1 were deleted and their rows are gone. For call 2 the statement found
    // nothing to delete, so its row stays; one warning answers for the whole command.
    EXPECT_EQ(Seqs(s), QStringList{"2"});
    EXPECT_EQ(Count(), 0);
    ASSERT_EQ(dlg->boxes.size(), 2u) << "the question and one warning";
    EXPECT_EQ(dlg->boxes[1].text, "Database error!");

    // Put into the condition as it stands, this text would match every call. Call 2 is stored
    // again so that there is something to lose, and both it and the row must remain.
    s->m_lstResult.SetItemText(0, 0, "2 or 1=1");
    StoreCall({2, "Tom", " Kay", "00", "1", "s", "", "t.wav", "2024-03-02 10:00:00", "00:00:01"});
    Select(s, {0});
    s->OnDelete();
    EXPECT_EQ(Count(), 1);
    EXPECT_EQ(s->m_lstResult.GetItemCount(), 1);

    // Cancel deletes nothing.
    dlg->answers = {FALSE};
    // The cell is a proper number again, so the answer to the question is all that keeps the call.
    s->m_lstResult.SetItemText(0, 0, "2");
    Select(s, {0});
    s->OnDelete();
    EXPECT_EQ(Count(), 1);
}

TEST_F(CallSearchDlgTest, PlaysTheResultFromTheMainWindow) {
    OpenPanes();
    QDir().mkpath(dir() + "/Wave");
    // A file is put into the wave folder under another name than the call's missing.wav, so the
    // folder exists and is not empty but the recording itself cannot be found.
    QFile::copy(QString(KSW_SOURCE_DIR) + "/res/kswlang.txt", dir() + "/Wave/none.wav");
    StoreCall({4, "Tom", " Kay", "00", "0301", "s", "", "missing.wav", "2024-03-05 10:00:00", "00:00:09"});
    CCallSearchDlg* s = OpenSearch();
    Search(s, QDate(2024, 3, 5), QDate(2024, 3, 5));
    // Making the menu for row 0 tells OnPlay which call to play.
    std::unique_ptr<QMenu> menu(s->CreateResultMenu(0));
    s->OnPlay();
    // The recording is missing: the main window says so, having looked for the search's call.
    ASSERT_EQ(dlg->boxes.size(), 1u);
    EXPECT_EQ(dlg->boxes[0].text, "The recorded file is not exist.");
    // The mark that the call comes from the search is taken back even when playing fails, or the
    // next play in the main window could be taken for one from the search.
    EXPECT_EQ(dlg->m_bPlayFromSearch, 0);
    // The number is that of the search's call, which shows it was read before the recording was
    // missed.
    EXPECT_EQ(dlg->m_edtNumber->text(), "0301");
}

TEST_F(CallSearchDlgTest, ScreenshotsInBothLanguages) {
    OpenPanes();
    // Umlauts in names, subject and memo, and a call with the issue flag, so the pictures show
    // more than plain rows.
    StoreCall({1, "Jürgen", " Müller", "01", "0301234", "Angebot", "Rückruf", "j.wav", "2024-03-05 10:00:00",
               "00:01:02"});
    StoreCall({2, "Anna", " Lee", "00", "0407", "Offer", "", "a.wav", "2024-03-05 11:30:00", "00:00:09"});
    CCallSearchDlg* s = OpenSearch();
    Search(s, QDate(2024, 3, 5), QDate(2024, 3, 5));
    ExpectCaptions(s, "Search (Call List)", "Search", "call_search_en");
    EXPECT_EQ(
        ColumnHeadings(s->m_lstResult.model(), 9),
        QStringList({"No.", "!", "First Name", "Last Name", "Phone", "Date", "Length", "Subject", "Memo"}));
    ExpectTextsFit(s);
    // Columns 5 and 6 are the date and the length; their texts must not be cut off.
    ExpectDatesAndLengthsWhole(s->m_lstResult, 5, 6);
    SaveScreenshot(s, "call_search_en");
    // The dialog stays open while the language changes, so its caption, the headings of the filled
    // list and the chosen entry of the field box have to follow without a new search.
    dlg->OnLanguageLocal();
    ExpectCaptions(s, "Suche (Anrufliste)", "Suchen", "call_search_de");
    EXPECT_EQ(
        ColumnHeadings(s->m_lstResult.model(), 9),
        QStringList({"Nr.", "!", "Vorname", "Nachname", "Telefon", "Datum", "Dauer", "Betreff", "Notiz"}));
    EXPECT_EQ(s->m_cboField->GetWindowText(), "Alle");
    ExpectTextsFit(s);
    SaveScreenshot(s, "call_search_de");
    dlg->OnLanguageEnglish();
}

} // namespace

// The search's editor: one UPDATE in the database the results came from.
namespace {
// Adds readers for stored values and for the shown messages. The editor is mostly made on the
// stack and driven by OnInitDialog and OnUpdate, which avoids its modal loop.
class SearchEditTest : public CallSearchDlgTest {
protected:
    // Reads one column of a call and takes the database escapes out, so tests compare with the
    // text a user typed. Without a database given it reads the main one.
    QString Stored(const QString& column, int seq, CMTDaoDatabase* db = nullptr) {
        return UnescapeFromDb(Field(
            QString("select %1 from userlist_tbl where list_seq=%2").arg(column, QString::number(seq)), db));
    }
    QStringList Boxes() const {
        QStringList out;
        for (const ShownBox& b : dlg->boxes)
            out << b.text;
        return out;
    }
};
} // namespace

TEST_F(SearchEditTest, MainDatabaseSavesOnceEscapedAndRefusesEmptyNames) {
    OpenPanes();
    StoreCall(
        {1, "Tom", " Kay", "00", "0301", "s", "old\r\nmemo", "t.wav", "2024-03-05 10:00:00", "00:00:02"});
    CCallSearchDlg* s = OpenSearch();
    Search(s, QDate(2024, 3, 5), QDate(2024, 3, 5));
    ASSERT_EQ(s->m_lstResult.GetItemCount(), 1);
    // The editor takes its call from the menu row; setting it directly stands for a right click on
    // row 0.
    s->m_nMenuRow = 0;
    CTabSearchEditDlg edit(dlg.get(), s);
    ASSERT_TRUE(edit.OnInitDialog());
    // The editor shows the last name without its stored leading blank, and the memo with its line
    // break, where the list has one blank. The memo must therefore come from the database and not
    // from the list's cell.
    EXPECT_EQ(edit.GetItemText(CTabSearchEditDlg::IDC_LNAME), "Kay");
    EXPECT_EQ(edit.GetItemText(CTabSearchEditDlg::IDC_MEMO), "old\r\nmemo");
    EXPECT_EQ(s->m_lstResult.GetItemText(0, 8), "old memo");
    ScreenshotsInBothLanguages(&edit, "search_call_edit", {"Call Edit", "Subject"},
                               {"Anruf bearbeiten", "Betreff"});
    // Both names empty: refused, nothing written.
    edit.SetItemText(CTabSearchEditDlg::IDC_FNAME, "");
    // A last name of one blank counts as empty, so it cannot be used to get around the check for
    // names.
    edit.SetItemText(CTabSearchEditDlg::IDC_LNAME, " ");
    edit.OnUpdate();
    EXPECT_EQ(Boxes(), QStringList{"Blink name is not saved!"});
    EXPECT_EQ(Stored("user_fname", 1), "Tom");
    // Emptied so that the next check sees just the messages of the second update.
    dlg->boxes.clear();
    edit.SetItemText(CTabSearchEditDlg::IDC_FNAME, "O'Hara");
    // Typed without a leading blank and stored as " Mc|Lean": the update puts back the blank that
    // the editor took off. The apostrophe and the bar must come back unchanged, which fails if
    // they are escaped not at all or twice.
    edit.SetItemText(CTabSearchEditDlg::IDC_LNAME, "Mc|Lean");
    edit.SetItemText(CTabSearchEditDlg::IDC_SUBJECT, "it's | 50%");
    edit.OnUpdate();
    EXPECT_TRUE(Boxes().isEmpty()) << Boxes().join("|").toStdString();
    EXPECT_EQ(Stored("user_fname", 1), "O'Hara");
    EXPECT_EQ(Stored("user_lname", 1), " Mc|Lean");
    EXPECT_EQ(Stored("call_subject", 1), "it's | 50%");
    // A memo that was not touched is written back with its line break intact.
    EXPECT_EQ(Stored("call_memo", 1), "old\r\nmemo");
    EXPECT_EQ(s->m_lstResult.GetItemText(0, 7), "it's | 50%");
    EXPECT_EQ(s->m_lstResult.GetItemText(0, 3), " Mc|Lean");
    // The memo reads as it did before the edit, and as the call list shows it.
    EXPECT_EQ(s->m_lstResult.GetItemText(0, 8), "old memo");
    auto* list = dlg->m_pCallListPage;
    ASSERT_TRUE(list);
    // The update also reloads the main window's call list, which happens in the background, so the
    // test waits until that list is filled before it reads the memo there.
    ASSERT_TRUE(WaitFor([&] { return !list->IsLoading() && list->GetItemCount() == 1; }));
    EXPECT_EQ(list->GetCellByColumnName(0, "Memo"), "old memo");
    // Deleted meanwhile: reported, the row stays as it was.
    dlg->m_pDB->Execute("delete from userlist_tbl where list_seq=1");
    // The editor looks up the call when it opens, so a deleted call is already reported by
    // OnInitDialog and the result row is left alone.
    CTabSearchEditDlg gone(dlg.get(), s);
    gone.OnInitDialog();
    EXPECT_EQ(Boxes(), QStringList{"The record no longer exists. Nothing was saved."});
    EXPECT_EQ(s->m_lstResult.GetItemText(0, 7), "it's | 50%");
}

TEST_F(SearchEditTest, BackupResultIsEditedInItsBackupWhateverTheChoiceShowsNow) {
    OpenPanes();
    const QString path = MakeBackupDb("Tom Kay");
    CMTDaoDatabase backup;
    backup.Open(path);
    // Stored in the backup alone. Number 5 does not exist in the main database, so an editor that
    // looked there would fail to open.
    StoreCall({5, "Tom", " Kay", "00", "0301", "in backup", "", "t.wav", "2024-03-05 10:00:00", "00:00:02"},
              &backup);
    dlg->m_pDB->Execute("insert into address_tbl (user_seq,user_fname,user_lname) values (1,'Tom',' Kay')");
    CCallSearchDlg* s = OpenSearch();
    Search(s, QDate(2024, 3, 5), QDate(2024, 3, 5), QString(), true);
    ASSERT_EQ(s->m_lstResult.GetItemCount(), 1);
    // The user switches the choice back without searching again.
    s->m_radCurrent->setChecked(true);
    s->m_nMenuRow = 0;
    // Taken before the update, to show that saving does not add Tom Kay to the box a second time.
    const int users = s->m_cboUser->GetCount();
    CTabSearchEditDlg edit(dlg.get(), s);
    ASSERT_TRUE(edit.OnInitDialog()) << Boxes().join("|").toStdString();
    // For a call from a backup the names and the phone number are locked; subject and memo can
    // still be changed.
    for (int id : {CTabSearchEditDlg::IDC_FNAME, CTabSearchEditDlg::IDC_LNAME, CTabSearchEditDlg::IDC_PHONE})
        EXPECT_TRUE(edit.IsReadOnly(id));
    edit.SetItemText(CTabSearchEditDlg::IDC_SUBJECT, "changed in backup");
    edit.OnUpdate();
    EXPECT_TRUE(Boxes().isEmpty()) << Boxes().join("|").toStdString();
    EXPECT_EQ(Stored("call_subject", 5, &backup), "changed in backup");
    // The main database must not gain a call number 5 from the update.
    EXPECT_EQ(Count("where list_seq=5"), 0);
    // The person is a user choice once, named as the address book names it: never "Tom  Kay".
    auto choices = [&] {
        QStringList out;
        for (int i = 0; i < s->m_cboUser->GetCount(); ++i) {
            QString text;
            s->m_cboUser->GetLBText(i, text);
            out << text;
        }
        return out;
    };
    EXPECT_EQ(s->m_cboUser->GetCount(), users);
    EXPECT_EQ(choices().count("Tom Kay"), 1) << choices().join("|").toStdString();
    // With the box emptied, the next update has to add the person itself. This shows the name it
    // forms: "Tom" and the stored " Kay" give "Tom Kay" with one blank.
    s->m_cboUser->ResetContent();
    edit.OnUpdate();
    EXPECT_EQ(choices(), QStringList{"Tom Kay"});
}

// Cancel on Delete ends the command: no password asked, no reload of the call list.
TEST_F(CallSearchDlgTest, CancelOnDeleteEndsThere) {
    OpenPanes();
    StoreCall({1, "Tom", " Kay", "00", "1", "s", "", "t.wav", "2024-03-01 10:00:00", "00:00:01"});
    list->Refresh("All");
    WaitLoaded();
    CCallSearchDlg* s = OpenSearch();
    Search(s, QDate(2024, 3, 1), QDate(2024, 3, 31));
    // A row only the list shows: a reload would drop it.
    list->m_List.InsertItem(list->m_List.GetItemCount(), "99");
    // Counted with the extra row 99, which is in no database. If the count is the same at the end,
    // the list was not loaded anew.
    const int rows = list->GetItemCount();
    // The password settings are global and the fixture's TearDown does not reset them, so they are
    // kept here and put back by hand. The checks between are EXPECT and not ASSERT, so a failing
    // one does not skip the restoring.
    const QByteArray password = g_strPassword;
    const int use = g_bUsePassword, del = g_bPwDelete;
    // Password use and the password for deleting are both switched on, so a delete that went on
    // after Cancel would have to ask.
    g_strPassword = "stored hash";
    g_bUsePassword = g_bPwDelete = 1;
    const auto services = PasswordServices();
    int asked = 0;
    // Stands in for the password window: it counts the questions and refuses, so nothing would
    // wait for input if it were called.
    PasswordServices().askPassword = [&](QWidget*) {
        ++asked;
        return FALSE;
    };
    dlg->answers = {FALSE};
    Select(s, {0});
    s->OnDelete();
    EXPECT_EQ(asked, 0);
    EXPECT_FALSE(list->IsLoading());
    EXPECT_EQ(list->GetItemCount(), rows);
    EXPECT_EQ(Count(), 1);
    EXPECT_EQ(Seqs(s), QStringList{"1"});
    PasswordServices() = services;
    g_strPassword = password;
    g_bUsePassword = use;
    g_bPwDelete = del;
}

// Enter in the text field searches once, as Enter elsewhere in the window does.
TEST_F(CallSearchDlgTest, EnterSearchesOnce) {
    OpenPanes();
    StoreCall({1, "Tom", " Kay", "00", "1", "lunch", "", "t.wav", "2024-03-01 10:00:00", "00:00:01"});
    CCallSearchDlg* s = OpenSearch();
    // The dates are set directly and not through Search, since that helper would start a search of
    // its own and spoil the count.
    s->m_dtpStart->setDate(QDate(2024, 3, 1));
    s->m_dtpEnd->setDate(QDate(2024, 3, 31));
    ExpectEnterSearchesOnce(s, s->m_edtText, "lunch");
    EXPECT_EQ(Seqs(s), QStringList{"1"});
}

// A call deleted from the search results leaves its recording where it is, in the main database's
// folder or the backup folder.
TEST_F(CallSearchDlgTest, DeleteLeavesTheRecordingWhereItIs) {
    OpenPanes();
    StoreCall({1, "Tom", " Kay", "00", "1", "s", "", "main1.wav", "2024-03-01 10:00:00", "00:00:01"});
    const QString path = MakeBackupDb("Tom Kay");
    {
        CMTDaoDatabase b;
        b.Open(path);
        StoreCall({7, "Tom", " Kay", "00", "1", "s", "", "kay7.wav", "2024-03-02 10:00:00", "00:00:01"}, &b);
    }
    // The backup search goes through the persons of the address book, so without this entry Tom
    // Kay's backup would not be searched.
    dlg->m_pDB->Execute("insert into address_tbl (user_seq,user_fname,user_lname) values (1,'Tom',' Kay')");
    MakeEmptyFile("Wave/main1.wav");
    MakeEmptyFile("Backup/Wave/kay7.wav");
    // The same steps for both places: the main database with its Wave folder, and the backup with
    // the one under Backup.
    const struct {
        bool backup;
        const char* file;
    } cases[] = {{false, "Wave/main1.wav"}, {true, "Backup/Wave/kay7.wav"}};
    CCallSearchDlg* s = OpenSearch();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        // Each round searches anew, which replaces the rows of the round before and changes the
        // database they come from.
        Search(s, QDate(2024, 3, 1), QDate(2024, 3, 31), QString(), c.backup);
        ASSERT_EQ(s->m_lstResult.GetItemCount(), 1);
        Select(s, {0});
        // The question is answered with yes, so the row goes and the call is really deleted; the
        // file must still be there after that.
        dlg->answers = {TRUE};
        s->OnDelete();
        EXPECT_EQ(s->m_lstResult.GetItemCount(), 0);
        EXPECT_TRUE(QFileInfo(dir() + "/" + c.file).isFile());
    }
}

// Enter in a one-line field of the search's call editor runs Update.
TEST_F(SearchEditTest, EnterInAOneLineFieldRunsUpdate) {
    OpenPanes();
    StoreCall({1, "Tom", " Kay", "00", "0301", "s", "memo", "t.wav", "2024-03-05 10:00:00", "00:00:02"});
    CCallSearchDlg* s = OpenSearch();
    using D = CTabSearchEditDlg;
    // Each entry is a field that Enter is pressed in, the column to read afterwards, the text
    // typed and the text expected there. "Kray" is expected with the blank that last names are
    // stored with. The date field is not typed into, so its entry expects the subject left by the
    // round before it.
    const struct {
        int id;
        const char* column;
        const char* typed;
        const char* stored;
    } fields[] = {{D::IDC_FNAME, "user_fname", "Tim", "Tim"},
                  {D::IDC_LNAME, "user_lname", "Kray", " Kray"},
                  {D::IDC_PHONE, "phone_num", "0999", "0999"},
                  {D::IDC_SUBJECT, "call_subject", "typed subject", "typed subject"},
                  {D::IDC_DATE, "call_subject", "", "typed subject"}};
    for (const auto& f : fields) {
        SCOPED_TRACE(f.column);
        // Searched again in each round, so that the row and the editor start from what the last
        // round saved.
        Search(s, QDate(2024, 3, 5), QDate(2024, 3, 5));
        ASSERT_EQ(s->m_lstResult.GetItemCount(), 1);
        s->m_nMenuRow = 0;
        D edit(dlg.get(), s);
        ASSERT_TRUE(edit.OnInitDialog());
        edit.show();
        // A read-only field cannot be typed into, but Enter in it must run the update as well.
        if (!edit.IsReadOnly(f.id)) edit.SetItemText(f.id, f.typed);
        edit.SetItemText(D::IDC_MEMO, "typed memo");
        // The key goes to the field's own widget, as if the user pressed Enter while typing there.
        QTest::keyClick(edit.Item(f.id), Qt::Key_Return);
        EXPECT_EQ(Stored(f.column, 1), f.stored);
        EXPECT_EQ(Stored("call_memo", 1), "typed memo");
        // Enter must save without also closing the editor as accepted, which is what a dialog's
        // default handling of the key could do.
        EXPECT_NE(edit.result(), QDialog::Accepted);
        EXPECT_TRUE(Boxes().isEmpty()) << Boxes().join("|").toStdString();
    }
}

// A "|" that no call holds tells that nothing was found; a "[" without its "]" is refused with a
// message that says what is wrong, in the window's language, and nothing is searched.
TEST_F(CallSearchDlgTest, BarAndUnclosedBracketAreAnswered) {
    OpenPanes();
    StoreCall({1, "Tom", " Kay", "01", "0301", "Deal", "", "t1.wav", "2024-03-05 10:00:00", "00:00:02"});
    CCallSearchDlg* s = OpenSearch();
    // A lone bar is a valid text, so this search runs to its end and gives the message for an
    // empty result, unlike the bracket below.
    Search(s, QDate(2024, 3, 1), QDate(2024, 3, 31), "|");
    EXPECT_EQ(s->m_lstResult.GetItemCount(), 0);
    ASSERT_EQ(dlg->boxes.size(), 1u);
    EXPECT_EQ(dlg->boxes[0].text, QString("The data is not found in result condition!"));

    const struct {
        int command;
        const char* text;
    } languages[] = {
        {ID_LANGUAGE_ENGLISH, "The search text has a [ without its ]. Type [[] to search for the [ itself."},
        {ID_LANGUAGE_LOCAL, "Im Suchtext fehlt zu einer [ die ]. Für die [ selbst bitte [[] eingeben."}};
    for (const auto& l : languages) {
        // Emptied in each round, so the one message counted is the one in the language just
        // chosen.
        dlg->boxes.clear();
        dlg->OnCommand(l.command);
        s->m_edtText->setText("ab[c");
        // Called directly and not through Search: a refused search does not start, so waiting for
        // SearchFinished would fail after ten seconds.
        s->OnSearch();
        EXPECT_FALSE(s->IsSearching());
        ASSERT_EQ(dlg->boxes.size(), 1u);
        EXPECT_EQ(dlg->boxes[0].text, QString::fromUtf8(l.text));
    }
}
