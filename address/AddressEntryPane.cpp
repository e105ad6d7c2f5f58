/*
 * Builds a form for one contact from a map of control ids to widgets and writes its edits to the
 * contact table. The constructor creates the widgets, OnInitDialog gives them fonts and a first
 * geometry, and the first resize to a real size fits the memo and buttons to the pane. Update and
 * delete need a selection in the address book pane, write through WriteContacts and change the
 * list and tree only once that has succeeded. Texts pass through SetItemText and GetItemText,
 * which convert the memo between its stored and its shown form.
 */
#include "address/AddressEntryPane.h"

#include "address/AddressBookPane.h"
#include "address/ContactTable.h"
#include "app/LangFile.h"
#include "app/MainApp.h"
#include "app/RecordRules.h"
#include "controls/CustomTabCtrl.h"
#include "controls/FlatButton.h"
#include "controls/WidgetText.h"
#include "controls/XColorStatic.h"
#include "mainwnd/MainDlg.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QSignalBlocker>
#include <algorithm>
#include <set>

namespace {

constexpr int kEditHeight = 20;
constexpr int kTop = 8;
// From a right-column caption's left edge to its edit.
constexpr int kRightLabelRoom = 68;

// The captions and their language keys.
const std::pair<int, const char*> kCaptionKeys[] = {{IDC_ADDR_FNAME_LABEL, "#:common_first_name"},
                                                    {IDC_ADDR_LNAME_LABEL, "#:common_last_name"},
                                                    {IDC_ADDR_TEL_LABEL, "#:call_extra_num"},
                                                    {IDC_ADDR_MOBILE_LABEL, "#:common_mobile_num"},
                                                    {IDC_ADDR_JOB_LABEL, "#:common_job_title"},
                                                    {IDC_ADDR_COMPANY_LABEL, "#:common_company"},
                                                    {IDC_ADDR_EMAIL_LABEL, "#:common_email"},
                                                    {IDC_ADDR_MEMO_LABEL, "#:common_memo"},
                                                    {IDC_ADDR_ADD, "#:common_add"},
                                                    {IDC_ADDR_UPDATE, "#:common_update"},
                                                    {IDC_ADDR_DELETE, "#:common_delete"}};

// The widest of the captions in either language, in the font.
int WidestCaption(const QFont& font, std::initializer_list<int> ids) {
    const QFontMetrics fm(font);
    int widest = 0;
    // Both languages are measured because SetLanguage changes only the texts, so the geometry must
    // already fit the longer caption.
    for (int language : {1, 2}) {
        CLangFile lang(language);
        for (const auto& [id, key] : kCaptionKeys)
            if (std::find(ids.begin(), ids.end(), id) != ids.end())
                widest = std::max(widest, fm.horizontalAdvance(lang.GetText(key)));
    }
    return widest;
}

} // namespace

CAddressEntryPane::CAddressEntryPane(CMainDlg* main) : m_pMain(main) {
    setObjectName("AddressEntryPane");
    setWindowFlags(Qt::Widget);
    struct Edit {
        int id;
        int limit;
        bool readOnly;
    };
    // A limit of 0 leaves Qt's default length in place. The names are read-only because OnUpdate
    // finds the contact by them: an edited name would aim the statement at another person.
    const Edit edits[] = {{IDC_ADDR_FNAME, 0, true},    {IDC_ADDR_LNAME, 48, true},
                          {IDC_ADDR_TEL, 48, false},    {IDC_ADDR_MOBILE, 48, false},
                          {IDC_ADDR_JOB, 253, false},   {IDC_ADDR_COMPANY, 253, false},
                          {IDC_ADDR_EMAIL, 253, false}, {IDC_ADDR_SEQ, 0, true}};
    for (const Edit& e : edits) {
        auto* edit = new QLineEdit(this);
        edit->setFrame(false);
        if (e.limit) edit->setMaxLength(e.limit);
        edit->setReadOnly(e.readOnly);
        m_items[e.id] = edit;
    }
    // The hidden edit stays in the map, so Item and the text accessors reach it like any visible
    // field.
    m_items[IDC_ADDR_SEQ]->hide();
    m_edtMemo = NewMemoEdit(this, 253);
    m_edtMemo->setFrameShape(QFrame::NoFrame);
    m_items[IDC_ADDR_MEMO] = m_edtMemo;
    const std::pair<int, const char*> labels[] = {
        {IDC_ADDR_FNAME_LABEL, "First Name"}, {IDC_ADDR_LNAME_LABEL, "Last Name"},
        {IDC_ADDR_TEL_LABEL, "Tel"},          {IDC_ADDR_MOBILE_LABEL, "Mobile"},
        {IDC_ADDR_JOB_LABEL, "Job Title"},    {IDC_ADDR_COMPANY_LABEL, "Company"},
        {IDC_ADDR_EMAIL_LABEL, "E-mail"},     {IDC_ADDR_MEMO_LABEL, "Memo"}};
    for (const auto& [id, text] : labels)
        m_items[id] = new CXColorStatic(this, text);
    const std::pair<int, const char*> buttons[] = {
        {IDC_ADDR_ADD, "Add"}, {IDC_ADDR_UPDATE, "Update"}, {IDC_ADDR_DELETE, "Delete"}};
    for (const auto& [id, text] : buttons) {
        auto* b = new CFlatButton(this);
        b->setText(text);
        // In a dialog Enter can press an auto-default button. Switching that off works together
        // with keyPressEvent, which swallows the key.
        b->setAutoDefault(false);
        m_items[id] = b;
    }
    // The id is also kept on the widget, so it can be read back from the widget alone.
    for (const auto& [id, w] : m_items)
        w->setProperty("ctrlId", id);
    connect(static_cast<CFlatButton*>(m_items[IDC_ADDR_ADD]), &QPushButton::clicked, this,
            [this] { OnAdd(); });
    connect(static_cast<CFlatButton*>(m_items[IDC_ADDR_UPDATE]), &QPushButton::clicked, this,
            [this] { OnUpdate(); });
    connect(static_cast<CFlatButton*>(m_items[IDC_ADDR_DELETE]), &QPushButton::clicked, this,
            [this] { OnDelete(); });
    // Must come last: OnInitDialog looks up ids with operator[] and uses the result unchecked, so
    // a widget not yet made would be a null pointer there.
    OnInitDialog();
}

void CAddressEntryPane::OnInitDialog() {
    const COLORREF back =
        RGB(m_pMain->m_BkBrush.red(), m_pMain->m_BkBrush.green(), m_pMain->m_BkBrush.blue());
    // The labels' font is small enough for the longest caption of either language.
    QFont labelFont = font();
    labelFont.setPixelSize(11);
    for (int id : {IDC_ADDR_FNAME_LABEL, IDC_ADDR_LNAME_LABEL, IDC_ADDR_TEL_LABEL, IDC_ADDR_MOBILE_LABEL,
                   IDC_ADDR_JOB_LABEL, IDC_ADDR_COMPANY_LABEL, IDC_ADDR_EMAIL_LABEL, IDC_ADDR_MEMO_LABEL}) {
        static_cast<CXColorStatic*>(m_items[id])->SetBackColor(back, TRUE);
        m_items[id]->setFont(labelFont);
        static_cast<CXColorStatic*>(m_items[id])->SetBoldFont(FALSE, TRUE);
    }
    for (int id :
         {IDC_ADDR_LNAME, IDC_ADDR_TEL, IDC_ADDR_MOBILE, IDC_ADDR_JOB, IDC_ADDR_COMPANY, IDC_ADDR_EMAIL})
        static_cast<QLineEdit*>(m_items[id])->setTextMargins(1, 0, 1, 0);
    static_cast<QLineEdit*>(m_items[IDC_ADDR_FNAME])->setTextMargins(4, 0, 1, 0);
    for (int id : {IDC_ADDR_ADD, IDC_ADDR_UPDATE, IDC_ADDR_DELETE})
        static_cast<CFlatButton*>(m_items[id])->SetFlatStyle(FALSE, TRUE);
    m_Font = QFont("MS Sans Serif");
    m_Font.setPixelSize(18);
    m_Font.setWeight(QFont::Normal);
    m_Font.setStyleHint(QFont::SansSerif);
    std::vector<QWidget*> fields;
    for (int id : {IDC_ADDR_FNAME, IDC_ADDR_LNAME, IDC_ADDR_TEL, IDC_ADDR_MOBILE, IDC_ADDR_JOB,
                   IDC_ADDR_COMPANY, IDC_ADDR_EMAIL, IDC_ADDR_MEMO}) {
        m_items[id]->resize(m_items[id]->width(), kEditHeight);
        fields.push_back(m_items[id]);
    }
    SetEditFonts(fields, m_Font);
    // Two stacked columns: first name, Tel, Mobile, E-mail on the left; last name, Job title,
    // Company on the right; the memo below, four rows high.
    const int pitch = kEditHeight + 1;
    // Edits are 20 pixels high and rows 21 apart, which leaves one pixel for the line between
    // them: row(0) is 8, row(1) is 29 and row(4), the memo's, is 92.
    auto row = [&](int i) { return kTop + i * pitch; };
    // The left captions' column is as wide as its widest caption in either language needs, and
    // the left edits as wide as a ten-digit number needs; the right column follows.
    const int leftLabel = 4;
    // The sum is the caption's left edge, its width and a gap of 4. A widest caption of 90 pixels
    // gives 4 + 4 + 90 = 98, and the labels below then get 98 - 4 - 4 = 90, just enough; narrow
    // captions fall back to 82.
    const int leftEdit = std::max(
        82, leftLabel + 4 +
                WidestCaption(labelFont, {IDC_ADDR_FNAME_LABEL, IDC_ADDR_TEL_LABEL, IDC_ADDR_MOBILE_LABEL,
                                          IDC_ADDR_EMAIL_LABEL, IDC_ADDR_MEMO_LABEL}));
    const int leftRight = std::max(175, leftEdit + EditWidthFor(m_items[IDC_ADDR_TEL], TenDigits()));
    // With the smallest left column, ending at 175, the right captions start at 180 and their
    // edits at 248; 248 + 100 is 348, so the right end stays at 366.
    const int rightLabel = leftRight + 5, rightEdit = rightLabel + kRightLabelRoom;
    const int rightEnd = std::max(366, rightEdit + 100);
    const std::pair<int, int> left[] = {{IDC_ADDR_FNAME_LABEL, IDC_ADDR_FNAME},
                                        {IDC_ADDR_TEL_LABEL, IDC_ADDR_TEL},
                                        {IDC_ADDR_MOBILE_LABEL, IDC_ADDR_MOBILE},
                                        {IDC_ADDR_EMAIL_LABEL, IDC_ADDR_EMAIL}};
    for (int i = 0; i < 4; ++i) {
        m_items[left[i].first]->setGeometry(leftLabel, row(i) + 2, leftEdit - leftLabel - 4, kEditHeight - 2);
        // The E-mail edit runs on under the right column, which has only three rows and leaves the
        // fourth free.
        const int right = left[i].second == IDC_ADDR_EMAIL ? rightEnd : leftRight;
        m_items[left[i].second]->setGeometry(leftEdit, row(i), right - leftEdit, kEditHeight);
    }
    const std::pair<int, int> rightColumn[] = {{IDC_ADDR_LNAME_LABEL, IDC_ADDR_LNAME},
                                               {IDC_ADDR_JOB_LABEL, IDC_ADDR_JOB},
                                               {IDC_ADDR_COMPANY_LABEL, IDC_ADDR_COMPANY}};
    for (int i = 0; i < 3; ++i) {
        m_items[rightColumn[i].first]->setGeometry(rightLabel + 2, row(i) + 2, kRightLabelRoom - 6,
                                                   kEditHeight - 2);
        m_items[rightColumn[i].second]->setGeometry(rightEdit, row(i), rightEnd - rightEdit, kEditHeight);
    }
    m_items[IDC_ADDR_MEMO_LABEL]->setGeometry(leftLabel, row(4) + 2, leftEdit - leftLabel - 4,
                                              kEditHeight - 2);
    m_edtMemo->setGeometry(leftEdit, row(4), rightEnd - leftEdit, 4 * kEditHeight - 2);
    // QRect::bottom() is the last row inside the rectangle, so 1 is added before the gap of 8.
    const int buttonTop = m_edtMemo->geometry().bottom() + 1 + 8;
    // Counts on the ids of Add, Update and Delete being consecutive in this order; resizeEvent
    // does the same.
    for (int i = 0; i < 3; ++i)
        m_items[IDC_ADDR_ADD + i]->setGeometry(leftEdit + 105 * i, buttonTop, 100, 24);
}

void CAddressEntryPane::setVisible(bool visible) {
    // Made before the tab controls exist: becomes a child of the upper tab when it is added there.
    if (!parentWidget() && m_pMain && m_pMain->m_tabUpper) setParent(m_pMain->m_tabUpper, Qt::Widget);
    // Qt hides a widget when its parent changes, so the move to the tab has to come before the
    // base class shows the pane.
    CAddressEntryPaneBase::setVisible(visible);
}

// Uses find rather than operator[], so an unknown id yields nullptr and adds no empty entry to the
// map.
QWidget* CAddressEntryPane::Item(int id) const {
    const auto it = m_items.find(id);
    return it == m_items.end() ? nullptr : it->second;
}

// Null when the page does not exist or is of another type; OnUpdate and OnDelete treat that like
// an empty selection.
CAddressBookPane* CAddressEntryPane::Book() const {
    return dynamic_cast<CAddressBookPane*>(m_pMain->m_pAddressBookPage);
}

// The memo comes back in its stored form, so callers can put it into a statement after EscapeForDb
// without converting it themselves.
QString CAddressEntryPane::GetItemText(int id) {
    const QString text = GetWidgetText(Item(id));
    return id == IDC_ADDR_MEMO ? MemoToStored(text) : text;
}

// Sets text and enabled state together, so every call must pass the state it wants to keep. An
// unknown id is ignored.
void CAddressEntryPane::SetItemText(int id, const QString& text, int enable) {
    QWidget* w = Item(id);
    if (!w) return;
    SetWidgetText(w, id == IDC_ADDR_MEMO ? MemoFromStored(text) : text);
    w->setEnabled(enable != 0);
}

// Empties the visible fields only: enabled states and the hidden IDC_ADDR_SEQ edit stay as they
// are.
void CAddressEntryPane::ClearFields() {
    for (int id : {IDC_ADDR_FNAME, IDC_ADDR_LNAME, IDC_ADDR_TEL, IDC_ADDR_MOBILE, IDC_ADDR_JOB,
                   IDC_ADDR_COMPANY, IDC_ADDR_EMAIL})
        static_cast<QLineEdit*>(m_items[id])->clear();
    m_edtMemo->clear();
}

void CAddressEntryPane::SetLanguage(int language) {
    CLangFile lang(language);
    // Buttons and captions take the same path as the fields; passing TRUE leaves each of them
    // enabled.
    for (const auto& [id, key] : kCaptionKeys)
        SetItemText(id, lang.GetText(key), TRUE);
}

// ---------------------------------------------------------------------------------------------
// Commands

void CAddressEntryPane::OnAdd() {
    m_pMain->ShowAddressAppendDlg();
}

void CAddressEntryPane::OnUpdate() {
    CAddressBookPane* book = Book();
    const QString caution = theApp.Msg("#:CAUTION");
    if (!book || book->GetSelectedRows().isEmpty()) {
        m_pMain->ShowMessage(2, caution, theApp.Msg("#:SELECTMESSAGE"));
        return;
    }
    const QString first = GetItemText(IDC_ADDR_FNAME), last = GetItemText(IDC_ADDR_LNAME);
    const QString tel = GetItemText(IDC_ADDR_TEL), mobile = GetItemText(IDC_ADDR_MOBILE);
    const QString job = GetItemText(IDC_ADDR_JOB), email = GetItemText(IDC_ADDR_EMAIL);
    const QString company = GetItemText(IDC_ADDR_COMPANY), memo = GetItemText(IDC_ADDR_MEMO);
    QString takeFrom;
    // The book decides whether the number may be saved. If it returns false, user_tel is left out
    // of the statement and the other details are still written. takeFrom may receive a statement
    // of its own, which goes into the batch ahead of the update.
    const bool withTel = book->MovePhoneNumber(first, last, tel, &takeFrom);
    std::vector<CContactWrite> writes;
    if (!takeFrom.isEmpty()) writes.push_back({takeFrom, false});
    // The key is the two names joined with nothing between them: "Ann" and "Lee" are matched as
    // "AnnLee". OnDelete joins the list's cells the same way.
    const QString where = " WHERE " + PersonKeyMatch(first + last);
    QString sql = "UPDATE address_tbl SET ";
    if (withTel) sql += "user_tel = '" + EscapeForDb(tel) + "', ";
    // One arg() call with all five values fills the places in a single pass. With chained calls a
    // memo containing "%1" would itself be taken for a place and be overwritten. The number is
    // appended outside the pattern, so a percent sign in it is harmless too.
    sql += QString("user_mobile   = '%1',  job_title = '%2', user_email   = '%3',  user_company = '%4', "
                   "user_memo   = '%5' ")
               .arg(EscapeForDb(mobile), EscapeForDb(job), EscapeForDb(email), EscapeForDb(company),
                    EscapeForDb(memo));
    writes.push_back({sql + where, true});
    // On failure the method ends here, with the list and the typed text unchanged, so the user can
    // try again.
    if (!WriteContacts(m_pMain->m_Foundation, *m_pMain, writes)) return;
    if (!takeFrom.isEmpty()) book->PhoneNumberTaken(tel);
    const int row = book->m_nCurRow;
    CSortListCtrl& list = book->m_list;
    // The current row can lie outside the list, for example -1 when there is none; the table is
    // then updated without touching a cell.
    if (row >= 0 && row < list.GetItemCount()) {
        // The number's cell follows the same condition as the statement, so the list does not show
        // a number that was not saved.
        if (withTel) list.SetItemText(row, CAddressBookPane::COL_TEL, tel);
        // The order must match the columns from COL_MOBILE on: i = 0 is the mobile number and i =
        // 4 is COL_MEMO, which takes the memo in its list form.
        const QString values[] = {mobile, job, email, company, MemoForList(memo)};
        for (int i = 0; i < 5; ++i)
            list.SetItemText(row, CAddressBookPane::COL_MOBILE + i, values[i]);
    }
    book->SelectRow(row);
}

void CAddressEntryPane::OnDelete() {
    CAddressBookPane* book = Book();
    const QList<int> rows = book ? book->GetSelectedRows() : QList<int>();
    if (rows.isEmpty()) {
        m_pMain->ShowMessage(2, theApp.Msg("#:CAUTION"), theApp.Msg("#:SELECTMESSAGE"));
        return;
    }
    // A zero answer cancels before anything has been read or written.
    if (!m_pMain->ShowMessage(0, theApp.Msg("#:QUESTION"), theApp.Msg("#:DELETEQMESSAGE"))) return;
    // One statement per person (a second row of the same person has no row left to delete), all
    // in one transaction: the tree and the list change only when every delete ran.
    CSortListCtrl& list = book->m_list;
    // names gets one entry per selected row, while keys lets only the first row of each folded
    // name add a statement. Two rows of one person give two names but one delete.
    QStringList names;
    std::set<QString> keys;
    std::vector<CContactWrite> writes;
    for (int row : rows) {
        const QString name = list.GetItemText(row, CAddressBookPane::COL_FIRST) +
                             list.GetItemText(row, CAddressBookPane::COL_LAST);
        names.push_back(name);
        if (keys.insert(PersonFold(name)).second)
            writes.push_back({"Delete from address_tbl WHERE " + PersonKeyMatch(name), true});
    }
    if (!WriteContacts(m_pMain->m_Foundation, *m_pMain, writes)) return;
    // Works from the collected names, not from the list. They were read before the write, and
    // RemoveRows below takes the rows away.
    for (const QString& name : names)
        if (m_pMain->m_treeUsers) m_pMain->m_treeUsers->RemoveUser(TrimRight(name));
    book->RemoveRows(rows);
    // The form may still show a contact that was just deleted, so it moves to the first remaining
    // row, or is emptied when none is left.
    if (list.GetItemCount() > 0) {
        book->SelectRow(0);
    } else {
        ClearFields();
    }
}

// ---------------------------------------------------------------------------------------------
// Keys, layout, painting

void CAddressEntryPane::keyPressEvent(QKeyEvent* e) {
    // Enter never presses a button and Escape never closes the page.
    if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter || e->key() == Qt::Key_Escape) {
        // An accepted event does not travel on to the parent, so a surrounding window does not see
        // these keys either.
        e->accept();
        return;
    }
    CAddressEntryPaneBase::keyPressEvent(e);
}

void CAddressEntryPane::resizeEvent(QResizeEvent* e) {
    CAddressEntryPaneBase::resizeEvent(e);
    // The layout is fitted once. Events without a real size are passed over first, so they do not
    // use up that one chance.
    if (m_bLaidOut || width() <= 0 || height() <= 0) return;
    m_bLaidOut = 1;
    const int cx = width(), cy = height();
    // The right column's captions end just before their edits.
    const int rightLabel = m_items[IDC_ADDR_LNAME]->x() - kRightLabelRoom;
    for (int id : {IDC_ADDR_LNAME_LABEL, IDC_ADDR_JOB_LABEL, IDC_ADDR_COMPANY_LABEL}) {
        const QRect r = m_items[id]->geometry();
        m_items[id]->setGeometry(rightLabel, r.top(), kRightLabelRoom - 3, r.height());
    }
    const QRect memo = m_edtMemo->geometry();
    // For a pane of 400 by 300 with the memo at 82, 92 this gives 313 by 168. The buttons then
    // start at 268 and are 300 - 7 - 268 = 25 high. The max() calls keep a small pane from
    // producing negative sizes.
    m_edtMemo->setGeometry(memo.left(), memo.top(), std::max(0, cx - 5 - memo.left()),
                           std::max(0, cy - 40 - memo.top()));
    const int top = m_edtMemo->geometry().bottom() + 1 + 8;
    const int height = std::max(0, cy - 7 - top);
    // Three buttons of 100 pixels 5 apart, narrower where the memo is narrower than they are.
    const int width = std::clamp((m_edtMemo->width() - 10) / 3, 1, 100);
    for (int i = 0; i < 3; ++i)
        m_items[IDC_ADDR_ADD + i]->setGeometry(memo.left() + (width + 5) * i, top, width, height);
}

void CAddressEntryPane::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), m_pMain->m_BkBrush);
    p.setPen(QColor(130, 160, 196));
    p.setBrush(Qt::NoBrush);
    // The edits have no frame, so their border is drawn here, one pixel outside each. Neighbouring
    // rows share a line: the first edit covers 8 to 27, the second starts at 29, and both borders
    // fall on 28.
    for (int id : {IDC_ADDR_FNAME, IDC_ADDR_LNAME, IDC_ADDR_TEL, IDC_ADDR_MOBILE, IDC_ADDR_JOB,
                   IDC_ADDR_COMPANY, IDC_ADDR_EMAIL, IDC_ADDR_MEMO})
        p.drawRect(m_items[id]->geometry().adjusted(-1, -1, 0, 0));
    // drawRect with a thin pen reaches one pixel past the rectangle's width and height, so taking
    // 2 off the far sides leaves the same one-pixel margin all round.
    p.drawRect(rect().adjusted(1, 1, -2, -2));
}
