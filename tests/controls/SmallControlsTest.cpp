/*
 * Checks a colour label, a splitter bar and a pie gauge by what they paint and report. The label
 * and the gauge are grabbed into images and probed at chosen pixels. The splitter is dragged with
 * simulated mouse events, and the distances it reports are read from the messages its parent
 * recorded. The probe points and distances follow from the sizes set in each test, so a changed
 * geometry needs new expected values.
 */
#include "controls/PieGauge.h"
#include "controls/SplitterBar.h"
#include "controls/XColorStatic.h"
#include "tests/controls/MsgRecorder.h"
#include "tests/support/testutil.h"

#include <QApplication>
#include <QTest>
#include <gtest/gtest.h>

TEST(ColorStatic, ColoursFontAndAlignment) {
    CMsgRecorder dlg;
    dlg.resize(300, 100);
    auto* label = new CXColorStatic(&dlg, "Telephone Number", SS_CENTERIMAGE);
    label->setGeometry(10, 10, 200, 30);
    dlg.show();
    label->SetBackColor(RGB(227, 225, 218));
    label->SetBoldFont(TRUE);
    EXPECT_EQ(label->GetDrawFont().weight(), QFont::Bold);
    QImage img = label->grab().toImage();
    EXPECT_EQ(Px(img, 199, 0), qRgb(227, 225, 218) & 0xFFFFFF);
    // Single centred line: ink in the middle rows only.
    bool inkTop = false, inkMiddle = false;
    for (int x = 0; x < 200; ++x) {
        // Ink is gathered over the whole row, since no single column is sure to meet a letter. Row
        // 2 is near the top of the 30 pixel label, row 15 in its middle.
        inkTop |= Px(img, x, 2) != (qRgb(227, 225, 218) & 0xFFFFFF);
        inkMiddle |= Px(img, x, 15) != (qRgb(227, 225, 218) & 0xFFFFFF);
    }
    EXPECT_FALSE(inkTop);
    EXPECT_TRUE(inkMiddle);
    SaveScreenshot(label, "colorstatic_bold");
    label->SetBoldFont(FALSE);
    EXPECT_EQ(label->GetDrawFont().weight(), QFont::Normal);

    // Without SS_CENTERIMAGE a long text wraps onto further lines.
    label->SetStyle(SS_LEFT);
    label->SetWindowText("one two three four five six seven eight nine ten eleven twelve");
    // The label is made too narrow for the text, so ink at row 30, under the first line, shows
    // that it wrapped.
    label->resize(120, 80);
    img = label->grab().toImage();
    bool inkLow = false;
    for (int x = 0; x < 120; ++x)
        inkLow |= Px(img, x, 30) != (qRgb(227, 225, 218) & 0xFFFFFF);
    EXPECT_TRUE(inkLow);

    // A change of system colours leaves the label's colours as they are.
    const COLORREF text = label->GetTextColor();
    QPalette pal = QApplication::palette();
    const QPalette saved = pal;
    pal.setColor(QPalette::ButtonText, Qt::red);
    QApplication::setPalette(pal);
    EXPECT_EQ(label->GetTextColor(), text);
    EXPECT_EQ(label->GetBackColor(), RGB(227, 225, 218));
    // The palette belongs to the whole application; left red, it would reach the tests that run
    // after this one.
    QApplication::setPalette(saved);
}

namespace {
class SplitterTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Set before the bar can send anything: the recorder reads the int behind the notification
        // header only when told that there is one.
        dlg.m_bNotifyHasInt = true;
        dlg.resize(800, 400);
        bar = new CSplitterBar(&dlg);
        bar->Create(0, QRect(300, 10, 20, 300), &dlg, 1092);
        dlg.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
    }
    // Returns the reported distances in arrival order and checks the code and control id of each
    // message on the way.
    std::vector<int> Deltas() const {
        std::vector<int> d;
        for (const auto& m : dlg.Of(WM_NOTIFY)) {
            EXPECT_EQ(m.notifyCode, SPLITN_MOVED);
            EXPECT_EQ(m.wParam, 1092u);
            d.push_back(m.extra);
        }
        return d;
    }
    CMsgRecorder dlg;
    CSplitterBar* bar = nullptr;
};
} // namespace

TEST_F(SplitterTest, DragIsClampedAndReportsTheDistance) {
    EXPECT_EQ(bar->GetOrientation(), CSplitterBar::SPLITTER_VERT);
    EXPECT_EQ(bar->width(), 5); // cut to 5 pixels across
    // With no drag range set, both ends are the bar's centre, 300 + 5 / 2 = 302.
    EXPECT_EQ(bar->GetRange(), QPoint(302, 302));
    bar->SetDragRange(200, 300, -1);
    // Counted from the centre: 302 - 200 = 102 and 302 + 300 = 602.
    EXPECT_EQ(bar->GetRange(), QPoint(102, 602));

    QTest::mousePress(bar, Qt::LeftButton, {}, QPoint(2, 50));
    EXPECT_TRUE(bar->IsLineShown());
    // The pointer goes from 2 to -280, which asks for -282; the limit cuts this to -200 and the
    // bar's left edge goes from 300 to 100.
    QTest::mouseMove(bar, QPoint(-280, 50)); // far left: held at 200 pixels
    QTest::mouseRelease(bar, Qt::LeftButton, {}, QPoint(-280, 50));
    EXPECT_FALSE(bar->IsLineShown());
    EXPECT_EQ(Deltas(), std::vector<int>{-200});
    EXPECT_EQ(bar->x(), 100); // its centre at 102

    dlg.Clear();
    // The centre is now 102, but passing 302 keeps the range at 102 to 602. The bar can therefore
    // travel 500 to the right, more than the 300 given.
    bar->SetDragRange(200, 300, 302);
    QTest::mousePress(bar, Qt::LeftButton, {}, QPoint(2, 50));
    QTest::mouseMove(bar, QPoint(700, 50)); // far right: held at 300 pixels from the old centre
    QTest::mouseRelease(bar, Qt::LeftButton, {}, QPoint(700, 50));
    EXPECT_EQ(Deltas(), std::vector<int>{500});
    EXPECT_EQ(bar->x(), 600);

    // A click without a move reports 0.
    dlg.Clear();
    QTest::mouseClick(bar, Qt::LeftButton, {}, QPoint(2, 50));
    EXPECT_EQ(Deltas(), std::vector<int>{0});

    QWidget pane(&dlg);
    pane.setGeometry(10, 10, 100, 50);
    // Mode 1 keeps the left edge and widens to the right, 100 + 20; mode 2 below moves the left
    // edge out by 5 and keeps the right one.
    CSplitterBar::ResizeWidth(&pane, 20, 1);
    EXPECT_EQ(pane.geometry(), QRect(10, 10, 120, 50));
    CSplitterBar::ResizeWidth(&pane, 5, 2);
    EXPECT_EQ(pane.geometry(), QRect(5, 10, 125, 50));
}

TEST(PieGauge, ColoursAtZeroHalfAndFull) {
    QWidget dlg;
    dlg.resize(240, 140);
    auto* gauge = new CPieGauge(&dlg);
    gauge->setGeometry(20, 20, 200, 100);
    dlg.show();
    const COLORREF whole = RGB(0, 0, 255), slice = RGB(255, 0, 255);
    gauge->SetColors(whole, slice);
    const QRgb a = ColourOf(whole), b = ColourOf(slice);

    // Not set inside a non-empty range: nothing but the background.
    const QImage blank = gauge->grab().toImage();
    EXPECT_NE(Px(blank, 50, 40), a);
    EXPECT_NE(Px(blank, 50, 40), b);

    // Sizes in kilobytes up to 2^31 - 1 give the right share.
    gauge->SetRange(0, 2147483647);
    // The share is just under 50 per cent and is cut to 49, not rounded. Position times 100 is
    // about 1.07e11, too large for 32 bits.
    gauge->SetPos(1073741823);
    gauge->grab();
    EXPECT_EQ(gauge->GetPercent(), 49);

    gauge->SetRange(0, 1000);
    struct {
        int pos;
        QRgb upperLeft, upperRight, lowerLeft, lowerRight;
        const char* shot;
    } table[] = {
        {0, b, b, b, b, "piegauge_0"}, {500, a, b, a, b, "piegauge_50"}, {1000, a, a, a, a, "piegauge_100"}};
    for (const auto& t : table) {
        gauge->SetPos(t.pos);
        const QImage img = gauge->grab().toImage();
        SaveScreenshot(gauge, t.shot);
        // Upper face centred at (100, 40); the lower face's rim shows below it at y = 74.
        EXPECT_EQ(Px(img, 50, 40), t.upperLeft) << t.pos;
        EXPECT_EQ(Px(img, 150, 40), t.upperRight) << t.pos;
        EXPECT_EQ(Px(img, 70, 74), t.lowerLeft) << t.pos;
        EXPECT_EQ(Px(img, 130, 74), t.lowerRight) << t.pos;
        EXPECT_EQ(Px(img, 1, 1), qRgb(227, 225, 218) & 0xFFFFFF);
    }
    // With the centre at (100,50) and radii of 100 and 30, 0 per cent is the lowest point, y = 50
    // + 30. The share then runs clockwise: left at 25, top at 50, right at 75.
    EXPECT_EQ(CPieGauge::EllipsePoint(0, 100, 30, 100, 50), QPoint(100, 80));
    EXPECT_EQ(CPieGauge::EllipsePoint(25, 100, 30, 100, 50), QPoint(0, 50));
    EXPECT_EQ(CPieGauge::EllipsePoint(50, 100, 30, 100, 50), QPoint(100, 20));
    EXPECT_EQ(CPieGauge::EllipsePoint(75, 100, 30, 100, 50), QPoint(200, 50));
}
