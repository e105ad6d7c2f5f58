/*
 * Builds a modal form in code, checks what is typed and stores it as a new contact. The
 * constructor creates the controls and keeps them in m_items by control id; the other methods
 * reach them through that map. exec empties the fields through PrepareRun before each run, and
 * showEvent puts the texts into the current language. OnAppend writes the table first and, if that
 * succeeds, updates the address book list and the user tree and closes the dialog.
 */
#include "address/AddressAppendDlg.h"

#include "address/AddressBookPane.h"
#include "address/ContactTable.h"
#include "app/LangFile.h"
#include "app/MainApp.h"
#include "app/RecordRules.h"
#include "controls/CustomTabCtrl.h"
#include "controls/FlatButton.h"
#include "controls/WidgetText.h"
#include "mainwnd/MainDlg.h"

#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QSignalBlocker>

CAddressAppendDlg::CAddressAppendDlg(CMainDlg* main) : QDialog(main), m_pMain(main) {
    setObjectName("AddressAppendDlg");
    setWindowTitle("Address Append");
    setFixedSize(520, 268);
    const std::pair<int, int> edits[] = {
        {IDC_APPEND_FNAME, 48},  {IDC_APPEND_LNAME, 48},    {IDC_APPEND_TEL, 48},    {IDC_APPEND_JOB, 253},
        {IDC_APPEND_MOBILE, 48}, {IDC_APPEND_COMPANY, 253}, {IDC_APPEND_EMAIL, 253}, {IDC_APPEND_SEQ, 0}};
    // A limit of 0 leaves the edit at QLineEdit's own default length.
    for (const auto& [id, limit] : edits) {
        auto* e = new QLineEdit(this);
        if (limit) e->setMaxLength(limit);
        m_items[id] = e;
    }
    auto* seq = static_cast<QLineEdit*>(m_items[IDC_APPEND_SEQ]);
    seq->setReadOnly(true);
    seq->hide();
    QPlainTextEdit* memo = NewMemoEdit(this, 253);
    m_items[IDC_APPEND_MEMO] = memo;
    const std::pair<int, const char*> labels[] = {
        {IDC_APPEND_FNAME_LABEL, "First Name"}, {IDC_APPEND_LNAME_LABEL, "Last Name"},
        {IDC_APPEND_TEL_LABEL, "Tel"},          {IDC_APPEND_JOB_LABEL, "JobTitle"},
        {IDC_APPEND_MOBILE_LABEL, "Mobile"},    {IDC_APPEND_COMPANY_LABEL, "Company"},
        {IDC_APPEND_EMAIL_LABEL, "E-mail"},     {IDC_APPEND_MEMO_LABEL, "Memo"}};
    for (const auto& [id, text] : labels)
        m_items[id] = new QLabel(text, this);
    for (const auto& [id, text] :
         {std::pair{IDC_APPEND_APPEND, "Append"}, std::pair{IDC_APPEND_CLOSE, "Close"}}) {
        auto* b = new CFlatButton(this);
        b->setText(text);
        // Push buttons in a QDialog are auto-default unless told otherwise, which would let Enter
        // in a field press one of them.
        b->setAutoDefault(false);
        m_items[id] = b;
    }
    // Runs after the last control has entered the map, so that none misses its id.
    for (const auto& [id, w] : m_items)
        w->setProperty("ctrlId", id);
    // The template's places: two columns of label and edit, e-mail and memo across both.
    const int labelW = 110, editW = 130, h = 22, pitch = 28, top = 12;
    // The second column starts after the first label, edit and a gap of 10: 10 + 110 + 130 + 10 =
    // 260.
    const int col[2] = {10, 10 + labelW + editW + 10};
    const std::pair<int, int> grid[][2] = {
        {{IDC_APPEND_FNAME_LABEL, IDC_APPEND_FNAME}, {IDC_APPEND_LNAME_LABEL, IDC_APPEND_LNAME}},
        {{IDC_APPEND_TEL_LABEL, IDC_APPEND_TEL}, {IDC_APPEND_JOB_LABEL, IDC_APPEND_JOB}},
        {{IDC_APPEND_MOBILE_LABEL, IDC_APPEND_MOBILE}, {IDC_APPEND_COMPANY_LABEL, IDC_APPEND_COMPANY}}};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 2; ++c) {
            m_items[grid[r][c].first]->setGeometry(col[c], top + r * pitch, labelW - 4, h);
            m_items[grid[r][c].second]->setGeometry(col[c] + labelW, top + r * pitch, editW, h);
        }
    // From the left edge of the first edit column to the right edge of the second: 260 + 110 + 130
    // - (10 + 110) = 380.
    const int wide = col[1] + labelW + editW - (col[0] + labelW);
    m_items[IDC_APPEND_EMAIL_LABEL]->setGeometry(col[0], top + 3 * pitch, labelW - 4, h);
    m_items[IDC_APPEND_EMAIL]->setGeometry(col[0] + labelW, top + 3 * pitch, wide, h);
    m_items[IDC_APPEND_MEMO_LABEL]->setGeometry(col[0], top + 4 * pitch, labelW - 4, h);
    memo->setGeometry(col[0] + labelW, top + 4 * pitch, wide, 70);
    m_items[IDC_APPEND_APPEND]->setGeometry(width() / 2 - 125, height() - 40, 120, 26);
    m_items[IDC_APPEND_CLOSE]->setGeometry(width() / 2 + 5, height() - 40, 120, 26);
    connect(static_cast<CFlatButton*>(m_items[IDC_APPEND_APPEND]), &QPushButton::clicked, this,
            [this] { OnAppend(); });
    connect(static_cast<CFlatButton*>(m_items[IDC_APPEND_CLOSE]), &QPushButton::clicked, this,
            [this] { OnCloseButton(); });
    m_Font = QFont("MS Sans Serif");
    m_Font.setPixelSize(18);
    m_Font.setWeight(QFont::Normal);
    m_Font.setStyleHint(QFont::SansSerif);
    // Comes last because it needs the finished control map and m_Font.
    OnInitDialog();
}

int CAddressAppendDlg::exec() {
    PrepareRun();
    return QDialog::exec();
}

void CAddressAppendDlg::PrepareRun() {
    // Each run starts with empty fields and the person number expected now.
    for (int id : {IDC_APPEND_FNAME, IDC_APPEND_LNAME, IDC_APPEND_TEL, IDC_APPEND_JOB, IDC_APPEND_MOBILE,
                   IDC_APPEND_COMPANY, IDC_APPEND_EMAIL, IDC_APPEND_MEMO})
        SetItemText(id, QString());
    // This hidden number is just the one expected at the start. OnAppend asks for the number again
    // when it saves, since contacts may be added while the dialog is open.
    SetItemText(IDC_APPEND_SEQ, QString::number(NextUserSeq(m_pMain->m_Foundation)));
}

void CAddressAppendDlg::OnInitDialog() {
    for (int id : {IDC_APPEND_APPEND, IDC_APPEND_CLOSE})
        static_cast<CFlatButton*>(m_items[id])->SetFlatStyle(FALSE, TRUE);
    std::vector<QWidget*> fields;
    for (int id : {IDC_APPEND_FNAME, IDC_APPEND_LNAME, IDC_APPEND_TEL, IDC_APPEND_JOB, IDC_APPEND_MOBILE,
                   IDC_APPEND_COMPANY, IDC_APPEND_EMAIL, IDC_APPEND_MEMO})
        fields.push_back(m_items[id]);
    SetEditFonts(fields, m_Font);
}

// The language is read at each showing, so a change between two runs takes effect without building
// the dialog anew.
void CAddressAppendDlg::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    SetLanguage(m_pMain->m_Foundation.LanguageNumber());
}

QWidget* CAddressAppendDlg::Item(int id) const {
    const auto it = m_items.find(id);
    return it == m_items.end() ? nullptr : it->second;
}

// The memo is converted to its stored form here and back again in SetItemText; other texts pass
// through as they are.
QString CAddressAppendDlg::GetItemText(int id) const {
    const QString text = GetWidgetText(Item(id));
    return id == IDC_APPEND_MEMO ? MemoToStored(text) : text;
}

void CAddressAppendDlg::SetItemText(int id, const QString& text) {
    SetWidgetText(Item(id), id == IDC_APPEND_MEMO ? MemoFromStored(text) : text);
}

void CAddressAppendDlg::SetLanguage(int language) {
    CLangFile lang(language);
    m_strLanguage = language == 1 ? "English" : "Local Language";
    setWindowTitle(lang.GetText("#:address_edit_title"));
    const std::pair<int, const char*> keys[] = {
        {IDC_APPEND_FNAME_LABEL, "#:common_first_name"},  {IDC_APPEND_LNAME_LABEL, "#:common_last_name"},
        {IDC_APPEND_TEL_LABEL, "#:common_phone_num"},     {IDC_APPEND_JOB_LABEL, "#:common_job_title"},
        {IDC_APPEND_MOBILE_LABEL, "#:common_mobile_num"}, {IDC_APPEND_COMPANY_LABEL, "#:common_company"},
        {IDC_APPEND_EMAIL_LABEL, "#:common_email"},       {IDC_APPEND_MEMO_LABEL, "#:common_memo"},
        {IDC_APPEND_APPEND, "#:common_append"},           {IDC_APPEND_CLOSE, "#:common_close"}};
    for (const auto& [id, key] : keys)
        SetItemText(id, lang.GetText(key));
}

// Refuses a blank name and a person who already exists, each with a message and the fields left as
// typed. The blank test uses the last name as typed, before StoredLastName has worked on it; from
// there on the stored form is used for the search, the insert, the list and the tree.
void CAddressAppendDlg::OnAppend() {
    const QString first = GetItemText(IDC_APPEND_FNAME), typedLast = GetItemText(IDC_APPEND_LNAME);
    if (TrimRight(first + typedLast).isEmpty()) {
        m_pMain->ShowMessage(1, theApp.Msg("#:CAUTION"), theApp.Msg("#:BLINKNAMENOTSAVEMESSAGE"));
        return;
    }
    const QString last = StoredLastName(typedLast);
    // The person is looked up by first and last name joined without a space, the same form the
    // tree receives below.
    if (m_pMain->GetQueryCount("Select count(*)  from address_tbl where " + PersonKeyMatch(first + last)) >
        0) {
        m_pMain->ShowMessage(2, theApp.Msg("#:CAUTION"), theApp.Msg("#:EXISTMESSAGE"));
        return;
    }
    const QString tel = GetItemText(IDC_APPEND_TEL), mobile = GetItemText(IDC_APPEND_MOBILE);
    const QString job = GetItemText(IDC_APPEND_JOB), email = GetItemText(IDC_APPEND_EMAIL);
    const QString company = GetItemText(IDC_APPEND_COMPANY), memo = GetItemText(IDC_APPEND_MEMO);
    const long seq = NextUserSeq(m_pMain->m_Foundation);
    // One arg call with all nine values replaces the markers in a single pass. Chained calls would
    // search text already inserted, so a name containing %5 would be damaged. The mobile number
    // precedes the telephone number here, unlike in AddRow's parameters.
    const QString sql =
        QString("INSERT INTO address_tbl (user_seq, user_fname, "
                "user_lname,user_mobile,user_tel,job_title,user_email,"
                "user_company, user_memo) VALUES ( %1, '%2', '%3', '%4','%5','%6','%7','%8','%9')")
            .arg(QString::number(seq), EscapeForDb(first), EscapeForDb(last), EscapeForDb(mobile),
                 EscapeForDb(tel), EscapeForDb(job), EscapeForDb(email), EscapeForDb(company),
                 EscapeForDb(memo));
    // A refusal keeps the dialog open with what was typed.
    if (!WriteContacts(m_pMain->m_Foundation, *m_pMain, {{sql, false}})) return;
    // The contact is stored by now; a missing tab, list or tree is passed over.
    if (m_pMain->m_tabLower) m_pMain->m_tabLower->GetTabBar()->setCurrentIndex(1);
    if (m_pMain->m_pAddressBookPage)
        m_pMain->m_pAddressBookPage->AddRow(first, last, tel, mobile, job, email, company, MemoForList(memo));
    if (m_pMain->m_treeUsers) m_pMain->m_treeUsers->AddUser(first + last);
    OnCloseButton();
}

// OnAppend also ends here after saving, so the result of exec is the rejected one either way and
// does not tell whether a contact was added.
void CAddressAppendDlg::OnCloseButton() {
    reject();
}

void CAddressAppendDlg::keyPressEvent(QKeyEvent* e) {
    // Enter and Escape are not the dialog's keys: only Close or the close box end it.
    if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter || e->key() == Qt::Key_Escape) {
        e->accept();
        return;
    }
    QDialog::keyPressEvent(e);
}

// Fills the whole dialog with the main window's brush; the base class is not called.
void CAddressAppendDlg::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), m_pMain->m_BkBrush);
}
