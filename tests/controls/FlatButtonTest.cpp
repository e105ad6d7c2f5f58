/*
 * Drives flat and themed push buttons on a live dialog and checks the pixels they paint, the
 * commands they send and where the focus goes. The fixture puts two 80 by 30 buttons on a parent
 * that records messages, so a test can compare a button with its neighbour and read back what the
 * parent received. Each picture is a new grab, so a state change has to come before the grab that
 * is to show it. Focus and hover arrive through the event loop, hence the waits before the checks
 * that rest on them.
 */
#include "controls/FlatButton.h"
#include "tests/controls/MsgRecorder.h"
#include "tests/support/testutil.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QTest>
#include <gtest/gtest.h>

namespace {
// qRgb() sets the alpha byte to 0xFF while Px() masks it off, so the expected colour must be
// masked too or the two would never compare equal.
constexpr QRgb kFace = qRgb(227, 225, 218) & 0xFFFFFF;

class FlatButtonTest : public ::testing::Test {
protected:
    void SetUp() override {
        dlg.resize(300, 120);
        // The dialog is the parent and deletes both buttons, so the fixture's raw pointers need no
        // cleanup.
        a = new CFlatButton(&dlg);
        a->setGeometry(10, 10, 80, 30);
        a->setText("OK");
        SetDlgCtrlID(a, IDOK);
        b = new CFlatButton(&dlg);
        b->setGeometry(100, 10, 80, 30);
        b->setText("Cancel");
        SetDlgCtrlID(b, IDCANCEL);
        dlg.show();
        dlg.activateWindow();
        // A widget gets the keyboard focus only in an active window, so the hasFocus() checks
        // depend on this wait. A fatal failure here keeps the test body from running.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&dlg));
    }
    QImage Shot(QWidget* w) { return w->grab().toImage(); }

    CMsgRecorder dlg;
    CFlatButton* a = nullptr;
    CFlatButton* b = nullptr;
};

// The pixmap is filled to its edges, so the icon's outermost pixels can be probed to find its
// exact position.
QIcon SolidIcon(QColor c, int size) {
    QPixmap pm(size, size);
    pm.fill(c);
    return QIcon(pm);
}
} // namespace

TEST_F(FlatButtonTest, FocusedDialogButtonHasBlackFrameEdgeAndFocusDots) {
    a->SetFlatStyle(FALSE, TRUE);
    b->SetFlatStyle(FALSE, TRUE);
    a->setFocus();
    ASSERT_TRUE(WaitFor([&] { return a->hasFocus(); }));
    const QImage img = Shot(a);
    SaveScreenshot(a, "flatbutton_3d_focused");
    EXPECT_EQ(Px(img, 0, 0), 0u); // black frame
    // The button is 80 by 30, so (79,29) is its last pixel; (78,28) and (77,27) below mirror (1,1)
    // and (2,2) from the far corner.
    EXPECT_EQ(Px(img, 79, 29), 0u);
    EXPECT_EQ(Px(img, 1, 1), ColourOf(GetSysColor(COLOR_BTNHIGHLIGHT))); // raised edge inside it
    EXPECT_EQ(Px(img, 2, 2), ColourOf(GetSysColor(COLOR_3DLIGHT)));
    EXPECT_EQ(Px(img, 78, 28), ColourOf(GetSysColor(COLOR_3DDKSHADOW)));
    EXPECT_EQ(Px(img, 77, 27), ColourOf(GetSysColor(COLOR_BTNSHADOW)));
    EXPECT_EQ(Px(img, 4, 4), ColourOf(GetSysColor(COLOR_BTNTEXT))); // focus dots 4 px inside
    // The face colour right beside a dot shows that the line is dotted, and at (3,3) that it
    // starts no further out.
    EXPECT_EQ(Px(img, 5, 4), kFace);
    EXPECT_EQ(Px(img, 3, 3), kFace);

    // The other 3-D button: no frame, no focus dots, the edge at the border.
    const QImage other = Shot(b);
    // Without the black frame the edge sits one pixel further out: the highlight moves from (1,1)
    // to (0,0), the dark shadow from (78,28) to (79,29).
    EXPECT_EQ(Px(other, 0, 0), ColourOf(GetSysColor(COLOR_BTNHIGHLIGHT)));
    EXPECT_EQ(Px(other, 79, 29), ColourOf(GetSysColor(COLOR_3DDKSHADOW)));
    EXPECT_EQ(Px(other, 4, 4), kFace);
}

TEST_F(FlatButtonTest, DefaultButtonKeepsFrameWithoutFocusAndPressedShowsShadowFrame) {
    a->SetFlatStyle(FALSE, TRUE);
    b->SetFlatStyle(FALSE, TRUE);
    b->SetButtonStyle(BS_DEFPUSHBUTTON);
    // The focus goes to the other button, so the frame found on b can come only from its default
    // style.
    a->setFocus();
    ASSERT_TRUE(WaitFor([&] { return a->hasFocus(); }));
    QImage img = Shot(b);
    EXPECT_EQ(Px(img, 0, 0), 0u);
    EXPECT_EQ(Px(img, 4, 4), kFace); // not focused: no dots

    b->SetButtonStyle(BS_PUSHBUTTON);
    EXPECT_FALSE(b->IsDefaultButton());

    a->setDown(true);
    img = Shot(a);
    EXPECT_EQ(Px(img, 0, 0), 0u);
    // Pressed, both corners inside the frame have the same shadow colour, in place of the raised
    // pair of highlight and dark shadow.
    EXPECT_EQ(Px(img, 1, 1), ColourOf(GetSysColor(COLOR_BTNSHADOW)));
    EXPECT_EQ(Px(img, 78, 28), ColourOf(GetSysColor(COLOR_BTNSHADOW)));
    a->setDown(false);
}

TEST_F(FlatButtonTest, FlatButtonLightsUnderTheMouseOnlyWithoutAForeignPress) {
    QImage img = Shot(a);
    EXPECT_EQ(Px(img, 0, 0), kFace); // flat: no edge
    QTest::mouseMove(a, QPoint(40, 15));
    ASSERT_TRUE(WaitFor([&] { return a->IsHover(); }));
    img = Shot(a);
    SaveScreenshot(a, "flatbutton_flat_hover");
    EXPECT_EQ(Px(img, 0, 0), ColourOf(GetSysColor(COLOR_BTNHIGHLIGHT)));
    // The flat edge ends in the plain shadow colour, where a 3-D button has the dark one.
    EXPECT_EQ(Px(img, 79, 29), ColourOf(GetSysColor(COLOR_BTNSHADOW)));

    // This point is clear of both buttons, which end at x = 179 and y = 39.
    QTest::mouseMove(&dlg, QPoint(250, 100));
    ASSERT_TRUE(WaitFor([&] { return !a->IsHover(); }));
    EXPECT_EQ(Px(Shot(a), 0, 0), kFace);

    // Moving onto the button with the left button held since elsewhere does not light it.
    QMouseEvent move(QEvent::MouseMove, QPointF(40, 15), a->mapToGlobal(QPointF(40, 15)), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    // The event has the left button in its held set but names none as its cause. sendEvent()
    // handles it before returning, so the check needs no wait.
    QApplication::sendEvent(a, &move);
    EXPECT_FALSE(a->IsHover());

    // A 3-D button never hovers.
    b->SetFlatStyle(FALSE, TRUE);
    QTest::mouseMove(b, QPoint(40, 15));
    // Nothing is expected to change, so there is no condition to wait for; events are run for a
    // fixed time instead.
    ProcessEventsFor(20);
    EXPECT_FALSE(b->IsHover());
}

TEST_F(FlatButtonTest, DoubleClickGivesTwoClickNotifications) {
    int clicks = 0;
    QObject::connect(a, &CFlatButton::Clicked, [&](int id) {
        EXPECT_EQ(id, IDOK);
        ++clicks;
    });
    // What the window system delivers for a double click: press, release, press, double-click, release.
    const QPoint at(40, 15);
    QTest::mouseClick(a, Qt::LeftButton, {}, at);
    QTest::mousePress(a, Qt::LeftButton, {}, at);
    QMouseEvent dbl(QEvent::MouseButtonDblClick, QPointF(at), a->mapToGlobal(QPointF(at)), Qt::LeftButton,
                    Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(a, &dbl);
    QTest::mouseRelease(a, Qt::LeftButton, {}, at);
    const auto cmds = dlg.Of(WM_COMMAND);
    ASSERT_EQ(cmds.size(), 2u);
    for (const auto& m : cmds) {
        // WM_COMMAND carries the control's id in the low word of wParam, the notification code in
        // the high word and the control itself in lParam.
        EXPECT_EQ(LOWORD(m.wParam), IDOK);
        EXPECT_EQ(HIWORD(m.wParam), int(BN_CLICKED));
        EXPECT_EQ(m.lParam, reinterpret_cast<LPARAM>(a));
    }
    EXPECT_EQ(clicks, 2);
    EXPECT_TRUE(a->hasFocus()); // a click takes the focus
}

TEST_F(FlatButtonTest, DisablingTheFocusedButtonMovesFocusOn) {
    a->setFocus();
    ASSERT_TRUE(WaitFor([&] { return a->hasFocus(); }));
    a->setEnabled(false);
    // Checked without a wait: the focus has to move within setEnabled() itself.
    EXPECT_TRUE(b->hasFocus());
    // With no other control left the focus goes to the dialog.
    b->setEnabled(false);
    EXPECT_TRUE(dlg.hasFocus());
    const QImage img = Shot(b);
    SaveScreenshot(b, "flatbutton_disabled");
}

TEST_F(FlatButtonTest, IconIsCentredWithoutTextAndBesideTheCaptionWithText) {
    a->setText("");
    EXPECT_EQ(a->SetIconHandles(SolidIcon(Qt::red, 8)), 0u);
    EXPECT_EQ(a->GetIconSize(), QSize(8, 8));
    QImage img = Shot(a);
    const QRgb red = qRgb(255, 0, 0) & 0xFFFFFF;
    // The 8 pixel icon starts at ((80 - 8) / 2, (30 - 8) / 2) = (36,11), so column 35 is the first
    // one outside it.
    EXPECT_EQ(Px(img, (80 - 8) / 2, (30 - 8) / 2), red);
    EXPECT_NE(Px(img, (80 - 8) / 2 - 1, 15), red);

    a->setText("Rec");
    img = Shot(a);
    // Beside a caption the icon starts at x = 3, while its top stays at 11.
    EXPECT_EQ(Px(img, 3, 11), red);
    EXPECT_NE(Px(img, 2, 11), red);
    a->setDown(true); // pressed: the icon moves by (1,1)
    img = Shot(a);
    EXPECT_EQ(Px(img, 4, 12), red);
    EXPECT_NE(Px(img, 3, 11), red);
    a->setDown(false);
    EXPECT_EQ(a->SetIconHandles(QIcon()), 0u);
    EXPECT_EQ(a->GetIconSize(), QSize(0, 0));
}

// A caption too long to stand beside the icon fits once the icon goes above it.
TEST_F(FlatButtonTest, IconAboveTheCaptionGivesTheCaptionTheWholeWidth) {
    a->setGeometry(10, 10, 74, 50);
    EXPECT_EQ(a->SetIconHandles(SolidIcon(Qt::red, 20)), 0u);
    a->setText("Wiedergabe");
    QFont f = a->font();
    // A size in pixels keeps the caption's width from depending on the screen's resolution.
    f.setPixelSize(10);
    a->setFont(f);
    ASSERT_GT(a->fontMetrics().horizontalAdvance("Wiedergabe"), 74 - 23) << "the case needs a long caption";
    // The caption starts after 3 pixels of margin and the 20 pixel icon, which leaves 74 - 23 = 51
    // pixels for the text.
    EXPECT_EQ(a->CaptionRect().left(), 23);
    EXPECT_FALSE(a->CaptionFits());

    a->SetIconAbove(TRUE);
    EXPECT_TRUE(a->CaptionFits());
    const QRect caption = a->CaptionRect();
    EXPECT_EQ(caption.width(), 74);
    // The icon, centred, ends above the caption.
    const QImage img = Shot(a);
    const QRgb red = qRgb(255, 0, 0) & 0xFFFFFF;
    const int iconTop = caption.top() - 3 - 20;
    EXPECT_GE(iconTop, 0);
    // Centred in 74 pixels, the icon covers columns (74 - 20) / 2 = 27 to 46; this and the next
    // check probe its opposite corners.
    EXPECT_EQ(Px(img, 27, iconTop), red);
    EXPECT_EQ(Px(img, 46, iconTop + 19), red);
    EXPECT_NE(Px(img, 37, caption.top()), red);
    // A short caption fits beside the icon as before.
    a->SetIconAbove(FALSE);
    a->setText("Stop");
    EXPECT_TRUE(a->CaptionFits());
}

TEST_F(FlatButtonTest, ThemedButtonFollowsTheThemeOrFallsBackToTheFlatEdge) {
    auto* t = new CThemedButton(&dlg);
    t->setGeometry(10, 60, 80, 30);
    t->setText("PLAY");
    t->show();
    // Built with false, the library acts as if themes were absent: opening gives a null handle and
    // drawing fails, which leaves the button to paint its flat edge.
    CThemeLibrary absent(false);
    EXPECT_EQ(absent.OpenThemeData(t, "BUTTON"), nullptr);
    QImage scratch(4, 4, QImage::Format_RGB32);
    QPainter sp(&scratch);
    EXPECT_EQ(absent.DrawThemeBackground(nullptr, t, sp, 1, 1, QRect(), nullptr), E_FAIL);
    sp.end();
    EXPECT_FALSE(absent.IsAppThemed());
    t->AttachThemeLibrary(&absent);
    QTest::mouseMove(t, QPoint(40, 15));
    ASSERT_TRUE(WaitFor([&] { return t->IsHover(); }));
    EXPECT_EQ(Px(t->grab().toImage(), 0, 0), ColourOf(GetSysColor(COLOR_BTNHIGHLIGHT)));

    CThemeLibrary theme;
    auto* t2 = new CThemedButton(&dlg);
    t2->setGeometry(100, 60, 80, 30);
    t2->setText("STOP");
    t2->AttachThemeLibrary(&theme);
    t2->show();
    EXPECT_TRUE(theme.IsAppThemed());
    SaveScreenshot(t2, "themedbutton_normal");
    SaveScreenshot(t, "themedbutton_unthemed_hover");
    // Both libraries are locals and end with this function, while the dialog lives longer;
    // deleting the buttons here makes them go before the libraries they were attached to.
    delete t2;
    delete t;
}
