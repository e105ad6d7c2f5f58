/*
 * Drives the combo box and its drop-down window with list calls, window messages, keys and mouse
 * events, and checks the selection, the geometry and the CBN_ codes that reach the parent. The
 * parent window dlg records those codes in order. A test first calls Make, usually clears the
 * record just before the step it is about, lets pending events run and then compares the whole
 * sequence, so an extra or swapped code fails too. Further boxes are created on the same parent
 * where a test needs another style or size.
 */
#include "controls/AdvComboBox.h"
#include "controls/AdvComboDropWnd.h"
#include "tests/controls/MsgRecorder.h"
#include "tests/support/testutil.h"
#include "tests/support/textfit.h"

#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <gtest/gtest.h>

namespace {
class AdvComboTest : public ::testing::Test {
protected:
    void Make(DWORD style, QPoint at = QPoint(100, 100)) {
        dlg.move(at);
        dlg.resize(300, 120);
        combo = new CAdvComboBox(&dlg);
        combo->Create(style, QRect(10, 10, 150, 22), &dlg, 1012);
        // A second widget that can take the focus, so that tests can move it away from the combo
        // box.
        other = new QLineEdit(&dlg);
        other->setGeometry(10, 60, 100, 22);
        dlg.show();
        dlg.activateWindow();
        // Focus and key handling depend on the window being active, so nothing is tried before
        // that.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&dlg));
    }
    std::vector<int> Codes() const { return dlg.CommandCodes(); }
    // Gives queued events, such as focus changes, time to be handled before the codes are read.
    void Settle() { ProcessEventsFor(30); }
    void ClickArrow() {
        QTest::mouseClick(combo, Qt::LeftButton, {}, combo->GetArrowRect().center());
        Settle();
    }
    // Counts from the first visible row, in the list's coordinates. With top index 3 and rows 16
    // high, row 5 gives y = 2 * 16 + 8 = 40. The drop-down window must exist.
    QPoint RowCentre(int row) {
        auto* list = combo->GetDropWnd()->GetList();
        return QPoint(20, (row - list->GetTopIndex()) * list->GetItemHeight() + list->GetItemHeight() / 2);
    }

    CMsgRecorder dlg;
    CAdvComboBox* combo = nullptr;
    QLineEdit* other = nullptr;
};
} // namespace

TEST_F(AdvComboTest, ItemListOperations) {
    Make(CBS_DROPDOWN | CBS_SORT);
    combo->AddString("Bob");
    combo->AddString("Carl");
    // A sorted box returns the place where the text landed: "Bo" goes before "Bob" at 0, then
    // "Zed" goes after "Carl" at 3.
    EXPECT_EQ(combo->AddString("Bo"), 0);
    EXPECT_EQ(combo->AddString("Zed"), 3);
    EXPECT_EQ(combo->AddString("apple"), 4); // byte order: after "Zed"

    QString five = "Hello";
    auto* plain = new CAdvComboBox(&dlg);
    plain->Create(CBS_DROPDOWN, QRect(10, 40, 100, 22), &dlg, 1013);
    plain->AddString("one");
    // An index past the end appends: with one item held, 2 becomes 1. The next call finds two
    // items, so 2 is the end itself, and -1 also appends.
    EXPECT_EQ(plain->InsertString(2, "two"), 1);
    EXPECT_EQ(plain->InsertString(2, "three"), 2);
    EXPECT_EQ(plain->InsertString(-1, five), 3);
    EXPECT_EQ(plain->WindowProc(CB_GETLBTEXTLEN, 3, 0), 26);
    QString buf;
    // The text is written to the QString that lParam points to. The result is one more than the
    // number of characters, 6 for "Hello", just as GetLBTextLen gives 4 for "one".
    EXPECT_EQ(plain->WindowProc(CB_GETLBTEXT, 3, reinterpret_cast<LPARAM>(&buf)), 6);
    EXPECT_EQ(buf, "Hello");
    EXPECT_EQ(plain->WindowProc(CB_GETLBTEXT, 9, reinterpret_cast<LPARAM>(&buf)), CB_ERR);
    EXPECT_EQ(plain->GetLBTextLen(0), 4);
    EXPECT_EQ(plain->GetItemData(9), DWORD(CB_ERR));
    QString out = "x";
    // An index out of range empties the string instead of leaving the old "x" in it.
    plain->GetLBText(7, out);
    EXPECT_TRUE(out.isEmpty());

    // Selection follows the shown text, typed or chosen.
    plain->SetCurSel(1);
    plain->GetEditCtrl()->setText("three");
    EXPECT_EQ(plain->GetCurSel(), 2);
    // A mere beginning of an item does not count as that item, so the selection is lost.
    plain->GetEditCtrl()->setText("thre");
    EXPECT_EQ(plain->GetCurSel(), -1);
    // CB_SELECTSTRING: exact and case-sensitive, from the given index itself.
    const QString missing = "ONE";
    EXPECT_EQ(plain->WindowProc(CB_SELECTSTRING, WPARAM(-1), reinterpret_cast<LPARAM>(&missing)), CB_ERR);
    EXPECT_EQ(plain->GetEditCtrl()->text(), "thre"); // the edit part keeps its text
    const QString two = "two";
    EXPECT_EQ(plain->WindowProc(CB_SELECTSTRING, 1, reinterpret_cast<LPARAM>(&two)), 1);
    // "two" stands at 1; a search from 2 does not wrap round to the start.
    EXPECT_EQ(plain->WindowProc(CB_SELECTSTRING, 2, reinterpret_cast<LPARAM>(&two)), CB_ERR);
    EXPECT_EQ(plain->FindStringExact(9, "one"), -1);
    // FindString accepts a beginning, so "th" finds "three"; FindStringExact needs the whole text.
    EXPECT_EQ(plain->FindString(-1, "th"), 2);

    // SetCurSel on an empty list stores the index; the paint after six items shows item 5.
    auto* late = new CAdvComboBox(&dlg);
    late->Create(CBS_DROPDOWNLIST, QRect(170, 40, 100, 22), &dlg, 1014);
    // The result is -1 because there is no such item yet, even though the index is kept.
    EXPECT_EQ(late->SetCurSel(5), -1);
    for (int i = 0; i < 6; ++i)
        late->AddString(QString("item%1").arg(i));
    // grab() paints the box at once, without waiting for the event loop.
    late->grab();
    EXPECT_EQ(late->GetWindowText(), "item5");
}

// Names added all at once (the call search's thousands of contacts) stand where one by one they
// would: a sorted box in byte order with what it held, a plain one in the order given.
TEST_F(AdvComboTest, ManyTextsAddedAtOnceStandAsAddedOneByOne) {
    Make(CBS_DROPDOWN | CBS_SORT);
    auto texts = [](const CAdvComboBox* box) {
        QStringList all;
        for (int i = 0; i < box->GetCount(); ++i) {
            QString t;
            box->GetLBText(i, t);
            all << t;
        }
        return all;
    };
    combo->AddString("Bob");
    // The result fits the place of the last text given, as a last AddString would return it: "Al"
    // lands at 0 here, and "two" at 2 in the plain box below.
    EXPECT_EQ(combo->AddStrings({"Zoe", "ann", "Bob", QString::fromUtf8("Äda"), "Al"}), 0);
    // The second "Bob" is kept. "Äda" comes last because its first byte lies above that of "a".
    EXPECT_EQ(texts(combo), (QStringList{"Al", "Bob", "Bob", "Zoe", "ann", QString::fromUtf8("Äda")}));
    EXPECT_EQ(combo->AddStrings({}), -1);

    auto* plain = new CAdvComboBox(&dlg);
    plain->Create(CBS_DROPDOWN, QRect(10, 40, 100, 22), &dlg, 1014);
    plain->AddString("one");
    EXPECT_EQ(plain->AddStrings({"three", "two"}), 2);
    EXPECT_EQ(texts(plain), (QStringList{"one", "three", "two"}));
}

TEST_F(AdvComboTest, ArrowKeysWhileClosed) {
    Make(CBS_DROPDOWNLIST);
    for (const char* s : {"a", "b", "c"})
        combo->AddString(s);
    combo->setFocus();
    Settle();
    dlg.Clear();
    QTest::keyClick(combo, Qt::Key_Up); // no current item: the last
    EXPECT_EQ(combo->GetCurSel(), 2);
    // The list was never open, so there is no CBN_CLOSEUP between the two codes.
    EXPECT_EQ(Codes(), (std::vector<int>{CBN_SELENDOK, CBN_SELCHANGE}));
    dlg.Clear();
    QTest::keyClick(combo, Qt::Key_Down); // on the last: nothing
    EXPECT_TRUE(Codes().empty());
    QTest::keyClick(combo, Qt::Key_Escape); // closed: consumed, nothing
    EXPECT_TRUE(Codes().empty());
    // Without a current item Down takes the first row, the mirror of Up taking the last. The Up
    // that follows stands on row 0 and must do nothing.
    combo->SetCurSel(-1);
    QTest::keyClick(combo, Qt::Key_Down);
    EXPECT_EQ(combo->GetCurSel(), 0);
    dlg.Clear();
    QTest::keyClick(combo, Qt::Key_Up);
    EXPECT_TRUE(Codes().empty());
    // Focused and closed, the list style shows its text highlighted.
    const QImage img = combo->grab().toImage();
    // A point 6 pixels left of the arrow's strip and half way down the 22-pixel box. The short
    // text "a" does not reach that far, so the pixel shows the plain background.
    const int x = combo->width() - GetSystemMetrics(SM_CXHSCROLL) - 6;
    EXPECT_EQ(Px(img, x, 11), ColourOf(GetSysColor(COLOR_HIGHLIGHT)));
    EXPECT_EQ(Px(img, 0, 0), ColourOf(GetSysColor(COLOR_BTNSHADOW)));
    SaveScreenshot(combo, "advcombo_list_focused");
}

TEST_F(AdvComboTest, ChoosingFromTheDropDownNotifiesInOrder) {
    Make(CBS_DROPDOWN);
    for (const char* s : {"alpha", "beta", "gamma", "delta"})
        combo->AddString(s);
    dlg.Clear();
    ClickArrow();
    ASSERT_TRUE(combo->IsDropped());
    CAdvComboDropWnd* drop = combo->GetDropWnd();
    ASSERT_TRUE(drop && drop->isVisible());
    EXPECT_EQ(Codes(), (std::vector<int>{CBN_DROPDOWN}));
    // Below the combo box, 30 pixels wider, as high as its rows.
    const QRect comboRect(combo->mapToGlobal(QPoint(0, 0)), combo->size());
    EXPECT_EQ(drop->geometry().top(), Bottom(comboRect));
    EXPECT_EQ(drop->geometry().left(), comboRect.left());
    EXPECT_EQ(drop->width(), combo->width() + 30);
    EXPECT_EQ(drop->height(), 4 * drop->GetList()->GetItemHeight() + 2);
    SaveScreenshot(drop, "advcombo_dropdown");

    dlg.Clear();
    auto* list = drop->GetList();
    // The move comes first so that the row is under the pointer before the click, as with a real
    // mouse.
    QTest::mouseMove(list, RowCentre(2));
    QTest::mouseClick(list, Qt::LeftButton, {}, RowCentre(2));
    Settle();
    // The list closes before CBN_SELCHANGE is sent, so a parent handling that code already finds
    // the drop-down gone.
    EXPECT_EQ(Codes(), (std::vector<int>{CBN_SELENDOK, CBN_CLOSEUP, CBN_SELCHANGE}));
    EXPECT_FALSE(combo->IsDropped());
    EXPECT_EQ(combo->GetEditCtrl()->text(), "gamma");
    EXPECT_EQ(combo->GetCurSel(), 2);
    EXPECT_EQ(combo->GetEditCtrl()->selectedText(), "gamma");
}

TEST_F(AdvComboTest, EscapeAndOutsideClickCancel) {
    Make(CBS_DROPDOWN);
    for (const char* s : {"alpha", "beta"})
        combo->AddString(s);
    combo->GetEditCtrl()->setFocus();
    Settle();
    ClickArrow();
    ASSERT_TRUE(combo->IsDropped());
    // Cleared after the opening, so that CBN_DROPDOWN is not in the compared sequence.
    dlg.Clear();
    // While the list is open, keys go to the drop-down window and not to the combo box.
    QTest::keyClick(combo->GetDropWnd(), Qt::Key_Escape);
    Settle();
    EXPECT_EQ(Codes(), (std::vector<int>{CBN_SELENDCANCEL, CBN_CLOSEUP}));
    EXPECT_FALSE(combo->IsDropped());

    ClickArrow();
    ASSERT_TRUE(combo->IsDropped());
    dlg.Clear();
    CAdvComboDropWnd* drop = combo->GetDropWnd();
    // The event is sent to the drop-down window although its point lies outside, 40 pixels to the
    // left and 30 below. It must cancel with the same codes as Escape.
    QTest::mouseClick(drop, Qt::LeftButton, {}, QPoint(-40, drop->height() + 30));
    Settle();
    EXPECT_EQ(Codes(), (std::vector<int>{CBN_SELENDCANCEL, CBN_CLOSEUP}));
    EXPECT_FALSE(combo->IsDropped());

    // F4 opens; Enter chooses the highlighted row.
    QTest::keyClick(combo->GetEditCtrl(), Qt::Key_F4);
    Settle();
    ASSERT_TRUE(combo->IsDropped());
    QTest::keyClick(combo->GetDropWnd(), Qt::Key_Down);
    // The second Down brings the highlight to row 1, "beta". Only Enter makes it the choice, hence
    // the clearing after the keys.
    QTest::keyClick(combo->GetDropWnd(), Qt::Key_Down);
    dlg.Clear();
    QTest::keyClick(combo->GetDropWnd(), Qt::Key_Return);
    Settle();
    EXPECT_EQ(Codes(), (std::vector<int>{CBN_SELENDOK, CBN_CLOSEUP, CBN_SELCHANGE}));
    EXPECT_EQ(combo->GetWindowText(), "beta");
}

TEST_F(AdvComboTest, ListStyleLosingFocusWhileDropped) {
    Make(CBS_DROPDOWNLIST);
    combo->AddString("x");
    combo->setFocus();
    Settle();
    ClickArrow();
    ASSERT_TRUE(combo->IsDropped());
    dlg.Clear();
    QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
    // sendEvent handles the event before it returns, so no settling is needed here.
    QApplication::sendEvent(combo, &out);
    // The first two codes come from closing the list, the last two from the loss of focus itself.
    // A closed box sends that second pair too when it loses the focus.
    EXPECT_EQ(Codes(), (std::vector<int>{CBN_SELENDCANCEL, CBN_CLOSEUP, CBN_SELENDCANCEL, CBN_KILLFOCUS}));
}

TEST_F(AdvComboTest, DragOffTheListStillChoosesTheLastHighlightedRow) {
    Make(CBS_DROPDOWN);
    for (const char* s : {"alpha", "beta", "gamma"})
        combo->AddString(s);
    ClickArrow();
    auto* list = combo->GetDropWnd()->GetList();
    QTest::mousePress(list, Qt::LeftButton, {}, RowCentre(0));
    QTest::mouseMove(list, RowCentre(1));
    // The pointer is at the height of row 2 but 40 pixels right of the list, so the highlight
    // stays on row 1. The release must therefore choose "beta", not "gamma".
    QTest::mouseMove(list, QPoint(list->width() + 40, RowCentre(2).y()));
    QTest::mouseRelease(list, Qt::LeftButton, {}, QPoint(list->width() + 40, RowCentre(2).y()));
    Settle();
    EXPECT_FALSE(combo->IsDropped());
    EXPECT_EQ(combo->GetWindowText(), "beta");
}

TEST_F(AdvComboTest, SizesOpensUpwardAndGrip) {
    const int screenH = GetSystemMetrics(SM_CYSCREEN);
    // Too few rows below: the list opens upward, its bottom at the combo box's top.
    Make(CBS_DROPDOWNLIST, QPoint(100, screenH - 60));
    for (int i = 0; i < 20; ++i)
        combo->AddString(QString("row %1").arg(i));
    ClickArrow();
    CAdvComboDropWnd* drop = combo->GetDropWnd();
    ASSERT_TRUE(drop);
    const QRect comboRect(combo->mapToGlobal(QPoint(0, 0)), combo->size());
    EXPECT_EQ(Bottom(drop->geometry()), comboRect.top());
    EXPECT_EQ(drop->height(), 180);
    // One page is the number of whole rows that fit, the division dropping any remainder.
    EXPECT_EQ(drop->GetScrollBar()->pageStep(), drop->GetList()->height() / drop->GetList()->GetItemHeight());
    SaveScreenshot(drop, "advcombo_dropdown_upward");

    // Dragging the grip up and left past the minimum leaves the smallest window.
    const QPoint grip = drop->GetGripRect().center() + QPoint(1, 1);
    QTest::mousePress(drop, Qt::LeftButton, {}, grip);
    // The target lies beyond the window's own top left corner, so without a lower limit the size
    // would become negative.
    QTest::mouseMove(drop, QPoint(-200, -200));
    QTest::mouseRelease(drop, Qt::LeftButton, {}, QPoint(-200, -200));
    EXPECT_EQ(drop->width(), GetSystemMetrics(SM_CXVSCROLL) + 1);
    EXPECT_EQ(drop->height(), GetSystemMetrics(SM_CYVSCROLL) + 1);
    combo->WindowProc(WM_DROP_CLOSE, 0, 0);

    // An empty list opens below as one scroll-bar arrow high, 30 pixels wider than the box.
    auto* empty = new CAdvComboBox(&dlg);
    empty->Create(CBS_DROPDOWNLIST, QRect(10, 40, 120, 22), &dlg, 1015);
    // Back up from the screen's bottom edge, so that there is room to open below.
    dlg.move(100, 100);
    Settle();
    empty->WindowProc(WM_DROP_TOGGLE, 0, 0);
    ASSERT_TRUE(empty->GetDropWnd());
    EXPECT_EQ(empty->GetDropWnd()->height(), GetSystemMetrics(SM_CYVSCROLL));
    // 120 for the box plus 30.
    EXPECT_EQ(empty->GetDropWnd()->width(), 150);
    empty->WindowProc(WM_DROP_CLOSE, 0, 0);

    // A text wider than the screen: as wide as the screen, at left 0.
    empty->AddString(QString(400, QChar('W')));
    // The size is worked out anew at each opening, so the text added since the last one counts.
    empty->WindowProc(WM_DROP_TOGGLE, 0, 0);
    EXPECT_EQ(empty->GetDropWnd()->geometry().left(), 0);
    EXPECT_EQ(empty->GetDropWnd()->width(), GetSystemMetrics(SM_CXSCREEN));
    empty->WindowProc(WM_DROP_CLOSE, 0, 0);
}

TEST_F(AdvComboTest, EditableFocusVisitAndTyping) {
    Make(CBS_DROPDOWN);
    combo->AddString("alpha");
    other->setFocus();
    Settle();
    dlg.Clear();
    combo->setFocus(); // the control hands the focus on to its edit part
    Settle();
    EXPECT_TRUE(combo->GetEditCtrl()->hasFocus());
    // The focus passes through two widgets, yet the parent hears of one visit only.
    EXPECT_EQ(Codes(), (std::vector<int>{CBN_SETFOCUS}));
    dlg.Clear();
    QTest::keyClicks(combo->GetEditCtrl(), "al");
    // Each key gives its own pair, the update before the change.
    EXPECT_EQ(Codes(), (std::vector<int>{CBN_EDITUPDATE, CBN_EDITCHANGE, CBN_EDITUPDATE, CBN_EDITCHANGE}));
    dlg.Clear();
    other->setFocus();
    Settle();
    // CBN_SELENDCANCEL comes even though the list was not opened during this visit.
    EXPECT_EQ(Codes(), (std::vector<int>{CBN_SELENDCANCEL, CBN_KILLFOCUS}));
    // Opening and closing the drop-down is no new focus visit.
    combo->GetEditCtrl()->setFocus();
    Settle();
    dlg.Clear();
    ClickArrow();
    QTest::keyClick(combo->GetDropWnd(), Qt::Key_Escape);
    Settle();
    EXPECT_EQ(Codes(), (std::vector<int>{CBN_DROPDOWN, CBN_SELENDCANCEL, CBN_CLOSEUP}));
}

TEST_F(AdvComboTest, WithoutAutoScrollTypingStopsAtTheEdge) {
    Make(CBS_DROPDOWN);
    auto* scrolling = new CAdvComboBox(&dlg);
    scrolling->Create(CBS_DROPDOWN | CBS_AUTOHSCROLL, QRect(170, 10, 60, 22), &dlg, 1016);
    // Make creates the box 150 wide; at 60 it matches the other one, so that only CBS_AUTOHSCROLL
    // differs.
    combo->resize(60, 22);
    const QString longText(40, QChar('W'));
    QTest::keyClicks(combo->GetEditCtrl(), longText);
    QTest::keyClicks(scrolling->GetEditCtrl(), longText);
    // How many letters fit depends on the font, so only the limits are checked: some were taken,
    // but not all 40.
    EXPECT_LT(combo->GetWindowText().size(), 40);
    EXPECT_GT(combo->GetWindowText().size(), 0);
    EXPECT_EQ(scrolling->GetWindowText(), longText);
}

// The screenshot tests' text check finds an offered item that a drop-down list could not show whole.
TEST_F(AdvComboTest, TextCheckFindsAnItemTooWideForTheBox) {
    Make(CBS_DROPDOWNLIST);
    combo->AddString("All");
    Settle();
    // The short item passes first, so whatever is found afterwards must come from the one added
    // next.
    EXPECT_TRUE(CutTexts(&dlg).isEmpty());
    combo->AddString("An item far too long for a box of this width");
    // The long item is only offered, not selected, so the check has to look through the list and
    // not just at the text shown.
    const QStringList cut = CutTexts(&dlg);
    ASSERT_EQ(cut.size(), 1);
    EXPECT_TRUE(cut[0].contains("far too long")) << cut[0].toStdString();
}
