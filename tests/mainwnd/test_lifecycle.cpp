#include "tests/mainwnd/mainfixture.h"

#include "app/MainApp.h"
#include "mainwnd/MainStatusBar.h"

namespace {

TEST_F(MainWindowTest, OpensWithCaptionSizeAndOfflineStatus) {
    CTestDlg* d = Open();
    EXPECT_EQ(d->windowTitle(), "Talvoro");
    EXPECT_EQ(d->OuterSize(), QSize(800, 600));
    EXPECT_EQ(d->StatusBar()->PaneText(0), "  Ready");
    EXPECT_EQ(d->StatusBar()->PaneText(1), "   Off line");
    EXPECT_TRUE(d->boxes.empty());
    SaveScreenshot(d, "main_english_full");
}

} // namespace
