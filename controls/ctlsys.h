#pragma once
// What the custom controls need of the window system: colour values, system colours and metrics,
// control ids and the notifications they send to their parent (WM_COMMAND / WM_NOTIFY).
#include "platform/winmsg.h"

#include <QColor>
#include <QRect>

class QPainter;
class QWidget;

using COLORREF = DWORD;
constexpr COLORREF RGB(int r, int g, int b) {
    return COLORREF(r & 0xFF) | (COLORREF(g & 0xFF) << 8) | (COLORREF(b & 0xFF) << 16);
}
constexpr int GetRValue(COLORREF c) {
    return int(c & 0xFF);
}
constexpr int GetGValue(COLORREF c) {
    return int((c >> 8) & 0xFF);
}
constexpr int GetBValue(COLORREF c) {
    return int((c >> 16) & 0xFF);
}
inline QColor ToQColor(COLORREF c) {
    return QColor(GetRValue(c), GetGValue(c), GetBValue(c));
}
inline COLORREF FromQColor(const QColor& c) {
    return RGB(c.red(), c.green(), c.blue());
}

constexpr UINT WM_NOTIFY = 0x004E;
constexpr UINT WM_DRAWITEM = 0x002B;

constexpr WPARAM MAKEWPARAM(int lo, int hi) {
    return WPARAM((DWORD(lo) & 0xFFFF) | ((DWORD(hi) & 0xFFFF) << 16));
}
constexpr int LOWORD(WPARAM w) {
    return int(w & 0xFFFF);
}
constexpr int HIWORD(WPARAM w) {
    return int((w >> 16) & 0xFFFF);
}

// Header of every WM_NOTIFY record.
struct NMHDR {
    QWidget* hwndFrom = nullptr;
    UINT idFrom = 0;
    UINT code = 0;
};

// Common notification codes (as unsigned, the way they travel in NMHDR::code).
constexpr UINT NM_CLICK = UINT(-2);
constexpr UINT NM_DBLCLK = UINT(-3);
constexpr UINT BN_CLICKED = 0;

// System colours, taken from the application palette so that they follow its changes.
enum : int {
    COLOR_MENU = 4,
    COLOR_WINDOW = 5,
    COLOR_WINDOWTEXT = 8,
    COLOR_HIGHLIGHT = 13,
    COLOR_HIGHLIGHTTEXT = 14,
    COLOR_BTNFACE = 15,
    COLOR_BTNSHADOW = 16,
    COLOR_GRAYTEXT = 17,
    COLOR_BTNTEXT = 18,
    COLOR_BTNHIGHLIGHT = 20,
    COLOR_3DDKSHADOW = 21,
    COLOR_3DLIGHT = 22,
};
COLORREF GetSysColor(int index);

enum : int {
    SM_CXSCREEN = 0,
    SM_CYSCREEN = 1,
    SM_CXVSCROLL = 2,
    SM_CYHSCROLL = 3,
    SM_CYVSCROLL = 20,
    SM_CXHSCROLL = 21,
};
int GetSystemMetrics(int index);
// The primary screen's work area (screen coordinates).
QRect GetWorkArea();

// Control ids: a control remembers the id its dialog gave it.
void SetDlgCtrlID(QWidget* w, int id);
int GetDlgCtrlID(const QWidget* w);

// Sends WM_COMMAND (id, code) to the parent when it takes window messages; returns its answer.
LRESULT SendCommandToParent(QWidget* control, int code);
// Sends WM_NOTIFY with the record (whose header is filled here) to the parent or the given owner.
LRESULT SendNotifyToParent(QWidget* control, NMHDR* hdr, UINT code, QWidget* owner = nullptr);
// Sends a private message to the parent when it takes window messages.
LRESULT SendToParent(QWidget* control, UINT msg, WPARAM wParam, LPARAM lParam);

// Drawing helpers in the manner of the window system's device context.
void FillRect(QPainter& p, const QRect& r, COLORREF c);
void FrameRect(QPainter& p, const QRect& r, COLORREF c);
// r is exclusive of right/bottom, as window rectangles are.
void Draw3dRect(QPainter& p, const QRect& r, COLORREF topLeft, COLORREF bottomRight);
void DrawLineTo(QPainter& p, int x0, int y0, int x1, int y1); // end point excluded
// Window rectangles: left, top, right, bottom with right and bottom outside.
inline QRect MakeRect(int l, int t, int r, int b) {
    return QRect(QPoint(l, t), QPoint(r - 1, b - 1));
}
inline int Right(const QRect& r) {
    return r.left() + r.width();
}
inline int Bottom(const QRect& r) {
    return r.top() + r.height();
}
