// The main window's workbook commands: call-list exports (chooser, pane), address-book export
// and import, File > New > MS Excel; results read back by CSpreadSheet and by openpyxl.
#include "address/AddressPanes.h"
#include "app/MainApp.h"
#include "app/MsgBoxDlg.h"
#include "app/RecordRules.h"
#include "app/WorkbookDialog.h"
#include "calls/CallListPane.h"
#include "calls/CallPanes.h"
#include "controls/SortListCtrl.h"
#include "exchange/AddressImport.h"
#include "exchange/DelimitedText.h"
#include "exchange/SpreadSheet.h"
#include "exchange/WorkbookExchange.h"
#include "tests/exchange/workbookfixture.h"
#include "tests/mainwnd/mainfixture.h"
#include "tests/support/smalldisk.h"
#include "tests/support/textfit.h"

#include <QDateTime>
#include <QDir>
#include <QLocale>
#include <QSignalSpy>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <cerrno>
#include <cstring>
#include <functional>
#include <sqlite3.h>
#include <string_view>
#include <sys/stat.h>

using namespace std::string_view_literals;

namespace {

// The header rows a user reads in the exported sheets, per language.
const QStringList kCallHeaders{"First Name", "Last Name", "Issue",   "Phone Number",
                               "Date",       "Length",    "Subject", "Memo"};
// The columns of an exported call search: the call headers minus Issue, because the search result
// rows in SearchExportsWriteTheShownResults carry no issue mark to write.
const QStringList kCallHeadersWithoutIssue{"First Name", "Last Name", "Phone Number", "Date",
                                           "Length",     "Subject",   "Memo"};
// Same order as the columns of address_tbl after user_seq, from first name to memo. Several import
// tests also use this row as the header of the workbooks they build.
const QStringList kAddressHeaders{"First Name", "Last Name", "Phone Number", "Mobile Number",
                                  "Job Title",  "E-Mail",    "Company",      "Memo"};
// Expected once theApp's language is 2. HeadersInTheLanguageShownAndImportedInTheOther compares
// the exported header row with it cell by cell.
const QStringList kGermanCallHeaders{"Vorname", "Nachname", "Wichtig", "Telefonnummer",
                                     "Datum",   "Dauer",    "Betreff", "Notiz"};
const QStringList kGermanAddressHeaders{"Vorname",  "Nachname", "Telefonnummer", "Mobilnummer",
                                        "Position", "E-Mail",   "Firma",         "Notiz"};

// Takes the length from the view instead of looking for a terminator, so a literal with embedded
// NUL bytes, written with the sv suffix, arrives whole. Building the QByteArray from a plain char
// pointer would stop at the first NUL and lose the rest of the controls.csv fixture.
QByteArray Bytes(std::string_view bytes) {
    return QByteArray(bytes.data(), qsizetype(bytes.size()));
}

// Expected dates are formatted by StatedCallDate when the test runs, so the comparisons hold in
// whatever locale the tests run. The literal date text is checked separately, for two known
// locales, in NotAWorkbookNameWritesADelimitedTextFile.
QString ShownDate(const QDate& date, const QTime& time) {
    return StatedCallDate(QDateTime(date, time));
}

// Works through a connection of its own, opened and closed here, and not through the window's
// m_pDB. That lets SetUp fill the main database before the window opens it, and lets tests fill a
// backup file or remove rows between cases.
void Exec(const QString& file, const QStringList& statements) {
    CMTDaoDatabase db;
    db.Open(file);
    for (const QString& s : statements)
        db.Execute(s);
    db.Close();
}

// Opens the main window on a database with four calls and three contacts, and answers its file
// dialogs and records its message boxes. Many expected numbers below come from these rows: an
// address export has 2 rows because the contact "Unknown" is left out, and the first new contact
// gets number 8 because the highest stored one is 7.
class WorkbookWindowTest : public MainWindowTest {
protected:
    // The order matters: the panes and the exchange are registered, the captions set, the rows
    // inserted and the dialog hook installed before Open() creates the window that uses them. The
    // final wait lets the first load of the call list end, so no test starts while it is still
    // running.
    void SetUp() override {
        MainWindowTest::SetUp();
        RegisterCallPanes();
        RegisterWorkbookExchange();
        // The user trees' captions.
        theApp.SetRootCaption(0, "Backup");
        // The index is the position of the root in the tree: 0 holds the backups, 1 stands for all
        // calls, 2 holds the users. MakeChooser builds its roots in this order, and the tests
        // refer to them by RootCaption(index).
        theApp.SetRootCaption(1, "All List");
        theApp.SetRootCaption(2, "User");
        SetSetting("BACKUPDIR", dir() + "/Backup");
        QDir().mkpath(dir() + "/Backup");
        // The rows cover the conversions an export has to make. Last names are stored with a
        // leading blank, except for Abe NoBlank, who shows that a name without one loses nothing.
        // Issue '01' is exported as "!" and '00' as an empty cell, the sequence @()@!@ stands for
        // a vertical bar, a NULL memo becomes an empty cell, and "=1+2" has to stay text.
        Exec(
            dir() + "/DIZAZ.mdb",
            {"insert into userlist_tbl values (1, 'Ann', ' Lee', '01', '0301234', 'Hello', 'one\r\ntwo', "
             "'a.wav', "
             "'2024-01-02 10:00:00', '00:01:00')",
             "insert into userlist_tbl values (2, 'Ann', ' Lee', '00', '0301234', '=1+2', 'bar @()@!@ here', "
             "'b.wav', '2024-03-04 11:00:00', '00:02:00')",
             "insert into userlist_tbl values (3, 'Bob', ' O''Neil', '00', '555', 'It''s', NULL, 'c.wav', "
             "'2024-02-01 09:30:00', '00:00:10')",
             "insert into userlist_tbl values (4, 'Abe', 'NoBlank', '01', '777', 's', 'm', 'd.wav', "
             "'2023-12-31 23:59:59', '01:00:00')",
             "insert into address_tbl values (1, 'Unknown', ' ', 'Unknown', '', '', '', '', '')",
             "insert into address_tbl values (5, 'Ann', ' Lee', '0301234', '0170', 'Boss', 'ann@x.de', "
             "'ACME', "
             "'m1\r\nm2')",
             "insert into address_tbl values (7, 'Bob', ' O''Neil', '555', '', '', '', 'A@()@!@B', '')"});
        // Takes the place of the file dialog for opening as well as saving; the bool argument is
        // ignored. The path is read when the dialog would appear, so a test must set m_strNextPath
        // before the command. An empty path acts as Cancel.
        WorkbookDialogHook() = [this](bool) { return m_strNextPath; };
        Open();
        ASSERT_TRUE(WaitFor([&] { return !dlg->m_pCallListPage->IsLoading(); }, 10000));
    }
    // The hook captures this fixture and the factories are reached through global accessors, so
    // whatever stays set would reach the next test in the same process, with the hook pointing to
    // a destroyed object. The pane factory is reset after the base class has finished its own
    // TearDown.
    void TearDown() override {
        WorkbookDialogHook() = nullptr;
        ExchangeFactory().newExcel = nullptr;
        ExchangeFactory().exportAddressBook = nullptr;
        ExchangeFactory().importAddressExcel = nullptr;
        MainWindowTest::TearDown();
        PaneFactory() = CPaneFactory{};
    }
    CWorkbookExchange* Exchange() { return CWorkbookExchange::Of(dlg.get()); }
    // Runs a command and waits for its pass to end; the pass's result.
    template <typename F> bool RunPass(F command) {
        // The spy exists before the command runs, so a pass that ends inside the command is still
        // recorded. The isEmpty() test then skips the wait, which would otherwise look for a
        // second signal and run into its 20 s limit.
        QSignalSpy done(Exchange(), &CWorkbookExchange::Finished);
        command();
        // False therefore means either that the pass reported failure or that no Finished signal
        // came within 20 s; the tests check the message box as well to tell which. A command that
        // starts no pass should be called directly, without RunPass.
        if (done.isEmpty() && !done.wait(20000)) return false;
        return done.first().first().toBool();
    }
    // An export chooser with the user tree's roots and one item chosen.
    QDialog* MakeChooser(const QString& parentText, const QString& itemText) {
        // With an empty parentText, itemText is the caption of a root, as in MakeChooser("",
        // RootCaption(1)) for all calls. Otherwise itemText is a user below the root whose caption
        // is parentText, which matters because the same two users stand under all three roots. If
        // nothing matches, chosen stays null and no item is current.
        auto* chooser = new QDialog(dlg.get());
        auto* tree = new QTreeWidget(chooser);
        new QVBoxLayout(chooser);
        chooser->layout()->addWidget(tree);
        QTreeWidgetItem* chosen = nullptr;
        for (int root = 0; root < 3; ++root) {
            auto* r = new QTreeWidgetItem(tree, {theApp.RootCaption(root)});
            if (r->text(0) == itemText && parentText.isEmpty()) chosen = r;
            for (const QString& user : {QString("Ann Lee"), QString("Bob O'Neil")}) {
                auto* u = new QTreeWidgetItem(r, {user});
                if (r->text(0) == parentText && user == itemText) chosen = u;
            }
        }
        tree->setCurrentItem(chosen);
        // The window holds one chooser at a time. The previous one is deleted before its pointer
        // is replaced, so tests can call this repeatedly in a loop; pointers returned by earlier
        // calls are invalid from here on.
        delete dlg->m_pCallListSaveDlg;
        dlg->m_pCallListSaveDlg = chooser;
        chooser->show();
        return chooser;
    }
    // Reads all nine columns through the window's own connection, sorted by number. The seeded
    // contacts are therefore at index 0 (Unknown, 1), 1 (Ann, 5) and 2 (Bob, 7), and contacts
    // added by an import follow from index 3. Two results can be compared directly to show that
    // nothing changed.
    std::vector<QStringList> AddressTable() {
        std::vector<QStringList> rows;
        CMTDaoRecordset rs(dlg->m_pDB);
        rs.Open(dbOpenDynaset, "select * from address_tbl order by user_seq");
        for (; !rs.IsEOF(); rs.MoveNext()) {
            QStringList row;
            for (int i = 0; i < 9; ++i)
                row << rs.GetFieldString(i);
            rows.push_back(row);
        }
        return rows;
    }
    // The answer to the next file dialog, shared by exports and imports. Leaving it alone after an
    // export makes the following import read the file just written.
    QString m_strNextPath;
};

// Names the eight cells in the order of kCallHeaders, so an expected row can't silently swap two
// neighbouring strings.
QStringList CallRow(const QString& first, const QString& last, const QString& issue, const QString& phone,
                    const QString& shown, const QString& length, const QString& subject,
                    const QString& memo) {
    return {first, last, issue, phone, shown, length, subject, memo};
}

// The expected rows are ordered by first name and, for the same person, newest call first: Abe,
// Ann's call of March, Ann's call of January, Bob. Choosing the User root itself, without a
// person, still completes and writes the header row alone.
TEST_F(WorkbookWindowTest, ChooserExportsAllCallsOrOnePersonsCalls) {
    const QStringList headers = kCallHeaders;
    const auto abe =
        CallRow("Abe", "NoBlank", "!", "777", ShownDate({2023, 12, 31}, {23, 59, 59}), "01:00:00", "s", "m");
    const auto ann2 = CallRow("Ann", "Lee", "", "0301234", ShownDate({2024, 3, 4}, {11, 0}), "00:02:00",
                              "=1+2", "bar | here");
    // The memo is stored with "\r\n" and is read back from the sheet with a single "\n".
    const auto ann1 = CallRow("Ann", "Lee", "!", "0301234", ShownDate({2024, 1, 2}, {10, 0}), "00:01:00",
                              "Hello", "one\ntwo");
    const auto bob =
        CallRow("Bob", "O'Neil", "", "555", ShownDate({2024, 2, 1}, {9, 30}), "00:00:10", "It's", "");
    const struct {
        const char* name;
        QString parent, item;
        std::vector<QStringList> rows;
    } cases[] = {
        {"all", "", theApp.RootCaption(1), {headers, abe, ann2, ann1, bob}},
        {"user", theApp.RootCaption(2), "Ann Lee", {headers, ann2, ann1}},
        {"user with apostrophe", theApp.RootCaption(2), "Bob O'Neil", {headers, bob}},
        {"a root", "", theApp.RootCaption(2), {headers}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases write to the same file one after the other. Going from four calls to two, to
        // one and to none also shows that each export replaces the old file and leaves none of its
        // rows behind.
        m_strNextPath = dir() + "/calls.xlsx";
        QDialog* chooser = MakeChooser(c.parent, c.item);
        dlg->boxes.clear();
        ASSERT_TRUE(RunPass([&] { Exchange()->OnExportCallList(); }));
        EXPECT_FALSE(chooser->isVisible());
        EXPECT_EQ(ReadAllRows(m_strNextPath, "CallList"), c.rows);
        // The user is told that it finished and how many rows it wrote.
        ASSERT_EQ(dlg->boxes.size(), 1u);
        // The header isn't counted: the first case expects 5 sheet rows and reports 4, the last
        // expects the header alone and reports 0.
        EXPECT_EQ(
            dlg->boxes[0].text,
            QString("Export finished: %1 rows written to %2.").arg(c.rows.size() - 1).arg(m_strNextPath));
    }
    // The window must accept input again once the passes have ended.
    EXPECT_TRUE(dlg->isEnabled());
}

TEST_F(WorkbookWindowTest, ChooserExportsABackupDatabase) {
    // The backup's file name is derived from the person's name by BackupDbPath. MakeDatabase is
    // given a path relative to the test folder, hence the file name alone with "Backup/" in front.
    const QString backup = BackupDbPath(dir() + "/Backup", "Ann Lee");
    MakeDatabase("Backup/" + QFileInfo(backup).fileName());
    Exec(backup, {"insert into userlist_tbl values (9, 'Ann', ' Lee', '01', '1', 'old', 'x', 'o.wav', "
                  "'2020-05-05 05:05:05', '00:00:05')"});
    m_strNextPath = dir() + "/backup.xlsx";
    MakeChooser(theApp.RootCaption(0), "Ann Lee");
    ASSERT_TRUE(RunPass([&] { Exchange()->OnExportCallList(); }));
    EXPECT_EQ(ReadAllRows(m_strNextPath, "CallList"),
              (std::vector<QStringList>{kCallHeaders,
                                        CallRow("Ann", "Lee", "!", "1", ShownDate({2020, 5, 5}, {5, 5, 5}),
                                                "00:00:05", "old", "x")}));

    // A person without a backup database: the chooser closes, nothing is written.
    m_strNextPath = dir() + "/none.xlsx";
    QDialog* chooser = MakeChooser(theApp.RootCaption(0), "Bob O'Neil");
    // Called directly because no backup database exists for Bob and no pass is started: RunPass
    // would wait its full 20 s for a Finished signal.
    Exchange()->OnExportCallList();
    EXPECT_FALSE(chooser->isVisible());
    EXPECT_FALSE(QFile::exists(m_strNextPath));
    EXPECT_FALSE(Exchange()->IsRunning());
}

TEST_F(WorkbookWindowTest, CancelledSaveDialogClosesTheChooser) {
    // The empty path is what the hook returns for a cancelled dialog. No pass may start, so the
    // command is called without RunPass and the running state is checked straight after it.
    m_strNextPath.clear();
    QDialog* chooser = MakeChooser("", theApp.RootCaption(1));
    Exchange()->OnExportCallList();
    EXPECT_FALSE(chooser->isVisible());
    EXPECT_FALSE(Exchange()->IsRunning());
    EXPECT_TRUE(QDir(dir()).entryList({"*.xlsx"}).isEmpty());
}

TEST_F(WorkbookWindowTest, PaneExportKeepsTheShownOrderAndTakesIssueMarksFromTheDatabase) {
    CCallListPaneBase* pane = dlg->m_pCallListPage;
    pane->Refresh("All");
    // Waits for the four seeded calls as well as for the end of loading, since the rows are
    // compared one by one below and a list still empty or half filled would not match.
    ASSERT_TRUE(WaitFor([&] { return !pane->IsLoading() && pane->GetItemCount() == 4; }, 10000));
    m_strNextPath = dir() + "/pane.csv";
    // The path is handed over as an argument here, so this export needs neither the chooser nor an
    // answer from the dialog hook.
    ASSERT_TRUE(RunPass([&] { Exchange()->ExportSelectedCalls(dir() + "/pane.xlsx"); }));
    const auto rows = ReadAllRows(dir() + "/pane.xlsx", "CallList");
    ASSERT_EQ(rows.size(), 5u);
    EXPECT_EQ(rows[0], kCallHeaders);
    // Sheet row r + 1 belongs to pane row r because of the header. The pane's SEQ cell identifies
    // the call, so the test needs no assumption about the order shown. Calls 1 and 4 are the ones
    // stored with issue '01'.
    for (int r = 0; r < 4; ++r) {
        SCOPED_TRACE(r);
        const QString seq = pane->GetCellByColumnName(r, "SEQ");
        EXPECT_EQ(rows[size_t(r) + 1][0], pane->GetCellByColumnName(r, "First Name"));
        // The blank in front of stored last names must not reach the sheet.
        EXPECT_FALSE(rows[size_t(r) + 1][1].startsWith(' '));
        EXPECT_EQ(rows[size_t(r) + 1][2], (seq == "1" || seq == "4") ? "!" : "");
        EXPECT_EQ(rows[size_t(r) + 1][4], pane->GetCellByColumnName(r, "Date"));
    }
}

// The extension chooses the format: .txt gives tab separated cells and .csv comma separated ones,
// with lines ended by "\r\n" in both. The same reader is used for the text file as for workbooks.
TEST_F(WorkbookWindowTest, NotAWorkbookNameWritesADelimitedTextFile) {
    m_strNextPath = dir() + "/calls.txt";
    MakeChooser(theApp.RootCaption(2), "Bob O'Neil");
    ASSERT_TRUE(RunPass([&] { Exchange()->OnExportCallList(); }));
    EXPECT_EQ(ReadAllRows(m_strNextPath, "CallList")[1],
              CallRow("Bob", "O'Neil", "", "555", ShownDate({2024, 2, 1}, {9, 30}), "00:00:10", "It's", ""));
    // The date keeps its seconds and its whole year in the user's locale.
    const QMap<QString, QString> dates{{"C", "1 Feb 2024 09:30:00"}, {"de_DE", "01.02.2024 09:30:00"}};
    // The exact bytes are compared where the date format of the system locale is listed above. In
    // other locales the comparison through ShownDate has to do. In the expected line, two tabs in
    // a row are the empty Issue cell and the tab before the line end is the empty memo.
    const QString locale = QLocale::system().name();
    if (dates.contains(locale)) {
        EXPECT_EQ(ReadFile(m_strNextPath),
                  "First Name\tLast Name\tIssue\tPhone Number\tDate\tLength\tSubject\tMemo\r\n"
                  "Bob\tO'Neil\t\t555\t" +
                      dates[locale].toUtf8() + "\t00:00:10\tIt's\t\r\n");
    }
    m_strNextPath = dir() + "/calls.csv";
    MakeChooser(theApp.RootCaption(2), "Ann Lee");
    ASSERT_TRUE(RunPass([&] { Exchange()->OnExportCallList(); }));
    const QByteArray csv = ReadFile(m_strNextPath);
    EXPECT_TRUE(csv.startsWith("First Name,Last Name,Issue,Phone Number,Date,Length,Subject,Memo\r\n"))
        << csv.constData();
    // A memo with a line break is quoted. The break inside the quotes is a bare "\n", which keeps
    // it distinct from the "\r\n" that ends the record.
    EXPECT_TRUE(csv.contains(",\"one\ntwo\"\r\n")) << csv.constData();
}

// A name ending in .xls gets .xlsx bytes under an .xlsx name, never over another file; the user
// is told the name.
TEST_F(WorkbookWindowTest, XlsNameIsWrittenAsXlsx) {
    // The cases depend on their order, since each finds the files of those before it. The first
    // takes the free name book.xlsx, the second finds it taken and moves on to "book (2).xlsx".
    // BOOK.xlsx is a new name where file names are case sensitive. In the last case the user
    // picked book.xlsx itself, so it is written under that name.
    const struct {
        const char* chosen;
        const char* written;
    } cases[] = {{"book.xls", "book.xlsx"},
                 {"book.xls", "book (2).xlsx"},
                 {"BOOK.XLS", "BOOK.xlsx"},
                 {"book.xlsx", "book.xlsx"}};
    // An old workbook already stands under the chosen .xls name. Its content is compared at the
    // end to show that none of the four exports touched it.
    QFile legacy(dir() + "/book.xls");
    ASSERT_TRUE(legacy.open(QIODevice::WriteOnly));
    legacy.write("a legacy workbook");
    legacy.close();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.chosen);
        m_strNextPath = dir() + "/" + c.chosen;
        dlg->boxes.clear();
        ASSERT_TRUE(RunPass([&] { dlg->OnCommand(ID_EXPORT_ADDRESS_BOOK); }));
        const QString written = dir() + "/" + c.written;
        // "PK" is the start of a zip archive, the container of Office Open XML workbooks; a binary
        // .xls file begins differently.
        EXPECT_TRUE(ReadFile(written).startsWith("PK")) << "Office Open XML bytes";
        // Three rows are the header, Ann and Bob.
        EXPECT_EQ(ReadAllRows(written, "AddressList").size(), 3u);
        ASSERT_EQ(dlg->boxes.size(), 1u);
        EXPECT_EQ(dlg->boxes[0].text, "Export finished: 2 rows written to " + written + ".");
    }
    EXPECT_EQ(ReadFile(dir() + "/book.xls"), "a legacy workbook");
}

TEST_F(WorkbookWindowTest, FinishedExportIsToldInBothLanguages) {
    const struct {
        int language;
        const char* text;
    } cases[] = {{1, "Export finished: 2 rows written to %1."},
                 {2, "Export abgeschlossen: 2 Zeilen in %1 geschrieben."}};
    for (const auto& c : cases) {
        // The tests switch two settings together: theApp's language number and the window's
        // m_strLanguage.
        theApp.SetLanguage(c.language);
        dlg->m_strLanguage = c.language == 1 ? "English" : "Deutsch";
        dlg->boxes.clear();
        m_strNextPath = dir() + "/address.xlsx";
        ASSERT_TRUE(RunPass([&] { dlg->OnCommand(ID_EXPORT_ADDRESS_BOOK); }));
        ASSERT_EQ(dlg->boxes.size(), 1u);
        EXPECT_EQ(dlg->boxes[0].text, QString::fromUtf8(c.text).arg(m_strNextPath));
    }
    // theApp is global, so English is restored for the tests that follow.
    theApp.SetLanguage(1);
    dlg->m_strLanguage = "English";
}

// While the list shows a backup database, the issue marks come from that database.
TEST_F(WorkbookWindowTest, PaneExportOfABackupTakesItsMarks) {
    CCallListPaneBase* pane = dlg->m_pCallListPage;
    pane->Refresh("All");
    ASSERT_TRUE(WaitFor([&] { return !pane->IsLoading() && pane->GetItemCount() == 4; }, 10000));
    const QString backup = BackupDbPath(dir() + "/Backup", "Ann Lee");
    MakeDatabase("Backup/" + QFileInfo(backup).fileName());
    // The backup's calls 1 and 2 carry the opposite marks of the main database's.
    Exec(backup, {"insert into userlist_tbl values (1, 'Ann', ' Lee', '00', '1', 's', 'm', 'a.wav', "
                  "'2020-05-05 05:05:05', '00:00:05')",
                  "insert into userlist_tbl values (2, 'Ann', ' Lee', '01', '1', 's', 'm', 'b.wav', "
                  "'2020-05-05 05:05:06', '00:00:05')"});
    // The pane still holds the four calls loaded from the main database; only the view flag and
    // the user change, and with them the database in which the marks are looked up. Call 1 is '01'
    // in the main database and '00' in the backup, and call 2 the other way round, so the result
    // shows which of the two was read.
    dlg->m_bBackupView = 1;
    pane->m_strUser = "Ann Lee";
    ASSERT_TRUE(RunPass([&] { Exchange()->ExportSelectedCalls(dir() + "/pane.xlsx"); }));
    dlg->m_bBackupView = 0;
    const auto rows = ReadAllRows(dir() + "/pane.xlsx", "CallList");
    ASSERT_EQ(rows.size(), 5u);
    // Keyed by the call's number because the test makes no assumption about the order in which the
    // pane shows the calls.
    QMap<QString, QString> marks; // by call number
    for (int r = 0; r < 4; ++r)
        marks[pane->GetCellByColumnName(r, "SEQ")] = rows[size_t(r) + 1][2];
    // The default "no row" separates a call that is absent from the sheet from one whose mark is
    // empty; with a plain value() both would give an empty string.
    EXPECT_EQ(marks.value("1", "no row"), "");
    EXPECT_EQ(marks.value("2", "no row"), "!");
}

// A database another program holds locked: nothing is written over the old file, and the user is told.
TEST_F(WorkbookWindowTest, ExportOfALockedDatabaseKeepsTheOldFile) {
    // A first, successful export provides the old file whose bytes must survive the failing ones.
    m_strNextPath = dir() + "/address.xlsx";
    ASSERT_TRUE(RunPass([&] { dlg->OnCommand(ID_EXPORT_ADDRESS_BOOK); }));
    const QByteArray before = ReadFile(m_strNextPath);
    // A second SQLite connection plays the other program. Its exclusive transaction stops the
    // window's connection from reading, and SQLite's own message, which contains the word
    // "locked", must reach the user as part of the box.
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(QFile::encodeName(dir() + "/DIZAZ.mdb").constData(), &other), SQLITE_OK);
    ASSERT_EQ(
        sqlite3_exec(other, "PRAGMA locking_mode=EXCLUSIVE; BEGIN EXCLUSIVE;", nullptr, nullptr, nullptr),
        SQLITE_OK);
    dlg->boxes.clear();
    for (int id : {ID_EXPORT_ADDRESS_BOOK}) {
        EXPECT_FALSE(RunPass([&] { dlg->OnCommand(id); }));
        ASSERT_EQ(dlg->boxes.size(), 1u);
        EXPECT_TRUE(
            dlg->boxes[0].text.startsWith("The workbook could not be written; the old file is unchanged."))
            << dlg->boxes[0].text.toStdString();
        EXPECT_TRUE(dlg->boxes[0].text.contains("locked")) << dlg->boxes[0].text.toStdString();
    }
    // The call export goes to the same path, because m_strNextPath is still address.xlsx. The byte
    // comparison at the end therefore covers both failed commands.
    MakeChooser("", theApp.RootCaption(1));
    dlg->boxes.clear();
    EXPECT_FALSE(RunPass([&] { Exchange()->OnExportCallList(); }));
    ASSERT_EQ(dlg->boxes.size(), 1u);
    // The lock is released before the fixture is torn down.
    sqlite3_exec(other, "ROLLBACK;", nullptr, nullptr, nullptr);
    sqlite3_close(other);
    EXPECT_EQ(ReadFile(m_strNextPath), before);
    // The trailing asterisk and the Hidden filter also catch temporary files named after the
    // target, so a partly written file left behind by the failed exports would show up here.
    EXPECT_EQ(QDir(dir()).entryList({"*.xlsx*"}, QDir::Files | QDir::Hidden), QStringList{"address.xlsx"});
}

TEST_F(WorkbookWindowTest, FailedExportKeepsTheOldFileAndTellsTheUser) {
    // Neither folder of this path exists, so the export can't create its file there.
    m_strNextPath = dir() + "/missing/folder/calls.xlsx";
    EXPECT_FALSE(RunPass([&] { dlg->OnCommand(ID_EXPORT_ADDRESS_BOOK); }));
    ASSERT_EQ(dlg->boxes.size(), 1u);
    EXPECT_TRUE(dlg->boxes[0].text.startsWith("The workbook could not be written"));
    EXPECT_TRUE(dlg->boxes[0].text.contains("Cannot write in this folder"));
    EXPECT_TRUE(dlg->isEnabled());
}

TEST_F(WorkbookWindowTest, AddressBookExportLeavesTheHiddenContactOut) {
    // "Unknown" is contact number 1 and must not appear in the sheet. The expected rows also show
    // the conversions on the way out: no leading blank in last names, A@()@!@B written as A|B, and
    // "\r\n" in the memo as "\n".
    m_strNextPath = dir() + "/address.xlsx";
    ASSERT_TRUE(RunPass([&] { dlg->OnCommand(ID_EXPORT_ADDRESS_BOOK); }));
    EXPECT_EQ(
        ReadAllRows(m_strNextPath, "AddressList"),
        (std::vector<QStringList>{kAddressHeaders,
                                  {"Ann", "Lee", "0301234", "0170", "Boss", "ann@x.de", "ACME", "m1\nm2"},
                                  {"Bob", "O'Neil", "555", "", "", "", "A|B", ""}}));
    // Other programs see text cells.
    const QJsonArray sheets = DumpWorkbook(m_strNextPath);
    ASSERT_EQ(sheets.size(), 1);
    // "s" is the cell type openpyxl gives to strings. Stored as a number, the phone number 0301234
    // would lose its leading zero.
    EXPECT_EQ(sheets[0]["rows"][1][2]["t"].toString(), "s");
    EXPECT_EQ(sheets[0]["rows"][1][2]["v"].toString(), "0301234");
}

// A round trip has to undo each conversion of the export: the blank before the last name, the
// escaped vertical bar and the line breaks in the memo. Both contacts are matched by name and
// counted as updated, although their stored values come out the same as before.
TEST_F(WorkbookWindowTest, ExportThenImportChangesNothingButTheBackupSheet) {
    m_strNextPath = dir() + "/address.xlsx";
    ASSERT_TRUE(RunPass([&] { dlg->OnCommand(ID_EXPORT_ADDRESS_BOOK); }));
    const auto sheet = ReadAllRows(m_strNextPath, "AddressList");
    const auto before = AddressTable();
    // Drops the box of the export, so the size check below counts the import's box alone.
    dlg->boxes.clear();
    ASSERT_TRUE(RunPass([&] { dlg->OnCommand(ID_IMPORT_ADDRESS_EXCEL); }));
    EXPECT_EQ(AddressTable(), before);
    EXPECT_EQ(ReadAllRows(m_strNextPath, "AddressList"), sheet);
    EXPECT_EQ(ReadAllRows(m_strNextPath, CSpreadSheet::kBackupSheet), sheet);
    ASSERT_EQ(dlg->boxes.size(), 1u);
    EXPECT_EQ(dlg->boxes[0].text,
              "Import finished: 2 rows read; 0 contacts added, 2 updated, 0 rows without a name skipped.\n"
              "The workbook gained the sheet CSpreadSheetBackup, a copy of AddressList; nothing else in it "
              "changed.");
    EXPECT_TRUE(dlg->isEnabled());
}

TEST_F(WorkbookWindowTest, ImportSaysWhatItDidInBothLanguages) {
    // Longer than the 32,767 characters a cell is imported with, so the import has to cut it and
    // say so in its box.
    const QString long40k(40000, QChar('m'));
    struct Case {
        const char* name;
        std::function<bool(const QString& path)> make;
        bool ok;
        const char* english;
        const char* german;
    };
    // Builds a proper workbook with a sheet name of the caller's choice. Its result is Commit's,
    // which the loop below asserts, so a fixture that couldn't be written isn't mistaken for a
    // refused import.
    const auto write = [](const QString& path, const QString& sheetName,
                          const std::vector<QStringList>& rows) {
        CSpreadSheet s(path, sheetName, false, true);
        s.BeginTransaction();
        s.AddHeaders(AddressListHeaders());
        for (const QStringList& r : rows)
            s.AddRow(r);
        return s.Commit();
    };
    const Case cases[] = {
        {"no sheet AddressList",
         [&](const QString& p) {
             return write(p, "Contacts", {{"Zed", "Zulu"}});
         },
         false, "The workbook has no sheet AddressList; nothing was imported.",
         "Die Arbeitsmappe hat kein Blatt AddressList; es wurde nichts importiert."},
        {"cells over 32,767 characters",
         [&](const QString& p) {
             // Our own writer (and openpyxl) refuse such a cell; other programs write it.
             return MakeXlsx(p,
                             {{"AddressList", SheetXml(Row(1, {"First", "Last"}) +
                                                       Row(2, {"Zed", "Zulu", "1", "", "", "", "", long40k}) +
                                                       Row(3, {"", "", "no name"}))}});
         },
         true,
         "Import finished: 2 rows read; 1 contacts added, 0 updated, 1 rows without a name skipped.\n"
         "1 cells held more than 32,767 characters and were cut to that length.\n"
         "The workbook gained the sheet CSpreadSheetBackup, a copy of AddressList; nothing else in it "
         "changed.",
         "Import abgeschlossen: 2 Zeilen gelesen; 1 Kontakte hinzugefügt, 0 aktualisiert, 1 Zeilen ohne "
         "Namen "
         "übersprungen.\n1 Zellen enthielten mehr als 32.767 Zeichen und wurden auf diese Länge gekürzt.\n"
         "Die Arbeitsmappe hat das Blatt CSpreadSheetBackup erhalten, eine Kopie von AddressList; sonst hat "
         "sich "
         "nichts geändert."},
    };
    for (int language : {1, 2}) {
        // Only the window's m_strLanguage is switched in this test, so the wording of the import
        // box is shown to follow that setting.
        dlg->m_strLanguage = language == 1 ? "English" : "German";
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (language == 1 ? " en" : " de"));
            // Zed must be absent at the start of each case. Otherwise the second language would
            // find the contact of the first, and the box would report 1 updated instead of 1
            // added.
            Exec(dir() + "/DIZAZ.mdb", {"delete from address_tbl where user_fname = 'Zed'"});
            m_strNextPath = dir() + "/said.xlsx";
            // The previous file may already hold the backup sheet that the import adds, so each
            // case starts with a freshly made workbook.
            QFile::remove(m_strNextPath);
            ASSERT_TRUE(c.make(m_strNextPath));
            dlg->boxes.clear();
            EXPECT_EQ(RunPass([&] { dlg->OnCommand(ID_IMPORT_ADDRESS_EXCEL); }), c.ok);
            ASSERT_EQ(dlg->boxes.size(), 1u);
            EXPECT_EQ(dlg->boxes[0].text.toStdString(), language == 1 ? c.english : c.german);
        }
    }
    // Zed comes from the last case run, the one with the 40,000 character memo, of which 32,767
    // characters are stored.
    EXPECT_EQ(dlg->GetQueryString("select user_memo from address_tbl where user_fname = 'Zed'").size(),
              32767);
}

TEST_F(WorkbookWindowTest, LegacyWorkbookIsImportedAndLeftAsItWas) {
    ASSERT_FALSE(WorkbookPython().isEmpty()) << "python3-openpyxl and python3-xlwt are needed";
    m_strNextPath = dir() + "/old.xls";
    ASSERT_TRUE(
        MakeWorkbook(m_strNextPath, Sheet("AddressList", {{"First", "Last"}, {"Olga", "Alt"}}), true));
    // The import adds a backup sheet to an .xlsx file but not to an .xls one. Comparing the bytes
    // shows that the legacy file was not even rewritten with the same content.
    const QByteArray before = FileBytes(m_strNextPath);
    ASSERT_TRUE(RunPass([&] { dlg->OnCommand(ID_IMPORT_ADDRESS_EXCEL); }));
    EXPECT_EQ(FileBytes(m_strNextPath), before);
    ASSERT_EQ(dlg->boxes.size(), 1u);
    EXPECT_EQ(
        dlg->boxes[0].text,
        "Import finished: 1 rows read; 1 contacts added, 0 updated, 0 rows without a name skipped.\n"
        "The workbook was left as it was (no copy of the sheet added): it is a legacy .xls workbook, which "
        "cannot gain a sheet here.");
}

TEST_F(WorkbookWindowTest, ImportOfAnotherProgramsWorkbook) {
    ASSERT_FALSE(WorkbookPython().isEmpty()) << "python3-openpyxl and python3-xlwt are needed";
    m_strNextPath = dir() + "/theirs.xlsx";
    // The cells are taken by position, so a foreign header row of just three names does no harm.
    // The other rows each stand for something a foreign sheet may hold: a full row, the same name
    // again, a number and a formula, no name, the hidden contact's name, and a first name alone.
    QJsonArray rows;
    rows.append(QJsonArray{"Vorname", "Nachname", "Tel"});
    rows.append(QJsonArray{"Cy", "D'Arc", "0301234", "", "", "", "x|y", "a\nb"});
    rows.append(QJsonArray{"Cy", "D'Arc", "0309999"});
    rows.append(QJsonArray{"Ann", "Lee", 12345, QJsonValue(), "=SUM(1,2)"});
    rows.append(QJsonArray{"", "", "skipped"});
    rows.append(QJsonArray{"Unknown", "", "Unknown"});
    rows.append(QJsonArray{"Eve", "", "1"});
    ASSERT_TRUE(
        MakeWorkbook(m_strNextPath, QJsonArray{QJsonObject{{"name", "AddressList"}, {"rows", rows}}}));
    ASSERT_TRUE(RunPass([&] { dlg->OnCommand(ID_IMPORT_ADDRESS_EXCEL); }));
    const auto table = AddressTable();
    // Three seeded contacts plus Cy and Eve. The row without a name and the "Unknown" row add no
    // contact.
    ASSERT_EQ(table.size(), 5u);
    // Ann updated in place, Cy and Eve new with the next numbers; a second Cy line updated the first.
    // A formula without a stored result reads as an empty cell.
    EXPECT_EQ(table[1], QStringList({"5", "Ann", " Lee", "12345", "", "", "", "", ""}));
    // The second Cy line wins completely. Its missing cells also clear the company "x|y" and the
    // memo that the first line brought.
    EXPECT_EQ(table[3], QStringList({"8", "Cy", " D'Arc", "0309999", "", "", "", "", ""}));
    // An empty last name is stored as a single blank, which is the leading blank with nothing
    // after it.
    EXPECT_EQ(table[4], QStringList({"9", "Eve", " ", "1", "", "", "", "", ""}));
    EXPECT_EQ(dlg->GetQueryLong("select count(*) from address_tbl where user_fname = 'Cy'"), 1);
}

TEST_F(WorkbookWindowTest, ImportedCellsAreStoredEscapedWithStoredLineEnds) {
    m_strNextPath = dir() + "/in.xlsx";
    {
        // The braces end the lifetime of the CSpreadSheet object before the import opens the same
        // file. The other tests that build their input this way do the same.
        CSpreadSheet s(m_strNextPath, "AddressList", false, true);
        s.BeginTransaction();
        s.AddHeaders(kAddressHeaders);
        // Each cell tests one conversion on the way in: the last name gains its leading blank, "|"
        // is stored as @()@!@, and "\n" becomes "\r\n". The HYPERLINK text was written as a string
        // and must come back as that text, not as a formula's result.
        s.AddRow({"Cy", "D'Arc", "1", "2", "=HYPERLINK(\"x\")", "c@x.de", "x|y", "a\nb\x01"});
        ASSERT_TRUE(s.Commit());
    }
    ASSERT_TRUE(RunPass([&] { dlg->OnCommand(ID_IMPORT_ADDRESS_EXCEL); }));
    // The memo keeps its line break; the control character is not stored.
    EXPECT_EQ(AddressTable().back(), QStringList({"8", "Cy", " D'Arc", "1", "2", "=HYPERLINK(\"x\")",
                                                  "c@x.de", "x@()@!@y", "a\r\nb"}));
}

TEST_F(WorkbookWindowTest, NewContactNumbersAreTakenWhenTheyAreWritten) {
    // Calls the two halves of an import directly, without the window's command, so that something
    // can happen between reading the lines and writing them. The rows are passed without a header.
    auto lines = CAddressImport::SelectLines({{"New", "One"}, {"Ann", "Lee", "9"}, {"New", "Two"}});
    // A caller filed after the workbook was read and before its lines are written.
    dlg->m_pDB->Execute("insert into address_tbl values (8, 'Late', ' Caller', '', '', '', '', '', '')");
    QString error;
    ASSERT_TRUE(CAddressImport::Apply(dlg->m_pDB, lines, &error)) << error.toStdString();
    EXPECT_TRUE(lines[0].m_bInserted);
    EXPECT_FALSE(lines[1].m_bInserted);
    EXPECT_TRUE(lines[2].m_bInserted);
    // Number 8, which was free when the lines were selected, now belongs to the late caller. The
    // new contacts must therefore get 9 and 10; numbers fixed in SelectLines would have clashed
    // with it. Ann is found by name and keeps number 5.
    EXPECT_EQ(dlg->GetQueryLong("select user_seq from address_tbl where user_lname = ' One'"), 9);
    EXPECT_EQ(dlg->GetQueryLong("select user_seq from address_tbl where user_lname = ' Two'"), 10);
    EXPECT_EQ(dlg->GetQueryString("select user_tel from address_tbl where user_seq = 5"), "9");
}

TEST_F(WorkbookWindowTest, RefusedImportChangesNothingAndTellsTheEnginesText) {
    // Makes the database engine itself refuse one row. In SQLite raise(abort) undoes the failing
    // statement alone, so taking back the rows written earlier in the import is left to the
    // import.
    dlg->m_pDB->Execute("create trigger refuse before insert on address_tbl when new.user_fname = 'Bad' "
                        "begin select raise(abort, 'no bad names'); end");
    m_strNextPath = dir() + "/in.xlsx";
    {
        CSpreadSheet s(m_strNextPath, "AddressList", false, true);
        s.BeginTransaction();
        s.AddHeaders(kAddressHeaders);
        // A new contact and a changed one stand before the row that fails, so the comparison below
        // would notice either a leftover insert or a leftover update.
        s.AddRow({"Good", "One"});
        s.AddRow({"Ann", "Lee", "changed"});
        s.AddRow({"Bad", "Two"});
        ASSERT_TRUE(s.Commit());
    }
    const auto before = AddressTable();
    EXPECT_FALSE(RunPass([&] { dlg->OnCommand(ID_IMPORT_ADDRESS_EXCEL); }));
    EXPECT_EQ(AddressTable(), before);
    ASSERT_EQ(dlg->boxes.size(), 1u);
    EXPECT_TRUE(dlg->boxes[0].text.contains("no bad names"));
    EXPECT_TRUE(dlg->isEnabled());
}

TEST_F(WorkbookWindowTest, UnreadableWorkbookIsToldAndChangesNothing) {
    m_strNextPath = dir() + "/bad.xlsx";
    {
        // A file with the right extension but no zip structure. Its content is compared again at
        // the end, since a refused import must not add its backup sheet either.
        QFile f(m_strNextPath);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("not a workbook");
    }
    const auto before = AddressTable();
    EXPECT_FALSE(RunPass([&] { dlg->OnCommand(ID_IMPORT_ADDRESS_EXCEL); }));
    EXPECT_EQ(AddressTable(), before);
    ASSERT_EQ(dlg->boxes.size(), 1u);
    EXPECT_TRUE(dlg->boxes[0].text.startsWith("The workbook could not be read."));
    EXPECT_EQ(ReadFile(m_strNextPath), "not a workbook");
}

// The lines of a large sheet are written while it is still read: a sheet refused after thousands
// of rows changes nothing, and rows out of order are each imported once.
TEST_F(WorkbookWindowTest, LargeSheetIsImportedWholeOrNotAtAll) {
    // Names each contact after its row number, so that a row lost, repeated or imported twice
    // shows up in the counts below.
    const auto rows = [](int from, int to) {
        QByteArray xml;
        for (int r = from; r <= to; ++r)
            xml += Row(r, {QString("Big%1").arg(r), "Row", "0301"});
        return xml;
    };
    const QByteArray header = Row(1, {"First", "Last", "Tel"});
    // The first case puts 2,900 rows (102 to 3001) before the 100 rows from 2 to 101, which makes
    // 3,000 contacts. In the second, 3,000 good rows come before a cell in column IW, which is
    // column 257 (9 × 26 + 23) and so one past IV, column 256. None of those good rows may remain.
    const struct {
        const char* name;
        QByteArray sheet;
        bool ok;
        int added;
        const char* box;
    } cases[] = {
        {"rows 2 to 101 after row 3001", header + rows(102, 3001) + rows(2, 101), true, 3000,
         "Import finished: 3000 rows read; 3000 contacts added, 0 updated, 0 rows without a name skipped.\n"
         "The workbook gained the sheet CSpreadSheetBackup, a copy of AddressList; nothing else in it "
         "changed."},
        {"a cell past column IV after 3000 rows",
         header + rows(2, 3001) +
             "<row r=\"3002\"><c r=\"IW3002\" t=\"inlineStr\"><is><t>x</t></is></c></row>",
         false, 0,
         "The workbook is larger than the import reads; nothing was imported.\nCell IW3002 lies past"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Removes the contacts of the previous case. The blank in ' Row' is the one that is stored
        // in front of last names.
        Exec(dir() + "/DIZAZ.mdb", {"delete from address_tbl where user_lname = ' Row'"});
        const auto before = AddressTable();
        m_strNextPath = dir() + "/big.xlsx";
        QFile::remove(m_strNextPath);
        ASSERT_TRUE(MakeXlsx(m_strNextPath, {{"AddressList", SheetXml(c.sheet)}}));
        dlg->boxes.clear();
        EXPECT_EQ(RunPass([&] { dlg->OnCommand(ID_IMPORT_ADDRESS_EXCEL); }), c.ok);
        ASSERT_EQ(dlg->boxes.size(), 1u);
        EXPECT_TRUE(dlg->boxes[0].text.startsWith(c.box)) << dlg->boxes[0].text.toStdString();
        EXPECT_EQ(dlg->GetQueryLong("select count(*) from address_tbl where user_lname = ' Row'"), c.added);
        // As many different first names as contacts means that none was stored twice. The plain
        // count alone would also match if one row were missing and another doubled.
        EXPECT_EQ(
            dlg->GetQueryLong("select count(distinct user_fname) from address_tbl where user_lname = ' Row'"),
            c.added);
        if (!c.ok) {
            EXPECT_EQ(AddressTable(), before);
        }
    }
}

// A workbook whose cell references overflow, whose package names one entry twice, or whose sheet
// declares another size than it unpacks to is refused whole with the reason: nothing is imported
// and the file is left as it was.
TEST_F(WorkbookWindowTest, OverflowingOrDamagedWorkbooksAreRefusedWhole) {
    // The reference A4294967298 is 2^32 + 2, so cut to 32 bits it would become A2 and overwrite
    // the first name in the victim's row. The test requires such references to be refused with the
    // row or cell named as it stands in the file.
    const QByteArray header = Row(1, {"First", "Last", "Tel"});
    const QByteArray victim = Row(2, {"Victim", "Lee", "0301"});
    const auto cell = [](const QByteArray& ref, const QByteArray& text) {
        return "<c r=\"" + ref + "\" t=\"inlineStr\"><is><t>" + text + "</t></is></c>";
    };
    const QByteArray sheet = SheetXml(header + victim);
    // The second entry has the same name but another contact. Two readers could disagree on which
    // of the two counts, so the workbook is refused and neither contact is taken.
    std::vector<ZipEntry> twice = XlsxEntries({{"AddressList", sheet}});
    twice.push_back({"xl/worksheets/sheet1.xml", SheetXml(header + Row(2, {"Other", "Lee", "0302"}))});
    std::vector<ZipEntry> shortDeclared = XlsxEntries({{"AddressList", sheet}});
    // Replaces the last entry, so this relies on XlsxEntries putting the sheet at the end.
    // PackedEntry's last argument is the difference between the declared and the real size: here
    // 10 bytes too few, further down 10 too many.
    shortDeclared.back() = PackedEntry("xl/worksheets/sheet1.xml", sheet, -10);
    std::vector<ZipEntry> longDeclared = XlsxEntries({{"AddressList", sheet}});
    longDeclared.back() = PackedEntry("xl/worksheets/sheet1.xml", sheet, 10);
    const QByteArray tooLarge = "The workbook is larger than the import reads; nothing was imported.\n";
    const QByteArray unread = "The workbook could not be read.\n";
    const QByteArray size = QByteArray::number(sheet.size());
    const struct {
        const char* name;
        std::vector<ZipEntry> entries;
        QByteArray box;
    } cases[] = {
        {"a row number past 2^32 in a cell",
         XlsxEntries({{"AddressList", SheetXml(header + victim + "<row r=\"3\">" +
                                               cell("A4294967298", "Overflow") + "</row>")}}),
         tooLarge + "Cell A4294967298 lies past 1048576 rows and 16384 columns"},
        {"column letters past 2^32",
         XlsxEntries({{"AddressList", SheetXml(header + victim + "<row r=\"5\">" +
                                               cell("AAAAAAAAAAAAAC5", "Overflow") + "</row>")}}),
         tooLarge + "Cell AAAAAAAAAAAAAC5 lies past 1048576 rows and 16384 columns"},
        {"a row's own number past 2^32",
         XlsxEntries({{"AddressList", SheetXml(header + victim +
                                               "<row r=\"4294967298\"><c t=\"inlineStr\"><is><t>"
                                               "Overflow</t></is></c></row>")}}),
         tooLarge + "Row 4294967298 lies past 1048576 rows and 16384 columns"},
        {"one entry twice", twice, unread + "Damaged workbook: it holds xl/worksheets/sheet1.xml twice"},
        {"a size declared short", shortDeclared,
         unread + "Damaged workbook: xl/worksheets/sheet1.xml unpacks to " + size + " bytes, not the " +
             QByteArray::number(sheet.size() - 10) + " it declares"},
        {"a size declared long", longDeclared,
         unread + "Damaged workbook: xl/worksheets/sheet1.xml unpacks to " + size + " bytes, not the " +
             QByteArray::number(sheet.size() + 10) + " it declares"},
    };
    // The victim is already stored with the number '1', while the sheet says 0301. A partial
    // import would thus change an existing contact, which the table comparison notices just as it
    // would a new one.
    Exec(dir() + "/DIZAZ.mdb", {"insert into address_tbl (user_seq, user_fname, user_lname, user_tel) values "
                                "(30, 'Victim', ' Lee', '1')"});
    const auto before = AddressTable();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        m_strNextPath = dir() + "/hostile.xlsx";
        QFile::remove(m_strNextPath);
        ASSERT_TRUE(WriteZip(m_strNextPath, c.entries));
        // Taken before the import to show that the refused file gains no backup sheet.
        const QByteArray bytes = FileBytes(m_strNextPath);
        dlg->boxes.clear();
        EXPECT_FALSE(RunPass([&] { dlg->OnCommand(ID_IMPORT_ADDRESS_EXCEL); }));
        ASSERT_EQ(dlg->boxes.size(), 1u);
        EXPECT_EQ(dlg->boxes[0].text, QString::fromUtf8(c.box));
        EXPECT_EQ(AddressTable(), before);
        EXPECT_EQ(FileBytes(m_strNextPath), bytes);
    }
}

// Only the rows a sheet holds are counted and copied to its backup sheet, however far apart.
TEST_F(WorkbookWindowTest, OnlyTheRowsTheSheetHoldsAreCountedAndCopied) {
    // The sheet has three rows: the header, row 2 and the last row a sheet can have, with a single
    // cell in column C. That last row counts as read, but it has no name and is skipped, which
    // gives 2 read, 1 added and 1 skipped.
    m_strNextPath = dir() + "/far.xlsx";
    ASSERT_TRUE(MakeXlsx(
        m_strNextPath,
        {{"AddressList", SheetXml(Row(1, {"First", "Last", "Tel"}) + Row(2, {"Near", "Row", "0301"}) +
                                  "<row r=\"1048576\"><c r=\"C1048576\"><v>5</v>"
                                  "</c></row>")}}));
    ASSERT_TRUE(RunPass([&] { dlg->OnCommand(ID_IMPORT_ADDRESS_EXCEL); }));
    ASSERT_EQ(dlg->boxes.size(), 1u);
    EXPECT_EQ(dlg->boxes[0].text,
              "Import finished: 2 rows read; 1 contacts added, 0 updated, 1 rows without a name skipped.\n"
              "The workbook gained the sheet CSpreadSheetBackup, a copy of AddressList; nothing else in it "
              "changed.");
    const auto entries = ZipEntries(m_strNextPath);
    ASSERT_EQ(entries.count("xl/worksheets/sheet2.xml"), 1u);
    const QByteArray copy = entries.at("xl/worksheets/sheet2.xml");
    // Header, row 2 and row 1048576 are copied under their own numbers. The numeric 5 becomes an
    // inline string in the copy.
    EXPECT_EQ(copy.count("<row "), 3) << copy.constData();
    EXPECT_TRUE(copy.contains("<row r=\"1048576\"><c r=\"C1048576\" t=\"inlineStr\"><is><t "
                              "xml:space=\"preserve\">5</t></is></c></row>"));
    // Writing out the million empty rows in between would make the file far larger than this.
    EXPECT_LT(FileBytes(m_strNextPath).size(), 8 * 1024);
}

// The backup copy passes every other part of the workbook on as it is stored: a part that does not
// hold what it declares is not passed on, and the workbook is left as it was.
TEST_F(WorkbookWindowTest, BackupCopyPassesOnNoPartThatHoldsOtherThanItDeclares) {
    m_strNextPath = dir() + "/copy.xlsx";
    std::vector<ZipEntry> entries =
        XlsxEntries({{"AddressList", SheetXml(Row(1, {"First", "Last"}) + Row(2, {"Copy", "Check", "1"}))}});
    // The text is 17 bytes long and the entry declares 5 fewer, hence the 17 and 12 in the box.
    // The damaged part isn't the sheet, so the contacts are still imported and the pass succeeds;
    // what is given up is the backup copy, because it would have to take this part over.
    entries.push_back(PackedEntry("xl/media/note.txt", "seventeen bytes!!", -5));
    ASSERT_TRUE(WriteZip(m_strNextPath, entries));
    const QByteArray bytes = FileBytes(m_strNextPath);
    ASSERT_TRUE(RunPass([&] { dlg->OnCommand(ID_IMPORT_ADDRESS_EXCEL); }));
    ASSERT_EQ(dlg->boxes.size(), 1u);
    EXPECT_EQ(dlg->boxes[0].text,
              "Import finished: 1 rows read; 1 contacts added, 0 updated, 0 rows without a name skipped.\n"
              "The workbook was left as it was (no copy of the sheet added): Damaged workbook: "
              "xl/media/note.txt unpacks to 17 bytes, not the 12 it declares");
    EXPECT_EQ(FileBytes(m_strNextPath), bytes);
    EXPECT_EQ(dlg->GetQueryLong("select count(*) from address_tbl where user_fname = 'Copy'"), 1);
}

TEST_F(WorkbookWindowTest, ImportTheSameNewNameTwice) {
    // The same file is imported twice. The second pass finds Zed by name and updates the contact
    // under number 8, so neither a second contact nor a new number appears. By then the workbook
    // also holds the backup sheet of the first pass.
    m_strNextPath = dir() + "/in.xlsx";
    {
        CSpreadSheet s(m_strNextPath, "AddressList", false, true);
        s.BeginTransaction();
        s.AddHeaders(kAddressHeaders);
        s.AddRow({"Zed", "Zulu", "1"});
        ASSERT_TRUE(s.Commit());
    }
    ASSERT_TRUE(RunPass([&] { dlg->OnCommand(ID_IMPORT_ADDRESS_EXCEL); }));
    ASSERT_TRUE(RunPass([&] { dlg->OnCommand(ID_IMPORT_ADDRESS_EXCEL); }));
    EXPECT_EQ(dlg->GetQueryLong("select count(*) from address_tbl where user_fname = 'Zed'"), 1);
    EXPECT_EQ(dlg->GetQueryLong("select user_seq from address_tbl where user_fname = 'Zed'"), 8);
}

TEST_F(WorkbookWindowTest, NewExcelCopiesTheBlankWorkbook) {
    // The blank workbook comes from the build folder and is placed in the test folder, where the
    // command looks for it. The later part of the test deletes this copy to get the failure.
    ASSERT_TRUE(QFile::copy(KSW_BINARY_DIR "/dist/ksw_excel.sys", dir() + "/ksw_excel.sys"));
    m_strNextPath = dir() + "/new.xlsx";
    {
        // The chosen name already has a file, and its content must be replaced entirely: the
        // result is compared byte for byte with the blank workbook.
        QFile old(m_strNextPath);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("old content");
    }
    ASSERT_TRUE(RunPass([&] { dlg->OnCommand(ID_FILE_NEW_EXCEL); }));
    EXPECT_EQ(ReadFile(m_strNextPath), ReadFile(dir() + "/ksw_excel.sys"));
    const QJsonArray sheets = DumpWorkbook(m_strNextPath);
    ASSERT_EQ(sheets.size(), 1);
    // Without the blank workbook the user is told and the file stays.
    QFile::remove(dir() + "/ksw_excel.sys");
    m_strNextPath = dir() + "/other.xlsx";
    EXPECT_FALSE(RunPass([&] { dlg->OnCommand(ID_FILE_NEW_EXCEL); }));
    // The boxes aren't cleared in between, so a count of one also shows that the successful
    // command before it told the user nothing.
    ASSERT_EQ(dlg->boxes.size(), 1u);
    EXPECT_TRUE(dlg->boxes[0].text.contains("ksw_excel.sys"));
    EXPECT_FALSE(QFile::exists(m_strNextPath));
}

TEST_F(WorkbookWindowTest, HeadersInTheLanguageShownAndImportedInTheOther) {
    // German runs first and English last, so that English is in force when the German sheet is
    // imported after the loop, and stays in force for the tests that follow.
    const struct {
        int language;
        QStringList address, calls;
    } cases[] = {{2, kGermanAddressHeaders, kGermanCallHeaders}, {1, kAddressHeaders, kCallHeaders}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.language);
        theApp.SetLanguage(c.language);
        // The language number is part of the file name, so address2.xlsx is the German export that
        // is read back below.
        m_strNextPath = dir() + QString("/address%1.xlsx").arg(c.language);
        ASSERT_TRUE(RunPass([&] { dlg->OnCommand(ID_EXPORT_ADDRESS_BOOK); }));
        EXPECT_EQ(ReadAllRows(m_strNextPath, "AddressList")[0], c.address);
        m_strNextPath = dir() + QString("/calls%1.xlsx").arg(c.language);
        MakeChooser(theApp.RootCaption(2), "Bob O'Neil");
        ASSERT_TRUE(RunPass([&] { Exchange()->OnExportCallList(); }));
        EXPECT_EQ(ReadAllRows(m_strNextPath, "CallList")[0], c.calls);
    }
    // The German sheet read back under English headers changes nothing.
    m_strNextPath = dir() + "/address2.xlsx";
    // Taken after the exports and just before the import. The header words differ from the current
    // language, but the columns are in the same positions, and the contacts come back as they
    // were.
    const auto before = AddressTable();
    ASSERT_TRUE(RunPass([&] { dlg->OnCommand(ID_IMPORT_ADDRESS_EXCEL); }));
    EXPECT_EQ(AddressTable(), before);
}

} // namespace

namespace {
TEST_F(WorkbookWindowTest, FailureBoxesInBothLanguages) {
    for (int language : {1, 2}) {
        theApp.SetLanguage(language);
        dlg->m_strLanguage = language == 1 ? "English" : "Deutsch";
        // Cleared for each language, so box 0 is the failed export and box 1 the failed import;
        // these indexes also become part of the screenshot names.
        dlg->boxes.clear();
        m_strNextPath = dir() + "/missing/calls.xlsx";
        EXPECT_FALSE(RunPass([&] { dlg->OnCommand(ID_EXPORT_ADDRESS_BOOK); }));
        m_strNextPath = dir() + "/bad.xlsx";
        QFile bad(m_strNextPath);
        ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
        bad.write("x");
        bad.close();
        EXPECT_FALSE(RunPass([&] { dlg->OnCommand(ID_IMPORT_ADDRESS_EXCEL); }));
        ASSERT_EQ(dlg->boxes.size(), 2u);
        for (size_t i = 0; i < dlg->boxes.size(); ++i) {
            // The box as the program runs it: modal, with the buttons and picture of its type.
            CMsgBoxDlg box(dlg.get());
            box.SetMessage(dlg->boxes[i].type, dlg->boxes[i].caption, dlg->boxes[i].text);
            bool seen = false;
            // DoModal blocks until the box is closed, so the checks are scheduled beforehand and
            // run inside its event loop. The lambda must end with close(), or the test would hang
            // here. The flag seen proves that the checks really ran and the box didn't return
            // early.
            QTimer::singleShot(50, [&] {
                seen = true;
                ExpectTextsFit(&box);
                EXPECT_FALSE(box.m_btnOk->isVisible()) << "one OK only";
                SaveScreenshot(&box,
                               QString("workbook_failure_%1_%2").arg(i).arg(language == 1 ? "en" : "de"));
                // The height that the wrapped text asks for must fit the label, with 2 pixels of
                // tolerance; a longer translation that gets cut off fails here.
                EXPECT_LE(box.m_text->sizeHint().height(), box.m_text->height() + 2)
                    << dlg->boxes[i].text.toStdString();
                box.close();
            });
            box.DoModal();
            EXPECT_TRUE(seen);
        }
    }
    theApp.SetLanguage(1);
    dlg->m_strLanguage = "English";
}
} // namespace

namespace {
// A search dialog's result list as the searches fill it.
QDialog* MakeSearchDlg(QWidget* parent, int columns, const std::vector<QStringList>& rows) {
    // The column titles are mere numbers, so an export that looked for columns by title would find
    // nothing: the cells have to be taken by position. Each row needs at least as many cells as
    // there are columns. The parent window owns the dialog and its list.
    auto* search = new QDialog(parent);
    auto* list = new CSortListCtrl(search);
    for (int c = 0; c < columns; ++c)
        list->InsertColumn(c, QString::number(c));
    for (size_t r = 0; r < rows.size(); ++r) {
        list->InsertItem(int(r), rows[r][0]);
        for (int c = 1; c < columns; ++c)
            list->SetItemText(int(r), c, rows[r][c]);
    }
    return search;
}

TEST_F(WorkbookWindowTest, SearchExportsWriteTheShownResults) {
    // The nine columns start with the call's number and an empty cell, neither of which is
    // exported; the names begin at the third. The rows keep the order shown, Bob before Ann, the
    // date is written as the list shows it, and the text "(null)" becomes an empty cell.
    QDialog* calls =
        MakeSearchDlg(dlg.get(), 9,
                      {{"3", "", "Bob", " O'Neil", "555", "01.02.24", "00:00:10", "It's", "(null)"},
                       {"1", "", "Ann", " Lee", "0301234", "02.01.24", "00:01:00", "=1+2", "one two"}});
    ASSERT_TRUE(RunPass([&] { Exchange()->ExportSearchedCalls(dir() + "/found.xlsx", calls); }));
    EXPECT_EQ(
        ReadAllRows(dir() + "/found.xlsx", "CallList"),
        (std::vector<QStringList>{kCallHeadersWithoutIssue,
                                  {"Bob", "O'Neil", "555", "01.02.24", "00:00:10", "It's", ""},
                                  {"Ann", "Lee", "0301234", "02.01.24", "00:01:00", "=1+2", "one two"}}));

    // An address search has eight columns and no number in front, so the first name is already in
    // the first one. "(null)" is written as an empty cell here too.
    QDialog* people =
        MakeSearchDlg(dlg.get(), 8, {{"Ann", " Lee", "0301234", "0170", "Boss", "(null)", "ACME", "memo"}});
    ASSERT_TRUE(RunPass([&] { Exchange()->ExportSearchedAddresses(dir() + "/people.xlsx", people); }));
    EXPECT_EQ(ReadAllRows(dir() + "/people.xlsx", "AddressList"),
              (std::vector<QStringList>{kAddressHeaders,
                                        {"Ann", "Lee", "0301234", "0170", "Boss", "", "ACME", "memo"}}));
}

// Files that users' own programs write, and things that are no files, through File > Import >
// Address(MS Excel): each is imported whole or not at all, and the user reads what was refused
// and why. The fixtures are made here, a few bytes each.
TEST_F(WorkbookWindowTest, HostileImportFilesAreImportedWholeOrRefusedWithTheReason) {
    // The ë shows whether the encoding was recognised. The text is written as UTF-16 in three
    // ways: little endian with a byte order mark, little endian without one, and big endian
    // without one and with tabs instead of commas.
    const QString text = QString::fromUtf8("First,Last,Tel\r\nZoë,Utf,111\r\nZed,Zulu,222\r\n");
    const auto file = [this](const QString& name, const QByteArray& bytes) {
        QFile f(dir() + "/" + name);
        f.open(QIODevice::WriteOnly);
        f.write(bytes);
        return f.error() == QFile::NoError;
    };
    // The form in which the loop below joins a new contact: first name, last name with its stored
    // blank, number and memo. The memo is empty here, hence the bar at the end.
    const QStringList zoeAndZed{"Zoë| Utf|111|", "Zed| Zulu|222|"};
    const QString imported =
        "Import finished: 2 rows read; 2 contacts added, 0 updated, 0 rows without a name "
        "skipped.\nA copy of the file as it was read is in %1.bak.";
    // Files of more rows than are handed on at a time: all are imported, or none when a quote
    // after the first few thousand lines is never closed.
    QByteArray many = "First,Last,Tel,,,,,Memo\r\n", unquoted;
    QStringList manyAdded;
    for (int i = 0; i < 3000; ++i) {
        const QByteArray n = QByteArray::number(i);
        many += "Per" + n + ",Son," + n + ",,,,,\"a\r\nb\"\r\n";
        manyAdded << "Per" + n + "| Son|" + n + "|a\r\nb";
        unquoted += "Amy" + n + ",Adams\r\n";
    }
    // Used for the two named pipes and the link to /dev/zero. Opening a pipe that nobody writes to
    // blocks, and /dev/zero never ends, so the kind of file has to be found out before reading or
    // the import would hang.
    const QString notRegular = "Nothing was imported:\n" + dir() +
                               "/%1 is not a regular file (a pipe, a "
                               "device or a folder) and was not read.";
    const struct {
        const char* name;
        std::function<bool(const QString& name)> make;
        QStringList added; // first, last, Tel and memo of the new contacts; none when refused
        QString box;
    } cases[] = {
        {"u16-mark.csv", [&](const QString& n) { return file(n, "\xff\xfe" + Utf16Bytes(text, true)); },
         zoeAndZed, imported.arg("u16-mark.csv")},
        {"u16.csv", [&](const QString& n) { return file(n, Utf16Bytes(text, true)); }, zoeAndZed,
         imported.arg("u16.csv")},
        {"u16-be.txt",
         [&](const QString& n) { return file(n, Utf16Bytes(QString(text).replace(',', '\t'), false)); },
         zoeAndZed, imported.arg("u16-be.txt")},
        {"controls.csv",
         [&](const QString& n) {
             // The control characters NUL, ESC, DEL, 1 and 2 are dropped, while the tab and the
             // line break in the memo stay. The row whose names consist of control characters ends
             // up without a name and is skipped. The literal is split after \x02 because the hex
             // escape would otherwise take in the digits 11 that follow.
             return file(n, Bytes("First,Last,Tel,,,,,Memo\r\nZo\0\x1b\xc3\xab,Utf\x7f,1\x02"
                                  "11,,,,,\"a\0\tb\r\nc\"\r\n"
                                  "\0,\x01,9\r\nZed,Zulu,222\r\n"sv));
         },
         {"Zoë| Utf|111|a\tb\r\nc", "Zed| Zulu|222|"},
         "Import finished: 3 rows read; 2 contacts added, 0 updated, 1 rows without a name skipped.\n"
         "A copy of the file as it was read is in controls.csv.bak."},
        {"open-quote.csv",
         [&](const QString& n) {
             return file(n, "First,Last\r\nZoë,Utf\r\nZed,\"Zulu\r\nAnn,Lee,changed\r\n");
         },
         {},
         "Nothing was imported: the file ends inside a quoted cell.\n"
         "In open-quote.csv the quote that opens a cell on line 3 is never closed."},
        {"many.csv", [&](const QString& n) { return file(n, many); }, manyAdded,
         "Import finished: 3000 rows read; 3000 contacts added, 0 updated, 0 rows without a name skipped.\n"
         "A copy of the file as it was read is in many.csv.bak."},
        {"late-quote.csv",
         [&](const QString& n) { return file(n, many + "Zed,\"Zulu\r\n" + unquoted); },
         {},
         "Nothing was imported: the file ends inside a quoted cell.\n"
         "In late-quote.csv the quote that opens a cell on line 6002 is never closed."},
        {"fifo.csv",
         [&](const QString& n) { return mkfifo(QFile::encodeName(dir() + "/" + n).constData(), 0600) == 0; },
         {},
         notRegular.arg("fifo.csv")},
        {"zero.csv",
         [&](const QString& n) { return QFile::link("/dev/zero", dir() + "/" + n); },
         {},
         notRegular.arg("zero.csv")},
        {"fifo.xlsx",
         [&](const QString& n) { return mkfifo(QFile::encodeName(dir() + "/" + n).constData(), 0600) == 0; },
         {},
         notRegular.arg("fifo.xlsx")},
        {"huge.csv",
         [&](const QString& n) {
             // One byte over the limit. Resizing sets the length without writing data, so the
             // fixture is made quickly in spite of its size.
             QFile f(dir() + "/" + n);
             return f.open(QIODevice::WriteOnly) && f.resize(CDelimitedText::kMaxFileBytes + 1);
         },
         {},
         "Nothing was imported:\n" + dir() + "/huge.csv is larger than 16 MB and was not read."},
    };
    const auto before = AddressTable();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The seeded contacts go up to number 7, so this removes what the previous case imported
        // and each case starts from the same three.
        Exec(dir() + "/DIZAZ.mdb", {"delete from address_tbl where user_seq > 7"});
        ASSERT_TRUE(c.make(c.name));
        m_strNextPath = dir() + "/" + c.name;
        dlg->boxes.clear();
        // A case without expected contacts is one that must be refused, so the list also gives the
        // expected result of the pass.
        EXPECT_EQ(RunPass([&] { dlg->OnCommand(ID_IMPORT_ADDRESS_EXCEL); }), !c.added.isEmpty());
        ASSERT_EQ(dlg->boxes.size(), 1u);
        EXPECT_EQ(dlg->boxes[0].text, c.box);
        auto after = AddressTable();
        QStringList added;
        // New contacts have higher numbers than the stored ones and the table is sorted by number,
        // so they are the rows past the old count.
        for (size_t r = before.size(); r < after.size(); ++r)
            added << QStringList{after[r][1], after[r][2], after[r][3], after[r][8]}.join('|');
        // Cut back to the old length, the table must equal the earlier one: no case may alter a
        // stored contact, not even the file with the line "Ann,Lee,changed".
        after.resize(std::min(after.size(), before.size()));
        EXPECT_EQ(after, before);
        EXPECT_EQ(added, c.added);
        EXPECT_TRUE(dlg->isEnabled());
    }
}

// A text file's copy that its folder cannot take (a full disk, a read-only one): the contacts are
// imported, no part of a copy is left, and the box says why there is none.
TEST_F(WorkbookWindowTest, ACopyItsFolderCannotTakeIsToldWithTheReason) {
    const struct {
        const char* name;
        bool readOnly;
        // The box is expected to quote the system's own text for this error, which strerror
        // supplies below.
        int error;
    } cases[] = {{"full disk", false, ENOSPC}, {"read-only disk", true, EROFS}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Exec(dir() + "/DIZAZ.mdb", {"delete from address_tbl where user_seq > 7"});
        CSmallDisk disk(dir() + "/small", 256 * 1024);
        // Where the small disk can't be mounted the test is skipped with the reason instead of
        // failing.
        if (!disk.Mounted()) GTEST_SKIP() << disk.Reason().toStdString();
        m_strNextPath = dir() + "/small/people.csv";
        QByteArray csv = "First,Last,Tel\r\n";
        for (int i = 0; i < 500; ++i)
            csv += "Per" + QByteArray::number(i) + ",Son," + QByteArray::number(i) + "\r\n";
        QFile f(m_strNextPath);
        // The file to import has to be written and closed first, because the next step fills the
        // disk or makes it read-only.
        ASSERT_TRUE(f.open(QIODevice::WriteOnly) && f.write(csv) == csv.size());
        f.close();
        ASSERT_TRUE(c.readOnly ? disk.MakeReadOnly() : disk.Fill(1024));
        const size_t before = AddressTable().size();
        dlg->boxes.clear();
        // The pass counts as successful: a missing copy is reported in the box but doesn't undo
        // the 500 contacts.
        EXPECT_TRUE(RunPass([&] { dlg->OnCommand(ID_IMPORT_ADDRESS_EXCEL); }));
        ASSERT_EQ(dlg->boxes.size(), 1u);
        EXPECT_EQ(dlg->boxes[0].text,
                  "Import finished: 500 rows read; 500 contacts added, 0 updated, 0 rows without a name "
                  "skipped.\nNo copy of the file was made: people.csv.bak could not be written (" +
                      QString::fromLocal8Bit(std::strerror(c.error)) + ").");
        // A copy that ran out of space halfway must not stay behind under the .bak name, where it
        // would look like a complete one.
        EXPECT_FALSE(QFile::exists(m_strNextPath + ".bak"));
        EXPECT_EQ(AddressTable().size(), before + 500);
    }
}

// The window's lists follow an import: the address book is read again and the new contacts join
// the user tree, a few one by one and many by reading the tree again.
class WorkbookImportListsTest : public WorkbookWindowTest {
protected:
    // The address panes have to be registered first, because the base class's SetUp opens the
    // window.
    void SetUp() override {
        RegisterAddressPanes();
        WorkbookWindowTest::SetUp();
    }
    // The names under the User root (the third), "Unknown" left out.
    QStringList TreeUsers() {
        QStringList names;
        // topLevelItem returns null when the tree has no third root; the loop condition then
        // yields an empty list instead of a crash.
        QTreeWidgetItem* root = dlg->m_treeUsers->topLevelItem(2);
        for (int i = 0; root && i < root->childCount(); ++i)
            if (root->child(i)->text(0) != "Unknown") names << root->child(i)->text(0);
        return names;
    }
    // The rows in the order the book shows them, as first name, last name and number. Last names
    // keep their stored blank here, unlike in the tree's captions. Without an address book page
    // the result is empty.
    QStringList BookRows() {
        QStringList rows;
        CAddressBookPaneBase* book = dlg->m_pAddressBookPage;
        for (int r = 0; book && r < book->GetItemCount(); ++r)
            rows << book->GetCellByColumnName(r, "First Name") + '|' +
                        book->GetCellByColumnName(r, "Last Name") + '|' + book->GetCellByColumnName(r, "Tel");
        return rows;
    }
};

TEST_F(WorkbookImportListsTest, NewContactsJoinTheBookAndTheUserTree) {
    ASSERT_TRUE(dlg->m_pAddressBookPage && dlg->m_treeUsers);
    ASSERT_TRUE(
        WaitFor([&] { return !dlg->m_pAddressBookPage->IsLoading() && !dlg->m_treeUsers->IsFilling(); }));
    ASSERT_EQ(TreeUsers(), (QStringList{"Ann Lee", "Bob O'Neil"}));
    // Names that sort before, between and after the stored ones.
    for (const int added : {3, 101}) {
        SCOPED_TRACE(added);
        Exec(dir() + "/DIZAZ.mdb", {"delete from address_tbl where user_seq > 7"});
        // The contacts were deleted through another connection, which the tree doesn't notice, so
        // it is filled again. The book needs no such step, as the import makes it read its
        // contacts anew.
        dlg->m_treeUsers->Fill();
        ASSERT_TRUE(WaitFor([&] { return !dlg->m_treeUsers->IsFilling(); }));
        m_strNextPath = dir() + QString("/new%1.xlsx").arg(added);
        QStringList tree{"Ann Lee", "Bob O'Neil"};
        // The fixture's "Unknown" contact has the number 1: the book lists it, the tree has it last.
        QStringList book{"Ann| Lee|0301234", "Bob| O'Neil|555", "Unknown| |"};
        {
            CSpreadSheet s(m_strNextPath, "AddressList", false, true);
            s.BeginTransaction();
            s.AddHeaders(kAddressHeaders);
            // The stored Ann Lee takes a new number; she stays one contact.
            s.AddRow({"Ann", "Lee", "0309"});
            book[0] = "Ann| Lee|0309";
            // Gives Aaron000, Bea001, Cy002, Aaron003 and so on. Aaron sorts before Ann, Bea
            // between Ann and Bob, and Cy after Bob, so contacts simply appended to the lists
            // would be in the wrong place. The three-digit padding keeps the sorted order equal to
            // the numeric one.
            for (int i = 0; i < added; ++i) {
                const QString first = QString("%1%2")
                                          .arg(i % 3 == 0   ? "Aaron"
                                               : i % 3 == 1 ? "Bea"
                                                            : "Cy")
                                          .arg(i, 3, 10, QChar('0'));
                s.AddRow({first, "New", QString::number(700 + i)});
                tree << first + " New";
                book << first + "| New|" + QString::number(700 + i);
            }
            ASSERT_TRUE(s.Commit());
        }
        // The expected lists were put together in the order of creation and are sorted here,
        // ignoring case, because the comparisons below check the order shown as well as the names.
        tree.sort(Qt::CaseInsensitive);
        book.sort(Qt::CaseInsensitive);
        ASSERT_TRUE(RunPass([&] { dlg->OnCommand(ID_IMPORT_ADDRESS_EXCEL); }));
        // The lists are still being read when the pass reports its end, so the test waits for both
        // before looking at them.
        ASSERT_TRUE(
            WaitFor([&] { return !dlg->m_pAddressBookPage->IsLoading() && !dlg->m_treeUsers->IsFilling(); }));
        EXPECT_EQ(TreeUsers(), tree);
        EXPECT_EQ(BookRows(), book);
    }
}

// The user tree read again after a large import keeps its roots in the window's language: the
// window recognises them by their captions.
TEST_F(WorkbookImportListsTest, TheRefilledTreeKeepsTheWindowsLanguage) {
    ASSERT_TRUE(dlg->m_treeUsers);
    ASSERT_TRUE(WaitFor([&] { return !dlg->m_treeUsers->IsFilling(); }));
    // Switches to German before the import, so that the refill happens in a language other than
    // the one the tree was first built in.
    dlg->OnLanguageLocal();
    m_strNextPath = dir() + "/many.csv";
    QByteArray csv = "First,Last\r\n";
    // 101 new contacts, the same number as the large case of the test above, so that the tree is
    // read again rather than extended one by one.
    for (int i = 0; i < 101; ++i)
        csv += "Neu" + QByteArray::number(i) + ",Kontakt\r\n";
    QFile f(m_strNextPath);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly) && f.write(csv) == csv.size());
    f.close();
    ASSERT_TRUE(RunPass([&] { dlg->OnCommand(ID_IMPORT_ADDRESS_EXCEL); }));
    ASSERT_TRUE(WaitFor([&] { return !dlg->m_treeUsers->IsFilling(); }));
    QStringList roots, captions;
    for (int i = 0; i < dlg->m_treeUsers->topLevelItemCount(); ++i) {
        roots << dlg->m_treeUsers->topLevelItem(i)->text(0);
        captions << theApp.RootCaption(i);
    }
    // The literals check the German wording, and the second comparison checks that theApp's
    // captions agree with what the tree shows. Both are needed, because a root whose text differs
    // from its caption would no longer be recognised.
    EXPECT_EQ(roots, (QStringList{"Sicherung", "Alle Anrufe", "Benutzer"}));
    EXPECT_EQ(captions, roots);
    // The last of the contacts numbered 0 to 100: finding it shows that the tree really was
    // refilled and isn't the one from before the import.
    EXPECT_TRUE(TreeUsers().contains("Neu100 Kontakt"));
    // Puts the shared language setting back to English for later tests.
    dlg->OnLanguageEnglish();
}
} // namespace
