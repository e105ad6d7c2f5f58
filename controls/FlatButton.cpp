/*
 * Paints a push button in a flat or raised look with an icon and a wrapped caption, leaving press
 * and key handling to QPushButton. paintEvent turns the widget's state into ODS_ flags; DrawItem
 * stores them in fields and runs background, border, icon and caption in that order, as earlier
 * steps adjust rectangles that later ones use. Mouse events feed TrackHover and CancelHover, whose
 * flag selects the hover colours. CThemedButton replaces the background and border steps with the
 * widget style's bevel, reached through an attached CThemeLibrary, and falls back to the plain
 * painting without one.
 */
#include "controls/FlatButton.h"

#include <QApplication>
#include <QFocusEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionButton>
#include <algorithm>

namespace {
constexpr COLORREF kFaceColour = RGB(227, 225, 218);
// Measuring and drawing share these flags, so a caption wraps at the same places in CaptionSize
// and PaintText.
constexpr int kTextFlags = Qt::TextWordWrap | Qt::AlignHCenter | Qt::AlignTop | Qt::TextShowMnemonic;

// A dotted rectangle, every other pixel, as focus rectangles are drawn.
void DrawFocusRect(QPainter& p, const QRect& r, COLORREF c) {
    // Small buttons get here with nothing left: at 8 pixels wide, the black frame leaves 6 and
    // DrawItem's inset of 3 a side leaves 0.
    if (r.width() <= 0 || r.height() <= 0) return;
    const QColor q = ToQColor(c);
    const int l = r.left(), t = r.top(), rr = Right(r) - 1, b = Bottom(r) - 1;
    for (int x = l; x <= rr; x += 2) {
        p.fillRect(x, t, 1, 1, q);
        if ((x - l + b - t) % 2 == 0) p.fillRect(x, b, 1, 1, q);
    }
    for (int y = t; y <= b; y += 2) {
        p.fillRect(l, y, 1, 1, q);
        if ((rr - l + y - t) % 2 == 0) p.fillRect(rr, y, 1, 1, q);
    }
}
} // namespace

CFlatButton::CFlatButton(QWidget* parent) : QPushButton(parent) {
    SetDefaultColors();
    // Without tracking, moves arrive only while a mouse button is held, and TrackHover could not
    // follow a free cursor.
    setMouseTracking(true);
    // In a dialog, an auto-default button would become the default one on getting the focus and so
    // answer Enter.
    setAutoDefault(false);
    // The hover flag is kept by hand, so the automatic repaint on enter and leave is not needed.
    setAttribute(Qt::WA_Hover, false);
    connect(this, &QAbstractButton::clicked, this, &CFlatButton::OnClicked);
}

CFlatButton::~CFlatButton() = default;

// Runs again on palette changes, which puts these six entries back to the values below.
void CFlatButton::SetDefaultColors() {
    const COLORREF text = GetSysColor(COLOR_BTNTEXT);
    m_crColors[BTNST_COLOR_BK_IN] = kFaceColour;
    m_crColors[BTNST_COLOR_FG_IN] = text;
    m_crColors[BTNST_COLOR_BK_OUT] = kFaceColour;
    m_crColors[BTNST_COLOR_FG_OUT] = text;
    m_crColors[BTNST_COLOR_BK_FOCUS] = kFaceColour;
    m_crColors[BTNST_COLOR_FG_FOCUS] = text;
}

DWORD CFlatButton::SetFlatStyle(BOOL bFlat, BOOL bRedraw) {
    m_bIsFlat = bFlat;
    if (bRedraw) update();
    return 0;
}

DWORD CFlatButton::LoadIcons(const QString& iconFile) {
    return SetIconHandles(QIcon(iconFile));
}

DWORD CFlatButton::SetIconHandles(const QIcon& icon) {
    // The old icon goes first, so a failed call leaves the button without one. A null icon is a
    // plain removal and returns 0; an icon that reports no usable size returns 1.
    m_hIcon = QIcon();
    m_cxIcon = m_cyIcon = 0;
    DWORD result = 0;
    if (!icon.isNull()) {
        const QList<QSize> sizes = icon.availableSizes();
        // The first size reported becomes the drawing size, which LayoutContent also uses to place
        // the caption.
        const QSize size = sizes.isEmpty() ? QSize() : sizes.first();
        if (size.isValid() && !size.isEmpty()) {
            m_hIcon = icon;
            m_cxIcon = size.width();
            m_cyIcon = size.height();
        } else {
            result = 1;
        }
    }
    update();
    return result;
}

void CFlatButton::SetButtonStyle(UINT style, BOOL bRedraw) {
    // Types other than the two tested here leave the default state alone.
    const UINT type = style & BS_TYPEMASK;
    if (type == BS_DEFPUSHBUTTON) {
        m_bIsDefault = TRUE;
        setDefault(true);
    } else if (type == BS_PUSHBUTTON) {
        m_bIsDefault = FALSE;
        setDefault(false);
    }
    if (bRedraw) update();
}

void CFlatButton::OnClicked() {
    // The focus moves first, so receivers of the signal and of the parent's command run after the
    // button has asked for it.
    setFocus(Qt::MouseFocusReason);
    emit Clicked(GetDlgCtrlID(this));
    SendCommandToParent(this, BN_CLICKED);
}

void CFlatButton::CancelHover() {
    if (m_bIsFlat && m_bMouseOnButton) {
        m_bMouseOnButton = FALSE;
        update();
    }
}

// Dragging out with the left button held clears the hover flag, and dragging back in does not set
// it again, because the first test returns while the button is down. The next move after the
// release lights it.
void CFlatButton::TrackHover(const QPoint& pos, Qt::MouseButtons buttons) {
    // A press that started elsewhere does not light the button.
    if ((buttons & Qt::LeftButton) && !m_bMouseOnButton) return;
    if (!m_bIsFlat) return;
    if (rect().contains(pos)) {
        if (!m_bMouseOnButton) {
            m_bMouseOnButton = TRUE;
            update();
        }
        return;
    }
    CancelHover();
}

void CFlatButton::mouseMoveEvent(QMouseEvent* e) {
    QPushButton::mouseMoveEvent(e);
    TrackHover(e->position().toPoint(), e->buttons());
}

void CFlatButton::enterEvent(QEnterEvent* e) {
    QPushButton::enterEvent(e);
    TrackHover(e->position().toPoint(), QApplication::mouseButtons());
}

void CFlatButton::leaveEvent(QEvent* e) {
    QPushButton::leaveEvent(e);
    CancelHover();
}

void CFlatButton::focusOutEvent(QFocusEvent* e) {
    QPushButton::focusOutEvent(e);
    // The cursor may still be over the button; the next mouse move lights it again.
    CancelHover();
}

void CFlatButton::changeEvent(QEvent* e) {
    QPushButton::changeEvent(e);
    switch (e->type()) {
    case QEvent::ActivationChange:
        if (!isActiveWindow()) CancelHover();
        break;
    case QEvent::EnabledChange:
        if (!isEnabled()) {
            // The toolkit moves the focus to the next control when there is one; with none left,
            // the focus goes to the parent rather than nowhere.
            QWidget* parent = parentWidget();
            QWidget* focus = window()->focusWidget();
            // The active-window test keeps a button disabled in a background window from changing
            // where that window's focus lies.
            if (parent && (focus == this || focus == nullptr) && window()->isActiveWindow())
                parent->setFocus(Qt::OtherFocusReason);
            CancelHover();
        }
        break;
    case QEvent::PaletteChange:
        SetDefaultColors();
        update();
        break;
    default:
        break;
    }
}

bool CFlatButton::event(QEvent* e) {
    if (e->type() == QEvent::ApplicationPaletteChange) {
        SetDefaultColors();
        update();
    }
    return QPushButton::event(e);
}

void CFlatButton::paintEvent(QPaintEvent*) {
    QPainter dc(this);
    UINT state = 0;
    if (isDown()) state |= ODS_SELECTED;
    if (hasFocus()) state |= ODS_FOCUS;
    if (!isEnabled()) state |= ODS_DISABLED;
    DrawItem(dc, rect(), state);
}

void CFlatButton::DrawItem(QPainter& dc, const QRect& rcItem, UINT itemState) {
    // The paint steps and their overrides read these fields, so they must be set before the first
    // step runs.
    m_bIsPressed = (itemState & ODS_SELECTED) != 0;
    m_bIsFocused = (itemState & ODS_FOCUS) != 0;
    m_bIsDisabled = (itemState & ODS_DISABLED) != 0;

    QRect rc = rcItem;
    PaintBackground(dc, &rc);
    PaintBorder(dc, &rc);

    const QString text = this->text();
    // The caption starts from the whole item, not from rc, so the text does not shift when a focus
    // or default frame shrinks rc.
    QRect rcCaption = rcItem;
    // PaintIcon has to precede PaintText: it sets rcCaption to the space the icon leaves.
    if (!m_hIcon.isNull()) PaintIcon(dc, !text.isEmpty(), rcItem, &rcCaption, m_bIsPressed, m_bIsDisabled);
    if (!text.isEmpty()) PaintText(dc, text, rcItem, &rcCaption, m_bIsPressed, m_bIsDisabled);

    if (!m_bIsFlat && m_bIsFocused) DrawFocusRect(dc, rc.adjusted(3, 3, -3, -3), GetSysColor(COLOR_BTNTEXT));
}

DWORD CFlatButton::PaintBackground(QPainter& dc, QRect* rect) {
    // The black frame takes one pixel a side and the caller's rectangle shrinks with it, so a 75
    // by 23 button hands 73 by 21 to PaintBorder.
    if (!m_bIsFlat && (m_bIsFocused || IsDefaultButton())) {
        FrameRect(dc, *rect, RGB(0, 0, 0));
        rect->adjust(1, 1, -1, -1);
    }
    COLORREF colour;
    // Hover and press outrank focus; PaintText chooses in the same order, so text and face colours
    // stay paired.
    if (m_bMouseOnButton || m_bIsPressed)
        colour = m_crColors[BTNST_COLOR_BK_IN];
    else if (m_bIsFocused)
        colour = m_crColors[BTNST_COLOR_BK_FOCUS];
    else
        colour = m_crColors[BTNST_COLOR_BK_OUT];
    FillRect(dc, *rect, colour);
    return 0;
}

DWORD CFlatButton::PaintBorder(QPainter& dc, QRect* rect) {
    const QRect& r = *rect;
    // A pressed raised button gets a single shadow frame, while a pressed flat one gets the hover
    // edge with its two colours swapped, so it looks sunken.
    if (m_bIsPressed) {
        if (!m_bIsFlat)
            FrameRect(dc, r, GetSysColor(COLOR_BTNSHADOW));
        else if (m_bDrawBorder)
            Draw3dRect(dc, r, GetSysColor(COLOR_BTNSHADOW), GetSysColor(COLOR_BTNHIGHLIGHT));
        return 0;
    }
    if (m_bIsFlat) {
        if (m_bMouseOnButton && m_bDrawBorder)
            Draw3dRect(dc, r, GetSysColor(COLOR_BTNHIGHLIGHT), GetSysColor(COLOR_BTNSHADOW));
        return 0;
    }
    // right and bottom lie one past the last pixel: at left 0 and width 10, right is 10 and the
    // last column is 9. The dark lines follow the light ones so that they win the corners they
    // share.
    const int left = r.left(), top = r.top(), right = Right(r), bottom = Bottom(r);
    const QPen old = dc.pen();
    dc.setPen(ToQColor(GetSysColor(COLOR_BTNHIGHLIGHT)));
    DrawLineTo(dc, left, bottom - 1, left, top);
    DrawLineTo(dc, left, top, right, top);
    dc.setPen(ToQColor(GetSysColor(COLOR_3DLIGHT)));
    DrawLineTo(dc, left + 1, bottom - 1, left + 1, top + 1);
    DrawLineTo(dc, left + 1, top + 1, right, top + 1);
    dc.setPen(ToQColor(GetSysColor(COLOR_3DDKSHADOW)));
    DrawLineTo(dc, left, bottom - 1, right - 1, bottom - 1);
    DrawLineTo(dc, right - 1, bottom - 1, right - 1, top - 1);
    dc.setPen(ToQColor(GetSysColor(COLOR_BTNSHADOW)));
    DrawLineTo(dc, left + 1, bottom - 2, right - 2, bottom - 2);
    DrawLineTo(dc, right - 2, bottom - 2, right - 2, top);
    dc.setPen(old);
    return 0;
}

void CFlatButton::SetIconAbove(BOOL bAbove) {
    if (m_bIconAbove == bAbove) return;
    m_bIconAbove = bAbove;
    updateGeometry();
    update();
}

QSize CFlatButton::CaptionSize(int width) const {
    // The height limit is just large enough not to matter. A negative width, possible when the
    // icon is wider than the button, is raised to 0.
    return fontMetrics().boundingRect(QRect(0, 0, std::max(width, 0), 0x7FFF), kTextFlags, text()).size();
}

void CFlatButton::LayoutContent(const QRect& rcItem, BOOL bHasText, QRect* rcImage, QRect* rcCaption) const {
    *rcImage = rcItem;
    *rcCaption = rcItem;
    if (m_hIcon.isNull()) return;
    // With an 80 by 60 item, a 32 pixel icon, a margin of 4 and text 13 high, the block is 49 high
    // and starts at (60 - 49) / 2 = 5. The icon sits at x 24, y 5 and the caption at y 41.
    if (bHasText && m_bIconAbove) {
        // Icon and caption as one block, centred; the caption takes the whole width.
        const int textHeight = CaptionSize(rcItem.width()).height();
        const int top = rcItem.top() + (rcItem.height() - (m_cyIcon + m_nIconMargin + textHeight)) / 2;
        rcImage->setRect(rcItem.left() + (rcItem.width() - m_cxIcon) / 2, top, m_cxIcon, m_cyIcon);
        rcCaption->setRect(rcItem.left(), top + m_cyIcon + m_nIconMargin, rcItem.width(), textHeight);
        return;
    }
    // With a 100 by 24 item, a 16 pixel icon and a margin of 4, the icon sits at x 4, y 4 and the
    // caption gets x 20 to 100.
    if (bHasText) {
        rcImage->setLeft(rcImage->left() + m_nIconMargin);
        rcCaption->setLeft(rcCaption->left() + m_cxIcon + m_nIconMargin);
    } else {
        rcImage->setLeft(rcImage->left() + (rcImage->width() - m_cxIcon) / 2);
    }
    // In this layout the top-left corner alone is exact; the rectangle still reaches the item's
    // right and bottom edges, so PaintIcon supplies the size itself.
    rcImage->setTop(rcImage->top() + (rcImage->height() - m_cyIcon) / 2);
}

QRect CFlatButton::CaptionRect() const {
    QRect image, caption;
    LayoutContent(rect(), !text().isEmpty(), &image, &caption);
    return caption;
}

BOOL CFlatButton::CaptionFits() const {
    const QRect caption = CaptionRect();
    const QSize needed = CaptionSize(caption.width());
    // Word wrap cannot break a single long word, which shows as excess width; too many lines show
    // as excess height.
    return needed.width() <= caption.width() && needed.height() <= caption.height();
}

void CFlatButton::PaintIcon(QPainter& dc, BOOL bHasText, const QRect& rcItem, QRect* rcCaption, BOOL bPressed,
                            BOOL bDisabled) {
    QRect rcImage;
    LayoutContent(rcItem, bHasText, &rcImage, rcCaption);
    // The caption rectangle is left unshifted here because PaintText applies the pressed offset to
    // it; moving it twice would pull text and icon apart.
    if (bPressed) rcImage.translate(m_ptPressedOffset);
    const QPixmap pm = m_hIcon.pixmap(QSize(m_cxIcon, m_cyIcon), bDisabled ? QIcon::Disabled : QIcon::Normal);
    dc.drawPixmap(QRect(rcImage.topLeft(), QSize(m_cxIcon, m_cyIcon)), pm);
}

void CFlatButton::PaintText(QPainter& dc, const QString& text, const QRect& /*rcItem*/, QRect* rcCaption,
                            BOOL bPressed, BOOL bDisabled) {
    if (bPressed) rcCaption->translate(m_ptPressedOffset);
    const QRect whole = *rcCaption;
    dc.setFont(font());
    QRect measured =
        dc.boundingRect(QRect(whole.left(), whole.top(), whole.width(), 0x7FFF), kTextFlags, text);
    // Centre the measured block inside the caption area.
    const int dx = (whole.width() - measured.width()) / 2;
    // A 13 pixel high text in a 24 pixel high area starts (24 - 13) / 2 = 5 pixels down.
    const int dy = (whole.height() - measured.height()) / 2;
    QRect rc(QPoint(whole.left() + dx, whole.top() + dy), measured.size());
    // The full width is restored so that the alignment flag centres every wrapped line across the
    // caption area; the vertical offset stays.
    rc.setLeft(whole.left());
    rc.setWidth(whole.width());
    *rcCaption = rc;
    dc.setBackgroundMode(Qt::TransparentMode);
    if (bDisabled) {
        // The light copy goes down first, one pixel right and down, so the shadow-coloured text on
        // top looks etched.
        dc.setPen(ToQColor(GetSysColor(COLOR_BTNHIGHLIGHT)));
        dc.drawText(rc.translated(1, 1), kTextFlags, text);
        dc.setPen(ToQColor(GetSysColor(COLOR_BTNSHADOW)));
        dc.drawText(rc, kTextFlags, text);
        return;
    }
    COLORREF fg;
    if (m_bMouseOnButton || m_bIsPressed)
        fg = m_crColors[BTNST_COLOR_FG_IN];
    else if (m_bIsFocused)
        fg = m_crColors[BTNST_COLOR_FG_FOCUS];
    else
        fg = m_crColors[BTNST_COLOR_FG_OUT];
    dc.setPen(ToQColor(fg));
    dc.drawText(rc, kTextFlags, text);
}

// ---------------------------------------------------------------------------------------------

CThemeLibrary::CThemeLibrary(bool bLoad) : m_bLoaded(bLoad && QApplication::style() != nullptr) {}

CThemeLibrary::~CThemeLibrary() {
    m_bLoaded = false;
}

HTHEME CThemeLibrary::OpenThemeData(QWidget* wnd, const QString& classList) {
    // Only the button class is known, in any letter case; for other names the caller gets null and
    // has to paint by itself.
    if (!m_bLoaded || classList.compare(QLatin1String("BUTTON"), Qt::CaseInsensitive) != 0) return nullptr;
    return wnd ? static_cast<HTHEME>(wnd->style()) : static_cast<HTHEME>(QApplication::style());
}

HRESULT CThemeLibrary::CloseThemeData(HTHEME theme) {
    // The handle is the style object itself, borrowed and not allocated, so there is nothing to
    // release.
    return (m_bLoaded && theme) ? S_OK : E_FAIL;
}

HRESULT CThemeLibrary::DrawThemeBackground(HTHEME theme, QWidget* wnd, QPainter& dc, int partId, int stateId,
                                           const QRect& rect, const QRect* clip) {
    if (!m_bLoaded || !theme || partId != BP_PUSHBUTTON) return E_FAIL;
    // The cast is unchecked, so the handle must come from OpenThemeData.
    auto* style = static_cast<QStyle*>(theme);
    // The parent's background first, so rounded faces sit on it.
    if (wnd && wnd->parentWidget())
        dc.fillRect(rect, wnd->parentWidget()->palette().color(wnd->parentWidget()->backgroundRole()));
    QStyleOptionButton opt;
    if (wnd) opt.initFrom(wnd);
    opt.rect = rect;
    // This replaces the state initFrom took from the widget, so stateId alone decides the look;
    // palette and font direction data from the widget remain.
    opt.state = QStyle::State_Enabled | QStyle::State_Raised;
    switch (stateId) {
    case PBS_HOT:
        opt.state |= QStyle::State_MouseOver;
        break;
    case PBS_PRESSED:
        // Assigned, not added, because Raised must go when Sunken is set; the disabled case drops
        // Enabled the same way.
        opt.state = QStyle::State_Enabled | QStyle::State_Sunken;
        break;
    case PBS_DISABLED:
        opt.state = QStyle::State_Raised;
        break;
    case PBS_DEFAULTED:
        opt.features |= QStyleOptionButton::DefaultButton;
        break;
    default:
        break;
    }
    if (clip) dc.setClipRect(*clip);
    // The bevel has no label; icon and caption follow from DrawItem.
    style->drawControl(QStyle::CE_PushButtonBevel, &opt, &dc, wnd);
    if (clip) dc.setClipping(false);
    return S_OK;
}

BOOL CThemeLibrary::IsAppThemed() {
    return m_bLoaded ? TRUE : FALSE;
}

CThemedButton::CThemedButton(QWidget* parent) : CFlatButton(parent) {
    // The style's bevel brings its own edge, so the flat border starts switched off.
    m_bDrawBorder = FALSE;
}

void CThemedButton::AttachThemeLibrary(CThemeLibrary* library) {
    // Only the pointer is kept, so the library must outlive the button's painting. With no theme
    // to draw the edge, the plain flat border comes back on.
    m_pTheme = library;
    if (!library || !library->IsAppThemed()) m_bDrawBorder = TRUE;
}

DWORD CThemedButton::PaintBackground(QPainter& dc, QRect* rect) {
    if (m_pTheme && m_pTheme->IsAppThemed()) {
        HTHEME theme = m_pTheme->OpenThemeData(this, QStringLiteral("BUTTON"));
        if (theme) {
            int state = PBS_NORMAL;
            // The first match wins: a disabled button never looks hot, and a default one shows its
            // mark only when neither pressed nor hovered.
            if (m_bIsDisabled)
                state = PBS_DISABLED;
            else if (m_bIsPressed)
                state = PBS_PRESSED;
            else if (m_bMouseOnButton)
                state = PBS_HOT;
            else if (IsDefaultButton())
                state = PBS_DEFAULTED;
            // The rectangle stays unshrunk here, unlike in the plain version, so a raised button's
            // focus dots are inset from the full item.
            m_pTheme->DrawThemeBackground(theme, this, dc, BP_PUSHBUTTON, state, *rect, nullptr);
            m_pTheme->CloseThemeData(theme);
            return 0;
        }
    }
    return CFlatButton::PaintBackground(dc, rect);
}

DWORD CThemedButton::PaintBorder(QPainter& dc, QRect* rect) {
    if (m_pTheme && m_pTheme->IsAppThemed()) return 0;
    return CFlatButton::PaintBorder(dc, rect);
}
