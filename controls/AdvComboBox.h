#pragma once
// Combo box built on a plain window: its own item list, face, arrow button, an edit part for the
// editable style and its own drop-down window; it answers the combo-box messages and sends the
// combo-box notifications to its parent.
#include "controls/ctlsys.h"

#include <QFont>
#include <QPointer>
#include <QStringList>
#include <QWidget>
#include <vector>

class QLineEdit;
class CAdvComboDropWnd;

struct CAdvComboItem {
    QString strText;
    DWORD dwData = 0;
};
using CAdvComboItemList = std::vector<CAdvComboItem>;

// Private messages between the combo box and its drop-down.
enum : UINT {
    WM_DROP_ITEM_CHOSEN = WM_USER + 1, // wParam: row of the drop-down list
    WM_DROP_CLOSE = WM_USER + 2,
    WM_DROP_CAPTURE = WM_USER + 3,
    WM_DROP_RELEASE = WM_USER + 4,
    WM_DROP_DISMISS = 0x459,
    WM_DROP_TOGGLE = WM_USER + 101,
};

// Combo-box styles, messages and notifications.
enum : DWORD {
    CBS_SIMPLE = 1,
    CBS_DROPDOWN = 2,
    CBS_DROPDOWNLIST = 3,
    CBS_AUTOHSCROLL = 0x40,
    CBS_SORT = 0x100
};
enum : UINT {
    CB_ADDSTRING = 0x143,
    CB_GETCOUNT = 0x146,
    CB_GETCURSEL = 0x147,
    CB_GETLBTEXT = 0x148,
    CB_GETLBTEXTLEN = 0x149,
    CB_RESETCONTENT = 0x14B,
    CB_SELECTSTRING = 0x14D,
    CB_SETCURSEL = 0x14E,
    CB_GETTOPINDEX = 0x15B,
    CB_SETTOPINDEX = 0x15C,
};
enum : int {
    CBN_SELCHANGE = 1,
    CBN_SETFOCUS = 3,
    CBN_KILLFOCUS = 4,
    CBN_EDITCHANGE = 5,
    CBN_EDITUPDATE = 6,
    CBN_DROPDOWN = 7,
    CBN_CLOSEUP = 8,
    CBN_SELENDOK = 9,
    CBN_SELENDCANCEL = 10,
};
constexpr int CB_ERR = -1;
constexpr int IDC_ADVCOMBO_EDIT = 108;
constexpr int IDC_ADVCOMBO_DROPWND = 6;

class CAdvComboBox : public QWidget, public CMsgTarget {
    Q_OBJECT
public:
    explicit CAdvComboBox(QWidget* parent = nullptr);
    ~CAdvComboBox() override;

    // Makes the control's window: style (CBS_*), rectangle in the parent, parent and id.
    BOOL Create(DWORD style, const QRect& rect, QWidget* parent, int id);
    DWORD GetStyle() const { return m_dwStyle; }

    LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override;

    virtual QFont GetFont() const { return m_font; }
    int GetMinRowsBelow() const { return m_nMinRowsBelow; }
    // Returns where the text now stands (the list of a sorted box is kept in byte order).
    int AddString(const QString& text);
    // Adds many texts at once, in the order AddString one by one gives; where the last one stands.
    int AddStrings(const QStringList& texts);
    int InsertString(int index, const QString& text);
    void ResetContent();
    int GetCount() const { return int(m_list.size()); }
    int GetCurSel() const;
    int SetCurSel(int index);
    int FindString(int start, const QString& text) const;
    int FindStringExact(int start, const QString& text) const;
    void GetLBText(int index, QString& text) const;
    int GetLBTextLen(int index) const;
    DWORD GetItemData(int index) const;
    void SetWindowText(const QString& text);
    QString GetWindowText() const;
    int GetTopIndex() const;
    int SetTopIndex(int index);
    void ShowDropDown(const CAdvComboItemList& items);
    void SelectPrevItem();
    void SelectNextItem();

    BOOL IsDropped() const { return m_bDropped; }
    CAdvComboDropWnd* GetDropWnd() const { return m_pDropWnd; }
    QLineEdit* GetEditCtrl() const { return m_pEdit; }
    QRect GetArrowRect() const { return m_rcCombo; }
    // Keys aimed at the control, its edit part or its open drop-down; true when consumed.
    bool HandleKey(QKeyEvent* e);
    void HandleWheel(int delta);

signals:
    // Every CBN_* notification, in the order it is sent.
    void Notify(int code);

protected:
    void paintEvent(QPaintEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void wheelEvent(QWheelEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void focusInEvent(QFocusEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;
    void changeEvent(QEvent* e) override;
    bool eventFilter(QObject* obj, QEvent* e) override;

private:
    void SendNotify(int code);
    void CreateEdit();
    void OnToggle();
    void OnCloseDrop();
    void OnItemChosen(int index);
    // Selects the item sel (a step of the keys or the wheel from old) and shows its text.
    void MoveSelection(int old, int sel);
    bool IsEditable() const { return (m_dwStyle & 3) == CBS_DROPDOWN; }
    bool IsList() const { return (m_dwStyle & 3) == CBS_DROPDOWNLIST; }
    void UpdateArrowRect();

    CAdvComboDropWnd* m_pDropWnd = nullptr;
    int m_nCurSel = -1;
    QLineEdit* m_pEdit = nullptr;
    QString m_strEdit;
    QFont m_font;
    bool m_bHasFont = false;
    QRect m_rcCombo;
    BOOL m_bDropped = FALSE;
    CAdvComboItemList m_list;
    int m_zDelta = 0;
    BOOL m_bHasFocus = FALSE;
    BOOL m_bHasSentFocus = FALSE;
    BOOL m_bSelItem = FALSE;
    BOOL m_bFirstPaint = TRUE;
    int m_nMinRowsBelow = 5;
    BOOL m_bCodeCreate = FALSE;
    DWORD m_dwStyle = CBS_DROPDOWN;
    QString m_strWindowText;
};
