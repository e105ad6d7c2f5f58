#pragma once
// A 3-D pie showing a position within a range in two colours, drawn off-screen first.
#include "controls/ctlsys.h"

#include <QPixmap>
#include <QWidget>

class QPainter;

// An off-screen copy of a rectangle of the target, filled with the dialog colour; copied to the
// target when it goes.
class CGaugeMemDC {
public:
    CGaugeMemDC(QPainter* target, const QRect& rect);
    ~CGaugeMemDC();
    QPainter* operator->() { return m_pPainter; }
    QPainter& dc() { return *m_pPainter; }

private:
    QPainter* m_pTarget;
    QRect m_rect;
    QPixmap m_bitmap;
    QPainter* m_pPainter;
};

class CPieGauge : public QWidget {
    Q_OBJECT
public:
    explicit CPieGauge(QWidget* parent = nullptr);

    void SetColors(COLORREF whole, COLORREF slice);
    void SetRange(int minimum, int maximum);
    void SetPos(int position);
    int GetPos() const { return m_nPos; }
    // The slice's share of the last paint, in per cent.
    int GetPercent() const { return m_nPercent; }
    // The point on an ellipse for a percentage: 0 bottom, 25 left, 50 top, 75 right.
    static QPoint EllipsePoint(int percent, int rx, int ry, int cx, int cy);

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    void DrawFace(QPainter& dc, int cx, int cy, const QColor& whole, const QColor& slice, QPoint* p1);

    int m_nMax = 0;
    int m_nMin = 0;
    int m_nPos = 0;
    COLORREF m_crWhole = RGB(0, 0, 255);
    COLORREF m_crSlice = RGB(255, 0, 255);
    int m_nRadiusY = 0;
    int m_nRadiusX = 0;
    int m_nPercent = 0;
};
