/*
 * Runs a hand-drawn combo box that keeps its own items, selection and text. Mouse, keys, wheel and
 * window messages all end in opening or closing the drop-down, choosing one of its rows, or
 * stepping the selection; the outcome is then reported as CBN_* codes through SendNotify. A
 * non-null m_pDropWnd means the list is open, and a non-null m_pEdit means the visible text lives
 * in the edit part instead of m_strEdit. The drop-down works on a copy of the items and answers
 * through WindowProc. Create must run before the box is used as editable, because the style
 * decides there whether an edit part is made.
 */
#include "controls/AdvComboBox.h"

#include "controls/AdvComboDropWnd.h"

#include <QApplication>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QValidator>
#include <algorithm>
#include <utility>

namespace {
// Without auto-scroll an edit control takes no more text than it can show.
class CFitValidator : public QValidator {
public:
    explicit CFitValidator(QLineEdit* edit) : QValidator(edit), m_pEdit(edit) {}
    State validate(QString& input, int&) const override {
        // Four pixels of the width are held back, so an edit 100 pixels wide takes text up to 96
        // pixels.
        const int room = m_pEdit->width() - 4;
        // Invalid makes the line edit refuse the keystroke and keep its former text.
        return m_pEdit->fontMetrics().horizontalAdvance(input) <= room ? Acceptable : Invalid;
    }

private:
    QLineEdit* m_pEdit;
};

// Texts travel in lParam as a pointer to a QString that the sender owns.
QString TextOf(LPARAM p) {
    // A null pointer counts as an empty text, so CB_ADDSTRING with lParam 0 adds an empty item.
    return p ? *reinterpret_cast<const QString*>(p) : QString();
}
} // namespace

CAdvComboBox::CAdvComboBox(QWidget* parent) : QWidget(parent) {
    setFocusPolicy(Qt::StrongFocus);
    // Qt no longer clears the background, so paintEvent has to cover the whole rectangle itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // Without a parent the application font is only provisional: m_bHasFont stays false, and the
    // first parent given later supplies the font.
    if (parent) {
        m_font = parent->font();
        m_bHasFont = true;
    } else {
        m_font = QApplication::font();
    }
}

// The drop-down is a top-level window without a Qt parent, so it is not deleted along with the
// child widgets and has to be deleted here.
CAdvComboBox::~CAdvComboBox() {
    if (m_pDropWnd) {
        m_pDropWnd->hide();
        delete m_pDropWnd;
        m_pDropWnd = nullptr;
    }
}

// The order matters: the style must be stored before IsEditable is asked, and the geometry must be
// set before CreateEdit, which derives the edit's size from width() and height(). setParent hides
// a widget, hence the show() at the end.
BOOL CAdvComboBox::Create(DWORD style, const QRect& rect, QWidget* parent, int id) {
    m_dwStyle = style;
    m_bCodeCreate = TRUE;
    setParent(parent);
    SetDlgCtrlID(this, id);
    setGeometry(rect);
    if (!m_bHasFont && parent) {
        m_font = parent->font();
        m_bHasFont = true;
    }
    setFont(m_font);
    if (IsEditable()) CreateEdit();
    show();
    return TRUE;
}

void CAdvComboBox::CreateEdit() {
    if (m_pEdit) return;
    const int sb = GetSystemMetrics(SM_CXHSCROLL);
    m_pEdit = new QLineEdit(this);
    SetDlgCtrlID(m_pEdit, IDC_ADVCOMBO_EDIT);
    m_pEdit->setFrame(false);
    // The edit ends where the arrow button begins. With a width of 200 and an arrow width of 17
    // its right edge is 200 - 17 - 2 = 181, the left edge that UpdateArrowRect computes.
    m_pEdit->setGeometry(MakeRect(3, 4, width() - sb - 2, height() - 2));
    m_pEdit->setFont(m_font);
    // The text is set before textChanged is connected, so the initial text sends no edit
    // notifications.
    m_pEdit->setText(m_strEdit);
    m_pEdit->installEventFilter(this);
    if (!(m_dwStyle & CBS_AUTOHSCROLL)) m_pEdit->setValidator(new CFitValidator(m_pEdit));
    connect(m_pEdit, &QLineEdit::textChanged, this, [this] {
        // While the list is open a text change is not reported as an edit. OnItemChosen relies on
        // this when it puts the chosen text into the edit. With the list closed, text set by code
        // is reported just like typing.
        if (m_pDropWnd) return;
        SendNotify(CBN_EDITUPDATE);
        SendNotify(CBN_EDITCHANGE);
    });
    m_pEdit->show();
}

// Listeners of the signal hear the code before the parent window gets its command.
void CAdvComboBox::SendNotify(int code) {
    emit Notify(code);
    SendCommandToParent(this, code);
}

LRESULT CAdvComboBox::WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
    case WM_DROP_ITEM_CHOSEN:
        OnItemChosen(int(wParam));
        return 0;
    case WM_DROP_CLOSE:
        OnCloseDrop();
        return 0;
    // Closes the list without any notification, unlike WM_DROP_CLOSE, which reports the cancel and
    // the close-up.
    case WM_DROP_DISMISS:
        if (m_pDropWnd) {
            SendMessage(m_pDropWnd, WM_DROP_RELEASE, 0, 0);
            m_pDropWnd->DestroyWindow();
            m_pDropWnd = nullptr;
            m_bDropped = FALSE;
        }
        return 0;
    case WM_DROP_TOGGLE:
        OnToggle();
        return 0;
    case CB_ADDSTRING:
        return AddString(TextOf(lParam));
    case CB_GETCOUNT:
        return GetCount();
    case CB_GETCURSEL:
        return GetCurSel();
    case CB_GETLBTEXT: {
        const int index = int(wParam);
        if (index < 0 || index >= GetCount()) return CB_ERR;
        // With lParam 0 nothing is copied and the caller just learns the length. The result counts
        // one more than the characters, so "abc" gives 4.
        if (lParam) *reinterpret_cast<QString*>(lParam) = m_list[size_t(index)].strText;
        return m_list[size_t(index)].strText.size() + 1;
    }
    case CB_GETLBTEXTLEN: {
        const int index = int(wParam);
        if (index < 0 || index >= GetCount()) return CB_ERR;
        return m_list[size_t(index)].strText.size() + 21;
    }
    case CB_RESETCONTENT:
        m_list.clear();
        m_strEdit.clear();
        m_nCurSel = -1;
        m_strWindowText.clear();
        if (m_pEdit) m_pEdit->setText(QString());
        update();
        return 0;
    case CB_SELECTSTRING:
        // A text that is not found gives -1, and SetCurSel(-1) then clears the selection. The
        // search includes the start index itself; -1 searches from the top.
        return SetCurSel(FindStringExact(int(wParam), TextOf(lParam)));
    case CB_SETCURSEL:
        return SetCurSel(int(wParam));
    case CB_GETTOPINDEX:
        return GetTopIndex();
    case CB_SETTOPINDEX:
        return SetTopIndex(int(wParam));
    default:
        return 0;
    }
}

int CAdvComboBox::AddString(const QString& text) {
    return AddStrings({text});
}

// Returns the final position of the last text given, or -1 for an empty list of texts. In a sorted
// box holding "b" and "d", adding "a" and "c" makes last = 3; after sorting to a, b, c, d that
// entry stands at 2, which is returned.
int CAdvComboBox::AddStrings(const QStringList& texts) {
    if (texts.isEmpty()) return -1;
    const size_t last = m_list.size() + size_t(texts.size()) - 1;
    for (const QString& t : texts)
        m_list.push_back({t, 0});
    if (!(m_dwStyle & CBS_SORT)) return int(last);
    // Kept in byte order of the texts, equal ones in the order they came. One sort over keys
    // made once: sorting again for each of tens of thousands of names held the window for minutes.
    std::vector<std::pair<QByteArray, size_t>> keys;
    // Each key carries the item's index before the sort, so the items can be fetched in the new
    // order and the last added one recognised even among equal texts. UTF-8 bytes put "Z" before
    // "a".
    keys.reserve(m_list.size());
    for (size_t i = 0; i < m_list.size(); ++i)
        keys.emplace_back(m_list[i].strText.toUtf8(), i);
    std::stable_sort(keys.begin(), keys.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    CAdvComboItemList sorted;
    sorted.reserve(m_list.size());
    int at = -1;
    for (const auto& k : keys) {
        if (k.second == last) at = int(sorted.size());
        // Moving empties the entries of m_list one by one, so the list is not usable again until
        // the swap below.
        sorted.push_back(std::move(m_list[k.second]));
    }
    m_list.swap(sorted);
    return at;
}

// An index outside the list, -1 and the count included, appends. The text goes exactly where
// asked, even with CBS_SORT, because nothing is sorted here.
int CAdvComboBox::InsertString(int index, const QString& text) {
    if (index < 0 || index >= GetCount()) {
        m_list.push_back({text, 0});
        return GetCount() - 1;
    }
    m_list.insert(m_list.begin() + index, CAdvComboItem{text, 0});
    // Keeps the same item selected: with item 2 selected, inserting at 2 pushes it to 3. Without a
    // selection, -1 is below every valid index and stays.
    if (index <= m_nCurSel) ++m_nCurSel;
    return index;
}

void CAdvComboBox::ResetContent() {
    m_list.clear();
    m_strEdit.clear();
    update();
}

// Goes by the text on show, not by m_nCurSel. Typed text that equals an item counts as selecting
// it, other text gives -1, and among duplicates the first one is reported.
int CAdvComboBox::GetCurSel() const {
    const QString shown = m_pEdit ? m_pEdit->text() : m_strEdit;
    return FindStringExact(-1, shown);
}

// Selecting from code sends no notification; those come from the user's choices in OnItemChosen
// and MoveSelection.
int CAdvComboBox::SetCurSel(int index) {
    if (index == -1) {
        m_nCurSel = -1;
        m_strEdit.clear();
        update();
        return -1;
    }
    // With no items yet the wanted index is remembered although the call returns -1. Once enough
    // items have been added, paintEvent picks up the text of that index.
    if (m_list.empty()) {
        m_nCurSel = index;
        return -1;
    }
    if (index >= 0 && index < GetCount()) {
        m_nCurSel = index;
        m_strEdit = m_list[size_t(index)].strText;
        update();
        return index;
    }
    return -1;
}

// Finds a case-sensitive prefix, looking at start itself first. An empty text matches the first
// item looked at.
int CAdvComboBox::FindString(int start, const QString& text) const {
    for (int i = qMax(0, start); i < GetCount(); ++i)
        if (m_list[size_t(i)].strText.startsWith(text, Qt::CaseSensitive)) return i;
    return -1;
}

int CAdvComboBox::FindStringExact(int start, const QString& text) const {
    // A start equal to the count passes this test but finds nothing, since the loop has no item
    // left to look at.
    if (start != -1 && start > GetCount()) return -1;
    if (start < -1) return -1;
    for (int i = qMax(0, start); i < GetCount(); ++i)
        if (m_list[size_t(i)].strText == text) return i;
    return -1;
}

void CAdvComboBox::GetLBText(int index, QString& text) const {
    // A bad index empties the caller's text instead of leaving the old one in it.
    text = (index >= 0 && index < GetCount()) ? m_list[size_t(index)].strText : QString();
}

int CAdvComboBox::GetLBTextLen(int index) const {
    if (index < 0 || index >= GetCount()) return -1;
    return int(m_list[size_t(index)].strText.size()) + 1;
}

DWORD CAdvComboBox::GetItemData(int index) const {
    // The error value comes back as an unsigned number, so a caller must compare with
    // DWORD(CB_ERR), not test for a negative result.
    if (index < 0 || index >= GetCount()) return DWORD(CB_ERR);
    return m_list[size_t(index)].dwData;
}

void CAdvComboBox::SetWindowText(const QString& text) {
    if (m_pEdit) m_pEdit->setText(text);
    m_strEdit = text;
    update();
}

QString CAdvComboBox::GetWindowText() const {
    // What the user types is not written back to m_strEdit, so the edit has to be asked first.
    return m_pEdit ? m_pEdit->text() : m_strEdit;
}

int CAdvComboBox::GetTopIndex() const {
    return m_pDropWnd ? m_pDropWnd->GetList()->GetTopIndex() : -1;
}

int CAdvComboBox::SetTopIndex(int index) {
    if (!m_pDropWnd) return -1;
    // TRUE moves the scroll bar along with the rows.
    m_pDropWnd->GetList()->SetTopIndex(index, TRUE);
    return 0;
}

// The order is fixed: Create builds the list part, so GetList can be used only after it, and the
// current item can be highlighted only once the rows are in.
void CAdvComboBox::ShowDropDown(const CAdvComboItemList& items) {
    m_pDropWnd = new CAdvComboDropWnd(this, items);
    QRect rc(mapToGlobal(QPoint(0, 0)), size());
    rc.moveTop(Bottom(rc));
    const QRect work = GetWorkArea();
    // Cuts the rectangle off just above the lower end of the work area when the space below the
    // box is short.
    if (work.isValid() && Bottom(rc) >= Bottom(work)) rc.setBottom(Bottom(work) - 1);
    rc.setWidth(rc.width() + 30);
    m_pDropWnd->setFont(m_font);
    m_pDropWnd->Create(rc, IDC_ADVCOMBO_DROPWND);
    m_pDropWnd->GetList()->SelectItem(m_nCurSel);
    // Sent once the list is up. OnToggle sets m_bDropped only after this returns, so a handler of
    // CBN_DROPDOWN still sees IsDropped() as false.
    SendNotify(CBN_DROPDOWN);
}

void CAdvComboBox::OnToggle() {
    if (m_pDropWnd) {
        OnCloseDrop();
        return;
    }
    ShowDropDown(m_list);
    m_bDropped = TRUE;
    update();
}

void CAdvComboBox::OnCloseDrop() {
    if (!m_pDropWnd) return;
    m_pDropWnd->DestroyWindow();
    // Cleared before the notifications go out, so a handler that tries to close the list again
    // returns at the first line.
    m_pDropWnd = nullptr;
    m_bDropped = FALSE;
    update(m_rcCombo);
    // m_bSelItem tells the two ways of closing apart: after a choice CBN_SELENDOK has already gone
    // out, so no cancel is sent and the flag is reset for the next time.
    if (!m_bSelItem)
        SendNotify(CBN_SELENDCANCEL);
    else
        m_bSelItem = FALSE;
    SendNotify(CBN_CLOSEUP);
}

// Reports in the order CBN_SELENDOK, CBN_CLOSEUP, CBN_SELCHANGE, with text and selection already
// updated at the first of them. A message that arrives after the list has closed is ignored.
void CAdvComboBox::OnItemChosen(int index) {
    if (!m_pDropWnd) return;
    // The row names an item of the drop-down's own copy of the list.
    const CAdvComboItemList& copy = m_pDropWnd->GetItems();
    if (index < 0 || index >= int(copy.size())) return;
    const QString text = copy[size_t(index)].strText;
    m_strEdit = text;
    // The box's own list may have changed since the drop-down took its copy, so the item is looked
    // up by text. Duplicates give the first one, and a removed text gives -1.
    m_nCurSel = FindStringExact(0, text);
    m_strWindowText = text;
    if (m_pEdit) {
        // This must happen before OnCloseDrop: as long as m_pDropWnd is set, the new text is not
        // reported as an edit.
        m_pEdit->setText(text);
        m_pEdit->setFocus(Qt::OtherFocusReason);
        m_pEdit->selectAll();
    }
    m_bSelItem = TRUE;
    SendNotify(CBN_SELENDOK);
    update();
    OnCloseDrop();
    update(m_rcCombo);
    SendNotify(CBN_SELCHANGE);
}

void CAdvComboBox::UpdateArrowRect() {
    const int sb = GetSystemMetrics(SM_CXHSCROLL);
    // With a width of 200 and an arrow width of 17 this spans 183 to 200; the next step turns it
    // into 181 to 198.
    m_rcCombo = MakeRect(width() - sb, 0, width(), height());
    // The drawn button, and its hit area: 2 pixels in at top and bottom, 2 pixels to the left.
    m_rcCombo = MakeRect(m_rcCombo.left() - 2, 2, Right(m_rcCombo) - 2, height() - 2);
}

void CAdvComboBox::paintEvent(QPaintEvent*) {
    // A valid selection overrides m_strEdit, which also serves an index set while the list was
    // still empty.
    if (m_nCurSel != -1 && m_nCurSel < GetCount()) m_strEdit = m_list[size_t(m_nCurSel)].strText;
    // SetCurSel writes only m_strEdit, so a selection made before the box was first drawn reaches
    // the edit here.
    if (m_bFirstPaint && m_pEdit) {
        m_pEdit->setText(m_strEdit);
        m_pEdit->setEnabled(isEnabled());
        m_bFirstPaint = FALSE;
    }
    QPainter p(this);
    const bool enabled = isEnabled();
    const int sb = GetSystemMetrics(SM_CXHSCROLL);
    UpdateArrowRect();
    QRect rcText = MakeRect(0, 0, width() - sb - 1, height());

    FillRect(p, rect(), GetSysColor(enabled ? COLOR_WINDOW : COLOR_BTNFACE));
    Draw3dRect(p, rect(), GetSysColor(COLOR_BTNSHADOW), GetSysColor(COLOR_BTNHIGHLIGHT));
    Draw3dRect(p, rect().adjusted(1, 1, -1, -1), GetSysColor(COLOR_3DDKSHADOW), GetSysColor(COLOR_3DLIGHT));

    // Arrow button in the manner of a scroll-bar arrow: raised, or pushed and flat while dropped.
    const QRect& rb = m_rcCombo;
    FillRect(p, rb, GetSysColor(COLOR_BTNFACE));
    if (m_bDropped) {
        FrameRect(p, rb, GetSysColor(COLOR_BTNSHADOW));
    } else {
        Draw3dRect(p, rb, GetSysColor(COLOR_3DLIGHT), GetSysColor(COLOR_3DDKSHADOW));
        Draw3dRect(p, rb.adjusted(1, 1, -1, -1), GetSysColor(COLOR_BTNHIGHLIGHT),
                   GetSysColor(COLOR_BTNSHADOW));
    }
    // The arrow shifts one pixel right and down while the list is open, which makes the button
    // look pushed.
    const QPoint c = rb.center() + (m_bDropped ? QPoint(1, 1) : QPoint(0, 0));
    // For a button 17 by 20 pixels a is 17 / 4 = 4: the triangle is 8 pixels wide and runs from 2
    // above the centre to 3 below it. The minimum of 2 keeps it visible on tiny buttons.
    const int a = qMax(2, qMin(rb.width(), rb.height()) / 4);
    const QPolygon tri{QPoint(c.x() - a, c.y() - a / 2), QPoint(c.x() + a, c.y() - a / 2),
                       QPoint(c.x(), c.y() + a / 2 + 1)};
    p.setPen(Qt::NoPen);
    p.setBrush(ToQColor(GetSysColor(enabled ? COLOR_BTNTEXT : COLOR_GRAYTEXT)));
    p.drawPolygon(tri);

    rcText.adjust(4, 3, -2, -3);
    if (IsList()) {
        p.setFont(m_font);
        p.setBackgroundMode(Qt::TransparentMode);
        COLORREF back, fore;
        // While the list is open its own row carries the highlight, so the face shows the
        // highlight only when focused and closed.
        if (!m_bHasFocus || m_bDropped) {
            back = GetSysColor(enabled ? COLOR_HIGHLIGHTTEXT : COLOR_BTNFACE);
            fore = GetSysColor(enabled ? COLOR_BTNTEXT : COLOR_GRAYTEXT);
        } else {
            back = GetSysColor(enabled ? COLOR_HIGHLIGHT : COLOR_BTNFACE);
            fore = GetSysColor(enabled ? COLOR_HIGHLIGHTTEXT : COLOR_GRAYTEXT);
        }
        FillRect(p, rcText, back);
        p.setPen(ToQColor(fore));
        p.drawText(rcText, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, m_strEdit);
    } else if (m_pEdit) {
        m_pEdit->setFont(m_font);
    }
}

void CAdvComboBox::mousePressEvent(QMouseEvent* e) {
    // If the edit already has the focus it keeps it; taking it away would set off the edit's
    // focus-out handling.
    if (!hasFocus() && !(m_pEdit && m_pEdit->hasFocus())) setFocus(Qt::MouseFocusReason);
    UpdateArrowRect();
    const QPoint pt = e->position().toPoint();
    // In the editable style only the arrow toggles the list; in the list style the whole face
    // does.
    if ((IsEditable() && m_rcCombo.contains(pt)) || (IsList() && rect().contains(pt))) {
        WindowProc(WM_DROP_TOGGLE, 0, 0);
        update();
    }
    QWidget::mousePressEvent(e);
}

void CAdvComboBox::HandleWheel(int delta) {
    // Small wheel steps add up until they reach 120: three events of 40 make one step. The sum
    // then restarts at zero, so one event of 240 is also a single step.
    m_zDelta += delta;
    if (m_bDropped && m_pDropWnd) {
        CAdvComboDropList* list = m_pDropWnd->GetList();
        if (m_zDelta >= 120) {
            m_zDelta = 0;
            list->SetTopIndex(qMax(0, list->GetTopIndex() - 3), TRUE);
        } else if (m_zDelta <= -120) {
            m_zDelta = 0;
            // The row may be too large here; SetTopIndex limits it to the last full page.
            list->SetTopIndex(qMin(list->GetCount(), list->GetTopIndex() + 3), TRUE);
        }
        return;
    }
    if (m_zDelta >= 120) {
        m_zDelta = 0;
        SelectPrevItem();
    } else if (m_zDelta <= -120) {
        m_zDelta = 0;
        SelectNextItem();
    }
}

void CAdvComboBox::wheelEvent(QWheelEvent* e) {
    HandleWheel(e->angleDelta().y());
}

void CAdvComboBox::SelectPrevItem() {
    // With the list open only its highlight moves. The box keeps its selection and notifies nobody
    // until the row is chosen.
    if (m_bDropped && m_pDropWnd) {
        CAdvComboDropList* list = m_pDropWnd->GetList();
        if (list->GetCurSel() > 0) list->SelectItem(list->GetCurSel() - 1);
        return;
    }
    const int old = m_nCurSel;
    int sel = old;
    // Without a valid selection, stepping back starts at the last item. An empty list gives -1
    // here and ends at the check below.
    if (sel == -1 || sel >= GetCount())
        sel = GetCount() - 1;
    else if (sel > 0)
        --sel;
    if (sel < 0) return;
    MoveSelection(old, sel);
}

void CAdvComboBox::SelectNextItem() {
    if (m_bDropped && m_pDropWnd) {
        CAdvComboDropList* list = m_pDropWnd->GetList();
        if (list->GetCurSel() < list->GetCount() - 1) list->SelectItem(list->GetCurSel() + 1);
        return;
    }
    const int old = m_nCurSel;
    int sel = old;
    if (sel == -1 || sel >= GetCount())
        sel = 0;
    else if (sel < GetCount() - 1)
        ++sel;
    // An empty list would leave sel at 0, which MoveSelection would use as an index.
    if (GetCount() == 0) return;
    MoveSelection(old, sel);
}

// The caller guarantees that sel is a valid index. At either end of the list sel equals old: the
// text is shown afresh, but no selection change is reported.
void CAdvComboBox::MoveSelection(int old, int sel) {
    m_nCurSel = sel;
    m_strEdit = m_list[size_t(sel)].strText;
    if (m_pEdit) m_pEdit->setText(m_strEdit);
    update();
    if (sel != old) {
        SendNotify(CBN_SELENDOK);
        SendNotify(CBN_SELCHANGE);
    }
}

bool CAdvComboBox::HandleKey(QKeyEvent* e) {
    const bool alt = e->modifiers() & Qt::AltModifier;
    switch (e->key()) {
    case Qt::Key_Up:
    case Qt::Key_Down:
        // Alt with an arrow key toggles the list but reports the key as not consumed, so it still
        // goes on to the normal handling.
        if (alt) {
            WindowProc(WM_DROP_TOGGLE, 0, 0);
            update();
            return false;
        }
        if (e->key() == Qt::Key_Up)
            SelectPrevItem();
        else
            SelectNextItem();
        return true;
    case Qt::Key_F4:
        WindowProc(WM_DROP_TOGGLE, 0, 0);
        update();
        return true;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // Enter is taken only while the list is open; otherwise it passes on, for instance to a
        // dialog. With no row highlighted it is consumed and the list stays open.
        if (m_bDropped && m_pDropWnd) {
            const int row = m_pDropWnd->GetList()->GetCurSel();
            if (row >= 0) WindowProc(WM_DROP_ITEM_CHOSEN, WPARAM(row), 0);
            return true;
        }
        return false;
    case Qt::Key_Escape:
        if (m_pDropWnd) {
            WindowProc(WM_DROP_CLOSE, 0, 0);
            update();
        }
        return true;
    default:
        return false;
    }
}

void CAdvComboBox::keyPressEvent(QKeyEvent* e) {
    if (!HandleKey(e)) QWidget::keyPressEvent(e);
}

// The edit part has the keyboard in the editable style, so its keys and focus changes are caught
// here before the edit sees them.
bool CAdvComboBox::eventFilter(QObject* obj, QEvent* e) {
    if (obj == m_pEdit) {
        switch (e->type()) {
        case QEvent::KeyPress:
            if (HandleKey(static_cast<QKeyEvent*>(e))) return true;
            break;
        case QEvent::FocusIn:
            m_bHasFocus = FALSE;
            // CBN_SETFOCUS goes out once per stay: the flag is cleared only when CBN_KILLFOCUS is
            // sent.
            if (!m_bHasSentFocus) {
                SendNotify(CBN_SETFOCUS);
                m_bHasSentFocus = TRUE;
            }
            break;
        case QEvent::FocusOut: {
            // Our own drop-down taking the keyboard is no loss of focus.
            if (static_cast<QFocusEvent*>(e)->reason() == Qt::PopupFocusReason) break;
            m_bHasFocus = FALSE;
            update();
            // Focus that moves to the box itself, or is lost while the list is open, has not left
            // the control, so nothing is reported.
            if (!m_pDropWnd && QApplication::focusWidget() != this) {
                SendNotify(CBN_SELENDCANCEL);
                SendNotify(CBN_KILLFOCUS);
                m_bHasSentFocus = FALSE;
                m_pEdit->setSelection(0, 0);
                m_pEdit->setCursorPosition(0);
            }
            break;
        }
        default:
            break;
        }
    }
    return QWidget::eventFilter(obj, e);
}

void CAdvComboBox::focusInEvent(QFocusEvent* e) {
    QWidget::focusInEvent(e);
    // The pop-up borrowing the keyboard or giving it back is not a focus change of the control.
    if (e->reason() == Qt::PopupFocusReason) return;
    m_bHasFocus = TRUE;
    update();
    // The editable style hands the focus on to the edit, and eventFilter reports it from there;
    // the list style reports it directly.
    if (m_pEdit)
        m_pEdit->setFocus(Qt::OtherFocusReason);
    else if (IsList())
        SendNotify(CBN_SETFOCUS);
}

void CAdvComboBox::focusOutEvent(QFocusEvent* e) {
    QWidget::focusOutEvent(e);
    if (e->reason() == Qt::PopupFocusReason) return;
    // The list closes first, so its CBN_CLOSEUP comes before the CBN_KILLFOCUS below.
    if (m_pDropWnd) OnCloseDrop();
    m_bHasFocus = FALSE;
    update();
    if (IsList()) {
        SendNotify(CBN_SELENDCANCEL);
        SendNotify(CBN_KILLFOCUS);
    }
}

void CAdvComboBox::changeEvent(QEvent* e) {
    QWidget::changeEvent(e);
    if (e->type() == QEvent::EnabledChange) {
        update();
        if (m_pEdit) m_pEdit->setEnabled(isEnabled());
    } else if (e->type() == QEvent::ParentChange && !m_bHasFont && parentWidget()) {
        m_font = parentWidget()->font();
        m_bHasFont = true;
    }
}
