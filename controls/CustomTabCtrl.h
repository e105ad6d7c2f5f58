#pragma once
// Tab controls: CDrawnTabCtrl paints the strip around the tab row in a background colour of its
// own so the row blends with the dialog; CCustomTabCtrl keeps one page window per tab and shows
// the page of the selected tab. Tabs and pane frame are drawn by the widget style.
#include "controls/ctlsys.h"

#include <QIcon>
#include <QList>
#include <QPoint>
#include <QWidget>

class QTabBar;

constexpr COLORREF CLR_DEFAULT_BACK = COLORREF(-1);
// Notifications of a tab control (kept for callers that speak in codes).
constexpr UINT TCN_SELCHANGE = UINT(-551);
constexpr UINT TCN_SELCHANGING = UINT(-552);

class CDrawnTabCtrl : public QWidget {
    Q_OBJECT
public:
    explicit CDrawnTabCtrl(int drawMode = 0, QWidget* parent = nullptr);

    void SetBackColor(COLORREF colour);
    COLORREF GetBackColor() const { return m_crBack; }
    // Only mode 0 (the style draws tabs and pane) exists.
    BOOL SetDrawMode(int mode);

    int InsertItem(int index, const QString& text, int image, QWidget* page);
    BOOL DeleteAllItems();
    int GetItemCount() const;
    int GetCurSel() const;
    // Selects without notifying, as the window system's own call does: a page control's pages
    // stay as they are, so callers that bring a page to the front use SetCurFocus.
    int SetCurSel(int index);
    // Selects and notifies, so the page of the tab comes to the front; the previous selection.
    int SetCurFocus(int index);
    QRect GetItemRect(int index) const;
    QWidget* GetItemPage(int index) const;
    BOOL SetItemText(int index, const QString& text);
    void SetImageList(const QList<QIcon>& images) { m_images = images; }
    QTabBar* GetTabBar() const { return m_pTabBar; }
    // The rectangle below the tab row that pages are shown in.
    QRect GetPaneRect() const;

signals:
    void SelChanging(int previous);
    void SelChange(int current);

protected:
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    virtual void OnSelChanging() {}
    virtual void OnSelChange() {}
    // Erase: default face, then the strips around the tab row in the background colour.
    void EraseBackground(QPainter& dc);

    COLORREF m_crBack = CLR_DEFAULT_BACK;
    int m_nDrawMode = 0;
    int m_nSelBefore = -1; // the selection when the current change began

private:
    void LayoutBar();
    QTabBar* m_pTabBar;
    QList<QIcon> m_images;
    QList<QWidget*> m_itemPages;
    bool m_bQuiet = false;
    int m_nLastSel = -1;
};

class CCustomTabCtrl : public CDrawnTabCtrl {
    Q_OBJECT
public:
    explicit CCustomTabCtrl(QWidget* parent = nullptr);

    static DWORD SetLookFlags(BOOL enable, DWORD flags);
    static DWORD GetLookFlags() { return s_dwCustomLook; }
    void AddPage(QWidget* page, const QString& caption, int image);
    void RemoveAllPages();
    int GetPageCount() const { return int(m_arrayStatusTab.size()); }

protected:
    void OnSelChanging() override;
    void OnSelChange() override;

private:
    QPoint m_ptTabs{0, 0};
    int m_nPrevSel = -1;
    QList<BOOL> m_arrayStatusTab;
    static DWORD s_dwCustomLook;
};
