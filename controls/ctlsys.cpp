/*
 * Maps a small set of window-system calls onto Qt: colours come from the application palette,
 * metrics from the primary screen and the style, and control ids from a dynamic property on the
 * widget. The notification helpers read that id, pack it with the code and pass it to SendMessage
 * for the parent or a given owner. The drawing helpers fill pixel-wide rectangles instead of
 * stroking a pen, which makes the covered pixels exact.
 */
#include "controls/ctlsys.h"

#include <QApplication>
#include <QPainter>
#include <QPalette>
#include <QScreen>
#include <QStyle>
#include <QWidget>

// The palette is read afresh on each call, so a caller that stores the result keeps the old colour
// after a palette change. An unknown index gives 0, which is black.
COLORREF GetSysColor(int index) {
    const QPalette pal = QApplication::palette();
    switch (index) {
    case COLOR_MENU:
        return FromQColor(pal.color(QPalette::Window));
    case COLOR_WINDOW:
        return FromQColor(pal.color(QPalette::Base));
    case COLOR_WINDOWTEXT:
        return FromQColor(pal.color(QPalette::Text));
    case COLOR_HIGHLIGHT:
        return FromQColor(pal.color(QPalette::Active, QPalette::Highlight));
    case COLOR_HIGHLIGHTTEXT:
        return FromQColor(pal.color(QPalette::Active, QPalette::HighlightedText));
    case COLOR_BTNFACE:
        return FromQColor(pal.color(QPalette::Button));
    case COLOR_BTNSHADOW:
        return FromQColor(pal.color(QPalette::Mid));
    case COLOR_GRAYTEXT:
        return FromQColor(pal.color(QPalette::Disabled, QPalette::Text));
    case COLOR_BTNTEXT:
        return FromQColor(pal.color(QPalette::ButtonText));
    case COLOR_BTNHIGHLIGHT:
        return FromQColor(pal.color(QPalette::Light));
    case COLOR_3DDKSHADOW:
        return FromQColor(pal.color(QPalette::Shadow));
    case COLOR_3DLIGHT:
        return FromQColor(pal.color(QPalette::Midlight));
    default:
        return 0;
    }
}

int GetSystemMetrics(int index) {
    // There may be no primary screen; the screen sizes are then 0.
    QScreen* screen = QGuiApplication::primaryScreen();
    switch (index) {
    case SM_CXSCREEN:
        return screen ? screen->geometry().width() : 0;
    case SM_CYSCREEN:
        return screen ? screen->geometry().height() : 0;
    case SM_CXVSCROLL:
    case SM_CYHSCROLL:
    case SM_CYVSCROLL:
    case SM_CXHSCROLL:
        // Arrow buttons are square: the bar's width is also its arrow's height.
        return QApplication::style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    default:
        return 0;
    }
}

QRect GetWorkArea() {
    QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect();
}

void SetDlgCtrlID(QWidget* w, int id) {
    w->setProperty("kswCtrlId", id);
}

// A widget that was never given an id reads as 0, the value of an invalid property.
int GetDlgCtrlID(const QWidget* w) {
    return w->property("kswCtrlId").toInt();
}

LRESULT SendCommandToParent(QWidget* control, int code) {
    // The id goes in the low word and the code in the high one: id 1005 with code 2 travels as
    // 0x000203ED. Ids above 65535 lose their upper bits.
    return SendMessage(control->parentWidget(), WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(control), code),
                       reinterpret_cast<LPARAM>(control));
}

// The receiver gets the address of the caller's record, so the header must be filled before
// sending.
LRESULT SendNotifyToParent(QWidget* control, NMHDR* hdr, UINT code, QWidget* owner) {
    hdr->hwndFrom = control;
    hdr->idFrom = UINT(GetDlgCtrlID(control));
    hdr->code = code;
    QWidget* target = owner ? owner : control->parentWidget();
    return SendMessage(target, WM_NOTIFY, hdr->idFrom, reinterpret_cast<LPARAM>(hdr));
}

LRESULT SendToParent(QWidget* control, UINT msg, WPARAM wParam, LPARAM lParam) {
    return SendMessage(control->parentWidget(), msg, wParam, lParam);
}

void FillRect(QPainter& p, const QRect& r, COLORREF c) {
    if (r.width() > 0 && r.height() > 0) p.fillRect(r, ToQColor(c));
}

// The frame lies inside r. Left plus width less one is the last column: left 10 and width 5 put
// the right strip at x = 14.
void FrameRect(QPainter& p, const QRect& r, COLORREF c) {
    if (r.width() <= 0 || r.height() <= 0) return;
    const QColor q = ToQColor(c);
    p.fillRect(QRect(r.left(), r.top(), r.width(), 1), q);
    p.fillRect(QRect(r.left(), r.top() + r.height() - 1, r.width(), 1), q);
    p.fillRect(QRect(r.left(), r.top(), 1, r.height()), q);
    p.fillRect(QRect(r.left() + r.width() - 1, r.top(), 1, r.height()), q);
}

void Draw3dRect(QPainter& p, const QRect& r, COLORREF topLeft, COLORREF bottomRight) {
    if (r.width() <= 0 || r.height() <= 0) return;
    const int l = r.left(), t = r.top(), w = r.width(), h = r.height();
    // The top and left strips stop one pixel short, so the top-right and bottom-left corners take
    // the second colour. For a 4 by 3 rectangle at 0,0 the top covers x 0 to 2 and the right strip
    // x 3.
    p.fillRect(QRect(l, t, w - 1, 1), ToQColor(topLeft));
    p.fillRect(QRect(l, t, 1, h - 1), ToQColor(topLeft));
    p.fillRect(QRect(l + w - 1, t, 1, h), ToQColor(bottomRight));
    p.fillRect(QRect(l, t + h - 1, w, 1), ToQColor(bottomRight));
}

void DrawLineTo(QPainter& p, int x0, int y0, int x1, int y1) {
    // Axis-aligned lines only, the end point left out as the window system does.
    const QColor c = p.pen().color();
    // Going backwards the start is still drawn and the end is not: from x 5 to x 2 fills 3, 4 and
    // 5. Equal points draw nothing.
    if (y0 == y1) {
        if (x1 > x0)
            p.fillRect(QRect(x0, y0, x1 - x0, 1), c);
        else if (x1 < x0)
            p.fillRect(QRect(x1 + 1, y0, x0 - x1, 1), c);
    } else if (x0 == x1) {
        if (y1 > y0)
            p.fillRect(QRect(x0, y0, 1, y1 - y0), c);
        else
            p.fillRect(QRect(x0, y1 + 1, 1, y0 - y1), c);
    } else {
        // A slanted line is left to the painter and its whole pen, not just the pen's colour.
        p.drawLine(x0, y0, x1, y1);
    }
}
