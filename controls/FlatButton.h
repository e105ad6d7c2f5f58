#pragma once
// Owner-drawn push button: flat with a raised edge under the mouse, or a 3-D face for dialog
// buttons; the themed variant paints its face with the application's widget style.
#include "controls/ctlsys.h"

#include <QIcon>
#include <QPushButton>

class QPainter;

// Owner-draw item state bits, as the paint receives them.
enum : UINT { ODS_SELECTED = 0x0001, ODS_DISABLED = 0x0004, ODS_FOCUS = 0x0010 };
// Button types of BM_SETSTYLE.
enum : UINT { BS_PUSHBUTTON = 0, BS_DEFPUSHBUTTON = 1, BS_OWNERDRAW = 0xB, BS_TYPEMASK = 0xF };
enum : int { BST_UNCHECKED = 0 };

class CFlatButton : public QPushButton {
    Q_OBJECT
public:
    // Slots of the colour table.
    enum {
        BTNST_COLOR_BK_IN,
        BTNST_COLOR_FG_IN,
        BTNST_COLOR_BK_OUT,
        BTNST_COLOR_FG_OUT,
        BTNST_COLOR_BK_FOCUS,
        BTNST_COLOR_FG_FOCUS,
        BTNST_MAX_COLORS
    };

    explicit CFlatButton(QWidget* parent = nullptr);
    ~CFlatButton() override;

    DWORD SetFlatStyle(BOOL bFlat, BOOL bRedraw = TRUE);
    BOOL GetFlatStyle() const { return m_bIsFlat; }
    // Loads an icon file at its own size; an unreadable file leaves the button without an icon.
    DWORD LoadIcons(const QString& iconFile);
    // Takes the icon (null for none); returns 1 when it has no usable image (then no icon).
    DWORD SetIconHandles(const QIcon& icon);
    QSize GetIconSize() const { return QSize(m_cxIcon, m_cyIcon); }
    // With text, the icon goes above the caption instead of left of it (for captions too long
    // to stand beside the icon).
    void SetIconAbove(BOOL bAbove);
    BOOL GetIconAbove() const { return m_bIconAbove; }
    // The area the caption is drawn in (not pressed), and whether the caption fits it whole.
    QRect CaptionRect() const;
    BOOL CaptionFits() const;

    // BM_SETSTYLE: a default or plain push-button type sets or clears the default look.
    void SetButtonStyle(UINT style, BOOL bRedraw = TRUE);
    void SetCheck(int) {}
    int GetCheck() const { return BST_UNCHECKED; }

    BOOL IsHover() const { return m_bMouseOnButton; }
    BOOL IsDefaultButton() const { return m_bIsDefault || isDefault(); }
    COLORREF GetColor(int index) const { return m_crColors[index]; }

signals:
    // BN_CLICKED, also sent to a parent that takes window messages as WM_COMMAND.
    void Clicked(int id);

protected:
    void paintEvent(QPaintEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void enterEvent(QEnterEvent* e) override;
    void leaveEvent(QEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;
    void changeEvent(QEvent* e) override;
    bool event(QEvent* e) override;

    // The whole paint, with the item state (ODS_*) of this moment.
    virtual void DrawItem(QPainter& dc, const QRect& rcItem, UINT itemState);
    virtual DWORD PaintBackground(QPainter& dc, QRect* rect);
    virtual DWORD PaintBorder(QPainter& dc, QRect* rect);
    virtual void PaintIcon(QPainter& dc, BOOL bHasText, const QRect& rcItem, QRect* rcCaption, BOOL bPressed,
                           BOOL bDisabled);
    virtual void PaintText(QPainter& dc, const QString& text, const QRect& rcItem, QRect* rcCaption,
                           BOOL bPressed, BOOL bDisabled);

    void CancelHover();
    void SetDefaultColors();
    void TrackHover(const QPoint& pos, Qt::MouseButtons buttons);

    BOOL m_bIsFlat = TRUE;
    BOOL m_bMouseOnButton = FALSE;
    BOOL m_bIsPressed = FALSE;
    BOOL m_bIsFocused = FALSE;
    BOOL m_bIsDisabled = FALSE;
    BOOL m_bIsDefault = FALSE;
    BOOL m_bDrawBorder = TRUE;
    QPoint m_ptPressedOffset{1, 1};
    int m_nIconMargin = 3;
    BOOL m_bIconAbove = FALSE;
    COLORREF m_crColors[BTNST_MAX_COLORS];
    QIcon m_hIcon;
    int m_cxIcon = 0;
    int m_cyIcon = 0;

private:
    void OnClicked();
    // Where the icon and the caption go inside rcItem.
    void LayoutContent(const QRect& rcItem, BOOL bHasText, QRect* rcImage, QRect* rcCaption) const;
    QSize CaptionSize(int width) const;
};

// The application's widget style standing in for the visual-styles library: when it is absent
// (constructed unloaded) every call answers its neutral result.
using HTHEME = void*;
using HRESULT = long;
constexpr HRESULT S_OK = 0;
constexpr HRESULT E_FAIL = HRESULT(0x80004005L);

class CThemeLibrary {
public:
    explicit CThemeLibrary(bool bLoad = true);
    virtual ~CThemeLibrary();

    bool IsLoaded() const { return m_bLoaded; }
    HTHEME OpenThemeData(QWidget* wnd, const QString& classList);
    HRESULT CloseThemeData(HTHEME theme);
    HRESULT DrawThemeBackground(HTHEME theme, QWidget* wnd, QPainter& dc, int partId, int stateId,
                                const QRect& rect, const QRect* clip);
    BOOL IsAppThemed();

private:
    bool m_bLoaded = false;
};

// Button parts and states of the BUTTON class.
enum : int { BP_PUSHBUTTON = 1 };
enum : int { PBS_NORMAL = 1, PBS_HOT = 2, PBS_PRESSED = 3, PBS_DISABLED = 4, PBS_DEFAULTED = 5 };

class CThemedButton : public CFlatButton {
    Q_OBJECT
public:
    explicit CThemedButton(QWidget* parent = nullptr);
    void AttachThemeLibrary(CThemeLibrary* library);

protected:
    DWORD PaintBackground(QPainter& dc, QRect* rect) override;
    DWORD PaintBorder(QPainter& dc, QRect* rect) override;

private:
    CThemeLibrary* m_pTheme = nullptr;
};
