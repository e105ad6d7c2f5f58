#include "tests/mainwnd/mainfixture.h"

#include "app/MainApp.h"

#include <QSettings>
#include <QTimer>

namespace {

class TrayTest : public MainWindowTest {
protected:
    void SetUp() override {
        MainWindowTest::SetUp();
        CTrayIcon::SetAvailabilityCheck([] { return true; });
    }
    // A placement saved by an earlier run.
    void SavePlacementAt(const QPoint& topLeft, const QSize& size) {
        {
            CTestDlg d;
            d.InitDialog();
            d.show();
            ProcessEventsFor(10);
            d.move(topLeft);
            d.SetOuterSize(size.width(), size.height());
            ProcessEventsFor(10);
        }
        ASSERT_EQ(
            DecodePlacement(QSettings(ProfilePath(), QSettings::IniFormat).value("MainDialog/WP").toString())
                .size(),
            44);
    }
};

TEST_F(TrayTest, MinimiseHidesIntoTheTrayAndClicksRestore) {
    CTestDlg* d = Open();
    EXPECT_TRUE(d->TrayIcon().IsHidden());
    EXPECT_EQ(d->TrayIcon().Tip(), "ZQ Tolvaris");
    for (LPARAM click : {LPARAM(WM_LBUTTONUP), LPARAM(WM_LBUTTONDBLCLK)}) {
        SCOPED_TRACE(click);
        d->showMinimized();
        ASSERT_TRUE(WaitFor([d] { return !d->isVisible(); }));
        EXPECT_FALSE(d->TrayIcon().IsHidden());
        // Another icon's message is not ours.
        EXPECT_EQ(SendMessage(d, WM_TRAY_NOTIFY, 205, click), 0);
        EXPECT_FALSE(d->isVisible());
        EXPECT_EQ(SendMessage(d, WM_TRAY_NOTIFY, IDI_TRAY, click), 1);
        EXPECT_TRUE(d->isVisible());
        EXPECT_FALSE(d->isMinimized());
        EXPECT_TRUE(d->TrayIcon().IsHidden());
    }
}

TEST_F(TrayTest, RightButtonMenuExitAsksTheExitQuestionWhileHidden) {
    CTestDlg* d = Open();
    SendMessage(d, WM_SYSCOMMAND, SC_MINIMIZE, 0);
    ASSERT_FALSE(d->isVisible());
    d->answers = {FALSE};
    QStringList items;
    QTimer::singleShot(50, [&items] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu) return;
        for (QAction* a : menu->actions())
            items << a->text() + (a->isEnabled() ? "" : " (disabled)");
        menu->actions().last()->trigger();
        menu->close();
    });
    EXPECT_EQ(SendMessage(d, WM_TRAY_NOTIFY, IDI_TRAY, WM_RBUTTONUP), 0);
    ProcessEventsFor(20);
    EXPECT_EQ(items, QStringList({"Show", "Exit"}));
    ASSERT_EQ(d->boxes.size(), 1u);
    EXPECT_EQ(d->boxes[0].text, "Are you sure you want to exit the call recording?");
    EXPECT_FALSE(d->IsEnded());

    d->OnCommand(ID_TRAY_SHOW);
    EXPECT_TRUE(d->isVisible());
    EXPECT_TRUE(d->TrayIcon().IsHidden());
}

// A start in the tray: off screen at first, in the tray after the start timer, and the first
// restore (not the later ones) applies the saved placement.
TEST_F(TrayTest, StartInTrayAppliesThePlacementOnTheFirstRestoreOnly) {
    SavePlacementAt(QPoint(100, 60), QSize(820, 610));
    SetSetting("traystart", 1);
    CTestDlg* d = Open();
    EXPECT_EQ(g_bStartInTray, 1);
    EXPECT_EQ(d->frameGeometry().topLeft(), QPoint(2000, 2000));
    // Whether the 100 ms tick has come yet depends on how busy the machine is; what counts is
    // that it comes once.
    ASSERT_TRUE(WaitFor([d] { return !d->isVisible(); }, 10000));
    EXPECT_FALSE(d->IsTimerRunning(TIMER_START_IN_TRAY)) << "one tick only";
    EXPECT_FALSE(d->TrayIcon().IsHidden());

    SendMessage(d, WM_TRAY_NOTIFY, IDI_TRAY, WM_LBUTTONUP);
    EXPECT_TRUE(d->isVisible());
    EXPECT_EQ(d->frameGeometry().topLeft(), QPoint(100, 60));
    EXPECT_EQ(d->OuterSize(), QSize(820, 610));
    EXPECT_EQ(g_bPlacementRestored, 1);

    d->move(300, 200);
    SendMessage(d, WM_SYSCOMMAND, SC_MINIMIZE, 0);
    SendMessage(d, WM_TRAY_NOTIFY, IDI_TRAY, WM_LBUTTONUP);
    EXPECT_EQ(d->frameGeometry().topLeft(), QPoint(300, 200));
}

TEST_F(TrayTest, StartInTrayWithoutPlacementComesBackOnScreen) {
    SetSetting("traystart", 1);
    CTestDlg* d = Open();
    ASSERT_TRUE(WaitFor([d] { return !d->isVisible(); }, 10000));
    d->OnCommand(ID_TRAY_SHOW);
    EXPECT_TRUE(d->isVisible());
    EXPECT_NE(d->frameGeometry().topLeft(), QPoint(2000, 2000));
    EXPECT_EQ(d->OuterSize(), QSize(800, 600));
}

// A desktop without a notification area: "Start in notification area" starts with the window
// shown (a bare window manager may have no task bar either), and minimising keeps the window on
// the task bar rather than hiding it.
TEST_F(MainWindowTest, WithoutTrayTheWindowShowsAndMinimiseKeepsItReachable) {
    SetSetting("traystart", 1);
    CTestDlg* d = Open();
    EXPECT_EQ(g_bStartInTray, 0);
    EXPECT_FALSE(d->IsTimerRunning(TIMER_START_IN_TRAY)) << "nothing minimises the start";
    EXPECT_TRUE(d->isVisible());
    EXPECT_FALSE(d->isMinimized());
    EXPECT_NE(d->frameGeometry().topLeft(), QPoint(2000, 2000));
    EXPECT_EQ(d->OuterSize(), QSize(800, 600));

    SendMessage(d, WM_SYSCOMMAND, SC_MINIMIZE, 0);
    ASSERT_TRUE(WaitFor([d] { return d->isMinimized(); }));
    EXPECT_TRUE(d->isVisible());
    EXPECT_TRUE(d->TrayIcon().IsHidden());
    SendMessage(d, WM_SYSCOMMAND, SC_RESTORE, 0);
    ASSERT_TRUE(WaitFor([d] { return !d->isMinimized(); }));
    EXPECT_TRUE(d->isVisible());
}

} // namespace
