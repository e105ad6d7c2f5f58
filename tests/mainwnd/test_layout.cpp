#include "tests/mainwnd/mainfixture.h"

#include "app/MainApp.h"
#include "mainwnd/MainStatusBar.h"

namespace {

// Pane widths follow the client width: pane 2 a quarter (at least 185), pane 1 75, pane 0 the rest.
TEST_F(MainWindowTest, StatusBarWidthsFollowTheClientWidth) {
    CTestDlg* d = Open();
    struct {
        int cx;
        int pane0, pane1, pane2;
    } cases[] = {{600, 340, 75, 185}, {1000, 675, 75, 250}, {740, 480, 75, 185}, {800, 525, 75, 200}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.cx);
        SetClientSize(c.cx, 500);
        ASSERT_EQ(d->ClientArea()->width(), c.cx);
        EXPECT_EQ(d->StatusBar()->PaneWidth(0), c.pane0);
        EXPECT_EQ(d->StatusBar()->PaneWidth(1), c.pane1);
        EXPECT_EQ(d->StatusBar()->PaneWidth(2), c.pane2);
        EXPECT_EQ(d->StatusBar()->width(), c.cx);
    }
    // At 260 or less the panes keep their widths and texts (a desktop may go below the window's
    // minimum tracking size).
    d->setMinimumSize(0, 0);
    SetClientSize(1000, 500);
    d->m_strOnline = "changed";
    SetClientSize(260, 500);
    EXPECT_EQ(d->StatusBar()->PaneWidth(0), 675);
    EXPECT_EQ(d->StatusBar()->PaneText(1), "   Off line");
}

TEST_F(MainWindowTest, StatusTextFollowsTheTransportState) {
    CTestDlg* d = Open();
    struct {
        int recordStarted, recording, playing, playMode, hold;
        const char* text;
    } cases[] = {
        {0, 0, 0, 0, 0, "Ready"},         {1, 1, 0, 0, 0, "Recording..."},       {0, 0, 1, 1, 0, "Playing..."},
        {1, 1, 0, 0, 1, "Recording...(Hold)"}, {0, 0, 1, 1, 1, "Play...(Hold)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        d->m_bRecordStarted = c.recordStarted;
        d->m_bRecording = c.recording;
        d->m_bPlaying = c.playing;
        d->m_bPlayMode = c.playMode;
        d->m_bHold = c.hold;
        d->UpdateStatusBar();
        EXPECT_EQ(d->StatusBar()->PaneText(0), QString("  ") + c.text);
    }
    d->m_bRecording = 0;
}

// Client sizes below 470 x 350 hide the toolbar texts and leave the full layout; above both
// show them; sizes between change nothing.
TEST_F(MainWindowTest, SimpleAndFullThresholds) {
    CTestDlg* d = Open();
    QToolButton* backup = d->ToolbarButton(ID_BACKUP_MANUAL);
    ASSERT_NE(backup, nullptr);
    SetClientSize(460, 340);
    EXPECT_EQ(d->m_bFullMode, 0);
    EXPECT_EQ(backup->text(), " ");
    EXPECT_EQ(backup->size(), QSize(40, 34));
    SetClientSize(470, 400);
    EXPECT_EQ(d->m_bFullMode, 0) << "470 x 400 changes nothing";
    EXPECT_EQ(backup->text(), " ");
    SetClientSize(480, 360);
    EXPECT_EQ(d->m_bFullMode, 1);
    EXPECT_EQ(backup->text(), "Backup");
    EXPECT_EQ(backup->size(), QSize(95, 34));
    SetClientSize(470, 340);
    EXPECT_EQ(d->m_bFullMode, 1) << "470 wide changes nothing";

    d->setMinimumSize(0, 0);
    SetClientSize(800, 300);
    EXPECT_FALSE(d->GetDlgItem(IDC_SEPARATOR)->isVisible());
    SetClientSize(800, 301);
    EXPECT_TRUE(d->GetDlgItem(IDC_SEPARATOR)->isVisible());
}

TEST_F(MainWindowTest, SimpleModeTogglesSizeTextsAndMenu) {
    CTestDlg* d = Open();
    ASSERT_EQ(d->m_bFullMode, 1);
    d->OnCommand(ID_VIEW_SIMPLE_MODE);
    ProcessEventsFor(10);
    EXPECT_EQ(d->m_bFullMode, 0);
    EXPECT_EQ(d->OuterSize(), d->m_sizeMinTrack);
    EXPECT_EQ(d->OuterSize().width(), 410);
    EXPECT_EQ(d->MenuCommand(ID_VIEW_SIMPLE_MODE)->text(), "Normal Mode");
    EXPECT_EQ(d->ToolbarButton(ID_TOOLS_OPTION)->text(), " ");
    EXPECT_LT(d->ClientArea()->width(), 470);
    EXPECT_LT(d->ClientArea()->height(), 350);
    // The panel with the caller display and the transport stays whole.
    EXPECT_LE(d->GetDlgItem(IDC_POSITION)->geometry().bottom(), d->StatusBar()->geometry().top());
    SaveScreenshot(d, "main_english_simple");

    d->OnCommand(ID_VIEW_SIMPLE_MODE);
    ProcessEventsFor(10);
    EXPECT_EQ(d->m_bFullMode, 1);
    EXPECT_EQ(d->OuterSize(), QSize(800, 600));
    EXPECT_EQ(d->MenuCommand(ID_VIEW_SIMPLE_MODE)->text(), "Simple Mode");
    EXPECT_EQ(d->ToolbarButton(ID_TOOLS_OPTION)->text(), "Option");
}

// The WM_SIZE layout: the lower area between the separator and the status bar, the splitter
// between the tree and the lower tab, the upper tab right of the middle line.
TEST_F(MainWindowTest, SizeLayoutPlacesTheAreas) {
    CTestDlg* d = Open();
    SetClientSize(900, 650);
    auto r = [d](int id) { return d->GetDlgItem(id)->geometry(); };
    const int sbTop = d->StatusBar()->geometry().top();
    EXPECT_EQ(d->StatusBar()->geometry(),
              QRect(0, 650 - d->StatusBar()->height(), 900, d->StatusBar()->height()));
    EXPECT_EQ(r(IDC_SEPARATOR), QRect(0, 275, 905, 3));
    EXPECT_EQ(r(IDC_LINE_BOTTOM), QRect(0, sbTop, 900, 3));
    EXPECT_EQ(r(IDC_LINE_RIGHT), QRect(897, r(IDC_LINE_RIGHT).top(), 3, sbTop - r(IDC_LINE_RIGHT).top()));
    EXPECT_EQ(r(IDC_TREE_FRAME).left(), 7);
    EXPECT_EQ(r(IDC_TREE_FRAME).top(), 283);
    EXPECT_EQ(r(IDC_TREE_FRAME).bottom() + 1, 650 - (d->StatusBar()->height() + 3 + 1));
    EXPECT_EQ(r(IDC_SPLITTER).left(), r(IDC_TREE_FRAME).right() + 1 + 3);
    EXPECT_EQ(r(IDC_TAB_LOWER).left(), r(IDC_SPLITTER).right() + 1 + 5);
    EXPECT_EQ(r(IDC_TAB_LOWER).right() + 1, 897 - 5);
    EXPECT_EQ(r(IDC_TAB_UPPER).left(), 403 + 5);
    EXPECT_EQ(r(IDC_TAB_UPPER).bottom() + 1, 275 - 5);
    EXPECT_EQ(r(IDC_PANEL_FRAME).left(), 5);
    EXPECT_EQ(r(IDC_PANEL_FRAME).right() + 1, 400 - 5);
    // The caller display stacks from the frame's top.
    // A label ends where a 12-pixel label from the frame's top + 11 ends and reaches up as far
    // as its bold text needs.
    EXPECT_EQ(r(IDC_LABEL_NAME).bottom() + 1, r(IDC_PANEL_FRAME).top() + 11 + 12);
    EXPECT_GE(r(IDC_LABEL_NAME).height(), d->GetDlgItem(IDC_LABEL_NAME)->sizeHint().height());
    EXPECT_EQ(r(IDC_NAME).top(), r(IDC_LABEL_NAME).bottom() + 1 + 3);
    EXPECT_EQ(r(IDC_TIME).size(), QSize(168, 18));
    EXPECT_LE(r(IDC_LINE_PANEL).bottom(), 180) << "the display ends above the transport buttons";
}

TEST_F(MainWindowTest, SplitterMovesTheLowerBorder) {
    CTestDlg* d = Open();
    auto r = [d](int id) { return d->GetDlgItem(id)->geometry(); };
    const QRect tree = r(IDC_USER_TREE);
    d->GetDlgItem(IDC_SPLITTER)->move(r(IDC_SPLITTER).left() + 40, r(IDC_SPLITTER).top());
    d->LayoutBySplitter(40);
    EXPECT_EQ(r(IDC_TAB_LOWER).left(), r(IDC_SPLITTER).right() + 1 + 5);
    EXPECT_EQ(r(IDC_TREE_FRAME).right() + 1, r(IDC_SPLITTER).left() - 3);
    EXPECT_EQ(r(IDC_USER_TREE).right() + 1, r(IDC_TREE_FRAME).right() + 1 - 6);
    EXPECT_GT(r(IDC_USER_TREE).width(), tree.width());
}

TEST_F(MainWindowTest, CommandsOfOtherPartsAndTheirGuards) {
    CTestDlg* d = Open();
    // Option while a recording runs (PLAY disabled): the warning.
    d->m_btnPlay->setEnabled(false);
    d->OnCommand(ID_TOOLS_OPTION);
    ASSERT_EQ(d->boxes.size(), 1u);
    EXPECT_EQ(d->boxes[0].text, "When Playing and Recording, You Can't change Option.");
    // Manual backup while PLAY is disabled: nothing, without a word.
    d->OnCommand(ID_BACKUP_MANUAL);
    EXPECT_EQ(d->boxes.size(), 1u);
    d->m_btnPlay->setEnabled(true);
    // E-Mail without an e-mail client.
    g_nEmailClient = 2;
    d->OnCommand(ID_TOOLBAR_EMAIL);
    ASSERT_EQ(d->boxes.size(), 2u);
    EXPECT_EQ(d->boxes[1].caption, "Caution");
    // One text serves the settings dialog's choice and this warning.
    EXPECT_EQ(d->boxes[1].text, "No Email Client");
    g_nEmailClient = 1;
    // Commands whose dialogs come with later parts do nothing and leave the window usable.
    for (UINT id :
         {ID_FILE_NEW_EXCEL, ID_IMPORT_ADDRESS_OUTLOOK, ID_SEARCH_CALL_LIST, ID_SEARCH_ADDRESS_BOOK,
          ID_VIEW_DISK_INFO, ID_TOOLS_SETTING, ID_BACKUP_AUTO, ID_EXPORT_CALL_LIST, ID_PRINT_CALL_LIST})
        d->OnCommand(id);
    EXPECT_EQ(d->boxes.size(), 2u);
    EXPECT_EQ(d->m_bCanClose, 1);
    EXPECT_EQ(d->m_bDiskInfoOpen, 0);
}

TEST_F(MainWindowTest, MenuStatesFollowTheTransportButtons) {
    CTestDlg* d = Open();
    QMenu* controls = d->MenuBar()->actions()[2]->menu();
    emit controls->aboutToShow();
    EXPECT_TRUE(d->MenuCommand(ID_CONTROLS_RECORD)->isEnabled());
    EXPECT_FALSE(d->MenuCommand(ID_CONTROLS_STOP)->isEnabled());
    EXPECT_FALSE(d->MenuCommand(ID_CONTROLS_HOLD)->isEnabled());
    d->m_btnRec->setEnabled(false);
    d->m_btnStop->setEnabled(true);
    emit controls->aboutToShow();
    EXPECT_FALSE(d->MenuCommand(ID_CONTROLS_RECORD)->isEnabled());
    EXPECT_TRUE(d->MenuCommand(ID_CONTROLS_STOP)->isEnabled());
}

TEST_F(MainWindowTest, SearchDropDownTakesItsTexts) {
    CTestDlg* d = Open();
    emit d->SearchPopup()->aboutToShow();
    const QList<QAction*> items = d->SearchPopup()->actions();
    ASSERT_EQ(items.size(), 2);
    EXPECT_EQ(items[0]->text(), "Call List");
    EXPECT_EQ(items[1]->text(), "Address Book");
    EXPECT_EQ(d->ToolbarButton(ID_SEARCH_CALL_LIST)->menu(), d->SearchPopup());
}

TEST_F(MainWindowTest, CallerDisplayServices) {
    CTestDlg* d = Open();
    d->SetCallerDisplay("Anna", " Berg", "0301234", "00:01:05");
    EXPECT_EQ(d->GetItemText(IDC_NAME), "Anna  Berg");
    EXPECT_EQ(d->GetItemText(IDC_NUMBER), "0301234");
    EXPECT_EQ(d->GetItemText(IDC_TIME), "00:01:05");
    d->ClearCallerDisplay();
    EXPECT_EQ(d->GetItemText(IDC_NAME), "");
    EXPECT_EQ(d->GetItemText(IDC_NUMBER), "");
    EXPECT_EQ(d->GetItemText(IDC_TIME), "00:00:00");
    d->SetItemTextEnable(IDC_NUMBER, "123", FALSE);
    EXPECT_EQ(d->GetItemText(IDC_NUMBER), "123");
    EXPECT_FALSE(d->GetDlgItem(IDC_NUMBER)->isEnabled());
}

} // namespace
