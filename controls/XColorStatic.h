#pragma once
// Static text with its own text and background colours and an optionally bold copy of its font.
#include "controls/ctlsys.h"

#include <QFont>
#include <QWidget>

enum : DWORD { SS_LEFT = 0, SS_CENTER = 0x1, SS_RIGHT = 0x2, SS_NOTIFY = 0x100, SS_CENTERIMAGE = 0x200 };

class CXColorStatic : public QWidget {
    Q_OBJECT
public:
    explicit CXColorStatic(QWidget* parent = nullptr, const QString& text = QString(), DWORD style = SS_LEFT);

    void SetWindowText(const QString& text);
    QString GetWindowText() const { return m_strText; }
    void SetStyle(DWORD style);
    DWORD GetStyle() const { return m_dwStyle; }
    void SetBoldFont(BOOL bold, BOOL redraw = TRUE);
    BOOL GetBold() const { return m_bBold; }
    void SetBackColor(COLORREF colour, BOOL redraw = TRUE);
    COLORREF GetBackColor() const { return m_rgbBackground; }
    COLORREF GetTextColor() const { return m_rgbText; }
    void SetFlatBorder(BOOL border);
    QFont GetDrawFont() const { return m_font; }
    // The size the text needs in the drawing font, on its own lines, inside the border.
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    BOOL m_bFlatBorder = FALSE;
    QFont m_font;
    COLORREF m_rgbText;
    COLORREF m_rgbBackground;
    BOOL m_bBold = FALSE;
    DWORD m_dwStyle;
    QString m_strText;
};
