/*
 * Loads one contact into an edit dialog and writes the changed details back, for two dialogs: one
 * fed by the address book's current row, the other by a search result row. exec fills the fields
 * first and keeps the names as the list gave them; OnUpdate joins these names with the field texts
 * and passes the contact to WriteEditedContact. Once that write succeeds, the lists on screen are
 * brought up to date and the dialog closes. A row of -1 means that no contact was loaded: OnUpdate
 * then shows a message and writes nothing.
 */
#include "address/ContactEditDlg.h"

#include "address/AddressSearchDlg.h"
#include "address/ContactTable.h"
#include "app/MainApp.h"
#include "app/TextUtil.h"
#include "mainwnd/MainDlg.h"

namespace {
std::vector<CRecordEditDlg::Field> BookFields() {
    using D = CAddressBookEditDlg;
    return {{D::IDC_FNAME, D::IDC_FNAME_LABEL, "#:common_first_name", "First Name", 48},
            {D::IDC_LNAME, D::IDC_LNAME_LABEL, "#:common_last_name", "Last Name", 48},
            {D::IDC_TEL, D::IDC_TEL_LABEL, "#:common_phone_num", "Tel", 48},
            {D::IDC_MOBILE, D::IDC_MOBILE_LABEL, "#:common_mobile_num", "Mobile", 48},
            {D::IDC_JOB, D::IDC_JOB_LABEL, "#:common_job_title", "Job Title", 50},
            {D::IDC_EMAIL, D::IDC_EMAIL_LABEL, "#:common_email", "Email", 48},
            {D::IDC_COMPANY, D::IDC_COMPANY_LABEL, "#:common_company", "Company", 48},
            {D::IDC_MEMO, D::IDC_MEMO_LABEL, "#:common_memo", "Memo", 0, true}};
}

// Takes off one blank at most, the one StoredLastName puts on: " Smith" becomes "Smith", while a
// name stored with two blanks keeps one.
QString WithoutLeadingBlank(QString last) {
    if (last.startsWith(QLatin1Char(' '))) last.remove(0, 1);
    return last;
}

// Shows a contact of a list: cells are its first and last name, numbers, job title, e-mail and
// company as the list shows them. The list shows the memo on one line, so the memo is read as
// stored, by the names as stored: a last name kept without its blank still finds it.
template <class Dlg> void ShowContact(Dlg* dlg, CMainDlg* main, const QStringList& cells) {
    dlg->SetItemText(Dlg::IDC_FNAME, cells[0]);
    dlg->SetItemText(Dlg::IDC_LNAME, WithoutLeadingBlank(cells[1]));
    // The order must match cells 2 to 6, which both callers fill as Tel, Mobile, Job Title, Email,
    // Company: cells[2] goes to IDC_TEL, cells[6] to IDC_COMPANY.
    const int ids[] = {Dlg::IDC_TEL, Dlg::IDC_MOBILE, Dlg::IDC_JOB, Dlg::IDC_EMAIL, Dlg::IDC_COMPANY};
    for (int i = 0; i < 5; ++i)
        dlg->SetItemText(ids[i], cells[i + 2]);
    dlg->SetItemText(Dlg::IDC_MEMO, ContactText(main->GetQueryString("select user_memo from address_tbl where " +
                                                                      PersonKeyMatch(cells[0] + cells[1]))));
}

// Writes what an editor holds into the contact of the stored names, which it cannot change. A Tel
// that another contact holds is written only when the user agrees to take it from them (one
// number, one contact). False, after telling the user, when nothing was written; *withTel says
// whether the Tel was.
bool WriteEditedContact(CMainDlg* main, const CContact& c, bool* withTel) {
    CAddressBookPaneBase* pane = main->m_pAddressBookPage;
    // When the number has to leave another contact, this holds the statement for it, which runs
    // further down in one transaction with the UPDATE.
    QString takeFrom;
    *withTel = !pane || pane->MovePhoneNumber(c.first, c.last, c.tel, &takeFrom);
    // The text stops inside the open quote of user_mobile, so both branches below must begin with
    // the quote that closes it.
    QString sql = "UPDATE address_tbl SET user_fname = '" + EscapeForDb(c.first) + "' , user_lname = '" +
                  EscapeForDb(c.last) + "' , " + " user_mobile = '" + EscapeForDb(c.mobile);
    if (*withTel)
        sql += "' , user_tel = '" + EscapeForDb(c.tel) + "', job_title = '";
    else
        sql += "' , job_title = '";
    sql += EscapeForDb(c.job) + "'," + " user_email = '" + EscapeForDb(c.email) + "', user_company = '" +
           EscapeForDb(c.company) + "', user_memo = '" + EscapeForDb(c.memo) + "'" + " WHERE " +
           PersonKeyMatch(c.first + c.last);
    std::vector<CContactWrite> writes;
    // The number leaves its old holder before this contact gets it. That statement may change no
    // row, but the UPDATE must change one: if the contact was deleted meanwhile, everything is
    // rolled back and the other contact keeps the number.
    if (*withTel && !takeFrom.isEmpty()) writes.push_back({takeFrom, false});
    writes.push_back({sql, true});
    try {
        RunContactWrites(main->m_pDB, writes);
    } catch (const CDaoException& e) {
        // Nothing was written: the lists keep what the database holds and the dialog stays open.
        main->ShowMessage(2, theApp.Msg("#:CAUTION"), DbErrorText(e));
        return false;
    }
    // Comes after the commit, so a refused write leaves the pane's rows alone. pane is not null
    // here, because takeFrom is filled only through it.
    if (*withTel && !takeFrom.isEmpty()) pane->PhoneNumberTaken(c.tel);
    return true;
}
} // namespace

// ---------------------------------------------------------------------------------------------
// The address book's editor

CAddressBookEditDlg::CAddressBookEditDlg(CMainDlg* main, QWidget* parent)
    : CRecordEditDlg(main, parent ? parent : main, BookFields(), IDC_UPDATE, IDC_CLOSE,
                     "#:address_edit_title", "Address Edit", EnterKey::Update) {
    setObjectName("AddressBookEditDlg");
    // An English program keeps the template's captions.
    m_strLanguage = "English";
    for (int id : {IDC_FNAME, IDC_LNAME})
        SetReadOnly(id, true);
}

int CAddressBookEditDlg::exec() {
    OnInitDialog();
    return QDialog::exec();
}

void CAddressBookEditDlg::OnInitDialog() {
    CAddressBookPaneBase* pane = m_pMain->m_pAddressBookPage;
    m_nRow = pane ? pane->m_nCurRow : -1;
    if (pane && m_nRow >= 0 && m_nRow < pane->GetItemCount()) {
        QStringList cells;
        // Cells are fetched by column name, so the order of the book's columns does not matter.
        // The order of this list does, because ShowContact goes by position.
        for (const char* column : {"First Name", "Last Name", "Tel", "Mobile", "Job Title", "Email", "Company"})
            cells << pane->GetCellByColumnName(m_nRow, column);
        // Kept with the leading blank that the field does not show, because OnUpdate builds the
        // key from these: "Ann" and " Lee" give "Ann Lee", where the field texts would give
        // "AnnLee".
        m_strStoredFirst = cells[0];
        m_strStoredLast = cells[1];
        ShowContact(this, m_pMain, cells);
    } else {
        m_nRow = -1;
    }
    m_strLanguage = "English";
    PrepareControls();
}

void CAddressBookEditDlg::OnUpdate() {
    CAddressBookPaneBase* pane = m_pMain->m_pAddressBookPage;
    if (!pane || m_nRow < 0) {
        m_pMain->ShowMessage(2, theApp.Msg("#:CAUTION"), theApp.Msg("#:SELECTMESSAGE"));
        return;
    }
    // The key as loaded: the names cannot be changed here, and a stored last name without its
    // blank stays as it is.
    const QString first = m_strStoredFirst, last = m_strStoredLast;
    // Turns each \r\n in these fields into \n; the memo below is taken as it stands.
    auto single = [this](int id) { return GetItemText(id).replace(QStringLiteral("\r\n"), QStringLiteral("\n")); };
    const QString tel = single(IDC_TEL), mobile = single(IDC_MOBILE), job = single(IDC_JOB);
    const QString email = single(IDC_EMAIL), company = single(IDC_COMPANY);
    const QString memo = GetItemText(IDC_MEMO);
    bool withTel = false;
    // The 0 fills the person number, which the UPDATE does not use: it finds the contact by its
    // names.
    if (!WriteEditedContact(m_pMain, {0, first, last, tel, mobile, job, email, company, memo}, &withTel))
        return;
    pane->UpdateRow(first, last, tel, mobile, job, email, company, memo, withTel ? 1 : 0);
    pane->ShowInMain(first, last, tel, mobile, job, email, company, memo, withTel ? 1 : 0);
    if (m_nRow < pane->GetItemCount()) pane->SelectRow(m_nRow);
    OnCloseButton();
}

// ---------------------------------------------------------------------------------------------
// The address search's editor

namespace {
// The same eight fields as BookFields, but with this dialog's own control ids and other numbers
// for job title, e-mail, company and memo, so one table cannot stand in for the other.
std::vector<CRecordEditDlg::Field> SearchFields() {
    using D = CAddressEditDlg;
    return {{D::IDC_FNAME, D::IDC_FNAME_LABEL, "#:common_first_name", "First Name", 48},
            {D::IDC_LNAME, D::IDC_LNAME_LABEL, "#:common_last_name", "Last Name", 48},
            {D::IDC_TEL, D::IDC_TEL_LABEL, "#:common_phone_num", "Tel", 48},
            {D::IDC_MOBILE, D::IDC_MOBILE_LABEL, "#:common_mobile_num", "Mobile", 48},
            {D::IDC_JOB, D::IDC_JOB_LABEL, "#:common_job_title", "Job Title", 253},
            {D::IDC_EMAIL, D::IDC_EMAIL_LABEL, "#:common_email", "Email", 253},
            {D::IDC_COMPANY, D::IDC_COMPANY_LABEL, "#:common_company", "Company", 253},
            {D::IDC_MEMO, D::IDC_MEMO_LABEL, "#:common_memo", "Memo", 253, true}};
}
} // namespace

CAddressEditDlg::CAddressEditDlg(CMainDlg* main, CAddressSearchDlg* search, QWidget* parent)
    : CRecordEditDlg(main, parent ? parent : static_cast<QWidget*>(search), SearchFields(), IDC_UPDATE,
                     IDC_CLOSE, "#:address_edit_title", "Address Edit", EnterKey::Update),
      m_pSearchDlg(search) {
    setObjectName("AddressEditDlg");
    for (int id : {IDC_FNAME, IDC_LNAME})
        SetReadOnly(id, true);
}

int CAddressEditDlg::exec() {
    OnInitDialog();
    return QDialog::exec();
}

void CAddressEditDlg::OnInitDialog() {
    // The menu row is copied once, so the update still goes to this row if m_nMenuRow changes
    // while the dialog is open.
    m_nRow = m_pSearchDlg ? m_pSearchDlg->m_nMenuRow : -1;
    const CSortListCtrl* list = m_pSearchDlg ? &m_pSearchDlg->m_lstResult : nullptr;
    if (list && m_nRow >= 0 && m_nRow < list->GetItemCount()) {
        QStringList cells;
        // COL_FIRST to COL_COMPANY are 0 to 6, the seven cells ShowContact expects. A column added
        // between them would shift the cells into the wrong fields.
        for (int column = CAddressSearchDlg::COL_FIRST; column <= CAddressSearchDlg::COL_COMPANY; ++column)
            cells << list->GetItemText(m_nRow, column);
        m_strStoredFirst = cells[0];
        m_strStoredLast = cells[1];
        ShowContact(this, m_pMain, cells);
    } else {
        m_nRow = -1;
    }
    m_strLanguage = "English";
    PrepareControls();
}

void CAddressEditDlg::OnUpdate() {
    if (!m_pSearchDlg || m_nRow < 0) {
        m_pMain->ShowMessage(2, theApp.Msg("#:CAUTION"), theApp.Msg("#:SELECTMESSAGE"));
        return;
    }
    const QString first = m_strStoredFirst, last = m_strStoredLast;
    const QString tel = GetItemText(IDC_TEL), mobile = GetItemText(IDC_MOBILE), job = GetItemText(IDC_JOB);
    const QString email = GetItemText(IDC_EMAIL), company = GetItemText(IDC_COMPANY);
    const QString memo = GetItemText(IDC_MEMO);
    bool withTel = false;
    if (!WriteEditedContact(m_pMain, {0, first, last, tel, mobile, job, email, company, memo}, &withTel))
        return;
    CSortListCtrl& results = m_pSearchDlg->m_lstResult;
    // A Tel that was not written must not appear in the results, so the row keeps the number it
    // showed before.
    const QString shownTel = withTel ? tel : results.GetItemText(m_nRow, CAddressSearchDlg::COL_TEL);
    // The number now belongs to this contact alone, so other result rows showing it are blanked:
    // with "555" saved for row 2, a "555" in row 5 is cleared. An empty Tel matches only cells
    // that are empty already.
    if (withTel)
        for (int row = 0; row < results.GetItemCount(); ++row)
            if (row != m_nRow && results.GetItemText(row, CAddressSearchDlg::COL_TEL) == tel.trimmed())
                results.SetItemText(row, CAddressSearchDlg::COL_TEL, QString());
    // The texts follow the COL_ order, memo last.
    m_pSearchDlg->UpdateRow(m_nRow, {first, last, shownTel, mobile, job, email, company, memo});
    if (m_pMain->m_pAddressBookPage) m_pMain->m_pAddressBookPage->StartLoad();
    m_pSearchDlg->SelectRow(m_nRow);
    if (m_pMain->m_pAddressPage) m_pMain->m_pAddressPage->ClearFields();
    OnCloseButton();
}
