/*
 * Paints a text label from its own stored text, colours, style bits and font copy rather than from
 * the widget's palette. The setters only change that state and ask for a new layout or a repaint;
 * sizeHint and paintEvent both read it, so what is measured and what is drawn use the same font.
 */
#include "controls/XColorStatic.h"

#include <QPainter>

CXColorStatic::CXColorStatic(QWidget* parent, const QString& text, DWORD style)
    : QWidget(parent), m_rgbText(GetSysColor(COLOR_BTNTEXT)), m_rgbBackground(GetSysColor(COLOR_BTNFACE)),
      m_dwStyle(style), m_strText(text) {
    // The colours are taken once: later system colour changes leave this label as it is.
    m_font = font();
}

void CXColorStatic::SetWindowText(const QString& text) {
    m_strText = text;
    updateGeometry();
    update();
}

void CXColorStatic::SetStyle(DWORD style) {
    m_dwStyle = style;
    update();
}

void CXColorStatic::SetBoldFont(BOOL bold, BOOL redraw) {
    m_bBold = bold;
    // Starts from the widget's font, not from m_font, so a font set on the widget after
    // construction reaches the drawing only through this call.
    QFont f = font();
    f.setWeight(bold ? QFont::Bold : QFont::Normal);
    m_font = f;
    updateGeometry();
    // repaint draws at once, while update in the other setters waits for the event loop.
    if (redraw) repaint();
}

void CXColorStatic::SetBackColor(COLORREF colour, BOOL redraw) {
    m_rgbBackground = colour;
    if (redraw) repaint();
}

void CXColorStatic::SetFlatBorder(BOOL border) {
    m_bFlatBorder = border;
    updateGeometry();
    update();
}

QSize CXColorStatic::sizeHint() const {
    // One pixel of frame on each side.
    const int border = m_bFlatBorder ? 2 : 0;
    return QFontMetrics(m_font).size(Qt::TextShowMnemonic, m_strText) + QSize(border, border);
}

void CXColorStatic::paintEvent(QPaintEvent*) {
    QPainter dc(this);
    FillRect(dc, rect(), m_rgbBackground);
    if (m_bFlatBorder) FrameRect(dc, rect(), GetSysColor(COLOR_BTNSHADOW));
    int flags;
    // The centre bit is tested first, so it wins when both alignment bits are set.
    if (m_dwStyle & SS_CENTER)
        flags = Qt::AlignHCenter;
    else if (m_dwStyle & SS_RIGHT)
        flags = Qt::AlignRight;
    else
        flags = Qt::AlignLeft;
    // A vertically centred label stays on one line; without this bit the text starts at the top
    // and wraps at the widget's width.
    if (m_dwStyle & SS_CENTERIMAGE)
        flags |= Qt::AlignVCenter | Qt::TextSingleLine;
    else
        flags |= Qt::AlignTop | Qt::TextWordWrap;
    flags |= Qt::TextShowMnemonic;
    dc.setFont(m_font);
    dc.setBackgroundMode(Qt::OpaqueMode);
    dc.setBackground(ToQColor(m_rgbBackground));
    dc.setPen(ToQColor(m_rgbText));
    dc.drawText(rect(), flags, m_strText);
}
