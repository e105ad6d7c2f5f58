/*
 * Shows the open list of a combo box as a frameless pop-up made of a row list, a scroll bar and a
 * resize grip. The pop-up copies the items when constructed; Create then builds the parts, sizes
 * the window and fills the list, so the list part does not exist before Create. List and scroll
 * bar drive each other through SetTopIndex and setValue, and the sync argument tells which side
 * started. Mouse choices go back to the combo box as WM_DROP_* messages, while keys and wheel are
 * handed to its HandleKey and HandleWheel.
 */
#include "controls/AdvComboDropWnd.h"

#include <QApplication>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

namespace {
// In pixels, for the height at opening; dragging the grip can make the window taller.
constexpr int kMaxDropHeight = 180;
}

// ---------------------------------------------------------------------------------------------

CAdvComboDropScrollBar::CAdvComboDropScrollBar(QWidget* parent) : QScrollBar(Qt::Vertical, parent) {
    // The keyboard stays with the pop-up, which forwards keys to the combo box.
    setFocusPolicy(Qt::NoFocus);
    connect(this, &QScrollBar::valueChanged, this, [this](int pos) {
        // FALSE because the bar is already at this position and need not be moved again.
        if (m_pListBox) m_pListBox->SetTopIndex(pos, FALSE);
    });
}

void CAdvComboDropScrollBar::SetScrollInfo(int nMin, int nMax, int nPage, int nPos) {
    // The window system scrolls min..max with a page; the last position is max - page + 1.
    m_nMax = nMax;
    // Changing range and value would otherwise emit valueChanged and scroll the list in the middle
    // of the update.
    const QSignalBlocker block(this);
    setPageStep(qMax(1, nPage));
    // For 20 rows and a page of 5 the last position is 19 - 5 + 1 = 15, showing rows 15 to 19.
    // When the rows fit on one page the result would be negative, so the range shrinks to nMin.
    setRange(nMin, qMax(nMin, nMax - qMax(1, nPage) + 1));
    setValue(nPos);
}

void CAdvComboDropScrollBar::SetPage(int nPage) {
    SetScrollInfo(minimum(), m_nMax, nPage, value());
}

// The list must already be filled and have its final height, since both the range and the page are
// read from it here.
void CAdvComboDropScrollBar::SetListBox(CAdvComboDropList* list) {
    m_pListBox = list;
    SetScrollInfo(0, list->GetCount() - 1, list->VisibleRows(), 0);
    update();
}

LRESULT CAdvComboDropScrollBar::WindowProc(UINT, WPARAM, LPARAM) {
    // The pop-up already routes the mouse to whichever part is under it; nothing to hand over.
    return 0;
}

// ---------------------------------------------------------------------------------------------

CAdvComboDropList::CAdvComboDropList(CAdvComboBox* owner, CAdvComboDropScrollBar* scroll, QWidget* parent)
    : QWidget(parent), m_pComboParent(owner), m_pScroll(scroll) {
    // Lets the highlight follow the mouse with no button held.
    setMouseTracking(true);
    setFocusPolicy(Qt::NoFocus);
    setFont(owner->GetFont());
}

// A font 13 pixels high gives 15 and so the minimum of 16; one of 15 gives 17. The result is never
// zero, so other methods can divide by it.
int CAdvComboDropList::GetItemHeight() const {
    // The height the system proposes for an owner-drawn row of this font.
    return qMax(16, QFontMetrics(m_pComboParent->GetFont()).height() + 2);
}

int CAdvComboDropList::VisibleRows() const {
    // Counts whole rows only: 178 pixels at 16 each give 11, and the 2 pixels left over show part
    // of another row.
    return height() / GetItemHeight();
}

int CAdvComboDropList::GetBottomIndex() const {
    // This is one past the last fully visible row, and it can lie beyond the end of a short list.
    return m_nTopIndex + VisibleRows();
}

int CAdvComboDropList::AddItem(const CAdvComboItem& item) {
    m_items.push_back(item);
    update();
    return int(m_items.size()) - 1;
}

QSize CAdvComboDropList::GetTextSize(const QString& text) const {
    const QFontMetrics fm(m_pComboParent->GetFont());
    return QSize(fm.horizontalAdvance(text), fm.height());
}

// A row outside the list removes the highlight. Otherwise the list scrolls just far enough: with 5
// rows visible from 0, selecting row 7 makes 7 - 5 + 1 = 3 the top row.
int CAdvComboDropList::SelectItem(int row) {
    if (row < 0 || row >= GetCount()) {
        m_nCurSel = -1;
        update();
        return -1;
    }
    m_nCurSel = row;
    const int visible = qMax(1, VisibleRows());
    if (row < m_nTopIndex)
        SetTopIndex(row, FALSE);
    else if (row >= m_nTopIndex + visible)
        SetTopIndex(row - visible + 1, FALSE);
    // The bar is set once here for both cases above, which is why they pass FALSE.
    if (m_pScroll) m_pScroll->setValue(m_nTopIndex);
    update();
    return row;
}

void CAdvComboDropList::SetTopIndex(int row, BOOL sync) {
    m_nLastTopIdx = row;
    // The last page stays full: with 20 rows and 5 visible, asking for 18 gives 15. If all rows
    // fit, the top is 0.
    m_nTopIndex = qBound(0, row, qMax(0, GetCount() - VisibleRows()));
    if (sync && m_pScroll) m_pScroll->setValue(row);
    update();
}

// With rows of 16 pixels and top row 3, y = 40 gives 2 + 3 = 5. The result can lie past the last
// item, so callers compare it with GetCount().
int CAdvComboDropList::RowAt(int y) const {
    return y / GetItemHeight() + m_nTopIndex;
}

void CAdvComboDropList::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setFont(m_pComboParent->GetFont());
    p.setBackgroundMode(Qt::TransparentMode);
    const int h = GetItemHeight();
    FillRect(p, rect(), GetSysColor(COLOR_WINDOW));
    // Runs until y passes the height, so a partly visible last row is drawn too.
    for (int row = m_nTopIndex, y = 0; row < GetCount() && y < height(); ++row, y += h) {
        const QRect rc(0, y, width(), h);
        const bool selected = row == m_nCurSel;
        FillRect(p, rc, GetSysColor(selected ? COLOR_HIGHLIGHT : COLOR_WINDOW));
        p.setPen(ToQColor(GetSysColor(selected ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT)));
        p.drawText(rc.adjusted(2, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                   m_items[size_t(row)].strText);
    }
}

void CAdvComboDropList::mousePressEvent(QMouseEvent* e) {
    const int row = RowAt(e->position().toPoint().y());
    if (row < GetCount()) SelectItem(row);
}

void CAdvComboDropList::mouseMoveEvent(QMouseEvent* e) {
    const QPoint pt = e->position().toPoint();
    if (!rect().contains(pt)) return; // off the list the last highlight stays
    const int row = RowAt(pt.y());
    // Hovering over a partly visible row at the bottom selects it, and SelectItem then scrolls it
    // fully into view. Skipping the current row saves a repaint on each small move.
    if (row < GetCount() && row != m_nCurSel) SelectItem(row);
    if (m_nTopIndex != m_nLastTopIdx) {
        m_nLastTopIdx = m_nTopIndex;
        if (m_pScroll) m_pScroll->setValue(m_nTopIndex);
    }
}

void CAdvComboDropList::mouseReleaseEvent(QMouseEvent*) {
    // Releasing the button, on the list or off it, chooses the highlighted row.
    if (m_nCurSel >= 0) PostMessage(m_pComboParent, WM_DROP_ITEM_CHOSEN, WPARAM(m_nCurSel), 0);
    // Goes after the choice: a chosen row has already closed the list by then, and the combo box
    // ignores this. Without a highlighted row it closes the list as a cancel.
    PostMessage(m_pComboParent, WM_DROP_CLOSE, 0, 0);
}

LRESULT CAdvComboDropList::WindowProc(UINT, WPARAM, LPARAM) {
    return 0;
}

// ---------------------------------------------------------------------------------------------

CAdvComboDropWnd::CAdvComboDropWnd(CAdvComboBox* owner, const CAdvComboItemList& items)
    : QWidget(nullptr, Qt::Popup | Qt::FramelessWindowHint), m_pComboParent(owner), m_list(items) {
    // The press that closes the pop-up is not passed on to the widget below; otherwise a click on
    // the arrow would close the list and open it again at once.
    setAttribute(Qt::WA_NoMouseReplay);
    setMouseTracking(true);
    connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        // A pop-up must not stay on the screen when the user switches to another application.
        if (state != Qt::ApplicationActive) PostMessage(m_pComboParent, WM_DROP_CLOSE, 0, 0);
    });
}

CAdvComboDropWnd::~CAdvComboDropWnd() = default;

BOOL CAdvComboDropWnd::Create(const QRect& rect, int id) {
    SetDlgCtrlID(this, id);
    setGeometry(rect);
    m_pScroll = new CAdvComboDropScrollBar(this);
    SetDlgCtrlID(m_pScroll, IDC_DROPSCROLLBAR);
    m_pListBox = new CAdvComboDropList(m_pComboParent, m_pScroll, this);
    SetDlgCtrlID(m_pListBox, IDC_DROPLIST);

    const int sbw = GetSystemMetrics(SM_CXVSCROLL);
    const int sbh = GetSystemMetrics(SM_CYVSCROLL);
    const int screenW = GetSystemMetrics(SM_CXSCREEN);
    const int screenH = GetSystemMetrics(SM_CYSCREEN);
    const int itemH = m_pListBox->GetItemHeight();

    // Height: all rows if they fit, at most 180; above the combo box when too few rows fit below.
    int top = rect.top();
    // The 2 pixels are the border at top and bottom: 5 rows of 16 need 82, while 20 rows would
    // need 322 and are cut to 180.
    int h = qMin(itemH * int(m_list.size()) + 2, kMaxDropHeight);
    // On a screen 1080 high with top = 1030 and rows of 16, 50 / 16 = 3 rows fit, below the
    // minimum of 5. For a box 24 high, comboTop is 1006, and a list of height 82 opens at 924.
    const int rows = (screenH - top) / itemH;
    if (rows < m_pComboParent->GetMinRowsBelow()) {
        const int comboTop = top - m_pComboParent->height();
        top = qMax(0, comboTop - h);
        // Applies when the top was stopped at the screen edge: the height shrinks so that the list
        // does not cover the box.
        if (top + h > comboTop) h = qMin(comboTop - top, kMaxDropHeight);
    } else if (top + h > screenH) {
        h = qMin(screenH - top, kMaxDropHeight);
    } else if (h < sbh) {
        h = qMin(sbh, kMaxDropHeight);
    }

    // Width: the widest text plus the scroll bar, at least the creation width.
    int textW = 0;
    for (const auto& item : m_list)
        textW = qMax(textW, m_pListBox->GetTextSize(item.strText).width());
    int w = textW + sbw + 8;
    if (w < rect.width() - sbw) w = rect.width();
    int left = rect.left();
    // Moves left before it narrows: on a screen 1920 wide, a width of 230 at 1800 starts at 1690.
    // Only a list wider than the screen is cut.
    if (w > screenW - left) left = qMax(0, screenW - w);
    if (left == 0 && w > screenW) w = screenW;

    setGeometry(left, top, w, h);
    // Gives the list its height now, since SetListBox below works out the page from it.
    Layout();
    show();
    m_pListBox->show();
    for (const auto& item : m_list)
        m_pListBox->AddItem(item);
    m_pScroll->SetListBox(m_pListBox);
    m_pScroll->show();
    return TRUE;
}

void CAdvComboDropWnd::DestroyWindow() {
    hide();
    // Deletion waits for the event loop, because the call can come from a key event that this
    // window is still handling.
    deleteLater();
}

void CAdvComboDropWnd::Layout() {
    // Resizing can happen before Create has made the parts.
    if (!m_pListBox) return;
    const int sbw = GetSystemMetrics(SM_CXVSCROLL);
    const int sbh = GetSystemMetrics(SM_CYVSCROLL);
    const QSize c = ClientSize();
    const int cx = c.width(), cy = c.height();
    m_rcList = MakeRect(0, 0, cx - sbw, cy);
    // For arrow heights up to 17 pixels the bar reaches over the grip square.
    m_rcScroll = MakeRect(cx - sbw, 0, cx, cy - sbh + 17);
    m_rcSizeHandle = MakeRect(cx - sbw, cy - sbh, cx, cy);
    // The rectangles are in client coordinates; the shift by 1 steps inside the border.
    m_pListBox->setGeometry(m_rcList.translated(1, 1));
    m_pScroll->setGeometry(m_rcScroll.translated(1, 1));
    // A new height changes how many rows fit, so page and range are worked out again while the
    // position is kept where possible.
    m_pScroll->SetPage(m_pListBox->VisibleRows());
    update();
}

void CAdvComboDropWnd::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    Layout();
}

void CAdvComboDropWnd::paintEvent(QPaintEvent*) {
    // Only the one-pixel border; the parts paint themselves.
    QPainter p(this);
    FrameRect(p, rect(), RGB(0, 0, 0));
}

void CAdvComboDropWnd::mousePressEvent(QMouseEvent* e) {
    const QPoint pt = ToClient(e->position().toPoint());
    if (m_rcSizeHandle.contains(pt)) {
        m_bResizing = TRUE;
        // Remembers how far the pointer is from the corner, so the corner does not jump to the
        // pointer when dragging starts.
        m_nMouseDiffX = ClientSize().width() - pt.x();
        m_nMouseDiffY = ClientSize().height() - pt.y();
        return;
    }
    // An open pop-up also receives presses outside itself, and such a press closes the list.
    if (!QRect(QPoint(0, 0), ClientSize()).contains(pt)) PostMessage(m_pComboParent, WM_DROP_CLOSE, 0, 0);
}

void CAdvComboDropWnd::mouseMoveEvent(QMouseEvent* e) {
    const QPoint pt = ToClient(e->position().toPoint());
    if (m_bResizing) {
        const int sbw = GetSystemMetrics(SM_CXVSCROLL);
        const int sbh = GetSystemMetrics(SM_CYVSCROLL);
        // If 10 was stored at the press, moving to x = 220 gives 220 + 10 + 2 = 232, where 2 adds
        // back the border. Below the size of the grip the window stops at that size plus 1.
        const int w = pt.x() + m_nMouseDiffX < sbw ? sbw + 1 : pt.x() + m_nMouseDiffX + 2;
        const int h = pt.y() + m_nMouseDiffY < sbh ? sbh + 1 : pt.y() + m_nMouseDiffY + 2;
        resize(w, h);
        update();
        return;
    }
    setCursor(m_rcSizeHandle.contains(pt) ? Qt::SizeFDiagCursor : Qt::ArrowCursor);
}

void CAdvComboDropWnd::mouseReleaseEvent(QMouseEvent*) {
    m_bResizing = FALSE;
}

void CAdvComboDropWnd::keyPressEvent(QKeyEvent* e) {
    // A key the combo box does not consume is marked as ignored, so Qt may offer it elsewhere.
    if (!m_pComboParent->HandleKey(e)) e->ignore();
}

void CAdvComboDropWnd::wheelEvent(QWheelEvent* e) {
    m_pComboParent->HandleWheel(e->angleDelta().y());
}

LRESULT CAdvComboDropWnd::WindowProc(UINT msg, WPARAM, LPARAM) {
    if (msg == WM_DROP_RELEASE && m_pListBox) SendMessage(m_pListBox, WM_DROP_RELEASE, 0, 0);
    return 0;
}
