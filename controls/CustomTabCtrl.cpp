/*
 * Wraps a QTabBar so that a change of tab swaps the visible page, and paints the area behind the
 * tabs. The bar's currentChanged signal drives it: unless m_bQuiet is set, the constructor's
 * lambda runs OnSelChanging and SelChanging, then OnSelChange and SelChange. CCustomTabCtrl notes
 * the old tab in the first hook and swaps the pages in the second. m_itemPages runs parallel to
 * the bar's tabs, so tabs have to be added and removed through this class.
 */
#include "controls/CustomTabCtrl.h"

#include <QPainter>
#include <QStyle>
#include <QStyleOptionTabWidgetFrame>
#include <QTabBar>

DWORD CCustomTabCtrl::s_dwCustomLook = 0;

CDrawnTabCtrl::CDrawnTabCtrl(int drawMode, QWidget* parent) : QWidget(parent), m_pTabBar(new QTabBar(this)) {
    m_pTabBar->setDrawBase(false);
    m_pTabBar->setExpanding(false);
    m_pTabBar->setUsesScrollButtons(true);
    m_pTabBar->setIconSize(QSize(16, 16));
    connect(m_pTabBar, &QTabBar::currentChanged, this, [this](int now) {
        if (m_bQuiet) {
            m_nLastSel = now;
            return;
        }
        // The bar has already switched, so GetCurSel() gives the new tab even in OnSelChanging;
        // the old one is in m_nSelBefore.
        m_nSelBefore = m_nLastSel;
        OnSelChanging();
        emit SelChanging(m_nSelBefore);
        m_nLastSel = now;
        OnSelChange();
        emit SelChange(now);
    });
    SetDrawMode(drawMode);
    LayoutBar();
}

void CDrawnTabCtrl::SetBackColor(COLORREF colour) {
    m_crBack = colour;
    update();
}

BOOL CDrawnTabCtrl::SetDrawMode(int mode) {
    m_nDrawMode = mode;
    update();
    return TRUE;
}

void CDrawnTabCtrl::LayoutBar() {
    const QSize hint = m_pTabBar->count() ? m_pTabBar->sizeHint() : QSize(0, 0);
    // A row wider than the control is cut to fit and the bar scrolls: at width 200, a hint of 260
    // becomes 196.
    m_pTabBar->setGeometry(2, 2, qMin(hint.width(), qMax(0, width() - 4)), hint.height());
    update();
}

void CDrawnTabCtrl::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    LayoutBar();
}

int CDrawnTabCtrl::InsertItem(int index, const QString& text, int image, QWidget* page) {
    index = qBound(0, index, m_pTabBar->count());
    // The first tab added to an empty bar becomes current and signals it; without the flag the
    // hooks would run before m_itemPages holds its page.
    m_bQuiet = true;
    m_pTabBar->insertTab(index, text);
    if (image >= 0 && image < m_images.size()) m_pTabBar->setTabIcon(index, m_images[image]);
    m_bQuiet = false;
    m_itemPages.insert(index, page);
    LayoutBar();
    return index;
}

BOOL CDrawnTabCtrl::DeleteAllItems() {
    m_bQuiet = true;
    while (m_pTabBar->count())
        m_pTabBar->removeTab(0);
    m_bQuiet = false;
    m_itemPages.clear();
    m_nLastSel = -1;
    LayoutBar();
    return TRUE;
}

int CDrawnTabCtrl::GetItemCount() const {
    return m_pTabBar->count();
}

int CDrawnTabCtrl::GetCurSel() const {
    return m_pTabBar->currentIndex();
}

int CDrawnTabCtrl::SetCurSel(int index) {
    const int old = GetCurSel();
    if (index < 0 || index >= GetItemCount()) return -1;
    m_bQuiet = true;
    m_pTabBar->setCurrentIndex(index);
    m_bQuiet = false;
    return old;
}

int CDrawnTabCtrl::SetCurFocus(int index) {
    const int old = GetCurSel();
    if (index < 0 || index >= GetItemCount()) return -1;
    // The bar stays silent when index is already current, so no hook runs and the pages stay as
    // they are.
    m_pTabBar->setCurrentIndex(index);
    return old;
}

QRect CDrawnTabCtrl::GetItemRect(int index) const {
    if (index < 0 || index >= GetItemCount()) return QRect();
    // tabRect is relative to the bar; adding the bar's position gives this widget's coordinates.
    return m_pTabBar->tabRect(index).translated(m_pTabBar->pos());
}

QWidget* CDrawnTabCtrl::GetItemPage(int index) const {
    return (index >= 0 && index < m_itemPages.size()) ? m_itemPages[index] : nullptr;
}

BOOL CDrawnTabCtrl::SetItemText(int index, const QString& text) {
    if (index < 0 || index >= GetItemCount()) return FALSE;
    m_pTabBar->setTabText(index, text);
    LayoutBar();
    return TRUE;
}

QRect CDrawnTabCtrl::GetPaneRect() const {
    const int top = m_pTabBar->count() ? m_pTabBar->geometry().bottom() + 1 : 2;
    return MakeRect(0, top, width(), height());
}

void CDrawnTabCtrl::EraseBackground(QPainter& dc) {
    FillRect(dc, rect(), GetSysColor(COLOR_BTNFACE));
    const QRect c = rect();
    QRect u;
    for (int i = 0; i < GetItemCount(); ++i)
        u = u.united(GetItemRect(i));
    if (u.isNull()) u = QRect(0, 0, 0, 0);
    const int h = u.height();
    // For tabs covering x 2 to 102 and y 2 to 24, this spans x 0 to 104 and starts at y -1. The
    // strips below then fill y 0 to 2 across the top, x 0 to 2 on the left and everything from x
    // 102 on the right, down to y 24.
    const QRect inflated = MakeRect(u.left() - 2, u.top() - 3, Right(u) + 2, Bottom(u) + 3);
    const COLORREF colour = m_crBack == CLR_DEFAULT_BACK ? GetSysColor(COLOR_BTNFACE) : m_crBack;
    FillRect(dc, MakeRect(c.left(), c.top(), Right(c), inflated.top() + 3), colour);
    FillRect(dc, MakeRect(c.left(), c.top(), 2, c.top() + h + 2), colour);
    FillRect(dc, MakeRect(c.left() + inflated.width() - 2, c.top(), Right(c), c.top() + h + 2), colour);
}

void CDrawnTabCtrl::paintEvent(QPaintEvent*) {
    QPainter dc(this);
    EraseBackground(dc);
    if (GetItemCount() == 0) return;
    QStyleOptionTabWidgetFrame opt;
    opt.initFrom(this);
    opt.rect = GetPaneRect();
    opt.shape = QTabBar::RoundedNorth;
    opt.tabBarSize = m_pTabBar->size();
    opt.tabBarRect = m_pTabBar->geometry();
    opt.selectedTabRect = GetItemRect(GetCurSel());
    style()->drawPrimitive(QStyle::PE_FrameTabWidget, &opt, &dc, this);
}

// ---------------------------------------------------------------------------------------------

CCustomTabCtrl::CCustomTabCtrl(QWidget* parent) : CDrawnTabCtrl(0, parent) {}

DWORD CCustomTabCtrl::SetLookFlags(BOOL enable, DWORD flags) {
    s_dwCustomLook = enable ? flags : 0;
    return s_dwCustomLook;
}

void CCustomTabCtrl::AddPage(QWidget* page, const QString& caption, int image) {
    const int index = int(m_arrayStatusTab.size());
    InsertItem(index, caption, image, page);
    if (page) {
        // Page 0 is shown directly because InsertItem selects the first tab without running the
        // hooks; later pages wait hidden until their tab is chosen.
        page->move(m_ptTabs);
        page->setVisible(index == 0);
    }
    m_arrayStatusTab.append(TRUE);
}

// Pages are neither hidden nor deleted here; the control just drops its pointers to them.
void CCustomTabCtrl::RemoveAllPages() {
    m_arrayStatusTab.clear();
    DeleteAllItems();
}

void CCustomTabCtrl::OnSelChanging() {
    m_nPrevSel = m_nSelBefore;
}

void CCustomTabCtrl::OnSelChange() {
    // A previous selection of -1 or a tab without a page yields null, so there is nothing to hide.
    if (QWidget* old = GetItemPage(m_nPrevSel)) old->hide();
    if (QWidget* now = GetItemPage(GetCurSel())) now->show();
}
