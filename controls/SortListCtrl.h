#pragma once
// Report-style list: typed sort on a header click, shaded even rows, an in-place cell editor,
// selection/check/focus states behind one set of filter bits, a data word per row, moving rows.
#include "app/ListRow.h"
#include "controls/ctlsys.h"

#include <QIcon>
#include <QPointer>
#include <QStringList>
#include <QTreeView>
#include <memory>
#include <vector>

class QLineEdit;
class CSortListModel;

// Row states, and filters over them.
enum : DWORD {
    ITEM_ALL = 1,
    ITEM_SELECTED = 2,
    ITEM_UNSELECTED = 4,
    ITEM_CHECKED = 8,
    ITEM_UNCHECKED = 16,
    ITEM_FOCUSED = 32,
    ITEM_UNFOCUSED = 64,
};

// Messages to the parent.
enum : UINT {
    WM_LIST_CHECK_CHANGED = WM_APP + 10000, // row, 0x201
    WM_LIST_SORTED = WM_APP + 10001,        // column, ascending
    WM_LIST_CELL_EDITED = WM_APP + 10002,   // row, column
};

// Column formats, extended styles, item masks and states.
enum : int { LVCFMT_LEFT = 0, LVCFMT_RIGHT = 1, LVCFMT_CENTER = 2 };
enum : DWORD {
    LVS_EX_GRIDLINES = 0x1,
    LVS_EX_SUBITEMIMAGES = 0x2,
    LVS_EX_CHECKBOXES = 0x4,
    LVS_EX_FULLROWSELECT = 0x20,
};
enum : DWORD { LVS_NOCOLUMNHEADER = 0x4000, LVS_NOSORTHEADER = 0x8000 };
enum : UINT { LVIF_TEXT = 0x1, LVIF_IMAGE = 0x2, LVIF_PARAM = 0x4, LVIF_STATE = 0x8 };
enum : UINT { LVIS_FOCUSED = 0x1, LVIS_SELECTED = 0x2, LVIS_STATEIMAGEMASK = 0xF000 };
enum : int { ES_LEFT = 0, ES_CENTER = 1, ES_RIGHT = 2 };

// WM_NOTIFY record of NM_CLICK / NM_DBLCLK.
struct NMITEMACTIVATE {
    NMHDR hdr;
    int iItem = -1;
    int iSubItem = -1;
};

// The control's own record of a row: the caller's data word.
struct CListRowRecord {
    DWORD dwData = 0;
};

// A row's contents while a sort or move writes rows back.
struct CListSortRow {
    CListRowRecord* pRecord = nullptr;
    DWORD dwFlags = 0;
    std::vector<int> images;
    QStringList texts;
};

// How a column sorts. Auto guesses each cell's type (hexadecimal, number, date, text); the typed
// kinds read every cell as that kind and sort stably: empty cells first, then the values, then
// cells that hold no value of the kind (as text); ties go by the tie column, then stay in order.
enum class ListSortKind { Auto, Text, Number, Date, Time, Image };
struct CListColumnSort {
    ListSortKind kind = ListSortKind::Auto;
    int keyColumn = -1; // a (hidden) column whose texts stand for this column's in the sort
};
// Ties broken by the row's data word instead of a column.
constexpr int LIST_TIE_DATA = -2;
struct CListSortOrder {
    std::vector<CListColumnSort> columns; // by column; missing columns are Auto
    int tieColumn = -1;                   // a column, LIST_TIE_DATA, or -1 for none
    CListColumnSort Of(int column) const {
        return column >= 0 && size_t(column) < columns.size() ? columns[size_t(column)] : CListColumnSort{};
    }
};

class CSortListCtrl : public QTreeView {
    Q_OBJECT
public:
    explicit CSortListCtrl(QWidget* parent = nullptr);
    ~CSortListCtrl() override;

    // Makes the list a child of parent with the id, over rect or the parent's client area.
    BOOL Create(QWidget* parent, int id, const QRect* rect = nullptr, DWORD style = 0);
    DWORD GetStyle() const { return m_dwStyle; }
    void ModifyStyle(DWORD remove, DWORD add);

    DWORD SetExtendedStyle(DWORD style);
    DWORD GetExtendedStyle() const { return m_dwExStyle; }
    DWORD ShowGridLines(BOOL show);
    QList<QIcon> SetImageList(const QList<QIcon>& images);

    int InsertColumn(int index, const QString& heading, int format = LVCFMT_LEFT, int width = -1,
                     int subItem = -1);
    BOOL SetColumnTitle(int column, const QString& text);
    int GetColumnCount() const;
    int GetColumnWidth(int column) const;
    // The width at least, or more where one of the headings needs more to be shown whole.
    int WidthForHeadings(int width, const QStringList& headings) const;
    // The width at least, or more where one of the cell texts needs more to be shown whole.
    int WidthForCells(int width, const QStringList& texts) const;
    BOOL SetColumnWidth(int column, int width);

    int InsertItem(int index, const QString& text);
    int InsertItem(int index, const QString& text, int image);
    // Appends many rows at once (one model change); the sort state is cleared. Returns the first index.
    // Rows handed over (moved in) are taken as they are; rows lent are copied.
    int InsertRows(int index, std::vector<CListRowData> rows);
    BOOL SetItemText(int row, int column, const QString& text);
    QString GetItemText(int row, int column) const;
    BOOL SetItemImage(int row, int column, int image);
    int GetItemImage(int row, int column) const;
    BOOL SetItem(int row, int column, UINT mask, const QString& text, int image, UINT state, UINT stateMask,
                 DWORD data);
    BOOL SetItemData(int row, DWORD data);
    DWORD GetItemData(int row) const;
    DWORD GetItemFlags(int row) const;
    BOOL SetItemFlags(int row, DWORD flags);
    int CountItems(DWORD filter) const;
    int GetItemCount() const;
    BOOL DeleteItem(int row, BOOL selectNext = FALSE);
    int DeleteItems(DWORD filter);
    // Empties the list and hands its rows over: they are freed when the last holder of what it
    // returns lets go (a worker, say, before it makes rows of its own: a hundred thousand rows
    // take longer to free than the window may wait).
    std::shared_ptr<void> TakeAllItems();

    void SortItems(int column, BOOL ascending);
    // The kind a column sorts by (and the column whose texts it sorts by), and the tie breaker.
    void SetColumnSort(int column, ListSortKind kind, int keyColumn = -1);
    void SetSortTie(int column);
    CListSortOrder GetSortOrder() const { return m_sortOrder; }
    // Marks the rows as sorted by the column, for rows handed over in the order SortListRows gives.
    void SetSorted(int column, BOOL ascending);
    int GetSortColumn() const { return m_nSortColumn; }
    BOOL IsSortAscending() const { return m_bSortAscending; }
    int MoveItem(int from, int to);
    int MoveItemFirst(int row) { return MoveItem(row, -1); }

    void AllowEdit(BOOL allow);
    BOOL BeginCellEdit(int row, int column);
    BOOL EndCellEdit(BOOL commit);
    BOOL IsEditing() const;
    QLineEdit* GetEditor() const { return m_pEditor; }

    // Selection walk: a position is row + 1, 0 after the last selected row.
    int GetSelectedCount() const;
    int GetFirstSelectedItemPosition() const;
    int GetNextSelectedItem(int& pos) const;
    BOOL EnsureVisible(int row, BOOL partialOK);

signals:
    void ItemClicked(int row, int column);
    void ItemDoubleClicked(int row, int column);
    void Sorted(int column, bool ascending);
    void CellEdited(int row, int column);
    void CheckChanged(int row);

protected:
    void mousePressEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    bool eventFilter(QObject* obj, QEvent* e) override;
    void drawRow(QPainter* painter, const QStyleOptionViewItem& option,
                 const QModelIndex& index) const override;

private:
    friend class CListRowFeeder;
    void OnColumnClick(int column);
    bool HeadersClickable() const;
    bool RowExists(int row) const;
    // The index of the row that the current index moves to: in a column that is shown.
    QModelIndex FocusIndex(int row) const;
    bool IsChecked(int row) const;
    void SortRange(int first, int last);
    void ApplyOrder(int first, const std::vector<int>& order);
    void ClearSortState();
    void ForceStyles();
    void DeleteAllRows();

    CSortListModel* m_pModel = nullptr;
    QLineEdit* m_pEditor = nullptr;
    BOOL m_bAllowEdit = FALSE;
    int m_nEditItem = -1;
    int m_nEditSubItem = -1;
    int m_nEditAlign = ES_LEFT;
    int m_nSortColumn = -1;
    BOOL m_bSortAscending = TRUE;
    DWORD m_dwStyle = 0;
    DWORD m_dwExStyle = 0;
    CListSortOrder m_sortOrder;
};

// Collects rows on a worker thread and hands them to the list on its own thread in batches,
// without waiting; what remains goes with Flush() or the destructor.
class CListRowFeeder {
public:
    explicit CListRowFeeder(CSortListCtrl* list, size_t batchSize = 500);
    ~CListRowFeeder();
    void Add(CListRowData row);
    void Flush();

private:
    QPointer<CSortListCtrl> m_pList;
    size_t m_nBatch;
    std::vector<CListRowData> m_rows;
};

// Sorts rows off the list (on a worker) into the order SortItems gives them.
// With an order, typed columns sort as the list sorts them (an Image column by the row's image in it).
void SortListRows(std::vector<CListRowData>& rows, int column, BOOL ascending,
                  const CListSortOrder& order = {});
// The comparison of a typed kind: below, equal to or above zero in ascending order.
int CompareListCellsAs(ListSortKind kind, const QString& a, const QString& b);
// The typed comparison of two cell texts: below, equal to or above zero in ascending order.
int CompareListCells(const QString& a, const QString& b);
// Parses a date and/or time as the list compares them; days since 1899-12-30 with the time as a fraction.
bool ParseListDate(const QString& text, double* value);
