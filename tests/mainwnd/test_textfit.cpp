// Every text of the main window and its boxes is shown whole, in English and in German, at the
// default font; screenshots of each under build/artifacts.
#include "tests/mainwnd/mainfixture.h"

#include "app/MainApp.h"
#include "mainwnd/AboutDlg.h"
#include "mainwnd/CautionDlg.h"
#include "mainwnd/RecordNoticeDlg.h"
#include "mainwnd/WaitProgressDlg.h"
#include "tests/support/textfit.h"

#include <QTimer>

namespace {

// Each test runs once per parameter, "en" or "de". The parameter picks both the language setting
// and the screenshot suffix, so the runs don't overwrite each other's pictures.
class TextFitTest : public MainWindowTest, public ::testing::WithParamInterface<const char*> {
protected:
    bool German() const { return QString(GetParam()) == "de"; }
    QString Shot(const QString& name) const { return name + "_" + GetParam(); }
    // The setting is written before Open(), and the check on m_strLanguage proves the window took
    // it up; otherwise a German run could measure English texts and still pass.
    CTestDlg* OpenInLanguage() {
        SetSetting("Language", German() ? "Local Language" : "English");
        CTestDlg* d = Open();
        EXPECT_EQ(d->m_strLanguage, German() ? "Local Language" : "English");
        return d;
    }
};

TEST_P(TextFitTest, MainWindowFullAndSimple) {
    CTestDlg* d = OpenInLanguage();
    // Transport buttons in each state they take: idle, recording (Hold shown), on hold (Continue).
    for (int mode = 0; mode < 2; ++mode) {
        const QString layout = mode == 0 ? "full" : "simple";
        ProcessEventsFor(20);
        ExpectTextsFit(d, layout);
        SaveScreenshot(d, Shot("main_" + layout));
        // The buttons are swapped by hand, without a recording, and swapped back before the layout
        // changes, so the next pass starts with Hold again.
        d->m_btnHold->hide();
        d->m_btnContinue->show();
        ExpectTextsFit(d, layout + " with Continue");
        d->m_btnContinue->hide();
        d->m_btnHold->show();
        // Sent at the end of each pass: after pass 0 it switches the layout that pass 1 measures
        // as "simple".
        d->OnCommand(ID_VIEW_SIMPLE_MODE);
    }
}

TEST_P(TextFitTest, AboutBox) {
    CTestDlg* d = OpenInLanguage();
    const QString firmware = "VKA-3300 V1.2";
    SendMessage(d, WM_FIRMWARE_VERSION, 0, LPARAM(&firmware));
    bool seen = false;
    // Armed before ID_ABOUT, because that command returns only once the modal box closes; the
    // checks run inside the box's own event loop.
    QTimer::singleShot(50, [&] {
        auto* box = qobject_cast<CAboutDlg*>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        seen = true;
        ExpectTextsFit(box);
        // The lines stay inside the box and clear of each other and of OK.
        const QList<QWidget*> parts = {box->m_version,  box->m_deviceLine, box->m_firmwareLabel,
                                       box->m_firmware, box->m_fixedLine,  box->m_thirdLine,
                                       box->m_btnOk};
        for (QWidget* a : parts) {
            EXPECT_TRUE(box->rect().contains(a->geometry())) << a->objectName().toStdString();
            // m_fixedLine must lie inside the box but is exempt from the overlap check. The other
            // six parts are compared in both orders, 30 checks in all.
            for (QWidget* b : parts)
                if (a != b && a != box->m_fixedLine && b != box->m_fixedLine) {
                    EXPECT_FALSE(a->geometry().intersects(b->geometry()))
                        << a->objectName().toStdString() << " " << b->objectName().toStdString();
                }
        }
        SaveScreenshot(box, Shot("about"));
        box->accept();
    });
    d->OnCommand(ID_ABOUT);
    // A failed ASSERT in the lambda leaves only the lambda, so this flag also shows that the box
    // was found.
    EXPECT_TRUE(seen);
}

TEST_P(TextFitTest, RecordNoticeCautionAndBusyPopup) {
    CTestDlg* d = OpenInLanguage();
    ASSERT_NE(d->m_pNoticeDlg, nullptr);
    d->m_pNoticeDlg->show();
    ProcessEventsFor(5);
    ExpectTextsFit(d->m_pNoticeDlg);
    SaveScreenshot(d->m_pNoticeDlg, Shot("record_notice"));
    d->m_pNoticeDlg->hide();

    // The call returns with the box still open, so it can be measured here and closed by hand.
    d->ShowCautionBox(theApp.Msg("#:CAUTION"), theApp.Msg("#:DRIVERNOTMESSAGE"));
    ProcessEventsFor(5);
    ExpectTextsFit(d->m_pCautionDlg);
    SaveScreenshot(d->m_pCautionDlg, Shot("caution"));
    d->m_pCautionDlg->close();

    d->ShowWaitPopup(theApp.Msg("#:WAVESAVEMESSAGE"));
    ProcessEventsFor(5);
    ExpectTextsFit(d->m_pWaitDlg);
    SaveScreenshot(d->m_pWaitDlg, Shot("busy_popup"));
    d->CloseWaitPopup();
}

// The name function ends the test names in /en and /de instead of /0 and /1.
INSTANTIATE_TEST_SUITE_P(Languages, TextFitTest, ::testing::Values("en", "de"),
                         [](const auto& info) { return std::string(info.param); });

} // namespace
