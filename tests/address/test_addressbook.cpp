// The address-book list: its load, the rows it never shows, the shown contact and the row operations.
#include "tests/address/addressfixture.h"
#include "tests/support/sortcheck.h"

#include "address/ContactTable.h"
#include "controls/CustomTabCtrl.h"

#include <QHeaderView>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>
#include <algorithm>
#include <functional>

// Checks that the address book's list, the entry pane, the user tree and the database agree after
// loads, row operations, clicks and keys. Contacts go into the table first and Reload brings them
// into the list; a load runs on after StartLoad returns, so the list is read only after
// WaitLoaded. Sorting moves rows, so contacts are looked up with RowOf when their place may have
// changed. Questions take their answers from dlg->answers, which is set before the call that asks,
// and dlg->boxes is cleared where a test counts the boxes of one case.
TEST_F(AddressTest, LoadListsContactsByFirstNameWithTheirStoredTexts) {
    OpenPanes();
    // The rows pair look-alikes: two contacts called Unknown that differ by key, 0 and 5, numbers
    // stored as Unknown that must show empty, and a null last name and memo.
    Store({{0, "Unknown", " ", "", "", ""},
           {3, "Zoe", " O'Hara", "Unknown", "0170", "line one\r\nline two"},
           {5, "Unknown", " Caller", "0301", "", ""},
           {7, "Al|Bo", QString(), "0302", "Unknown", QString()},
           {9, "ann", " Lee", "0303", "", "m"}});
    Reload();
    // The placeholder of calls without a caller (user_seq 0) is never listed; a contact called
    // Unknown is. The list's own sort orders by the first name, without regard to case.
    EXPECT_EQ(Column(CAddressBookPane::COL_FIRST), QStringList({"Al|Bo", "ann", "Unknown", "Zoe"}));
    EXPECT_EQ(Column(CAddressBookPane::COL_LAST), QStringList({"", " Lee", " Caller", " O'Hara"}));
    EXPECT_EQ(Column(CAddressBookPane::COL_TEL), QStringList({"0302", "0303", "0301", ""}));
    EXPECT_EQ(Column(CAddressBookPane::COL_MOBILE), QStringList({"", "", "", "0170"}));
    EXPECT_EQ(Column(CAddressBookPane::COL_MEMO), QStringList({"", "m", "", "line one line two"}));
    // The row's item data is the contact's key, 3 for Zoe, which ties a row to its contact
    // wherever sorting puts it.
    EXPECT_EQ(book->m_list.GetItemData(RowOf("Zoe")), 3u);
    EXPECT_EQ(book->m_list.GetSortColumn(), 0);
    EXPECT_EQ(book->m_list.GetSelectedCount(), 0);
}

TEST_F(AddressTest, OnlyThePlaceholderGivesAnEmptyList) {
    OpenPanes();
    Store({{0, "Unknown", " ", "", "", ""}});
    Reload();
    EXPECT_EQ(book->GetItemCount(), 0);
}

TEST_F(AddressTest, QuickLoadsGiveOneCompleteListWithoutDuplicates) {
    OpenPanes();
    std::vector<ContactRow> rows;
    // Padding to five digits makes text order equal number order, so the first and last names can
    // be foretold: P00001 and P03000.
    for (int i = 1; i <= 3000; ++i)
        rows.push_back({i, QString("P%1").arg(i, 5, 10, QChar('0')), " X", QString::number(i), "", ""});
    Store(rows);
    QSignalSpy finished(book, &CAddressBookPane::LoadFinished);
    // Each start overtakes the one before it. The event loop runs once in between, so that rows of
    // an overtaken load get a chance to arrive and be mixed in.
    for (int i = 0; i < 4; ++i) {
        book->StartLoad();
        QCoreApplication::processEvents();
    }
    WaitLoaded();
    ProcessEventsFor(50);
    // Four starts report one end. The extra 50 ms before this would let late rows or signals show
    // up as a wrong count.
    EXPECT_EQ(finished.count(), 1);
    ASSERT_EQ(book->GetItemCount(), 3000);
    const QStringList firsts = Column(0);
    EXPECT_EQ(QSet<QString>(firsts.begin(), firsts.end()).size(), 3000);
    EXPECT_EQ(firsts.front(), "P00001");
    EXPECT_EQ(firsts.back(), "P03000");
}

TEST_F(AddressTest, ARowOperationDuringALoadEndsWithTheListOfTheTable) {
    OpenPanes();
    std::vector<ContactRow> rows;
    for (int i = 1; i <= 3000; ++i)
        rows.push_back({i, QString("P%1").arg(i, 5, 10, QChar('0')), " X", QString::number(i), "", ""});
    Store(rows);
    book->StartLoad();
    // Without a load still running here the test would prove nothing about an operation that meets
    // arriving rows.
    ASSERT_TRUE(book->IsLoading());
    // A caller handed in while the rows are on their way, and a number taken from a listed contact.
    dlg->answers = {TRUE};
    book->AddOrUpdateCaller("Aaron", "New", "17");
    WaitLoaded();
    ProcessEventsFor(50);
    ASSERT_EQ(book->GetItemCount(), 3001);
    const QStringList firsts = Column(0);
    EXPECT_EQ(QSet<QString>(firsts.begin(), firsts.end()).size(), 3001);
    EXPECT_EQ(book->GetCellByColumnName(RowOf("Aaron"), "Tel"), "17");
    EXPECT_EQ(book->GetCellByColumnName(RowOf("P00017"), "Tel"), "");
}

TEST_F(AddressTest, ClickShowsTheContactWithItsMemoFromTheDatabase) {
    OpenPanes();
    Store({{4, "Tom", " O'Brien", "0301", "0170", "first\r\nsecond"}});
    Reload();
    book->OnClickList(0);
    EXPECT_EQ(entry->GetItemText(IDC_ADDR_FNAME), "Tom");
    EXPECT_EQ(entry->GetItemText(IDC_ADDR_LNAME), " O'Brien");
    EXPECT_EQ(entry->GetItemText(IDC_ADDR_TEL), "0301");
    // The list's memo cell holds one line, "first second", so the line break seen here can't have
    // been copied from it.
    EXPECT_EQ(entry->GetItemText(IDC_ADDR_MEMO), "first\r\nsecond");
    EXPECT_EQ(entry->GetItemText(IDC_ADDR_SEQ), "4");
    EXPECT_EQ(Column(CAddressBookPane::COL_MEMO), QStringList({"first second"}));
    EXPECT_EQ(dlg->m_tabUpper->GetTabBar()->currentIndex(), 1);
}

TEST_F(AddressTest, ArrowKeysShowTheRowAboveOrBelow) {
    OpenPanes();
    Store({{1, "Ann", " A", "1", "", ""}, {2, "Bob", " B", "2", "", ""}, {3, "Cid", " C", "3", "", ""}});
    Reload();
    book->SelectRow(1);
    QTest::keyClick(&book->m_list, Qt::Key_Down);
    EXPECT_EQ(book->m_nCurRow, 2);
    EXPECT_EQ(entry->GetItemText(IDC_ADDR_FNAME), "Cid");
    QTest::keyClick(&book->m_list, Qt::Key_Up);
    EXPECT_EQ(book->m_nCurRow, 1);
    EXPECT_EQ(entry->GetItemText(IDC_ADDR_FNAME), "Bob");
}

TEST_F(AddressTest, RowOperationsWriteCellsByColumnAndSortOnce) {
    OpenPanes();
    Store({{1, "Bob", " B", "2", "", ""}});
    Reload();
    // The header's display order does not move a value to another column.
    book->m_list.header()->moveSection(5, 0);
    book->AddRow("Ann", " A", "1", "m1", "job", "a@x", "co", "x\r\ny");
    const int ann = RowOf("Ann");
    ASSERT_EQ(ann, 0);
    EXPECT_EQ(book->GetCellByColumnName(ann, "Email"), "a@x");
    EXPECT_EQ(book->GetCellByColumnName(ann, "Memo"), "x y");
    EXPECT_EQ(book->m_nCurRow, 0);
    book->SetCellByColumnName(ann, "No Such Column", "z");
    book->UpdatePhones("Bob", " B", "7", "8");
    EXPECT_EQ(book->GetCellByColumnName(RowOf("Bob"), "Tel"), "7");
    EXPECT_EQ(book->GetCellByColumnName(RowOf("Bob"), "Mobile"), "8");
    // The last argument decides about the Tel: with 0 it stays 7 although 9 is passed, with 1 it
    // becomes 9. The memo is written even with 0.
    book->UpdateRow("Bob", " B", "9", "m", "j", "e", "c", "a\r\nb", 0);
    EXPECT_EQ(book->GetCellByColumnName(RowOf("Bob"), "Tel"), "7");
    EXPECT_EQ(book->GetCellByColumnName(RowOf("Bob"), "Memo"), "a b");
    book->UpdateRow("Bob", " B", "9", "m", "j", "e", "c", "", 1);
    EXPECT_EQ(book->GetCellByColumnName(RowOf("Bob"), "Tel"), "9");
}

TEST_F(AddressTest, WidthsAreKeptAcrossRuns) {
    // The width is read while the window is built, so it must be set before OpenPanes.
    SetSetting("ADDR_EMAIL_STR", 222);
    OpenPanes();
    EXPECT_EQ(book->m_list.GetColumnWidth(CAddressBookPane::COL_EMAIL), 222);
    // A column at its default width opens as wide as its heading needs, 100 at least.
    const int tel = book->m_list.GetColumnWidth(CAddressBookPane::COL_TEL);
    EXPECT_EQ(tel, book->m_list.WidthForHeadings(100, {"Phone Number", "Telefonnummer"}));
    EXPECT_GE(tel, 100);
    book->m_list.SetColumnWidth(CAddressBookPane::COL_MOBILE, 77);
    dlg->answers = {TRUE};
    dlg->OnClose();
    EXPECT_EQ(Setting("ADDR_MOBILENO_STR", 0), 77);
}

TEST_F(AddressTest, LanguageRenamesColumnsAndLowerTabs) {
    OpenPanes();
    const auto headings = [&] { return ColumnHeadings(book->m_list.model(), CAddressBookPane::COL_COUNT); };
    dlg->OnLanguageLocal();
    EXPECT_EQ(headings(), QStringList({"Vorname", "Nachname", "Telefonnummer", "Mobilnummer", "Position", "E-Mail",
                                       "Firma", "Notiz"}));
    EXPECT_EQ(dlg->m_tabLower->GetTabBar()->tabText(1), "Adressbuch");
    EXPECT_EQ(entry->GetItemText(IDC_ADDR_UPDATE), "Ändern");
    EXPECT_EQ(theApp.RootCaption(2), "Benutzer");
    EXPECT_EQ(tree->topLevelItem(2)->text(0), "Benutzer");
    dlg->OnLanguageEnglish();
    EXPECT_EQ(headings(), QStringList({"First Name", "Last Name", "Phone Number", "Mobile Number", "Job Title",
                                       "E-Mail", "Company", "Memo"}));
}

TEST_F(AddressTest, SaveContactFromCall) {
    OpenPanes();
    Store({{1, "Held", " By", "555", "", ""}, {2, "Known", " One", "444", "", "keep me"}});
    Reload();
    // The cases share one table and build on each other. Cancel comes first, because Held must
    // still have 555 when the second case takes it; after that OK Held has none, which the third
    // case still expects.
    struct Case {
        const char* what;
        QString first, last, tel;
        std::vector<BOOL> answers;
        QString expectTel;     // of first+last afterwards
        QString expectHeldTel; // of Held By afterwards
        int questions;
    } cases[] = {
        {"new name, number held, Cancel: created without a Tel", "New", " A", "555", {FALSE}, "", "555", 1},
        {"new name, number held, OK: the number moves", "New", " B", "555", {TRUE}, "555", "", 1},
        {"known contact, empty number: the stored number stays", "Known", " One", "", {}, "444", "", 0},
    };
    for (const Case& c : cases) {
        dlg->boxes.clear();
        dlg->answers = c.answers;
        book->SaveContactFromCall(c.first, c.last, c.tel, QString());
        EXPECT_EQ(int(dlg->boxes.size()), c.questions) << c.what;
        EXPECT_EQ(ContactText(Field("select user_tel from address_tbl where user_fname='" + c.first +
                                    "' and user_lname='" + c.last + "'")),
                  c.expectTel)
            << c.what;
        EXPECT_EQ(ContactText(Field("select user_tel from address_tbl where user_fname='Held'")),
                  c.expectHeldTel)
            << c.what;
        const int row = RowOf(c.first);
        EXPECT_EQ(book->GetCellByColumnName(RowOf("Held"), "Tel"), c.expectHeldTel) << c.what;
        ASSERT_GE(row, 0) << c.what;
    }
    EXPECT_EQ(Field("select user_memo from address_tbl where user_fname='Known'"), "keep me");
    EXPECT_EQ(Count("where user_fname='New'"), 2);
    // Unknown is an entry of the tree's own: no contact of that name is stored here.
    EXPECT_EQ(TreeUsers(2), QStringList({"Held By", "Known One", "New A", "New B", "Unknown"}));
}

// Placeholders in a name are text: each statement that stores a contact keeps the name and
// writes the row it means.
TEST_F(AddressTest, NamesWithPlaceholdersAreStoredAsTyped) {
    OpenPanes();
    // QString::arg would take a %1 inside an inserted name for a place of its own. With '%1' '%2'
    // and the first name %2%1, the next arg call would fill the %1 in the name and leave the last
    // name's place open, so the statement would mean another contact.
    const struct {
        QString first, last;
    } names[] = {{"50%1", " off%2"}, {"%2%1", " %1"}, {"A%1%2%3%4", " B%4"}, {"Mr. %9", " %10's"}};
    int n = 0;
    for (const auto& [first, last] : names) {
        const QString what = first + last;
        const QString where =
            "where user_fname='" + EscapeForDb(first) + "' and user_lname='" + EscapeForDb(last) + "'";
        // The base numbers are 110, 120, 130 and 140, and each name goes through three steps, such
        // as 110, 1101, 1102. None is held by another contact, so no question about a taken number
        // arises.
        const QString tel = QString::number(100 + 10 * ++n);
        dlg->boxes.clear();
        book->SaveContactFromCall(first, last, tel, QString()); // a new contact
        EXPECT_EQ(Count(where), 1) << what.toStdString();
        EXPECT_EQ(ContactText(Field("select user_tel from address_tbl " + where)), tel) << what.toStdString();
        book->SaveContactFromCall(first, last, tel + "1", QString()); // the same contact again
        EXPECT_EQ(ContactText(Field("select user_tel from address_tbl " + where)), tel + "1")
            << what.toStdString();
        dlg->answers = {TRUE};
        // The stored last name starts with a space and the caller's comes without it, " off%2" as
        // "off%2"; it must still meet the same row.
        book->AddOrUpdateCaller(first, last.mid(1), tel + "2"); // a caller handed in, last name as handed
        EXPECT_EQ(ContactText(Field("select user_tel from address_tbl " + where)), tel + "2")
            << what.toStdString();
        EXPECT_EQ(Count(where), 1) << what.toStdString();
        EXPECT_EQ(book->GetCellByColumnName(RowOf(first), "Tel"), tel + "2") << what.toStdString();
        EXPECT_EQ(BoxTexts(), QStringList({"Same date exist. Do you want to replace it ?"})) << what.toStdString();
    }
}

TEST_F(AddressTest, ClosingDuringALoadJoinsIt) {
    OpenPanes();
    std::vector<ContactRow> rows;
    for (int i = 1; i <= 5000; ++i)
        rows.push_back({i, QString("N%1").arg(i), " X", "", "", ""});
    Store(rows);
    book->StartLoad();
    // The window goes while the load has just begun. The test passes when this returns, with no
    // crash and no endless wait.
    dlg.reset();
    SUCCEED();
}

// The address book sorts names and texts as text, the numbers by value, both ways, ties by the
// contact's key; the load hands its rows over in the order a sort by first name gives.
TEST_F(AddressTest, EveryColumnSortsByItsKindInBothDirections) {
    OpenPanes();
    // Names that differ only in case make ties: ann (1) comes before Ann (2) and Bob (3) before
    // bob (4) by key alone.
    Store({{4, "bob", " B", "030123", "", "z"},
           {2, "Ann", " C", "4567", "0171 1", ""},
           {3, "Bob", " A", "", "99", "a"},
           {1, "ann", " C", "4567", "", "m"}});
    Reload();
    auto keys = [&] {
        QStringList out;
        for (int r = 0; r < book->m_list.GetItemCount(); ++r)
            out << QString::number(book->m_list.GetItemData(r));
        return out;
    };
    EXPECT_EQ(keys(), (QStringList{"1", "2", "3", "4"}));
    // By value 030123 is 30123 and comes after 4567, where a text sort would put it first; 0171 1
    // counts as 1711 and follows 99. Empty numbers lead the ascending order. Equal cells, such as
    // 4567 twice, stand in key order, 1 before 2.
    const struct {
        int column;
        QStringList ascending;
    } cases[] = {
        {CAddressBookPane::COL_FIRST, {"1", "2", "3", "4"}},
        {CAddressBookPane::COL_LAST, {"3", "4", "1", "2"}},
        {CAddressBookPane::COL_TEL, {"3", "1", "2", "4"}},
        {CAddressBookPane::COL_MOBILE, {"1", "4", "3", "2"}},
        {CAddressBookPane::COL_MEMO, {"2", "3", "1", "4"}},
    };
    for (const auto& c : cases)
        ExpectSortsBothWays(book->m_list, c.column, c.ascending, keys);
}

// The row highlighted is the one current, shown, updated, mailed and deleted, however it moves:
// mouse, keys, sort, rows removed, the program.
class CurrentContactTest : public AddressTest {
protected:
    // By name the order is Ann, Bob, Cid, Dan, by Tel it is Bob, Cid, Ann, Dan, so a sort by Tel
    // gives the first three new rows. A load selects nothing, so the start row is set by hand.
    void OpenFour() {
        OpenPanes();
        Store({{1, "Ann", " A", "30", "", ""},
               {2, "Bob", " B", "10", "", ""},
               {3, "Cid", " C", "20", "", ""},
               {4, "Dan", " D", "40", "", ""}});
        Reload();
        book->SelectRow(0);
        ProcessEventsFor(20);
    }
    // Item views take mouse events on their viewport, and visualRect gives its rectangle in the
    // viewport's coordinates.
    void Click(int row, Qt::MouseButton button = Qt::LeftButton) {
        const QRect r = book->m_list.visualRect(book->m_list.model()->index(row, 0));
        QTest::mouseClick(book->m_list.viewport(), button, {}, r.center());
    }
    void Key(int key, Qt::KeyboardModifiers mods = {}) { QTest::keyClick(&book->m_list, Qt::Key(key), mods); }
    void SortBy(int column) { emit book->m_list.header()->sectionClicked(column); }
    // The one highlighted row's first name; empty unless exactly one row is highlighted and it is the
    // current row, the pane's row and the entry pane's contact.
    QString Highlighted() {
        const QList<int> rows = book->GetSelectedRows();
        // A mismatch comes back as a text that is no contact's name, so a failed comparison prints
        // which part went out of step. The count is checked first, since rows[0] needs a row.
        if (rows.size() != 1) return "selected: " + QString::number(rows.size());
        const int row = rows[0];
        if (book->m_list.currentIndex().row() != row) return "current elsewhere";
        if (book->m_nCurRow != row) return "m_nCurRow elsewhere";
        const QString first = book->m_list.GetItemText(row, CAddressBookPane::COL_FIRST);
        if (entry->GetItemText(IDC_ADDR_FNAME) != first)
            return "entry shows " + entry->GetItemText(IDC_ADDR_FNAME);
        if (entry->GetItemText(IDC_ADDR_SEQ).toLong() != long(book->m_list.GetItemData(row)))
            return "entry seq";
        return first;
    }
};

TEST_F(CurrentContactTest, EveryMoveKeepsHighlightCurrentAndShownTogether) {
    OpenFour();
    using P = CAddressBookPane;
    // Each step starts from the row and order the one before left. After the sort by Tel, Down
    // leads from Cid to Ann, and Home to Bob, the row with 10; the sort by first name then moves
    // Bob from row 0 to row 1, and the highlight must go with him.
    const struct {
        const char* what;
        std::function<void()> act;
        const char* highlighted;
    } steps[] = {
        {"click", [&] { Click(RowOf("Cid")); }, "Cid"},
        {"sort by Tel: the contact moves with its row", [&] { SortBy(P::COL_TEL); }, "Cid"},
        {"Down", [&] { Key(Qt::Key_Down); }, "Ann"}, // Tel order: Bob 10, Cid 20, Ann 30, Dan 40
        {"Ctrl", [&] { Key(Qt::Key_Control); }, "Ann"},
        {"Shift", [&] { Key(Qt::Key_Shift); }, "Ann"},
        {"Tab", [&] { Key(Qt::Key_Tab); }, "Ann"},
        {"a letter finds the row", [&] { Key(Qt::Key_D); }, "Dan"},
        {"Home", [&] { Key(Qt::Key_Home); }, "Bob"},
        {"Up on the first row stays there", [&] { Key(Qt::Key_Up); }, "Bob"},
        {"sort by first name", [&] { SortBy(P::COL_FIRST); }, "Bob"},
        {"right click on another row",
         [&] { std::unique_ptr<QMenu> menu(book->CreateContextMenu(RowOf("Dan"))); }, "Dan"},
        {"the program", [&] { book->SelectRow(RowOf("Ann")); }, "Ann"},
        {"a load replaced the rows, a click",
         [&] {
             Reload();
             Click(RowOf("Cid"));
         },
         "Cid"},
        {"rows removed",
         [&] {
             // The answer confirms the delete of Cid. The highlight then goes to Ann, the first by
             // name, not to a neighbour of the removed row.
             dlg->answers = {TRUE};
             entry->OnDelete();
         },
         "Ann"},
    };
    for (const auto& s : steps) {
        s.act();
        EXPECT_EQ(Highlighted(), QString::fromUtf8(s.highlighted)) << s.what;
    }
    EXPECT_EQ(Count("where user_fname='Cid'"), 0);
    EXPECT_EQ(Count(), 3);
}

TEST_F(CurrentContactTest, UpdateAfterASortWritesTheHighlightedContactAndOnlyItsRow) {
    OpenFour();
    Click(RowOf("Ann"));
    // Ann moves from row 0 to row 2 and Bob takes row 0, so an update that kept the old row would
    // write into Bob's.
    SortBy(CAddressBookPane::COL_TEL);
    for (const char* job : {"Boss", "Chief"}) {
        entry->SetItemText(IDC_ADDR_JOB, job, TRUE);
        entry->SetItemText(IDC_ADDR_MOBILE, "0170", TRUE);
        entry->OnUpdate();
        EXPECT_TRUE(BoxTexts().isEmpty()) << BoxTexts().join("|").toStdString();
        EXPECT_EQ(Highlighted(), "Ann") << job;
        const int ann = RowOf("Ann");
        EXPECT_EQ(book->m_list.GetItemText(ann, CAddressBookPane::COL_JOB), job);
        EXPECT_EQ(Field("select job_title from address_tbl where user_fname='Ann'"), job);
    }
    // The others keep their numbers and texts, in the list and in the database.
    for (const char* other : {"Bob", "Cid", "Dan"}) {
        const int row = RowOf(other);
        EXPECT_EQ(book->m_list.GetItemText(row, CAddressBookPane::COL_JOB), "") << other;
        EXPECT_EQ(book->m_list.GetItemText(row, CAddressBookPane::COL_MOBILE), "") << other;
        EXPECT_EQ(
            ContactText(Field(QString("select job_title from address_tbl where user_fname='%1'").arg(other))),
            "")
            << other;
        EXPECT_FALSE(
            ContactText(Field(QString("select user_tel from address_tbl where user_fname='%1'").arg(other)))
                .isEmpty())
            << other;
    }
}

TEST_F(CurrentContactTest, BelowTheRowsNothingIsHighlightedAndUpdateAsksForARow) {
    OpenFour();
    Click(RowOf("Bob"));
    // The row count is the first index below the rows. A menu asked for there gives null and also
    // drops Bob's highlight, so Update has no row to write to and says so.
    EXPECT_EQ(book->CreateContextMenu(book->GetItemCount()), nullptr);
    EXPECT_TRUE(book->GetSelectedRows().isEmpty());
    EXPECT_EQ(book->m_nCurRow, -1);
    entry->OnUpdate();
    EXPECT_EQ(BoxTexts(), QStringList{"Select one of the list!"});
}

// A call edited with the contact's name in another case, beyond ASCII too, files its number
// with the stored contact and keeps the stored spelling in table, list and tree.
TEST_F(AddressTest, SaveContactFromCallKeepsTheStoredSpelling) {
    OpenPanes();
    Store({{1, "Jürgen", " Müller", "0444", "", "memo"}});
    Reload();
    // Folding only ASCII letters would leave Ü and ü apart and store a second contact; the count
    // of 1 and the old spelling show that the names met.
    book->SaveContactFromCall("JÜRGEN", " MÜLLER", "0999", QString());
    EXPECT_TRUE(BoxTexts().isEmpty()) << BoxTexts().join("|").toStdString();
    EXPECT_EQ(Count(), 1);
    EXPECT_EQ(Field("select user_fname || user_lname || '|' || user_tel from address_tbl"),
              "Jürgen Müller|0999");
    EXPECT_EQ(Column(0), QStringList{"Jürgen"});
    EXPECT_EQ(book->GetCellByColumnName(0, "Tel"), "0999");
    EXPECT_EQ(TreeUsers(2), (QStringList{"Jürgen Müller", "Unknown"}));
}
