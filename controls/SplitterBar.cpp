/*
 * A thin bar that is dragged along one axis while a separate line widget previews where it will
 * land. Pressing the button shows the line at the bar's centre, and each mouse move shifts it
 * within the drag limits. Only the release moves the bar, then sends SPLITN_MOVED and emits Moved.
 * The panes are not touched here unless the receiver resizes them, for instance with ResizeWidth.
 * The limits are in parent coordinates, the drag position in screen coordinates.
 */
#include "controls/SplitterBar.h"

#include <QBitmap>
#include <QMouseEvent>
#include <QPainter>
#include <QRegion>

// The drag line: two grey one-pixel lines, 2 pixels apart, drawn over the bar's top-level window.
// A shaped child of that window shows on X11 with or without a compositor (and on any other
// platform), where drawing on the screen itself would not.
class CSplitterDragLine : public QWidget {
public:
    explicit CSplitterDragLine(QWidget* window) : QWidget(window) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
        hide();
    }
    void Place(const QRect& r, bool vertical) {
        setGeometry(r);
        // The mask keeps the first and third pixel of the 3-pixel thickness, so the window shows
        // through between them.
        QRegion shape = vertical ? QRegion(0, 0, 1, r.height()) + QRegion(2, 0, 1, r.height())
                                 : QRegion(0, 0, r.width(), 1) + QRegion(0, 2, r.width(), 1);
        setMask(shape);
        raise();
        show();
    }
    QPoint m_ptAt;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), QColor(200, 200, 200));
    }
};

CSplitterBar::CSplitterBar(QWidget* parent) : QWidget(parent) {}

CSplitterBar::~CSplitterBar() {
    // The line is a child of the top-level window, not of the bar, so it has to be deleted here.
    // If the window went first, the QPointer is already null.
    delete m_pLine.data();
}

BOOL CSplitterBar::Create(DWORD /*style*/, const QRect& rect, QWidget* parent, int id) {
    // A square rectangle counts as horizontal. The thickness given is replaced by 5 pixels.
    m_nType = rect.width() < rect.height() ? SPLITTER_VERT : SPLITTER_HORZ;
    QRect rc = rect;
    if (m_nType == SPLITTER_VERT)
        rc.setWidth(5);
    else
        rc.setHeight(5);
    setParent(parent);
    SetDlgCtrlID(this, id);
    setGeometry(rc);
    setCursor(m_nType == SPLITTER_VERT ? Qt::SizeHorCursor : Qt::SizeVerCursor);
    show();
    // This reads the geometry, so it follows setGeometry. Both limits become the centre, which
    // holds the bar in place until a wider range is set.
    SetDragRange(0, 0, -1);
    return TRUE;
}

// A negative root means the bar's present centre. Root 100 with below 40 and above 60 allows 60 to
// 160; these limits stay put when the bar moves later.
void CSplitterBar::SetDragRange(int below, int above, int root) {
    if (root < 0) {
        // The centre across the bar, in the parent's coordinates.
        const QRect r = geometry();
        root = m_nType == SPLITTER_VERT ? (r.left() + Right(r)) / 2 : (r.top() + Bottom(r)) / 2;
    }
    m_nMin = root - below;
    m_nMax = root + above;
}

QPoint CSplitterBar::CentreOnScreen() const {
    const QPoint tl = mapToGlobal(QPoint(0, 0));
    return QPoint(tl.x() + width() / 2, tl.y() + height() / 2);
}

bool CSplitterBar::IsLineShown() const {
    return m_pLine && m_pLine->isVisible();
}

void CSplitterBar::DrawLine(int x, int y) {
    QWidget* top = window();
    if (!m_pLine) m_pLine = new CSplitterDragLine(top);
    if (m_pLine->isVisible() && m_pLine->m_ptAt == QPoint(x, y)) {
        m_pLine->hide();
        return;
    }
    m_pLine->m_ptAt = QPoint(x, y);
    const QRect bar(top->mapFromGlobal(mapToGlobal(QPoint(0, 0))), size());
    const QPoint at = top->mapFromGlobal(QPoint(x, y));
    if (m_nType == SPLITTER_VERT)
        m_pLine->Place(QRect(at.x() - 1, bar.top(), 3, bar.height()), true);
    else
        m_pLine->Place(QRect(bar.left(), at.y() - 1, bar.width(), 3), false);
}

void CSplitterBar::paintEvent(QPaintEvent*) {
    QPainter dc(this);
    Draw3dRect(dc, rect(), GetSysColor(COLOR_BTNHIGHLIGHT), GetSysColor(COLOR_BTNSHADOW));
    const QRect in = rect().adjusted(1, 1, -1, -1);
    FillRect(dc, in, RGB(200, 220, 220));
    FrameRect(dc, in, RGB(200, 200, 200));
}

void CSplitterBar::mousePressEvent(QMouseEvent* e) {
    QWidget::mousePressEvent(e);
    if (e->button() != Qt::LeftButton) return;
    m_bDragging = true;
    const QPoint c = CentreOnScreen();
    if (m_nType == SPLITTER_VERT)
        m_ptDrag.setX(c.x());
    else
        m_ptDrag.setY(c.y());
    m_nStart = Across(c);
    DrawLine(m_ptDrag.x(), m_ptDrag.y());
}

void CSplitterBar::mouseMoveEvent(QMouseEvent* e) {
    if (m_bDragging && parentWidget()) {
        // Repeating the last position hides the line, so this must run before m_ptDrag changes.
        DrawLine(m_ptDrag.x(), m_ptDrag.y());
        QPoint pt = parentWidget()->mapFromGlobal(mapToGlobal(e->position().toPoint()));
        // The inner qMax keeps the bounds in order for qBound; an inverted range collapses to
        // m_nMin.
        if (m_nType == SPLITTER_VERT)
            pt.setX(qBound(m_nMin, pt.x(), qMax(m_nMin, m_nMax)));
        else
            pt.setY(qBound(m_nMin, pt.y(), qMax(m_nMin, m_nMax)));
        const QPoint screen = parentWidget()->mapToGlobal(pt);
        if (m_nType == SPLITTER_VERT)
            m_ptDrag.setX(screen.x());
        else
            m_ptDrag.setY(screen.y());
        DrawLine(m_ptDrag.x(), m_ptDrag.y());
    }
    QWidget::mouseMoveEvent(e);
}

void CSplitterBar::mouseReleaseEvent(QMouseEvent* e) {
    if (m_bDragging) {
        DrawLine(m_ptDrag.x(), m_ptDrag.y());
        m_bDragging = false;
        QWidget* owner = m_pOwner ? m_pOwner.data() : parentWidget();
        if (owner && parentWidget()) {
            // The bar ends at the last position shown, its centre across the bar there.
            const int across = Across(parentWidget()->mapFromGlobal(m_ptDrag));
            QRect r = geometry();
            const int centre =
                m_nType == SPLITTER_VERT ? (r.left() + Right(r)) / 2 : (r.top() + Bottom(r)) / 2;
            if (m_nType == SPLITTER_VERT)
                r.translate(across - centre, 0);
            else
                r.translate(0, across - centre);
            // The bar moves before the notification, so a handler sees its new position. A click
            // without a move still notifies, with delta 0.
            setGeometry(r);
            SPLITTERNMHDR nm;
            nm.delta = Across(m_ptDrag) - m_nStart;
            SendNotifyToParent(this, &nm.hdr, SPLITN_MOVED, owner);
            emit Moved(nm.delta);
        }
    }
    QWidget::mouseReleaseEvent(e);
}

// A positive delta widens the window on either side: with delta 10, a width of 100 becomes 110.
// For side 2 the right edge stays, so a pane right of the bar needs the bar's delta negated.
void CSplitterBar::ResizeWidth(QWidget* window, int delta, int side) {
    if (!window || !window->parentWidget()) return;
    QRect r = window->geometry();
    if (side == 1)
        r.setRight(r.right() + delta);
    else if (side == 2)
        r.setLeft(r.left() - delta);
    window->setGeometry(r);
}
