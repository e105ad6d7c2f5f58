/*
 * Shows the gallery, gives its marked button the focus, saves a screenshot and then spot-checks
 * some pixels and one list cell, so that a control which fails to paint or sort shows up here.
 */
#include "tests/controls/Gallery.h"
#include "controls/FlatButton.h"
#include "controls/PieGauge.h"
#include "controls/SortListCtrl.h"
#include "tests/controls/MsgRecorder.h"
#include "tests/support/testutil.h"

#include <QTest>
#include <gtest/gtest.h>

TEST(Gallery, EveryControlInItsStates) {
    CControlsGallery gallery;
    gallery.show();
    gallery.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&gallery));
    gallery.m_pFocused->setFocus();
    ASSERT_TRUE(WaitFor([&] { return gallery.m_pFocused->hasFocus(); }));
    ProcessEventsFor(50);
    const QString path = SaveScreenshot(&gallery, "controls_gallery");
    EXPECT_TRUE(QFile::exists(path));
    const QImage img = gallery.grab().toImage();
    // The focused 3-D button's black frame; the gauges' halves; the list's sorted first row.
    const QPoint b = gallery.m_pFocused->pos();
    EXPECT_EQ(Px(img, b.x(), b.y()), 0u);
    const QPoint g = gallery.m_pGauges[1]->pos();
    // The gauge is 90 pixels wide with its middle at 45, so offsets 20 and 70 probe its left and
    // right halves.
    EXPECT_EQ(Px(img, g.x() + 20, g.y() + 24), qRgb(0, 0, 255) & 0xFFFFFF);
    EXPECT_EQ(Px(img, g.x() + 70, g.y() + 24), qRgb(255, 0, 255) & 0xFFFFFF);
    EXPECT_EQ(gallery.m_pList->GetItemText(0, 2), "2023-12-31 23:59:59");
}
