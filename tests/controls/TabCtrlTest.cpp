/*
 * Shows a real tab control in a dialog and checks it from outside, through page visibility and
 * through the pixels of a grabbed image. The fixture builds the window, the control and three
 * pages before each test but adds no page, so every test starts with an empty control. Colour
 * tests must grab again after each SetBackColor, because a QImage taken earlier doesn't change.
 */
#include "controls/CustomTabCtrl.h"
#include "tests/controls/MsgRecorder.h"
#include "tests/support/testutil.h"

#include <QTabBar>
#include <QTest>
#include <gtest/gtest.h>

namespace {
constexpr COLORREF kBack = RGB(227, 225, 218);

class TabCtrlTest : public ::testing::Test {
protected:
    void SetUp() override {
        dlg.resize(400, 300);
        tabs = new CCustomTabCtrl(&dlg);
        tabs->setGeometry(10, 10, 380, 280);
        for (int i = 0; i < 3; ++i) {
            pages[i] = new QWidget(tabs);
            pages[i]->resize(100, 100);
        }
        dlg.show();
        // The tests read isVisible(), which is true only while the ancestors show too, so they
        // must not start before the window is up.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
    }
    CMsgRecorder dlg;
    CCustomTabCtrl* tabs = nullptr;
    // Qt children of the tab control, which deletes them with itself.
    QWidget* pages[3] = {};
};
} // namespace

TEST_F(TabCtrlTest, EmptyControlFillsOnlyTheThinStrips) {
    tabs->SetBackColor(RGB(255, 0, 0));
    const QImage img = tabs->grab().toImage();
    // qRgb sets the alpha byte to 0xFF; the mask leaves 0xFF0000, the form compared with Px.
    const QRgb red = qRgb(255, 0, 0) & 0xFFFFFF;
    EXPECT_EQ(Px(img, 0, 0), red);
    EXPECT_EQ(Px(img, 1, 1), red);   // the 2 x 2 left margin
    EXPECT_EQ(Px(img, 379, 1), red); // the strip from x = 2 to the right edge, 2 high
    EXPECT_EQ(Px(img, 0, 2), ColourOf(GetSysColor(COLOR_BTNFACE)));
    EXPECT_EQ(Px(img, 200, 2), ColourOf(GetSysColor(COLOR_BTNFACE)));
    EXPECT_EQ(Px(img, 200, 100), ColourOf(GetSysColor(COLOR_BTNFACE)));
}

TEST_F(TabCtrlTest, PagesFollowTheSelectedTab) {
    EXPECT_EQ(CCustomTabCtrl::SetLookFlags(TRUE, 0), 0u);
    // Start with the opposite of the expected state, so that AddPage has to change both pages.
    pages[0]->hide();
    pages[1]->show();
    tabs->RemoveAllPages();
    tabs->AddPage(pages[0], "Call List", 0);
    tabs->AddPage(pages[1], "Address Book", 2);
    tabs->AddPage(pages[2], "Third", 1);
    EXPECT_EQ(tabs->GetPageCount(), 3);
    // The first page shows, every later one is hidden, whatever showed before.
    EXPECT_TRUE(pages[0]->isVisible());
    EXPECT_FALSE(pages[1]->isVisible());
    EXPECT_FALSE(pages[2]->isVisible());
    EXPECT_EQ(pages[1]->pos(), QPoint(0, 0));

    const QRect second = tabs->GetItemRect(1);
    // The item rectangle is in the control's coordinates, while mouseClick wants them relative to
    // the tab bar.
    QTest::mouseClick(tabs->GetTabBar(), Qt::LeftButton, {}, second.center() - tabs->GetTabBar()->pos());
    EXPECT_EQ(tabs->GetCurSel(), 1);
    EXPECT_FALSE(pages[0]->isVisible());
    EXPECT_TRUE(pages[1]->isVisible());
    // Only the previously selected page is hidden: a page shown by hand elsewhere stays.
    pages[2]->show();
    tabs->GetTabBar()->setFocus();
    QTest::keyClick(tabs->GetTabBar(), Qt::Key_Left);
    EXPECT_EQ(tabs->GetCurSel(), 0);
    EXPECT_TRUE(pages[0]->isVisible());
    EXPECT_FALSE(pages[1]->isVisible());
    EXPECT_TRUE(pages[2]->isVisible());
}

TEST_F(TabCtrlTest, StripsAroundTheTabRowTakeTheBackgroundColour) {
    tabs->AddPage(pages[0], "Call Info", 0);
    tabs->AddPage(pages[1], "Address", 1);
    // Adding the first page shows it; hidden again, it puts no pixels into the grab.
    pages[0]->hide();
    tabs->SetBackColor(kBack);
    QImage img = tabs->grab().toImage();
    SaveScreenshot(tabs, "tabctrl_back");
    QRect u = tabs->GetItemRect(0).united(tabs->GetItemRect(1));
    EXPECT_EQ(Px(img, 0, 0), ColourOf(kBack));
    EXPECT_EQ(Px(img, 1, u.center().y()), ColourOf(kBack));            // left margin
    EXPECT_EQ(Px(img, 370, u.center().y()), ColourOf(kBack));          // right of the tabs
    // Rows count from 0, so h + 1 is the last of the h + 2 coloured rows.
    EXPECT_EQ(Px(img, Right(u) + 5, u.height() + 1), ColourOf(kBack)); // down to h + 2
    // Back to the default: the strips follow the face colour.
    tabs->SetBackColor(CLR_DEFAULT_BACK);
    img = tabs->grab().toImage();
    EXPECT_EQ(Px(img, 370, u.center().y()), ColourOf(GetSysColor(COLOR_BTNFACE)));
}
