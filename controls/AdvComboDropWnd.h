#pragma once
// The advanced combo box's drop-down: a bordered pop-up window in screen coordinates with an
// owner-drawn list and a scroll bar; it sizes itself to its items and the screen and opens above
// the combo box when too few rows fit below it.
#include "controls/AdvComboBox.h"

#include <QScrollBar>
#include <QWidget>

class CAdvComboDropList;
class CAdvComboDropScrollBar;

constexpr int IDC_DROPSCROLLBAR = 100;
constexpr int IDC_DROPLIST = 101;

class CAdvComboDropScrollBar : public QScrollBar, public CMsgTarget {
    Q_OBJECT
public:
    explicit CAdvComboDropScrollBar(QWidget* parent);
    void SetListBox(CAdvComboDropList* list);
    // Scroll information in the manner of the window system: range min..max, a page, a position.
    void SetScrollInfo(int nMin, int nMax, int nPage, int nPos);
    void SetPage(int nPage);
    LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override;

private:
    CAdvComboDropList* m_pListBox = nullptr;
    int m_nMax = 0;
};

class CAdvComboDropList : public QWidget, public CMsgTarget {
    Q_OBJECT
public:
    CAdvComboDropList(CAdvComboBox* owner, CAdvComboDropScrollBar* scroll, QWidget* parent);

    int SelectItem(int row);
    void SetTopIndex(int row, BOOL sync);
    int GetTopIndex() const { return m_nTopIndex; }
    int GetBottomIndex() const;
    int AddItem(const CAdvComboItem& item);
    QSize GetTextSize(const QString& text) const;
    int GetCount() const { return int(m_items.size()); }
    int GetCurSel() const { return m_nCurSel; }
    int GetItemHeight() const;
    int VisibleRows() const;
    LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override;

protected:
    void paintEvent(QPaintEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;

private:
    int RowAt(int y) const;

    CAdvComboBox* m_pComboParent;
    CAdvComboDropScrollBar* m_pScroll;
    int m_nLastTopIdx = 0;
    int m_nTopIndex = 0;
    int m_nCurSel = -1;
    std::vector<CAdvComboItem> m_items;
};

class CAdvComboDropWnd : public QWidget, public CMsgTarget {
    Q_OBJECT
public:
    CAdvComboDropWnd(CAdvComboBox* owner, const CAdvComboItemList& items);
    ~CAdvComboDropWnd() override;

    // Creates, sizes and places the window; rect: left/top at the combo box's bottom-left
    // corner, the combo box's width plus 30.
    BOOL Create(const QRect& rect, int id = IDC_ADVCOMBO_DROPWND);
    void DestroyWindow();
    CAdvComboDropList* GetList() const { return m_pListBox; }
    CAdvComboDropScrollBar* GetScrollBar() const { return m_pScroll; }
    QRect GetGripRect() const { return m_rcSizeHandle; }
    const CAdvComboItemList& GetItems() const { return m_list; }
    LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override;

protected:
    void resizeEvent(QResizeEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void wheelEvent(QWheelEvent* e) override;

private:
    QPoint ToClient(const QPoint& windowPos) const { return windowPos - QPoint(1, 1); }
    QSize ClientSize() const { return size() - QSize(2, 2); }
    void Layout();

    CAdvComboDropList* m_pListBox = nullptr;
    QRect m_rcList;
    CAdvComboDropScrollBar* m_pScroll = nullptr;
    QRect m_rcScroll;
    QRect m_rcSizeHandle;
    CAdvComboBox* m_pComboParent;
    CAdvComboItemList m_list;
    BOOL m_bResizing = FALSE;
    int m_nMouseDiffX = 0;
    int m_nMouseDiffY = 0;
};
