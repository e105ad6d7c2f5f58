// The User's Print dialog: the print table of each choice, and the print program's start.
#include "address/AddressPanes.h"
#include "app/MainApp.h"
#include "app/RecordRules.h"
#include "exchange/UserPrintDlg.h"
#include "mainwnd/ExchangeLinks.h"
#include "tests/exchange/dbfixture.h"
#include "tests/exchange/fakeprograms.h"
#include "tests/mainwnd/mainfixture.h"
#include "tests/support/textfit.h"

#include <QDir>
#include <QSignalSpy>
#include <QTimer>
#include <memory>

namespace {
// The user tree the address book builds: Backup, All List and User, each name under Backup and User.
class CFakeUserTree : public CUserTreeBase {
public:
    CFakeUserTree(CMainDlg* main, QWidget* parent) : CUserTreeBase(parent), m_pMain(main) {
        setHeaderHidden(true);
    }
    void Fill() override {
        // Fill may run again on the same tree, so old items go first.
        clear();
        QStringList names;
        CMTDaoRecordset rs(m_pMain->m_pDB);
        // The names come from the calls, not from the address book, and each person appears once
        // however many calls there are.
        rs.Open(dbOpenDynaset, "select distinct " + PersonKeyExpr() + " from userlist_tbl order by 1");
        // The database form is turned back into plain text, so the item reads Bob O'Neil.
        for (; !rs.IsEOF(); rs.MoveNext())
            names << UnescapeFromDb(rs.GetFieldString(0)).trimmed();
        for (int root : {0, 1, 2}) {
            auto* item = new QTreeWidgetItem(this, {theApp.RootCaption(root)});
            // Root 1, All List, gets no children; it stands for all calls itself.
            if (root != 1)
                for (const QString& n : names)
                    new QTreeWidgetItem(item, {n});
        }
        expandAll();
    }
    CMainDlg* m_pMain;
};
} // namespace

class UserPrintTest : public MainWindowTest {
protected:
    // The tree factory and the dialog's registration are in place before Open. The captions are
    // set to known words because PrintFor finds the roots by their text.
    void SetUp() override {
        MainWindowTest::SetUp();
        SetSetting("BACKUPDIR", dir() + "/Backup");
        QDir().mkpath(dir() + "/Backup");
        PaneFactory().userTree = [](CMainDlg* main, QWidget* parent, UserTreeKind) {
            return new CFakeUserTree(main, parent);
        };
        RegisterUserPrintDlg();
        Open();
        for (int root : {0, 1, 2})
            theApp.SetRootCaption(root, QStringList{"Backup", "All List", "User"}[root]);
        // Anna has two calls with Bob's between them, so a feed for one user has to pick rows that
        // are not adjacent. The call numbers have gaps, which sets them apart from the numbers in
        // the print table.
        Call(5, "Anna", " Berg", "2024-01-02 10:00:00", "It''s @()@!@ done");
        Call(9, "Bob", " O''Neil", "2024-01-03 11:00:00", "Second");
        Call(11, "Anna", " Berg", "2024-01-04 12:00:00", "Third");
        WriteFakePrintProgram(dir());
    }
    void TearDown() override {
        // The print dialog was created on the main dialog and has to go before the base class
        // takes that down.
        m_print.reset();
        // Resets every pane hook at once, including those a single test registered itself.
        PaneFactory() = CPaneFactory{};
        ExchangeFactory().userPrint = nullptr;
        MainWindowTest::TearDown();
    }
    void Call(int seq, const char* first, const char* last, const char* date, const char* subject,
              CMTDaoDatabase* db = nullptr) {
        (db ? db : dlg->m_pDB)
            ->Execute(QString("insert into userlist_tbl values "
                              "(%1,'%2','%3','1','0221','%4','Memo','w%1.wav','%5','00:00:07')")
                          .arg(seq)
                          .arg(first, last, subject, date));
    }
    QStringList PrintTable() {
        // Read in the order of insertion, so the numbering can be checked against it.
        return TableRows(dlg->m_pDB,
                         "select list_seq, user_fname, user_lname, cfg_code, call_subject, wave_name, "
                         "write_date from USERPRINT_TBL order by rowid");
    }
    // Opens the dialog, picks the item and presses OK; true when a feed ran to its end.
    bool PrintFor(const QString& root, const QString& child = QString()) {
        // Every call builds a new dialog, and the one from an earlier call is destroyed.
        m_print = std::make_unique<CUserPrintDlg>(dlg.get());
        m_print->show();
        // The tree is filled after the dialog is shown; searching earlier could miss items.
        if (!WaitFor([&] { return !m_print->m_treeUsers->IsFilling(); })) return false;
        QTreeWidgetItem* item = nullptr;
        for (int i = 0; i < m_print->m_treeUsers->topLevelItemCount(); ++i)
            if (m_print->m_treeUsers->topLevelItem(i)->text(0) == root)
                item = m_print->m_treeUsers->topLevelItem(i);
        if (item && !child.isEmpty()) {
            QTreeWidgetItem* found = nullptr;
            for (int i = 0; i < item->childCount(); ++i)
                if (item->child(i)->text(0) == child) found = item->child(i);
            // A name that is not there leaves null, and the call fails instead of printing the
            // root.
            item = found;
        }
        if (!item) return false;
        m_print->m_treeUsers->setCurrentItem(item);
        // Connected before OK, so the end of a fast feed is not missed.
        QSignalSpy done(m_print.get(), &CUserPrintDlg::FeedFinished);
        m_print->OnOK();
        // No running feed means that the choice was refused.
        if (!m_print->IsFeedRunning()) return false;
        if (!done.wait(10000)) return false;
        // A feed that fails also ends, so PrintFor returns true then; this flag tells whether the
        // print program was started.
        m_bPrinted = done.takeFirst().at(0).toBool();
        return true;
    }
    // Waits until the print program's starts have noted exactly this.
    bool PrintedIs(const QByteArray& expected) {
        const QString log = dir() + "/printed.txt";
        // The print program is a process of its own and may write its note after the feed has
        // ended, so the file is polled.
        return WaitFor([&] { return ReadFile(log) == expected; }, 10000);
    }
    std::unique_ptr<CUserPrintDlg> m_print;
    bool m_bPrinted = false; // what the last feed's end said: the print program was started
};

TEST_F(UserPrintTest, AllListPrintsEveryCallNumberedFromZero) {
    ASSERT_TRUE(PrintFor("All List"));
    // The calls 5, 9 and 11 are numbered 0, 1 and 2. The bar keeps its database form in the print
    // table.
    EXPECT_EQ(PrintTable(), QStringList({"0|Anna| Berg|1|It's @()@!@ done|w5.wav|2024-01-02 10:00:00",
                                         "1|Bob| O'Neil|1|Second|w9.wav|2024-01-03 11:00:00",
                                         "2|Anna| Berg|1|Third|w11.wav|2024-01-04 12:00:00"}));
    EXPECT_TRUE(PrintedIs("/Process@1\n")) << ReadFile(dir() + "/printed.txt").constData();
    EXPECT_FALSE(m_print->isVisible());
    EXPECT_TRUE(dlg->isEnabled());
}

TEST_F(UserPrintTest, AUserPrintsTheirCallsAndANewFeedStartsAtZero) {
    ASSERT_TRUE(PrintFor("All List"));
    ASSERT_TRUE(PrintFor("User", "Bob O'Neil"));
    // Bob's row is number 0 again, and nothing of the three earlier rows is left.
    EXPECT_EQ(PrintTable(), QStringList({"0|Bob| O'Neil|1|Second|w9.wav|2024-01-03 11:00:00"}));
    ASSERT_TRUE(PrintFor("User", "Anna Berg"));
    EXPECT_EQ(PrintTable().size(), 2);
    // Numbers count the printed rows: Bob's call in between leaves no gap.
    EXPECT_TRUE(PrintTable()[1].startsWith("1|Anna| Berg|1|Third"));
}

TEST_F(UserPrintTest, AnEmptyCallTableStillStartsThePrintProgram) {
    dlg->m_pDB->Execute("delete from userlist_tbl");
    ASSERT_TRUE(PrintFor("All List"));
    EXPECT_TRUE(PrintTable().isEmpty());
    EXPECT_TRUE(PrintedIs("/Process@1\n")) << ReadFile(dir() + "/printed.txt").constData();
}

TEST_F(UserPrintTest, ARootOfUsersIsRefused) {
    for (const char* root : {"Backup", "User"}) {
        // Cleared for each root, so the count of one box holds in both rounds.
        dlg->boxes.clear();
        EXPECT_FALSE(PrintFor(root));
        ASSERT_EQ(dlg->boxes.size(), 1u);
        EXPECT_EQ(dlg->boxes[0].text, "The selection does not fit.");
    }
    EXPECT_FALSE(QFile::exists(dir() + "/printed.txt"));
}

TEST_F(UserPrintTest, ABackupUserPrintsFromTheirBackupDatabase) {
    // No backup database: the dialog stays open and enabled, nothing is said.
    EXPECT_FALSE(PrintFor("Backup", "Anna Berg"));
    EXPECT_TRUE(m_print->isVisible());
    EXPECT_TRUE(m_print->isEnabled());
    EXPECT_TRUE(dlg->boxes.empty());

    MakeDatabase("Backup/" + BackupFileName("Anna Berg"));
    {
        CMTDaoDatabase backup;
        backup.Open(BackupDbPath(dir() + "/Backup", "Anna Berg"));
        Call(3, "Anna", " Berg", "2020-05-05 05:05:05", "Old call", &backup);
    }
    ASSERT_TRUE(PrintFor("Backup", "Anna Berg"));
    // The row is read from the backup but written to the main database's print table; Anna's two
    // calls in the main database do not appear.
    EXPECT_EQ(PrintTable(), QStringList({"0|Anna| Berg|1|Old call|w3.wav|2020-05-05 05:05:05"}));
    EXPECT_TRUE(PrintedIs("/Process@1\n")) << ReadFile(dir() + "/printed.txt").constData();
}

TEST_F(UserPrintTest, AFailedWriteIsReportedOnceAndNothingIsPrinted) {
    // The second of three rows is refused, so the feed fails after it has begun to write.
    dlg->m_pDB->Execute("CREATE TRIGGER refuse BEFORE INSERT ON USERPRINT_TBL WHEN NEW.list_seq = 1 "
                        "BEGIN SELECT RAISE(ABORT, 'print table refused'); END");
    ASSERT_TRUE(PrintFor("All List"));
    // One box for the whole feed, not one for each row.
    ASSERT_EQ(dlg->boxes.size(), 1u);
    EXPECT_TRUE(dlg->boxes[0].text.contains("print table refused"));
    EXPECT_TRUE(m_print->isVisible());
    EXPECT_TRUE(m_print->isEnabled());
    EXPECT_FALSE(m_bPrinted) << "the print program is not started";
    EXPECT_FALSE(QFile::exists(dir() + "/printed.txt"));
}

TEST_F(UserPrintTest, TheMenuCommandRunsTheDialogAndScreenshots) {
    for (int language : {1, 2}) {
        dlg->m_strLanguage = language == 1 ? "English" : "German";
        theApp.SetLanguage(language);
        for (int root : {0, 1, 2})
            theApp.SetRootCaption(root, language == 1
                                            ? QStringList{"Backup", "All List", "User"}[root]
                                            : QStringList{"Sicherung", "Alle Anrufe", "Benutzer"}[root]);
        // Shared and not a local captured by reference, because the timer could still fire after
        // this round if the command returned without showing the dialog.
        auto shown = std::make_shared<bool>(false);
        // Queued before the command, which returns only once the dialog is closed; the reject at
        // the end of this body closes it.
        QTimer::singleShot(0, dlg.get(), [this, shown, language] {
            auto* print = qobject_cast<CUserPrintDlg*>(dlg->m_pUserPrintDlg);
            ASSERT_NE(print, nullptr);
            *shown = true;
            ExpectCaptions(print, language == 1 ? "Print Call List" : "Anrufliste drucken",
                           language == 1 ? "Close" : "Schließen");
            ExpectTextsFit(print);
            SaveScreenshot(print, language == 1 ? "userprint_en" : "userprint_de");
            EXPECT_EQ(print->windowTitle(), language == 1 ? "Print Call List" : "Anrufliste drucken");
            print->reject();
        });
        dlg->OnCommand(ID_PRINT_CALL_LIST);
        EXPECT_TRUE(*shown) << "the print dialog never appeared";
    }
}

TEST_F(UserPrintTest, TheAddressBooksPrintTreeChoosesTheUser) {
    dlg->m_pDB->Execute("insert into address_tbl values (1,'Anna',' Berg','','','','','','')");
    dlg->m_pDB->Execute("insert into address_tbl values (2,'Bob',' O''Neil','','','','','','')");
    // PrintFor creates its dialog afresh, so panes registered after Open still take the place of
    // the fake tree.
    RegisterAddressPanes();
    ASSERT_TRUE(PrintFor("User", "Bob O'Neil"));
    EXPECT_EQ(PrintTable(), QStringList({"0|Bob| O'Neil|1|Second|w9.wav|2024-01-03 11:00:00"}));
    ASSERT_TRUE(PrintFor("All List"));
    EXPECT_EQ(PrintTable().size(), 3);
    // Each start adds a line to the log, so two feeds leave two.
    EXPECT_TRUE(PrintedIs("/Process@1\n/Process@1\n")) << ReadFile(dir() + "/printed.txt").constData();
}
