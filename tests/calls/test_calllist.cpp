// The call list: its loads, the shown call, the keys, the widths and the language.
#include "tests/calls/callfixture.h"

#include "controls/CustomTabCtrl.h"
#include "mainwnd/WaitProgressDlg.h"

#include <QHeaderView>
#include <QLocale>
#include <QTest>

namespace {

const CallRow kCalls[] = {
    {1, "Tom", " O'Brien", "01", "Unknown", "Quote's", "first\r\nsecond", "TomO'Brien_1.wav",
     "2024-03-05 14:07:09", "00:00:10"},
    {2, "A|B", " (null)", "00", "0301", "sub", "", "AB_2.wav", "2024-03-06 09:00:00", "00:00:20"},
    {3, "Tom", " O'Brien", "00", "0302", "later", "m", "TomO'Brien_3.wav", "2024-03-07 08:00:00", "00:00:30"},
};

} // namespace

TEST_F(CallPanesTest, LoadAllShowsEveryCallNewestFirstInItsColumns) {
    OpenPanes();
    for (const CallRow& r : kCalls)
        StoreCall(r);
    Load("All");
    EXPECT_EQ(Column("SEQ"), QStringList({"3", "2", "1"}));
    EXPECT_EQ(list->m_List.model()->headerData(2, Qt::Horizontal).toString(), "First Name");
    EXPECT_EQ(Column("First Name"), QStringList({"Tom", "A|B", "Tom"}));
    EXPECT_EQ(Column("Last Name"), QStringList({" O'Brien", " ", " O'Brien"}));
    // A stored "Unknown" number shows as an empty cell; memo lines are joined by one blank.
    EXPECT_EQ(Column("Phone Number"), QStringList({"0302", "0301", ""}));
    EXPECT_EQ(Column("Memo"), QStringList({"m", "", "first second"}));
    EXPECT_EQ(Column("Subject"), QStringList({"later", "sub", "Quote's"}));
    EXPECT_EQ(Column("Length"), QStringList({"00:00:30", "00:00:20", "00:00:10"}));
    EXPECT_EQ(
        list->GetCellByColumnName(2, "Date"),
        QLocale::system().toString(QDateTime(QDate(2024, 3, 5), QTime(14, 7, 9)), QLocale::ShortFormat));
    EXPECT_EQ(list->GetWaveName(2), "TomO'Brien_1.wav");
    EXPECT_EQ(list->m_List.GetItemImage(2, 1), 1);
    EXPECT_EQ(list->m_List.GetItemImage(0, 1), 0);
    // The busy popup has closed and everything is enabled again.
    EXPECT_TRUE(dlg->isEnabled());
    EXPECT_TRUE(list->isEnabled());
    EXPECT_TRUE(!dlg->m_pWaitDlg || !dlg->m_pWaitDlg->isVisible());
}

TEST_F(CallPanesTest, LoadOfOnePersonEscapesTheKey) {
    OpenPanes();
    for (const CallRow& r : kCalls)
        StoreCall(r);
    dlg->m_bAllCalls = 0;
    Load("Tom O'Brien");
    EXPECT_EQ(Column("SEQ"), QStringList({"3", "1"}));
    EXPECT_EQ(list->m_strShownUser, "Tom O'Brien");
    // Text compares without regard to case, as the stored keys always did.
    Load("tom o'brien");
    EXPECT_EQ(list->GetItemCount(), 2);
    Load("Tom' OR '1'='1");
    EXPECT_EQ(list->GetItemCount(), 0);
}

TEST_F(CallPanesTest, AnEmptyTableClosesTheBusyPopup) {
    OpenPanes();
    list->m_strBusyMarker = "Doing";
    Load("All");
    EXPECT_EQ(list->GetItemCount(), 0);
    EXPECT_TRUE(dlg->isEnabled());
    EXPECT_TRUE(list->isEnabled());
    EXPECT_TRUE(!dlg->m_pWaitDlg || !dlg->m_pWaitDlg->isVisible());
}

TEST_F(CallPanesTest, ASecondRefreshLeavesOnlyItsOwnRows) {
    OpenPanes();
    std::vector<CallRow> rows;
    for (int i = 1; i <= 20000; ++i)
        rows.push_back({i, "Many", " Calls", "00", "", "", "", "", "2022-01-01 10:00:00", ""});
    for (int i = 20001; i <= 20005; ++i)
        rows.push_back({i, "Few", " Calls", "00", "", "", "", "", "2022-01-01 10:00:00", ""});
    StoreCalls(rows);
    for (int round = 0; round < 3; ++round) {
        list->Refresh("Many Calls");
        ProcessEventsFor(round * 15);
        list->Refresh("Few Calls");
        WaitLoaded();
        EXPECT_EQ(Column("First Name"), QStringList({"Few", "Few", "Few", "Few", "Few"}));
    }
    // The pane goes while a load runs: it waits for it.
    list->Refresh("All");
    delete dlg->m_pCallListPage;
    dlg->m_pCallListPage = nullptr;
    EXPECT_TRUE(dlg->isEnabled());
}

TEST_F(CallPanesTest, BackupViewLoadsThePersonsBackupDatabase) {
    OpenPanes();
    StoreCall(kCalls[0]);
    const QString path = MakeBackupDb("Tom O'Brien");
    {
        CMTDaoDatabase db;
        db.Open(path);
        StoreCall({7, "Tom", " O'Brien", "01", "1", "backed up", "memo", "w.wav", "2023-01-01 00:00:00",
                   "00:00:01"},
                  &db);
    }
    LoadBackupView("Tom O'Brien", false);
    EXPECT_EQ(Column("SEQ"), QStringList({"7"}));
    EXPECT_FALSE(list->m_pBackupDb);
    // A person without a backup file: an empty list and not a word.
    Load("Nobody Here");
    EXPECT_EQ(list->GetItemCount(), 0);
    // A backup file that is no database: the warning, and an empty list.
    QFile bad(dir() + "/Backup/Backup_Broken.mdb");
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    bad.write("not a database at all, not even close to one.............................................");
    bad.close();
    Load("Broken");
    EXPECT_EQ(list->GetItemCount(), 0);
    ASSERT_EQ(dlg->boxes.size(), 1u);
    EXPECT_EQ(dlg->boxes[0].text, theApp.Msg("#:DBMESSAGE"));
    EXPECT_TRUE(dlg->isEnabled());
    // A database without the call table: the read fails, and the user is told with the engine's text.
    dlg->boxes.clear();
    {
        CMTDaoDatabase db;
        db.Open(MakeBackupDb("No Table"));
        db.Execute("drop table userlist_tbl");
    }
    Load("No Table");
    EXPECT_EQ(list->GetItemCount(), 0);
    ASSERT_EQ(dlg->boxes.size(), 1u);
    EXPECT_EQ(dlg->boxes[0].caption, theApp.Msg("#:ERRORMESSAGE"));
    EXPECT_TRUE(dlg->boxes[0].text.contains("userlist_tbl")) << dlg->boxes[0].text.toStdString();
    EXPECT_TRUE(dlg->isEnabled());
}

TEST_F(CallPanesTest, ClickAndArrowKeysShowTheCall) {
    OpenPanes();
    for (const CallRow& r : kCalls)
        StoreCall(r);
    Load("All");
    auto click = [&](int row) {
        const QRect cell = list->m_List.visualRect(list->m_List.model()->index(row, 2));
        QTest::mouseClick(list->m_List.viewport(), Qt::LeftButton, {}, cell.center());
    };
    click(2);
    EXPECT_EQ(list->m_nCurRow, 2);
    EXPECT_EQ(list->m_nShownRow, 2);
    EXPECT_EQ(info->m_strListSeq, "1");
    EXPECT_EQ(info->m_edtSubject->text(), "Quote's");
    EXPECT_EQ(info->m_edtMemo->toPlainText(), "first\nsecond");
    EXPECT_TRUE(info->m_chkIssue->isChecked());
    EXPECT_EQ(dlg->m_edtName->text(), "Tom  O'Brien");
    EXPECT_EQ(dlg->m_edtNumber->text(), "");
    EXPECT_EQ(dlg->m_edtTime->text(), "00:00:10");

    // Up shows the row above the selected one.
    QTest::keyClick(&list->m_List, Qt::Key_Up);
    EXPECT_EQ(list->m_nShownRow, 1);
    EXPECT_EQ(info->m_strListSeq, "2");
    EXPECT_EQ(dlg->m_edtName->text(), "A|B  ");
    EXPECT_FALSE(info->m_chkIssue->isChecked());
    // Down on the last row names no row: the details stay, the caller displays empty.
    click(2);
    QTest::keyClick(&list->m_List, Qt::Key_Down);
    EXPECT_EQ(info->m_strListSeq, "1");
    EXPECT_EQ(info->m_edtSubject->text(), "Quote's");
    EXPECT_EQ(dlg->m_edtName->text().trimmed(), "");
    EXPECT_EQ(dlg->m_edtNumber->text(), "");

    // End selects the last row and shows its call.
    list->SelectRow(0);
    QTest::keyClick(&list->m_List, Qt::Key_End);
    ProcessEventsFor(10);
    EXPECT_EQ(list->m_nShownRow, 2);
    EXPECT_EQ(info->m_strListSeq, "1");

    // While PLAY is disabled a click only marks the row.
    dlg->m_btnPlay->setEnabled(false);
    click(0);
    EXPECT_EQ(list->m_nCurRow, 0);
    EXPECT_NE(list->m_nShownRow, 0);
    EXPECT_EQ(info->m_strListSeq, "1");
    dlg->m_btnPlay->setEnabled(true);

    list->SelectRow(0);
    EXPECT_EQ(list->m_List.GetSelectedCount(), 1);
    EXPECT_EQ(info->m_strListSeq, "3");
    EXPECT_EQ(info->m_edtMemo->toPlainText(), "m");
}

TEST_F(CallPanesTest, ShowCallOfABackupRowReadsItsMemoThere) {
    OpenPanes();
    const QString path = MakeBackupDb("Tom O'Brien");
    {
        CMTDaoDatabase db;
        db.Open(path);
        StoreCall(
            {7, "Tom", " O'Brien", "00", "1", "s", "backup\r\nmemo", "w.wav", "2023-01-01 00:00:00", ""},
            &db);
    }
    LoadBackupView("Tom O'Brien");
    list->ShowCall(0);
    EXPECT_EQ(info->m_edtMemo->toPlainText(), "backup\nmemo");
    // The file went away: the call is not shown, without a word.
    info->m_edtMemo->setPlainText("kept");
    ASSERT_TRUE(QFile::remove(path));
    list->ShowCall(0);
    EXPECT_EQ(info->m_edtMemo->toPlainText(), "kept");
    EXPECT_TRUE(dlg->boxes.empty());
}

TEST_F(CallPanesTest, ColumnWidthsAreKeptAndSeqStaysHidden) {
    SetSetting("CALL_SEQ_STR", 77);
    SetSetting("CALL_NAME_STR", 123);
    OpenPanes();
    EXPECT_TRUE(list->m_List.header()->isSectionHidden(0));
    EXPECT_EQ(list->m_List.GetColumnWidth(2), 123);
    EXPECT_EQ(list->m_List.GetColumnWidth(5), 140);
    list->m_List.SetColumnWidth(3, 99);
    list->SaveColumnWidths();
    EXPECT_EQ(Setting("CALL_LNAME_STR", -1), 99);
    EXPECT_EQ(Setting("CALL_SEQ_STR", -1), 0);
    EXPECT_EQ(Setting("CALL_MEMO_STR", -1), 100);
    dlg.reset();
    OpenPanes();
    EXPECT_EQ(list->m_List.GetColumnWidth(3), 99);
    EXPECT_TRUE(list->m_List.header()->isSectionHidden(0));
}

TEST_F(CallPanesTest, NewRowsFillTheirColumnsInEitherLanguage) {
    OpenPanes();
    list->SetLanguage(2);
    info->SetLanguage(2);
    auto* header = list->m_List.model();
    EXPECT_EQ(header->headerData(2, Qt::Horizontal).toString(), "Vorname");
    EXPECT_EQ(info->m_btnSave->text(), "Speichern");
    EXPECT_EQ(dlg->m_tabUpper->GetTabBar()->tabText(0), "Anrufdetails");
    list->AddRow(5, "Eva", " Berg", "01", "0301", "Betreff", "a\r\nb", "EvaBerg_1.wav", "05.03.24 14:07",
                 "00:00:05");
    list->AddRow(6, "Max", " Roth", "00", "Unknown", "", "", "MaxRoth_1.wav", "06.03.24 14:07", "00:00:06");
    EXPECT_EQ(Column("SEQ"), QStringList({"6", "5"}));
    EXPECT_EQ(Column("First Name"), QStringList({"Max", "Eva"}));
    EXPECT_EQ(Column("Phone Number"), QStringList({"", "0301"}));
    EXPECT_EQ(Column("Memo"), QStringList({"", "a b"}));
    EXPECT_EQ(list->m_List.GetItemImage(1, 1), 1);
    EXPECT_EQ(list->m_List.GetItemImage(0, 1), 0);
    EXPECT_EQ(list->GetWaveName(1), "EvaBerg_1.wav");
}

TEST_F(CallPanesTest, PanesScreenshot) {
    OpenPanes();
    for (const CallRow& r : kCalls)
        StoreCall(r);
    Load("All");
    list->SelectRow(2);
    dlg->resize(900, 600);
    ProcessEventsFor(50);
    SaveScreenshot(dlg.get(), "calls_panes");
}
