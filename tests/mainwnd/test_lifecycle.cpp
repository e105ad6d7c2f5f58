/*
 * Follows the main window from its first display to an accepted close: the state at start, the
 * caution box for a lost device, the conditions that hold a close back, and what is written to the
 * settings and read again. The tests act through OnCommand, OnClose and window messages. The test
 * window records its message boxes in boxes and takes scripted replies from answers, so no real
 * box waits for a user. Tests that loop over cases drop dlg after each one, so that no flag or box
 * carries over.
 */
#include "tests/mainwnd/mainfixture.h"
#include "tests/support/textfit.h"

#include "app/MainApp.h"
#include "device/DeviceLink.h"
#include "mainwnd/CautionDlg.h"
#include "mainwnd/MainStatusBar.h"
#include "platform/instance.h"

#include <QKeyEvent>
#include <QSettings>
#include <QTimer>
#include <thread>

namespace {

TEST_F(MainWindowTest, OpensWithCaptionSizeAndOfflineStatus) {
    CTestDlg* d = Open();
    EXPECT_EQ(d->windowTitle(), "Talvoro");
    EXPECT_EQ(d->OuterSize(), QSize(800, 600));
    EXPECT_EQ(d->StatusBar()->PaneText(0), "  Ready");
    EXPECT_EQ(d->StatusBar()->PaneText(1), "   Off line");
    EXPECT_TRUE(d->boxes.empty());
    EXPECT_TRUE(d->m_btnRec->isEnabled());
    EXPECT_TRUE(d->m_btnPlay->isEnabled());
    EXPECT_FALSE(d->m_btnStop->isEnabled());
    EXPECT_FALSE(d->m_btnHold->isEnabled());
    EXPECT_FALSE(d->m_btnContinue->isVisible());
    // Both corner points belong to the rectangle, so the button is 74 by 50 pixels.
    EXPECT_EQ(d->m_btnRec->geometry(), QRect(QPoint(15, 180), QPoint(88, 229)));
    EXPECT_EQ(d->m_sldVolume->maximum(), 250);
    // 250 - 255 is -5, below the slider's range, so it rests at 0. The scale is reversed: a higher
    // volume gives a lower slider value.
    EXPECT_EQ(d->m_sldVolume->value(), 0) << "250 less the stored volume 255";
    EXPECT_EQ(d->m_edtTime->text(), "00:00:00");
    EXPECT_EQ(Setting("Language", QString()), "English") << "the start writes the language back";
    EXPECT_EQ(Setting("Is_Simple_mode", -1), 0);
}

// Without a module: "Off line" first, then the poll thread's first pass reports the lost link
// from its own thread; the window is disabled under the caution box until the box is closed.
TEST_F(MainWindowTest, DeviceAbsentShowsOfflineThenTheCautionBox) {
    CTestDlg* d = Open();
    EXPECT_EQ(d->StatusBar()->PaneText(1), "   Off line");
    std::thread poll([d] {
        SendMessage(d, WM_DEVICE_STATE, 0, 1);
        SendMessage(d, WM_DEVICE_LOST, 0, 0);
    });
    // Waiting comes before the join, because WaitFor keeps this thread handling events while the
    // other one sends. Joining first would leave nobody to handle the messages.
    ASSERT_TRUE(WaitFor([d] { return d->m_pCautionDlg != nullptr; }));
    poll.join();
    // The capital L tells the reported state from the "Off line" written at start.
    EXPECT_EQ(d->StatusBar()->PaneText(1), "   Off Line");
    EXPECT_FALSE(d->isEnabled());
    CCautionDlg* box = d->m_pCautionDlg;
    EXPECT_TRUE(box->isVisible());
    EXPECT_EQ(box->windowTitle(), "Caution");
    EXPECT_EQ(box->m_text->text(), "VKA-3300 USB cable is disconnected.");
    ExpectTextsFit(box);
    SaveScreenshot(box, "caution_device_lost");
    box->m_btnOk->click();
    EXPECT_TRUE(d->isEnabled());

    SendMessage(d, WM_DEVICE_STATE, 0, 0);
    EXPECT_EQ(d->StatusBar()->PaneText(1), "   On Line");
}

// The same with the device link's own poll thread and no module present.
TEST_F(MainWindowTest, DeviceLinkPollReportsTheLostLinkAndStopsAtClose) {
    // Set only around Open, so this window alone gets the real thread, and later tests are
    // unaffected even if an assertion ends this one early.
    CTestDlg::realPoll = true;
    CTestDlg* d = Open();
    CTestDlg::realPoll = false;
    // The thread may have reported already, so both spellings are accepted; "off line" is 8
    // characters long.
    EXPECT_EQ(d->m_strOnline.left(8).toLower(), "off line");
    ASSERT_TRUE(WaitFor([d] { return d->m_pCautionDlg != nullptr; }, 5000));
    EXPECT_EQ(d->StatusBar()->PaneText(1), "   Off Line");
    EXPECT_FALSE(d->isEnabled());
    EXPECT_EQ(d->m_pCautionDlg->m_text->text(), "VKA-3300 USB cable is disconnected.");
    // Leaves the thread polling for a while with the box open; the box and its button must still
    // be there afterwards.
    ProcessEventsFor(100);
    d->m_pCautionDlg->m_btnOk->click();
    EXPECT_TRUE(d->isEnabled());
    // The thread keeps trying and is joined by the accepted close.
    d->OnClose();
    EXPECT_TRUE(d->IsEnded());
    EXPECT_EQ(d->m_pLink->m_bPollRun, 0);
}

struct CloseCase {
    const char* name;
    int debugWindow, recording, canClose;
    // Replies for the boxes that ask something; empty where the close is refused before the
    // question.
    std::vector<BOOL> answers;
    const char* expectedText; // the box shown, or null for none
    int boxType;
    bool ends;
    bool titleBar; // closed by the title bar's close button rather than File > Exit
};

// Each refusing row trips one condition and leaves the others clear, so the box shown, or its
// absence, tells which one stopped the close. An open search dialog refuses without a box.
TEST_F(MainWindowTest, CloseRequestCases) {
    const char* question = "Are you sure you want to exit the call recording?";
    const CloseCase cases[] = {
        {"debug window open", 1, 0, 1, {}, "Debug mode is active,close the debug window", 2, false, false},
        {"recording", 0, 1, 1, {}, "Recording is doing, Click the stop button", 2, false, false},
        {"search dialog open", 0, 0, 0, {}, nullptr, 0, false, false},
        {"question declined", 0, 0, 1, {FALSE}, question, 0, false, false},
        {"question accepted", 0, 0, 1, {TRUE}, question, 0, true, false},
        {"title bar, question declined", 0, 0, 1, {FALSE}, question, 0, false, true},
    };
    for (const CloseCase& c : cases) {
        SCOPED_TRACE(c.name);
        CTestDlg* d = Open();
        d->m_bDebugWindow = c.debugWindow;
        d->m_bRecording = c.recording;
        d->m_bCanClose = c.canClose;
        d->answers = c.answers;
        if (c.titleBar)
            d->close();
        else
            d->OnCommand(ID_FILE_EXIT);
        if (c.expectedText) {
            ASSERT_EQ(d->boxes.size(), 1u);
            EXPECT_EQ(d->boxes[0].text, c.expectedText);
            EXPECT_EQ(d->boxes[0].type, c.boxType);
        } else {
            EXPECT_TRUE(d->boxes.empty());
        }
        // The end of the run, the closed database and the hidden window must agree: a refused
        // close leaves the window as it was.
        EXPECT_EQ(d->IsEnded(), c.ends);
        EXPECT_EQ(d->m_pDB == nullptr, c.ends) << "the database closes only with an accepted close";
        EXPECT_EQ(d->isVisible(), !c.ends);
        // The flag was set by hand with no recording behind it, so it is cleared before the window
        // is destroyed.
        d->m_bRecording = 0;
        dlg.reset();
    }
}

TEST_F(MainWindowTest, ClosedSearchDialogLetsTheNextCloseAsk) {
    CTestDlg* d = Open();
    d->m_bCanClose = 0;
    d->OnCommand(ID_FILE_EXIT);
    EXPECT_TRUE(d->boxes.empty());
    // A refusal leaves nothing behind: once the flag is back, the same command reaches the
    // question.
    d->m_bCanClose = 1;
    d->answers = {FALSE};
    d->OnCommand(ID_FILE_EXIT);
    ASSERT_EQ(d->boxes.size(), 1u);
    EXPECT_EQ(d->boxes[0].caption, "Question");
}

// The exit password: asked only when protection and exit protection are on and a password is set.
TEST_F(MainWindowTest, ExitPasswordGate) {
    struct {
        int use, exit;
        QByteArray password; // the stored hash record; empty: no password set
        BOOL answer;
        // How often the password is requested. In the last three rows the reply would be a
        // refusal, yet the window closes, which shows that it was not consulted.
        int asked;
        bool ends;
    } cases[] = {
        {1, 1, "secret", FALSE, 1, false}, {1, 1, "secret", TRUE, 1, true},  {1, 1, "", FALSE, 0, true},
        {1, 0, "secret", FALSE, 0, true},  {0, 1, "secret", FALSE, 0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.password.toStdString() + " " + std::to_string(c.use) + std::to_string(c.exit));
        CTestDlg* d = Open();
        // Set after Open, so nothing done at start can replace the case's values.
        g_bUsePassword = c.use;
        g_bPwExit = c.exit;
        g_strPassword = c.password;
        d->passwordAnswer = c.answer;
        // No reply is scripted for the exit question, which then counts as accepted, so the
        // password alone decides.
        d->OnClose();
        EXPECT_EQ(d->passwordAsked, c.asked);
        EXPECT_EQ(d->IsEnded(), c.ends);
        dlg.reset();
    }
}

TEST_F(MainWindowTest, AcceptedCloseWritesSettingsAndRunsOnce) {
    // Stored before the start and expected unchanged after the close, so the values make the whole
    // way through the program.
    SetSetting("EMAIL_CLIENT", 2);
    SetSetting("START_TYPE", 0);
    CTestDlg* d = Open();
    ASSERT_EQ(d->m_bFullMode, 1);
    d->OnClose();
    ASSERT_TRUE(d->IsEnded());
    EXPECT_EQ(Setting("Is_Simple_mode", -1), 0);
    EXPECT_EQ(Setting("EMAIL_CLIENT", -1), 2);
    EXPECT_EQ(Setting("START_TYPE", -1), 0);
    // A second request (the posted close reaching the window again) does nothing.
    PostMessage(d, WM_CLOSE, 0, 0);
    d->OnClose();
    ProcessEventsFor(20);
    // Still the one question from the first close; a second pass would have added another.
    EXPECT_EQ(d->boxes.size(), 1u);
    // Late messages from workers find no panes and no database, and do nothing.
    SendMessage(d, WM_DEVICE_LOST, 0, 0);
    EXPECT_EQ(d->m_pCautionDlg, nullptr);
}

TEST_F(MainWindowTest, ClosingInSimpleLayoutStoresSimpleMode) {
    SetSetting("Is_Simple_mode", 1);
    CTestDlg* d = Open();
    // The flag and the setting are opposites: full mode 0 is stored as simple mode 1.
    EXPECT_EQ(d->m_bFullMode, 0);
    EXPECT_EQ(d->OuterSize().width(), 410);
    d->OnClose();
    EXPECT_EQ(Setting("Is_Simple_mode", -1), 1);
}

TEST_F(MainWindowTest, EnterAndEscapeKeepTheWindowOpen) {
    CTestDlg* d = Open();
    // A Qt dialog by default closes on Escape and presses its default button on Enter; here
    // neither key may lead to a close or a question.
    for (int key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Escape}) {
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
        QApplication::sendEvent(d, &press);
    }
    ProcessEventsFor(10);
    EXPECT_TRUE(d->isVisible());
    EXPECT_FALSE(d->IsEnded());
    EXPECT_TRUE(d->boxes.empty());
}

TEST_F(MainWindowTest, PlacementIsSavedAndRestored) {
    CTestDlg* d = Open();
    d->move(120, 80);
    d->SetOuterSize(900, 650);
    d->OnClose();
    dlg.reset();
    const QString wp = QSettings(ProfilePath(), QSettings::IniFormat).value("MainDialog/WP").toString();
    // 44 bytes written as two letters each, with A to P standing for the sixteen values of half a
    // byte.
    EXPECT_EQ(wp.size(), 88);
    EXPECT_TRUE(QRegularExpression("^[A-P]+$").match(wp).hasMatch());
    EXPECT_EQ(DecodePlacement(wp).size(), 44);
    // Decoding and encoding again must give the same letters, so neither direction loses anything.
    EXPECT_EQ(EncodePlacement(DecodePlacement(wp)), wp);

    CTestDlg* again = Open();
    EXPECT_EQ(again->frameGeometry().topLeft(), QPoint(120, 80));
    EXPECT_EQ(again->OuterSize(), QSize(900, 650));
    dlg.reset();

    // Another length is no placement: the 800 x 600 window stays.
    QSettings(ProfilePath(), QSettings::IniFormat).setValue("MainDialog/WP", wp.left(86));
    // 86 letters make only 43 bytes, so the stored place and size are ignored as a whole.
    EXPECT_EQ(Open()->OuterSize(), QSize(800, 600));
}

// The whole run: the application object builds the window, the modal run ends with the close
// request, and the program's exit code is 0.
TEST_F(MainWindowTest, ModalRunThroughTheApplication) {
    // Released before the run and again after it, so InitInstance starts with no claim held and
    // later tests find none.
    ReleaseSingleInstance();
    CTestDlg* running = nullptr;
    theApp.m_pfnCreateMainDlg = [&running]() -> std::unique_ptr<CMainDlgBase> {
        auto d = std::make_unique<CTestDlg>();
        running = d.get();
        // The timer fires inside the modal loop and is what ends it; without it InitInstance would
        // not return. Tying it to the window cancels it if the window goes first.
        QTimer::singleShot(50, d.get(), [p = d.get()] {
            EXPECT_TRUE(p->isVisible());
            EXPECT_EQ(AfxGetMainWnd(), p);
            p->OnCommand(ID_FILE_EXIT);
        });
        return d;
    };
    EXPECT_EQ(theApp.InitInstance(), 0);
    // Shows that the factory was called. The pointer is only compared, as the window may be gone
    // by now.
    EXPECT_NE(running, nullptr);
    // The factory refers to the local variable running, so it must not outlive this test.
    theApp.m_pfnCreateMainDlg = nullptr;
    ReleaseSingleInstance();
}

} // namespace
