/*
 * Paints a raised two-colour pie into an off-screen pixmap and copies it to the widget in one
 * step. The setters store numbers, and SetPos also asks for a repaint; paintEvent then derives the
 * percentage and both radii into members that DrawFace reads, so these have to be set before the
 * first face. The face is drawn twice, the lower one first, with a 10-pixel side band painted
 * between the two calls.
 */
#include "controls/PieGauge.h"

#include <QPainter>
#include <QPainterPath>
#include <cmath>

CGaugeMemDC::CGaugeMemDC(QPainter* target, const QRect& rect)
    : m_pTarget(target), m_rect(rect), m_bitmap(rect.size()) {
    m_bitmap.fill(QColor(227, 225, 218));
    m_pPainter = new QPainter(&m_bitmap);
    // Shifted so that drawing code can use the target's own coordinates although the pixmap starts
    // at 0,0.
    m_pPainter->translate(-rect.topLeft());
}

// The painter has to let go of the pixmap before the pixmap is drawn or destroyed. In paintEvent
// this object is declared after the target painter, so it goes first, while the target can still
// draw.
CGaugeMemDC::~CGaugeMemDC() {
    m_pPainter->end();
    delete m_pPainter;
    m_pTarget->drawPixmap(m_rect.topLeft(), m_bitmap);
}

CPieGauge::CPieGauge(QWidget* parent) : QWidget(parent) {}

void CPieGauge::SetColors(COLORREF whole, COLORREF slice) {
    m_crWhole = whole;
    m_crSlice = slice;
}

void CPieGauge::SetRange(int minimum, int maximum) {
    m_nMin = minimum;
    m_nMax = maximum;
}

void CPieGauge::SetPos(int position) {
    m_nPos = position;
    update();
}

QPoint CPieGauge::EllipsePoint(int p, int rx, int ry, int cx, int cy) {
    int f;
    if (p <= 25)
        f = p * 100 / 25;
    else if (p <= 50)
        f = (50 - p) * 100 / 25;
    else if (p <= 75)
        f = (p - 50) * 100 / 25;
    else
        f = (100 - p) * 100 / 25;
    const int dx = f * rx / 100;
    // The height follows from the ellipse equation. With p 10 and radii 100 and 60, f and dx are
    // 40 and dy is 54, which gives the point cx-40, cy+54. A zero rx would divide by zero.
    const int dy = rx ? int(std::sqrt(double(rx * rx - dx * dx)) * ry) / rx : 0;
    const int x = p <= 50 ? cx - dx : cx + dx;
    const int y = (p > 25 && p <= 75) ? cy - dy : cy + dy;
    return QPoint(x, y);
}

namespace {
// Parametric angle (degrees, counter-clockwise from 3 o'clock) of a point on the ellipse.
double AngleOf(const QPoint& p, int cx, int cy, int rx, int ry) {
    const double a = std::atan2(-double(p.y() - cy) / qMax(1, ry), double(p.x() - cx) / qMax(1, rx));
    return a * 180.0 / M_PI;
}
} // namespace

void CPieGauge::DrawFace(QPainter& dc, int cx, int cy, const QColor& whole, const QColor& slice, QPoint* p1) {
    const int rx = m_nRadiusX, ry = m_nRadiusY;
    const QRectF box(cx - rx, cy - ry, 2 * rx, 2 * ry);
    const QPoint p0(cx, cy + ry);
    // The whole ellipse in the whole colour.
    dc.setBrush(whole);
    dc.drawEllipse(box);
    *p1 = EllipsePoint(m_nPercent, rx, ry, cx, cy);
    if (m_nPercent >= 100) return; // nothing left for the slice
    dc.setBrush(slice);
    if (m_nPercent <= 0) {
        dc.drawEllipse(box);
        return;
    }
    // The slice runs counter-clockwise on the screen from the bottom point round to P1.
    const double a0 = AngleOf(p0, cx, cy, rx, ry);
    // At 25 per cent P1 is the left end at -180 degrees and the start is -90, so the sweep of -90
    // becomes 270: the slice covers the other three quarters.
    double sweep = AngleOf(*p1, cx, cy, rx, ry) - a0;
    while (sweep <= 0)
        sweep += 360.0;
    QPainterPath path;
    path.moveTo(cx, cy);
    path.arcTo(box, a0, sweep);
    path.closeSubpath();
    dc.drawPath(path);
}

void CPieGauge::paintEvent(QPaintEvent*) {
    if (!(m_nMin <= m_nPos && m_nPos <= m_nMax && m_nMax > m_nMin)) return;
    QPainter target(this);
    const QRect rc = rect();
    CGaugeMemDC mem(&target, rc);
    QPainter& dc = mem.dc();
    const int cx = rc.left() + rc.width() / 2, cy = rc.top() + rc.height() / 2;
    const QColor a = ToQColor(m_crWhole), b = ToQColor(m_crSlice);
    m_nRadiusY = int(rc.height() * 0.6 / 2);
    m_nRadiusX = rc.width() / 2;
    // Sizes up to 2^31 - 1 (disk sizes in kilobytes) without overflow.
    m_nPercent = int((qint64(m_nPos) - m_nMin) * 100 / (qint64(m_nMax) - m_nMin));
    dc.setPen(QPen(Qt::black, 0));

    QPoint p1;
    DrawFace(dc, cx, cy, a, b, &p1);
    const int rx = m_nRadiusX;
    // The side band under the lower face's centre line.
    const QRect l = MakeRect(cx - rx, cy - 10, cx, cy), r = MakeRect(cx, cy - 10, cx + rx, cy);
    // The left half of the band changes colour once P1 has passed the left end at 25, the right
    // half at 75.
    if (m_nPercent < 25) {
        dc.fillRect(l, b);
        dc.fillRect(r, b);
    } else {
        dc.fillRect(l, a);
        dc.fillRect(r, m_nPercent >= 75 ? a : b);
    }
    // The block that carries the slice's edge down the side.
    if (m_nPercent > 50) {
        // The block narrows near the bottom point: 96 gives 8 pixels, 99 gives 2 and 100 gives
        // none.
        static const int w[] = {8, 6, 4, 2, 0};
        const int width = m_nPercent >= 96 ? w[m_nPercent - 96] : 10;
        dc.fillRect(MakeRect(p1.x() - width, p1.y() - 10, p1.x(), p1.y()), b);
    } else {
        static const int w[] = {0, 2, 4, 6, 8};
        const int width = m_nPercent <= 4 ? w[m_nPercent] : 10;
        dc.fillRect(MakeRect(p1.x(), p1.y() - 10, p1.x() + width, p1.y()), a);
    }
    const int top = cy - 10;
    DrawFace(dc, cx, top, a, b, &p1);
    dc.drawLine(cx - rx, top, cx - rx, top + 10);
    dc.drawLine(cx + rx, top, cx + rx, top + 10);
}
