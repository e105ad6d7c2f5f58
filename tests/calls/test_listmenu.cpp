// The call list's row menu: which items it offers, the print table it writes and the mail of a row;
// and the call-list export chooser.
#include "address/AddressPanes.h"
#include "app/MailDispatch.h"
#include "calls/CallListSaveDlg.h"
#include "calls/CallSearchDlg.h"
#include "mainwnd/PasswordGate.h"
#include "mainwnd/WaitProgressDlg.h"
#include "tests/calls/callfixture.h"
#include "tests/support/textfit.h"

#include <QFile>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <sqlite3.h>
#include <thread>

namespace {

class CallListMenuTest : public CallPanesTest {
protected:
    void TearDown() override {
        ExchangeRoutes() = CExchangeRoutes{};
        g_nEmailClient = 1;
        QLocale::setDefault(QLocale::system());
        CallPanesTest::TearDown();
    }
    QString States(int row) { return EnabledStates(std::unique_ptr<QMenu>(list->CreateRowMenu(row)).get()); }
    // Print Call List, waiting for its feed; whether the print program was started.
    bool Print() {
        QSignalSpy done(dlg.get(), &CMainDlg::PrintFeedFinished);
        list->OnPrintCallList();
        EXPECT_TRUE(done.wait(20000));
        return !done.isEmpty() && done.first().first().toBool();
    }
    QStringList PrintRows() {
        QStringList out;
        CMTDaoRecordset rs(dlg->m_pDB);
        rs.Open(dbOpenDynaset, "select list_seq, user_fname, write_date, call_memo from USERPRINT_TBL", 0);
        for (; !rs.IsEOF(); rs.MoveNext())
            out << rs.GetFieldString(0) + "|" + rs.GetFieldString(1) + "|" + rs.GetFieldString(2) + "|" +
                       rs.GetFieldString(3);
        return out;
    }
};

TEST_F(CallListMenuTest, OffersWhatCanRun) {
    OpenPanes();
    StoreCall({1, "Tom", " Kay", "00", "1", "s", "", "t.wav", "2024-03-05 10:00:00", "00:00:02"});
    StoreCall({2, "Ann", " Lee", "00", "2", "s", "", "a.wav", "2024-03-06 10:00:00", "00:00:02"});
    Load("All");
    EXPECT_EQ(list->CreateRowMenu(5), nullptr);
    // Play, E-mail, Print, Export, Edit, Delete; the export waits for its route.
    EXPECT_EQ(States(1), "111011");
    EXPECT_EQ(list->m_nCurRow, 1);
    EXPECT_EQ(list->m_nShownRow, 1);
    ExchangeRoutes().exportSelectedCalls = [](CMainDlg*, const QString&) {};
    EXPECT_EQ(States(0), "111111");
    g_nEmailClient = 2;
    dlg->m_btnRec->setEnabled(false);
    dlg->m_btnPlay->setEnabled(false);
    EXPECT_EQ(States(0), "001100");
    std::unique_ptr<QMenu> menu(list->CreateRowMenu(0));
    EXPECT_EQ(menu->actions()[2]->text(), "Print Call List");
}

TEST_F(CallListMenuTest, PrintWritesEveryRowWithItsStoredDate) {
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    OpenPanes();
    StoreCall({1, "Jürgen", " Müller", "00", "1", "s", "a\r\nb", "t.wav", "2024-03-05 14:07:09", "00:00:02"});
    StoreCall({2, "O'Neil", " | x", "00", "2", "s", "", "a.wav", "1999-12-31 23:59:59", "00:00:02"});
    Load("All");
    // Whatever the list shows, the printed date is the stored one.
    list->SetCellByColumnName(0, "Date", "05.03.24 14:07");
    list->m_List.clearSelection();
    EXPECT_FALSE(Print());
    EXPECT_EQ(PrintRows(),
              (QStringList{"1|Jürgen|2024-03-05 14:07:09|a b", "2|O'Neil|1999-12-31 23:59:59|"}));
    // The table is committed; the print program is missing here, and the user is told so.
    ASSERT_EQ(dlg->boxes.size(), 1u);
    EXPECT_TRUE(dlg->boxes[0].text.contains("KSWPrint")) << dlg->boxes[0].text.toStdString();
}

TEST_F(CallListMenuTest, PrintRefusals) {
    OpenPanes();
    list->OnPrintCallList();
    ASSERT_EQ(dlg->boxes.size(), 1u);
    EXPECT_EQ(dlg->boxes[0].text, "No Selected items");
    StoreCall({1, "Tom", " Kay", "00", "1", "s", "", "t.wav", "2024-03-05 10:00:00", "00:00:02"});
    Load("All");
    // A list number that is no number prints nothing and starts no print program.
    list->SetCellByColumnName(0, "SEQ", "1 or 1=1");
    EXPECT_FALSE(Print());
    ASSERT_EQ(dlg->boxes.size(), 2u);
    EXPECT_TRUE(dlg->boxes[1].text.startsWith("Database error!"));
    EXPECT_TRUE(PrintRows().isEmpty());
}

TEST_F(CallListMenuTest, PrintOfTheBackupViewTakesTheBackupDates) {
    OpenPanes();
    const QString path = MakeBackupDb("Tom Kay");
    {
        CMTDaoDatabase b;
        b.Open(path);
        StoreCall({7, "Tom", " Kay", "00", "1", "s", "", "t.wav", "2023-01-02 03:04:05", "00:00:02"}, &b);
    }
    StoreCall({7, "Other", " Call", "00", "1", "s", "", "o.wav", "2024-01-01 00:00:00", "00:00:02"});
    LoadBackupView("Tom Kay");
    Print();
    EXPECT_EQ(PrintRows(), QStringList{"7|Tom|2023-01-02 03:04:05|"});
}

// The print table is written off the window's thread behind the busy popup: while another program
// holds the database, the window goes on serving its events, and the table follows once it is free.
TEST_F(CallListMenuTest, PrintFeedNeverHoldsTheWindow) {
    OpenPanes();
    StoreCall({1, "Tom", " Kay", "00", "1", "s", "", "t.wav", "2024-03-05 10:00:00", "00:00:02"});
    Load("All");
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(QFile::encodeName(dir() + "/DIZAZ.mdb").constData(), &other), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE;", nullptr, nullptr, nullptr), SQLITE_OK);
    QSignalSpy done(dlg.get(), &CMainDlg::PrintFeedFinished);
    list->OnPrintCallList();
    EXPECT_TRUE(dlg->IsPrintFeedRunning());
    ASSERT_TRUE(dlg->m_pWaitDlg);
    EXPECT_TRUE(dlg->m_pWaitDlg->HasWindow());
    EXPECT_EQ(dlg->m_pWaitDlg->Text(), "Preparing the print...");
    // The window's own events run while the feed waits for the database.
    bool served = false;
    QTimer::singleShot(0, [&] {
        served = true;
        sqlite3_exec(other, "ROLLBACK;", nullptr, nullptr, nullptr);
    });
    ASSERT_TRUE(done.wait(20000));
    sqlite3_close(other);
    EXPECT_TRUE(served);
    EXPECT_FALSE(dlg->IsPrintFeedRunning());
    EXPECT_FALSE(dlg->m_pWaitDlg && dlg->m_pWaitDlg->HasWindow());
    EXPECT_EQ(PrintRows(), QStringList{"1|Tom|2024-03-05 10:00:00|"});
}

TEST_F(CallListMenuTest, MailOfACallWithoutNamesHasNoRecipient) {
    OpenPanes();
    dlg->m_pDB->Execute("insert into address_tbl (user_seq,user_fname,user_lname,user_email) values "
                        "(1,'Some',' One','some@one.example')");
    StoreCall({1, "", "", "00", "1", "s", "", "t.wav", "2024-03-05 10:00:00", "00:00:02"});
    Load("All");
    MakeEmptyFile("Wave/t.wav");
    UseFakeMailProgram();
    QSignalSpy sent(dlg->m_pMail, &CMailDispatch::Finished);
    list->SelectRow(0);
    list->OnEMail();
    ASSERT_TRUE(sent.wait(10000));
    const QString args = MailArguments();
    EXPECT_FALSE(args.contains("some@one.example")) << args.toStdString();
    EXPECT_TRUE(args.contains(dir() + "/Wave/t.wav")) << args.toStdString();
}

class ChooserTest : public CallListMenuTest {
protected:
    void SetUp() override {
        CallListMenuTest::SetUp();
        RegisterAddressPanes();
    }
    void TearDown() override {
        CallListMenuTest::TearDown();
        DialogFactory() = CDialogFactory{};
    }
    QTreeWidgetItem* Item(CCallListSaveDlg* c, int root, int child = -1) {
        QTreeWidgetItem* r = c->m_treeUsers->topLevelItem(root);
        return child < 0 ? r : r->child(child);
    }
};

TEST_F(ChooserTest, RefusesRootsAndEveryPathClosesIt) {
    OpenPanes();
    dlg->m_pDB->Execute("insert into address_tbl (user_seq,user_fname,user_lname) values (1,'Tom',' Kay')");
    auto* c = new CCallListSaveDlg(dlg.get());
    c->show();
    ASSERT_TRUE(c->m_treeUsers->currentItem());
    EXPECT_EQ(c->m_treeUsers->currentItem(), Item(c, 1)) << "All List is the first choice";
    // The roots of users are no choice.
    for (int root : {0, 2}) {
        c->m_treeUsers->setCurrentItem(Item(c, root));
        c->OnOK();
        EXPECT_TRUE(c->isVisible());
        EXPECT_TRUE(c->isEnabled());
    }
    ASSERT_EQ(dlg->boxes.size(), 2u);
    EXPECT_EQ(dlg->boxes[1].text, "The selection does not fit.");
    // Enter and Escape leave it open.
    QTest::keyClick(c, Qt::Key_Escape);
    QTest::keyClick(c, Qt::Key_Return);
    EXPECT_TRUE(c->isVisible());
    // Without the workbook export, OK closes it rather than leave it disabled.
    dlg->m_pCallListSaveDlg = c;
    c->m_treeUsers->setCurrentItem(Item(c, 2, 0));
    c->OnOK();
    EXPECT_FALSE(c->isVisible());

    // The export takes the choice and closes the chooser from its worker.
    QString chosen;
    std::thread worker;
    ExchangeRoutes().exportCallList = [&](CMainDlg* main) {
        auto* chooser = dynamic_cast<CCallListSaveDlg*>(main->m_pCallListSaveDlg);
        ASSERT_TRUE(chooser);
        EXPECT_FALSE(chooser->isEnabled()) << "no second export while one runs";
        QTreeWidgetItem* item = chooser->m_treeUsers->currentItem();
        chosen = item->parent() ? item->parent()->text(0) + "/" + item->text(0) : item->text(0);
        worker = std::thread([chooser] { SendMessage(chooser, WM_CLOSE, 0, 0); });
    };
    QTimer::singleShot(0, dlg.get(), [&] {
        auto* chooser = dynamic_cast<CCallListSaveDlg*>(dlg->m_pCallListSaveDlg);
        ASSERT_TRUE(chooser);
        // The tree's names follow its roots from the event loop: choose once they are in.
        auto choose = [chooser] {
            chooser->m_treeUsers->setCurrentItem(chooser->m_treeUsers->topLevelItem(0)->child(0));
            chooser->m_btnOk->click();
        };
        if (chooser->m_treeUsers->IsFilling())
            QObject::connect(chooser->m_treeUsers, &CUserTreeBase::FillFinished, chooser, choose,
                             Qt::SingleShotConnection);
        else
            choose();
    });
    dlg->OnCommand(ID_EXPORT_CALL_LIST);
    if (worker.joinable()) worker.join();
    EXPECT_EQ(chosen, theApp.RootCaption(0) + "/Tom Kay");
    EXPECT_FALSE(dlg->m_pCallListSaveDlg->isVisible());

    // Cancel closes it too.
    QTimer::singleShot(0, dlg.get(), [&] {
        dynamic_cast<CCallListSaveDlg*>(dlg->m_pCallListSaveDlg)->m_btnCancel->click();
    });
    dlg->OnCommand(ID_EXPORT_CALL_LIST);
    EXPECT_FALSE(dlg->m_pCallListSaveDlg->isVisible());
}

TEST_F(ChooserTest, Screenshots) {
    OpenPanes();
    dlg->m_pDB->Execute(
        "insert into address_tbl (user_seq,user_fname,user_lname) values (1,'Jürgen',' Müller')");
    for (const char* lang : {"en", "de"}) {
        if (QString(lang) == "de") dlg->OnLanguageLocal();
        CCallListSaveDlg c(dlg.get());
        c.show();
        // The names follow the roots from the event loop: the picture shows them.
        ASSERT_TRUE(WaitFor([&] { return !c.m_treeUsers->IsFilling(); }));
        c.m_treeUsers->expandAll();
        ASSERT_EQ(c.m_treeUsers->topLevelItem(2)->child(0)->text(0), "Jürgen Müller");
        ExpectTextsFit(&c);
        SaveScreenshot(&c, QString("calllist_export_chooser_%1").arg(lang));
    }
    dlg->OnLanguageEnglish();
}

} // namespace
