/*
 * Checks the main window's popups and boxes: the busy popup, the relayed messages, the caution
 * box, the about box and the recording notice. Several tests send a message from a worker thread
 * while the test's own thread runs the event loop, since the window lives on that thread. The
 * boxes are then read through their public members, and keys are sent straight to their widgets.
 * Language matters: the fixture starts in English, and two tests switch to the local one.
 */
#include "tests/mainwnd/mainfixture.h"

#include "app/MainApp.h"
#include "mainwnd/AboutDlg.h"
#include "mainwnd/CautionDlg.h"
#include "mainwnd/RecordNoticeDlg.h"
#include "mainwnd/WaitProgressDlg.h"

#include <QKeyEvent>
#include <QProgressBar>
#include <QTest>
#include <QTimer>
#include <thread>

namespace {

// A worker opens and closes the busy popup through the two messages, waiting for each.
TEST_F(MainWindowTest, BusyPopupFromAWorkerThread) {
    CTestDlg* d = Open();
    d->m_bLongRecording = 1;
    const QString text = "Wave file is saving...";
    // The message carries only the address of text, so the string has to live until the send
    // returns.
    std::thread worker([d, &text] { SendMessage(d, WM_SHOW_WAIT_POPUP, 0, LPARAM(&text)); });
    // This wait runs the event loop that handles the worker's message. Joining first would hang:
    // the worker waits for this thread, and this thread for the worker.
    ASSERT_TRUE(WaitFor([d] { return d->m_pWaitDlg != nullptr; }));
    worker.join();
    CWaitProgressDlg* popup = d->m_pWaitDlg;
    EXPECT_TRUE(popup->isVisible());
    EXPECT_FALSE(d->isEnabled());
    EXPECT_EQ(popup->Text(), text);
    EXPECT_EQ(popup->size(), QSize(275, 59));
    ASSERT_TRUE(WaitFor([popup] { return popup->Position() > 5; }, 3000)) << "the bar runs";
    // Enter and Escape leave it open.
    for (int key : {Qt::Key_Return, Qt::Key_Escape}) {
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
        // sendEvent calls the popup at once, so the check below needs no further wait.
        QApplication::sendEvent(popup, &press);
    }
    EXPECT_TRUE(popup->isVisible());
    SaveScreenshot(popup, "busy_popup");

    std::thread closer([d] { SendMessage(d, WM_CLOSE_WAIT_POPUP, 0, 0); });
    // The popup object is still read after closing: it is hidden and without a window, but not
    // deleted.
    ASSERT_TRUE(WaitFor([popup] { return !popup->isVisible(); }));
    closer.join();
    EXPECT_TRUE(d->isEnabled());
    EXPECT_EQ(d->m_bLongRecording, 0);
    EXPECT_FALSE(popup->HasWindow());
    // Closing again, with no popup window, only enables the window.
    d->CloseWaitPopup();
    EXPECT_TRUE(d->isEnabled());
}

TEST_F(MainWindowTest, SecondBusyPopupReplacesTheFirstAndContinuesTheBar) {
    CTestDlg* d = Open();
    d->ShowWaitPopup("one");
    // The step is a global that outlives a popup. Waiting for 5 to 89 catches the bar well under
    // way, so a restart from the beginning would show as a lower value.
    ASSERT_TRUE(WaitFor([] { return g_nProgressStep >= 5 && g_nProgressStep < 90; }));
    // Where the first popup's bar stood when the second came up.
    const int before = g_nProgressStep;
    d->ShowWaitPopup("two");
    ASSERT_NE(d->m_pWaitDlg, nullptr);
    EXPECT_EQ(d->m_pWaitDlg->Text(), "two");
    // No events are processed since before was read, so a timer cannot have moved the step; a
    // difference could only come from ShowWaitPopup itself.
    EXPECT_EQ(g_nProgressStep, before) << "a new popup does not restart the bar";
    ASSERT_TRUE(WaitFor([&] { return d->m_pWaitDlg->Position() >= 0; })); // its first step
    EXPECT_GE(d->m_pWaitDlg->Position(), before) << "the second popup's bar goes on from the first's";
    d->CloseWaitPopup();
    EXPECT_TRUE(d->isEnabled());
}

TEST_F(MainWindowTest, MessageRelaysShowTheProgramBox) {
    CTestDlg* d = Open();
    const QString caption = "Search", text = "Nothing found";
    // Both strings travel as addresses, the caption in the first parameter and the text in the
    // second. They are locals of the test and stay alive past the join.
    std::thread worker([&] { SendMessage(d, WM_SHOW_MESSAGE, TextParam(&caption), LPARAM(&text)); });
    ASSERT_TRUE(WaitFor([d] { return !d->boxes.empty(); }));
    worker.join();
    EXPECT_EQ(d->boxes[0].type, 2);
    EXPECT_EQ(d->boxes[0].caption, caption);
    EXPECT_EQ(d->boxes[0].text, text);
    // Sent from the window's own thread, the message is handled before SendMessage returns, so the
    // box count can be checked without waiting.
    SendMessage(d, WM_SHOW_NOTICE_TEXT, 0, LPARAM(&text));
    ASSERT_EQ(d->boxes.size(), 2u);
    EXPECT_EQ(d->boxes[1].caption, "Notify");
    EXPECT_EQ(d->boxes[1].text, text);
}

// The caution text rectangle by the text's length; a text of any length stays inside the box.
TEST_F(MainWindowTest, CautionTextStaysInsideItsBox) {
    CTestDlg* d = Open();
    const QRect place = CCautionDlg::TextRect(34);
    // The rectangle changes between 34 and 35 and again between 62 and 63. QRect counts both
    // corner points in, so this one is 258 - 47 + 1 = 212 wide and 52 - 20 + 1 = 33 high.
    EXPECT_EQ(CCautionDlg::TextRect(35), QRect(QPoint(47, 20), QPoint(258, 52)));
    EXPECT_EQ(CCautionDlg::TextRect(62), QRect(QPoint(47, 20), QPoint(258, 52)));
    EXPECT_NE(CCautionDlg::TextRect(63), CCautionDlg::TextRect(62));
    EXPECT_NE(place, CCautionDlg::TextRect(35));
    for (int length : {10, 34, 35, 62, 63, 200, 2000}) {
        SCOPED_TRACE(length);
        // A space after every seventh x gives the label places to wrap. It also lengthens the
        // text: 35 x's become 40 characters, 10 become 11.
        d->ShowCautionBox("Caution", QString(length, 'x').replace(QRegularExpression("(.{7})"), "\\1 "));
        CCautionDlg* box = d->m_pCautionDlg;
        ProcessEventsFor(5);
        const QRect inside = box->rect();
        EXPECT_TRUE(inside.contains(box->m_text->geometry())) << "text " << length;
        EXPECT_TRUE(inside.contains(box->m_btnOk->geometry()));
        EXPECT_FALSE(box->m_text->geometry().intersects(box->m_btnOk->geometry()));
        // The height the wrapped text needs at the label's width; more than 2 pixels over the
        // label's height would mean cut-off lines.
        const int needed = box->m_text->heightForWidth(box->m_text->width());
        EXPECT_LE(needed, box->m_text->height() + 2);
        if (length == 200) SaveScreenshot(box, "caution_long_text");
        if (length == 10) SaveScreenshot(box, "caution_short_text");
    }
    // Only one box at a time.
    QPointer<CCautionDlg> old = d->m_pCautionDlg;
    d->ShowCautionBox("Caution", "again");
    EXPECT_TRUE(old.isNull());
}

// The box about the lost recorder (the window behind it disabled) closes on Enter, either key, and
// on Escape, whether the OK button or the box itself has the focus; the window is usable again.
TEST_F(MainWindowTest, CautionBoxClosesOnEnterAndEscape) {
    CTestDlg* d = Open();
    const struct {
        Qt::Key key;
        bool onButton;
    } cases[] = {{Qt::Key_Return, true}, {Qt::Key_Return, false}, {Qt::Key_Enter, true},
                 {Qt::Key_Enter, false}, {Qt::Key_Escape, true},  {Qt::Key_Escape, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(QTest::toString(c.key));
        SCOPED_TRACE(c.onButton ? "focus on OK" : "focus on the box");
        // Called anew in each round, because the key of the round before has closed the box.
        d->OnDeviceLost(0, 0);
        CCautionDlg* box = d->m_pCautionDlg;
        ASSERT_TRUE(box && box->isVisible());
        ASSERT_FALSE(d->isEnabled());
        // keyClick delivers to the widget it is given, so the choice of widget stands in for the
        // focus.
        QTest::keyClick(c.onButton ? static_cast<QWidget*>(box->m_btnOk) : box, c.key);
        EXPECT_FALSE(box->isVisible());
        EXPECT_TRUE(d->isEnabled());
    }
}

// Each run opens a new box, which applies its texts again; Enter (either key) is OK, Escape
// closes the box.
TEST_F(MainWindowTest, AboutBoxAppliesItsTextsEachTimeAndAnswersEnterAndEscape) {
    CTestDlg* d = Open();
    const QString firmware = "VKA-3300 V1.2";
    SendMessage(d, WM_FIRMWARE_VERSION, 0, LPARAM(&firmware));
    EXPECT_EQ(d->m_strFirmwareVersion, firmware);
    d->OnCommand(ID_LANGUAGE_LOCAL);
    const struct {
        Qt::Key key;
        int result;
    } runs[] = {{Qt::Key_Escape, QDialog::Rejected},
                {Qt::Key_Return, QDialog::Accepted},
                {Qt::Key_Enter, QDialog::Accepted}};
    for (const auto& run : runs) {
        SCOPED_TRACE(run.key);
        QString title, version, fw, ok;
        bool closedByKey = false;
        int result = -1;
        // The about box runs its own event loop inside OnCommand below, which returns only once
        // the box is closed. The timer therefore has to be set beforehand; it fires in that loop,
        // and what it reads is copied to locals because the box may be gone afterwards.
        QTimer::singleShot(50, [&] {
            auto* about = QApplication::activeModalWidget();
            ASSERT_NE(about, nullptr);
            auto* box = qobject_cast<CAboutDlg*>(about);
            ASSERT_NE(box, nullptr);
            title = box->windowTitle();
            version = box->m_version->text();
            fw = box->m_firmware->text();
            ok = box->m_btnOk->text();
            EXPECT_EQ(box->size(), QSize(403, 200));
            if (run.key == Qt::Key_Escape) SaveScreenshot(box, "about_german");
            // A dialog's result starts at 0, the same value as Rejected. Setting -1 first proves
            // that the 0 after Escape, like the 1 after Enter, was set by the key.
            box->setResult(-1);
            QTest::keyClick(box, run.key);
            closedByKey = !box->isVisible();
            result = box->result();
            // A box the key left open is closed here, so the test goes on.
            if (box->isVisible()) box->done(-1);
        });
        d->OnCommand(ID_ABOUT);
        // Stays false as well when the timer code stopped early at one of its asserts.
        EXPECT_TRUE(closedByKey);
        EXPECT_EQ(result, run.result);
        EXPECT_EQ(title, "Über ZQKSW");
        EXPECT_EQ(version, "ZQKSW Version 1.0");
        EXPECT_EQ(fw, "VKA-3324 V1.2");
        EXPECT_EQ(ok, "OK");
    }
}

TEST_F(MainWindowTest, RecordNoticeTakesTheLanguageOfItsCreation) {
    CTestDlg* d = Open();
    // The notice is built along with the main window and kept hidden, so it has its texts before
    // any language switch.
    ASSERT_NE(d->m_pNoticeDlg, nullptr);
    EXPECT_FALSE(d->m_pNoticeDlg->isVisible());
    EXPECT_EQ(d->m_pNoticeDlg->m_text->text(), "A call is being recorded.");
    EXPECT_EQ(d->m_pNoticeDlg->m_nLanguage, 1);
    d->OnCommand(ID_LANGUAGE_LOCAL);
    // The switch leaves the existing notice as it was: English text, although the window is now in
    // the local language.
    EXPECT_EQ(d->m_pNoticeDlg->m_text->text(), "A call is being recorded.");
    d->m_pNoticeDlg->show();
    ProcessEventsFor(5);
    SaveScreenshot(d->m_pNoticeDlg, "record_notice");
    d->m_pNoticeDlg->m_btnOk->click();
    EXPECT_FALSE(d->m_pNoticeDlg->isVisible());
}

} // namespace
