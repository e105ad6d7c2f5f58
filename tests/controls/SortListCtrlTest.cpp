#include <algorithm>
#include "app/RowTexts.h"
#include "controls/SortListCtrl.h"
#include "tests/controls/MsgRecorder.h"
#include "tests/support/testutil.h"

#include <QHeaderView>
#include <QLineEdit>
#include <QTest>
#include <atomic>
#include <gtest/gtest.h>
#include <thread>

namespace {
constexpr int IDC_LIST = 1200;

int Sign(int v) {
    return v < 0 ? -1 : (v > 0 ? 1 : 0);
}

class SortListTest : public ::testing::Test {
protected:
    void SetUp() override {
        dlg.resize(420, 300);
        list = new CSortListCtrl(&dlg);
        SetDlgCtrlID(list, IDC_LIST);
        list->setGeometry(0, 0, 420, 300);
        list->InsertColumn(0, "Name", LVCFMT_LEFT, 120);
        list->InsertColumn(1, "Value", LVCFMT_RIGHT, 120);
        list->InsertColumn(2, "Date", LVCFMT_LEFT, 160);
        dlg.show();
        dlg.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&dlg));
    }
    void Fill(const std::vector<std::pair<QString, QString>>& rows) {
        int i = 0;
        for (const auto& [name, value] : rows) {
            const int r = list->InsertItem(list->GetItemCount(), name);
            list->SetItemText(r, 1, value);
            list->SetItemData(r, DWORD(100 + i++));
        }
    }
    QStringList Column(int col) const {
        QStringList out;
        for (int r = 0; r < list->GetItemCount(); ++r)
            out << list->GetItemText(r, col);
        return out;
    }
    void ClickHeader(int col) {
        QHeaderView* h = list->header();
        QTest::mouseClick(h->viewport(), Qt::LeftButton, {}, QPoint(h->sectionViewportPosition(col) + 10, 5));
    }
    QPoint CellCentre(int row, int col) const {
        return list->visualRect(list->model()->index(row, col)).center();
    }

    CMsgRecorder dlg;
    CSortListCtrl* list = nullptr;
};
} // namespace

TEST(SortListCompare, TypedComparisonTable) {
    struct Case {
        const char* a;
        const char* b;
        int sign;
    } cases[] = {
        {"9", "10", -1},                   // hexadecimal 9 < 16
        {"10", "1A", -1},                  // 16 < 26
        {"abc", "Abd", -1},                // hexadecimal 0xABC < 0xABD
        {"Zed", "apple", -1},              // text by character code
        {"-1", "5", 1},                    // -1 reads as 0xFFFFFFFF
        {"12%", "3.5", 1},                 // numbers 12 and 3.5
        {"01012345678", "01098765432", 0}, // both overflow to 0xFFFFFFFF
        {"1.5e3", "200", 1},               // numbers
        {"2024-01-05 10:00:00", "2023-12-31 23:59:59", 1},
        {"2023-12-31", "2024-01-01 00:00:01", -1},
        {"09:30:00", "10:00:00", -1},           // times
        {"010-1234-5678", "010-9999-0000", -1}, // neither number nor date: text
        {"12 ", "abc", -1},                     // trailing blank: not a number, compared as text
        {"", "a", -1},
        {" 0x1F", "20", -1},         // 31 < 32
        {"0x", "0", 1},              // "0x" is no number: text
        {"B", "a", 1},               // hexadecimal 11 > 10
        {"9:05:00", "10:00:00", -1}, // times, though "1" sorts before "9" as text
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Sign(CompareListCells(c.a, c.b)), c.sign) << c.a << " vs " << c.b;
        EXPECT_EQ(Sign(CompareListCells(c.b, c.a)), -c.sign) << c.b << " vs " << c.a;
    }
    double d = 0;
    EXPECT_TRUE(ParseListDate("1899-12-31 12:00:00", &d));
    EXPECT_DOUBLE_EQ(d, 1.5);
    EXPECT_TRUE(ParseListDate("06:00", &d));
    EXPECT_DOUBLE_EQ(d, 0.25);
    EXPECT_FALSE(ParseListDate("2024-02-30", &d));
    EXPECT_FALSE(ParseListDate("12", &d));
}

TEST_F(SortListTest, SortsMixedColumnAndCarriesDataWords) {
    Fill({{"Zed", "1A"}, {"apple", "10"}, {"Bob", "9"}, {"carl", "-1"}, {"2024-01-05", "5"}});
    const QStringList dates{"Zed", "10:00:00", "2024-01-05", "9:05:00", "10:00:00"};
    for (int r = 0; r < 5; ++r)
        list->SetItemText(r, 2, dates[r]);
    list->SetItemFlags(2, ITEM_SELECTED | ITEM_FOCUSED);
    list->SortItems(1, TRUE);
    EXPECT_EQ(Column(1), (QStringList{"5", "9", "10", "1A", "-1"}));
    EXPECT_EQ(list->GetItemData(1), 102u); // Bob's word and state travelled with its row
    EXPECT_EQ(list->GetItemText(1, 0), "Bob");
    EXPECT_EQ(list->GetItemFlags(1), DWORD(ITEM_SELECTED | ITEM_UNCHECKED | ITEM_FOCUSED));
    EXPECT_EQ(list->CountItems(ITEM_SELECTED), 1);
    auto sorted = dlg.Of(WM_LIST_SORTED);
    ASSERT_EQ(sorted.size(), 1u);
    EXPECT_EQ(sorted[0].wParam, 1u);
    EXPECT_EQ(sorted[0].lParam, 1);

    list->SortItems(0, FALSE);
    EXPECT_EQ(Column(0), (QStringList{"carl", "apple", "Zed", "Bob", "2024-01-05"}));
    EXPECT_EQ(dlg.Of(WM_LIST_SORTED).back().lParam, 0);

    // Times, dates and texts: times before dates by time, texts by character code.
    list->SortItems(2, TRUE);
    const QStringList byDate = Column(2);
    EXPECT_EQ(byDate.mid(0, 1), QStringList{"9:05:00"});
    EXPECT_EQ(byDate.mid(1, 2), (QStringList{"10:00:00", "10:00:00"}));
    EXPECT_EQ(byDate.mid(3), (QStringList{"2024-01-05", "Zed"}));
}

// The typed kinds: each cell read as its column's kind; empty first, values, then other text.
TEST(ListSortKinds, CompareEachKind) {
    const struct {
        ListSortKind kind;
        const char* a;
        const char* b;
        int sign;
    } cases[] = {
        {ListSortKind::Text, "apple", "Banana", -1},     // without regard to case
        {ListSortKind::Text, "Zed", "zed", 0},           // a tie: the tie column decides
        {ListSortKind::Text, "", "a", -1},               // empty first
        {ListSortKind::Text, "  b", "a", 1},             // leading blanks do not count
        {ListSortKind::Number, "9", "10", -1},           // by value, not by character
        {ListSortKind::Number, "4567", "030123", -1},    // leading zeros do not count
        {ListSortKind::Number, "0049 30 1", "030123", 1}, // blanks and dashes do not count
        {ListSortKind::Number, "+49-30", "4930", 0},
        {ListSortKind::Number, "123456789012345678901", "99", 1}, // longer than any integer
        {ListSortKind::Number, "", "0", -1},
        {ListSortKind::Number, "n/a", "99999", 1},       // no number: after the numbers
        {ListSortKind::Date, "1999-12-31 23:59:59", "2000-01-01 00:00:00", -1},
        {ListSortKind::Date, "2023-12-31 23:59:30", "2024-01-01 00:00:10", -1}, // across midnight
        {ListSortKind::Date, "2024-01-01", "2024-01-01 00:00:01", -1},
        {ListSortKind::Date, "", "1900-01-01", -1},
        {ListSortKind::Time, "00:00:09", "00:10:00", -1},
        {ListSortKind::Time, "9:05:00", "10:00:00", -1},
        {ListSortKind::Time, "100:00:00", "23:59:59", 1}, // lengths of more than a day
        {ListSortKind::Time, "", "00:00:00", -1},
        {ListSortKind::Time, "later", "99:00:00", 1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Sign(CompareListCellsAs(c.kind, c.a, c.b)), c.sign) << c.a << " vs " << c.b;
        EXPECT_EQ(Sign(CompareListCellsAs(c.kind, c.b, c.a)), -c.sign) << c.b << " vs " << c.a;
    }
}

// Typed columns sort stably: ties by the tie column (or the data word), and a descending sort is
// the ascending one reversed; rows sorted off the list take the same order.
TEST_F(SortListTest, TypedColumnsSortStablyWithTheirTieBreaker) {
    const std::vector<std::pair<QString, QString>> cells = {
        {"b", "030"}, {"a", "4"}, {"B", ""}, {"a", "30"}, {"", "4"}, {"c", "x"}};
    list->SetColumnSort(0, ListSortKind::Text);
    list->SetColumnSort(1, ListSortKind::Number);
    const struct {
        int tie;
        int column;
        QList<DWORD> ascending; // data words, top to bottom
    } cases[] = {
        {LIST_TIE_DATA, 0, {104, 101, 103, 100, 102, 105}},
        {LIST_TIE_DATA, 1, {102, 101, 104, 100, 103, 105}},
        {1, 0, {104, 101, 103, 102, 100, 105}}, // "B" (empty number) before "b" (030)
    };
    for (const auto& c : cases) {
        list->SetSortTie(c.tie);
        for (BOOL ascending : {TRUE, FALSE}) {
            SCOPED_TRACE(testing::Message() << "column " << c.column << " tie " << c.tie << " " << ascending);
            // From two different starting orders: the result is the same.
            for (int start = 0; start < 2; ++start) {
                list->DeleteItems(ITEM_ALL);
                std::vector<CListRowData> rows;
                for (size_t i = 0; i < cells.size(); ++i) {
                    const size_t k = start ? cells.size() - 1 - i : i;
                    rows.push_back({{cells[k].first, cells[k].second}, DWORD(100 + k), -1, 0, {}});
                }
                list->InsertRows(0, rows);
                list->SortItems(c.column, ascending);
                QList<DWORD> expected = c.ascending;
                if (!ascending) std::reverse(expected.begin(), expected.end());
                QList<DWORD> got;
                for (int r = 0; r < list->GetItemCount(); ++r)
                    got << list->GetItemData(r);
                EXPECT_EQ(got, expected);
                SortListRows(rows, c.column, ascending, list->GetSortOrder());
                QList<DWORD> off;
                for (const auto& r : rows)
                    off << r.dwData;
                EXPECT_EQ(off, expected);
            }
        }
    }
}

TEST_F(SortListTest, RowsSortedOffTheListTakeTheOrderSortItemsGives) {
    const QStringList cells{"Zed", "10", "apple", "9",        "2024-01-05", "Bob",
                            "1A",  "",   "carl",  "10:00:00", "Bob"};
    for (BOOL ascending : {TRUE, FALSE}) {
        std::vector<CListRowData> rows;
        for (int i = 0; i < cells.size(); ++i)
            rows.push_back({{cells[i], QString::number(i)}, DWORD(i), -1, 0, {}});
        list->DeleteItems(ITEM_ALL);
        list->InsertRows(0, rows);
        list->SortItems(0, ascending);
        SortListRows(rows, 0, ascending);
        for (int r = 0; r < int(rows.size()); ++r) {
            EXPECT_EQ(rows[size_t(r)].Text(0), list->GetItemText(r, 0)) << r;
            EXPECT_EQ(rows[size_t(r)].dwData, list->GetItemData(r)) << r;
        }
    }
    // Rows handed over in that order are marked sorted: a header click reverses them.
    list->SetSorted(0, TRUE);
    EXPECT_EQ(list->GetSortColumn(), 0);
    EXPECT_TRUE(list->IsSortAscending());
}

// Rows taken out of the list leave it empty at once and live on with their holder, which frees
// them where it lets go.
TEST_F(SortListTest, TakenRowsLiveWithTheirHolder) {
    Fill({{"a", "1"}, {"b", "2"}});
    list->SetItemFlags(1, ITEM_SELECTED);
    const QString kept = list->GetItemText(1, 0);
    std::shared_ptr<void> taken = list->TakeAllItems();
    EXPECT_EQ(list->GetItemCount(), 0);
    EXPECT_EQ(list->model()->rowCount(), 0);
    EXPECT_EQ(list->GetSelectedCount(), 0);
    EXPECT_FALSE(kept.isDetached()) << "the taken row still holds its text";
    std::thread([held = std::move(taken)]() mutable { held.reset(); }).join();
    EXPECT_TRUE(kept.isDetached()) << "freed where the holder let go";
    EXPECT_EQ(kept, "b");
    Fill({{"c", "3"}});
    EXPECT_EQ(Column(0), QStringList{"c"});
}

// Rows whose texts come packed into one read, sort and change as the others: a changed cell leaves
// the row's other cells and the other rows as they were.
TEST_F(SortListTest, PackedRowsReadSortAndChangeAsTheOthers) {
    CRowTexts made;
    std::vector<CListRowData> rows;
    const struct {
        const char* name;
        const char* value;
    } cells[] = {{"zed", "10"}, {"\xc3\xa4pfel", "9"}, {"bob", "2A"}};
    for (const auto& c : cells) {
        made.Begin(2);
        made.SetUtf8(0, c.name);
        made.SetUtf8(1, c.value);
        CListRowData row;
        row.packed = made.Take();
        row.dwData = DWORD(100 + rows.size());
        rows.push_back(std::move(row));
    }
    list->InsertRows(0, rows);
    list->SortItems(1, TRUE);
    EXPECT_EQ(Column(0), QStringList({QString::fromUtf8("\xc3\xa4pfel"), "zed", "bob"}));
    EXPECT_EQ(Column(1), QStringList({"9", "10", "2A"}));
    EXPECT_EQ(list->GetItemText(0, 2), "") << "a cell the row does not have";
    list->SetItemText(1, 1, "changed");
    EXPECT_EQ(Column(1), QStringList({"9", "changed", "2A"}));
    EXPECT_EQ(Column(0), QStringList({QString::fromUtf8("\xc3\xa4pfel"), "zed", "bob"}));
    EXPECT_EQ(list->GetItemData(1), 100u);
    EXPECT_EQ(rows[0].Texts(), QStringList({"zed", "10"})) << "the rows handed in stay as they were";
    // A column put before the others moves every cell one on.
    list->InsertColumn(0, "New", LVCFMT_LEFT, 40);
    EXPECT_EQ(Column(0), QStringList({"", "", ""}));
    EXPECT_EQ(Column(1), QStringList({QString::fromUtf8("\xc3\xa4pfel"), "zed", "bob"}));
    EXPECT_EQ(Column(2), QStringList({"9", "changed", "2A"}));
}

TEST_F(SortListTest, HeaderClicksToggleDirectionUntilAnInsert) {
    Fill({{"b", "2"}, {"c", "3"}, {"a", "1"}});
    ClickHeader(1);
    EXPECT_EQ(Column(1), (QStringList{"1", "2", "3"}));
    ClickHeader(1);
    EXPECT_EQ(Column(1), (QStringList{"3", "2", "1"}));
    ClickHeader(1);
    EXPECT_EQ(Column(1), (QStringList{"1", "2", "3"}));
    ClickHeader(1);
    EXPECT_EQ(Column(1), (QStringList{"3", "2", "1"}));
    list->InsertItem(3, "d");
    list->SetItemText(3, 1, "0");
    EXPECT_EQ(list->GetSortColumn(), -1);
    ClickHeader(1);
    EXPECT_EQ(Column(1), (QStringList{"0", "1", "2", "3"}));
    EXPECT_TRUE(list->IsSortAscending());
    // Deleting and changing data keep the sort state.
    list->DeleteItem(0);
    list->SetItemData(0, 7);
    ClickHeader(1);
    EXPECT_EQ(Column(1), (QStringList{"3", "2", "1"}));
}

TEST_F(SortListTest, SortOnTinyListNotifiesAndWithoutClickableHeadersDoesNothing) {
    list->SortItems(0, TRUE);
    EXPECT_EQ(dlg.Of(WM_LIST_SORTED).size(), 1u);
    Fill({{"b", "2"}, {"a", "1"}});
    list->ModifyStyle(0, LVS_NOSORTHEADER);
    list->SortItems(0, TRUE);
    EXPECT_EQ(dlg.Of(WM_LIST_SORTED).size(), 1u);
    EXPECT_EQ(Column(0), (QStringList{"b", "a"}));
    list->SortItems(9, TRUE);
    EXPECT_EQ(dlg.Of(WM_LIST_SORTED).size(), 1u);
}

TEST_F(SortListTest, EvenRowsAreShadedByPosition) {
    Fill({{"b", "2"}, {"a", "1"}, {"c", "3"}});
    list->clearSelection();
    list->setCurrentIndex(QModelIndex());
    auto shadeAt = [&](int row) {
        const QImage img = list->viewport()->grab().toImage();
        const QPoint p = list->visualRect(list->model()->index(row, 1)).topLeft() + QPoint(4, 2);
        return Px(img, p.x(), p.y());
    };
    const QRgb shade = qRgb(244, 244, 244) & 0xFFFFFF;
    EXPECT_EQ(shadeAt(0), shade);
    EXPECT_NE(shadeAt(1), shade);
    EXPECT_EQ(shadeAt(2), shade);
    list->SortItems(0, TRUE);
    EXPECT_EQ(shadeAt(0), shade);
    EXPECT_NE(shadeAt(1), shade);
    SaveScreenshot(list, "sortlist_shading");
}

TEST_F(SortListTest, FlagsFiltersAndDeletion) {
    Fill({{"a", "1"}, {"b", "2"}, {"c", "3"}, {"d", "4"}});
    EXPECT_TRUE(list->SetItemFlags(1, ITEM_SELECTED | ITEM_FOCUSED));
    EXPECT_TRUE(list->SetItemFlags(3, ITEM_SELECTED));
    EXPECT_FALSE(list->SetItemFlags(1, 0));
    EXPECT_FALSE(list->SetItemFlags(9, ITEM_SELECTED));
    EXPECT_EQ(list->GetItemFlags(1), DWORD(ITEM_SELECTED | ITEM_UNCHECKED | ITEM_FOCUSED));
    EXPECT_EQ(list->GetItemFlags(0), DWORD(ITEM_UNSELECTED | ITEM_UNCHECKED | ITEM_UNFOCUSED));
    struct {
        DWORD filter;
        int count;
    } table[] = {{ITEM_ALL, 4},
                 {ITEM_SELECTED, 2},
                 {ITEM_UNSELECTED, 2},
                 {ITEM_SELECTED | ITEM_UNSELECTED, 0},
                 {ITEM_ALL | ITEM_SELECTED, 4},
                 {0, 0},
                 {ITEM_FOCUSED, 1},
                 {ITEM_SELECTED | ITEM_UNFOCUSED, 1}};
    for (const auto& t : table)
        EXPECT_EQ(list->CountItems(t.filter), t.count) << t.filter;

    int pos = list->GetFirstSelectedItemPosition();
    EXPECT_EQ(list->GetNextSelectedItem(pos), 1);
    EXPECT_EQ(list->GetNextSelectedItem(pos), 3);
    EXPECT_EQ(pos, 0);

    // Moving a row to the top carries its data word and its state.
    EXPECT_EQ(list->MoveItemFirst(3), 0);
    EXPECT_EQ(list->GetItemText(0, 0), "d");
    EXPECT_EQ(list->GetItemData(0), 103u);
    EXPECT_TRUE(list->GetItemFlags(0) & ITEM_SELECTED);
    EXPECT_EQ(list->MoveItem(9, 0), -1);
    EXPECT_EQ(list->MoveItem(0, 99), 3); // clamped to the last row
    EXPECT_EQ(list->GetItemText(3, 0), "d");

    EXPECT_EQ(list->DeleteItems(ITEM_SELECTED), 2);
    EXPECT_EQ(Column(0), (QStringList{"a", "c"}));
    list->clearSelection();
    EXPECT_TRUE(list->DeleteItem(1, TRUE)); // the last row: nothing new gets selected
    EXPECT_EQ(list->CountItems(ITEM_SELECTED), 0);
    EXPECT_EQ(list->GetItemData(5), 0u);
    EXPECT_FALSE(list->SetItemData(5, 1));
    EXPECT_EQ(list->DeleteItems(ITEM_ALL), 1);
    EXPECT_EQ(list->GetItemCount(), 0);
}

TEST_F(SortListTest, InPlaceEditorKeys) {
    Fill({{"a", "1"}, {"b", "2"}});
    EXPECT_FALSE(list->BeginCellEdit(0, 0)); // editing not allowed yet
    list->AllowEdit(TRUE);
    list->SortItems(0, TRUE);
    ASSERT_TRUE(list->BeginCellEdit(0, 2));
    QLineEdit* ed = list->GetEditor();
    ASSERT_TRUE(ed && ed->isVisible());
    EXPECT_TRUE(list->GetItemFlags(0) & ITEM_SELECTED);
    // Tab in the last column wraps to column 0 of the same row.
    QTest::keyClick(ed, Qt::Key_Tab);
    EXPECT_TRUE(list->IsEditing());
    EXPECT_EQ(ed->text(), "a");
    // Enter with unchanged text sends nothing.
    QTest::keyClick(ed, Qt::Key_Return);
    EXPECT_FALSE(list->IsEditing());
    EXPECT_TRUE(dlg.Of(WM_LIST_CELL_EDITED).empty());
    // Escape leaves the cell as it was.
    list->BeginCellEdit(1, 1);
    ed = list->GetEditor();
    QTest::keyClicks(ed, "zz");
    QTest::keyClick(ed, Qt::Key_Escape);
    EXPECT_EQ(list->GetItemText(1, 1), "2");
    EXPECT_TRUE(dlg.Of(WM_LIST_CELL_EDITED).empty());
    // A changed text replaces the cell, clears the sort state and notifies.
    list->BeginCellEdit(1, 1);
    ed = list->GetEditor();
    ed->setText("42");
    QTest::keyClick(ed, Qt::Key_Up); // commits and edits the row above
    EXPECT_EQ(list->GetItemText(1, 1), "42");
    auto edited = dlg.Of(WM_LIST_CELL_EDITED);
    ASSERT_EQ(edited.size(), 1u);
    EXPECT_EQ(edited[0].wParam, 1u);
    EXPECT_EQ(edited[0].lParam, 1);
    EXPECT_EQ(list->GetSortColumn(), -1);
    EXPECT_TRUE(list->IsEditing());
    // Deleting the row being edited discards the edit.
    ed->setText("lost");
    list->DeleteItem(0);
    EXPECT_FALSE(list->IsEditing());
    EXPECT_EQ(dlg.Of(WM_LIST_CELL_EDITED).size(), 1u);
    // Deleting another row commits it first.
    Fill({{"x", "9"}});
    list->BeginCellEdit(0, 0);
    list->GetEditor()->setText("kept");
    list->DeleteItem(1);
    EXPECT_EQ(list->GetItemText(0, 0), "kept");
}

TEST_F(SortListTest, SpaceIsSwallowedAndCheckClickNotifies) {
    Fill({{"a", "1"}, {"b", "2"}, {"c", "3"}});
    list->setFocus();
    list->SetItemFlags(1, ITEM_SELECTED | ITEM_FOCUSED);
    QTest::keyClick(list, Qt::Key_Space);
    EXPECT_EQ(list->CountItems(ITEM_SELECTED), 1);

    list->SetExtendedStyle(LVS_EX_CHECKBOXES);
    EXPECT_EQ(list->GetExtendedStyle(),
              DWORD(LVS_EX_CHECKBOXES | LVS_EX_FULLROWSELECT | LVS_EX_SUBITEMIMAGES));
    const QRect cell = list->visualRect(list->model()->index(2, 0));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, QPoint(cell.left() + 8, cell.center().y()));
    EXPECT_TRUE(list->GetItemFlags(2) & ITEM_CHECKED);
    auto msgs = dlg.Of(WM_LIST_CHECK_CHANGED);
    ASSERT_EQ(msgs.size(), 1u);
    EXPECT_EQ(msgs[0].wParam, 2u);
    EXPECT_EQ(msgs[0].lParam, 0x201);
    EXPECT_EQ(list->GetItemFlags(2) & (ITEM_SELECTED | ITEM_FOCUSED), DWORD(ITEM_SELECTED | ITEM_FOCUSED));
    EXPECT_EQ(list->CountItems(ITEM_SELECTED), 1);
    // A click on the text does not toggle.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, CellCentre(0, 1));
    EXPECT_EQ(dlg.Of(WM_LIST_CHECK_CHANGED).size(), 1u);
    SaveScreenshot(list, "sortlist_checkboxes");
}

TEST_F(SortListTest, ClicksReachTheParentAsNotifications) {
    Fill({{"a", "1"}, {"b", "2"}});
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, CellCentre(1, 1));
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, CellCentre(1, 1));
    std::vector<UINT> codes;
    for (const auto& m : dlg.Of(WM_NOTIFY))
        codes.push_back(m.notifyCode);
    ASSERT_GE(codes.size(), 2u);
    EXPECT_EQ(codes.front(), NM_CLICK);
    EXPECT_EQ(codes.back(), NM_DBLCLK);
}

TEST_F(SortListTest, WorkerRowsArriveInBatchesOnTheListThread) {
    std::thread worker([l = list] {
        CListRowFeeder feeder(l, 256);
        for (int i = 0; i < 2000; ++i)
            feeder.Add({QStringList{QString::number(i), "x"}, DWORD(i), -1, 0, {}});
    });
    worker.join();
    ASSERT_TRUE(WaitFor([&] { return list->GetItemCount() == 2000; }));
    EXPECT_EQ(list->GetItemText(1999, 0), "1999");
    EXPECT_EQ(list->GetItemData(1234), 1234u);
    // Direct calls from a worker are carried out on the list's thread.
    std::atomic<int> counted{-1};
    std::thread counter([l = list, &counted] { counted = l->CountItems(ITEM_ALL); });
    EXPECT_TRUE(WaitFor([&] { return counted.load() >= 0; }));
    counter.join();
    EXPECT_EQ(counted.load(), 2000);
}
