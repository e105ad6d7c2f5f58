// The call search's editor: the call of a result row, in the database its results came from.
#include "app/MTDao.h"
#include "app/MainApp.h"
#include "app/RecordRules.h"
#include "app/TextUtil.h"
#include "calls/CallEditDlg.h"
#include "calls/CallListPane.h"
#include "calls/CallSearchDlg.h"
#include "controls/AdvComboBox.h"
#include "mainwnd/MainDlg.h"

#include <QTimer>

namespace {
// Ties each edit field to its label, its language key and the built-in label text. It is a free
// function because the base constructor needs the list before any member of the dialog exists.
std::vector<CRecordEditDlg::Field> SearchFields() {
    using D = CTabSearchEditDlg;
    return {{D::IDC_FNAME, D::IDC_FNAME_LABEL, "#:common_first_name", "First Name", 48},
            {D::IDC_LNAME, D::IDC_LNAME_LABEL, "#:common_last_name", "Last Name", 48},
            {D::IDC_PHONE, D::IDC_PHONE_LABEL, "#:common_phone_num", "Phone Number", 48},
            {D::IDC_DATE, D::IDC_DATE_LABEL, "#:common_date", "Date", 48},
            {D::IDC_LENGTH, D::IDC_LENGTH_LABEL, "#:common_length", "Length", 48},
            {D::IDC_SUBJECT, D::IDC_SUBJECT_LABEL, "#:common_subject", "Subject", 253},
            {D::IDC_MEMO, D::IDC_MEMO_LABEL, "#:common_memo", "Memo", 253, true}};
}
} // namespace

// Without a parent the search window becomes the parent. Date and length are read-only for calls
// of either database, and OnInitDialog sets this again after PrepareControls.
CTabSearchEditDlg::CTabSearchEditDlg(CMainDlg* main, CCallSearchDlg* search, QWidget* parent)
    : CRecordEditDlg(main, parent ? parent : static_cast<QWidget*>(search), SearchFields(), IDC_UPDATE,
                     IDC_CLOSE, "#:call_edit_title", "Call Edit", EnterKey::Update),
      m_pSearchDlg(search) {
    setObjectName("TabSearchEditDlg");
    for (int id : {IDC_DATE, IDC_LENGTH})
        SetReadOnly(id, true);
}

int CTabSearchEditDlg::exec() {
    // The return value is not used. A false result for another reason, such as a database error,
    // still shows the dialog, but without the call's data filled in.
    OnInitDialog();
    // A backup file that is gone ends the dialog before it is shown.
    if (m_bCloseAtOnce) return QDialog::Rejected;
    return QDialog::exec();
}

bool CTabSearchEditDlg::OnInitDialog() {
    PrepareControls();
    for (int id : {IDC_DATE, IDC_LENGTH})
        SetReadOnly(id, true);
    const QString caution = theApp.Msg("#:CAUTION");
    if (!m_pSearchDlg) return false;
    m_nRow = m_pSearchDlg->m_nMenuRow;
    const CSortListCtrl& list = m_pSearchDlg->m_lstResult;
    if (m_nRow < 0 || m_nRow >= list.GetItemCount()) return false;
    // The results' own database, whatever the choice shows now.
    m_bMainDb = m_pSearchDlg->m_nDbChoice == 0;
    // The number is kept as text and parsed again by OnUpdate, which writes to this record
    // whatever the search window's menu row is by then.
    m_strListSeq = list.GetItemText(m_nRow, 0);
    long seq = 0;
    if (!ParseListNumber(m_strListSeq, &seq)) return false;
    // Two forms of the last name are needed. The backup file is found with the stored one, "Ann"
    // and " Lee" giving "Ann Lee", while the field shows "Lee" without the space that OnUpdate
    // puts back.
    const QString first = list.GetItemText(m_nRow, 2), storedLast = list.GetItemText(m_nRow, 3);
    QString last = storedLast;
    if (last.startsWith(QLatin1Char(' '))) last.remove(0, 1);

    // Owns the backup database for this function only and closes it on each return. db merely
    // points to it and must not be kept.
    std::unique_ptr<CMTDaoDatabase> backup;
    CMTDaoDatabase* db = m_pMain->m_pDB;
    if (!m_bMainDb) {
        // For a backup call only subject and memo stay editable. The names locate the backup file,
        // so a changed name in the row would lead later commands to another path.
        for (int id : {IDC_FNAME, IDC_LNAME, IDC_PHONE})
            SetReadOnly(id, true);
        bool missing = false;
        QString error;
        backup = OpenCallBackupDb(BackupDbPath(m_pMain->GetBackupDir(), first + storedLast), &missing, &error);
        if (!backup) {
            m_pMain->ShowMessage(2, caution, theApp.Msg(missing ? "#:DBNOTEXISTMESSAGE" : "#:DBMESSAGE"));
            // Only a missing file ends the dialog; one that exists but cannot be opened gives the
            // general database message and leaves it open.
            m_bCloseAtOnce = missing;
            // The reject runs from the event loop once this function has returned, and not at all
            // if the dialog is destroyed first. exec() does not wait for it.
            if (missing) QTimer::singleShot(0, this, [this] { reject(); });
            return false;
        }
        db = backup.get();
    }
    // The memo is read from the record, while the other fields come from the result row. found
    // separates a record with an empty memo from one that no longer exists.
    QString memo;
    bool found = false;
    try {
        CMTDaoRecordset rs(db);
        rs.Open(dbOpenDynaset, "Select call_memo from userlist_tbl where list_seq=" + QString::number(seq), 0);
        if (!rs.IsEOF()) {
            found = true;
            memo = UnescapeFromDb(rs.GetFieldString(0));
        }
    } catch (const CDaoException& e) {
        m_pMain->ShowMessage(2, caution, DbErrorText(e));
        return false;
    }
    if (!found) {
        // Deleted or backed up since the search: nothing to edit.
        m_pMain->ShowMessage(2, caution, theApp.Msg("#:RECORDGONEMESSAGE"));
        return false;
    }
    SetItemText(IDC_FNAME, first);
    SetItemText(IDC_LNAME, last);
    SetItemText(IDC_PHONE, list.GetItemText(m_nRow, 4));
    SetItemText(IDC_DATE, list.GetItemText(m_nRow, 5));
    SetItemText(IDC_LENGTH, list.GetItemText(m_nRow, 6));
    SetItemText(IDC_SUBJECT, list.GetItemText(m_nRow, 7));
    SetItemText(IDC_MEMO, memo);
    return true;
}

// Writes the record first and then brings the address book, call list, result row and user choices
// into line with it. If the write fails, the dialog stays open with the typed text.
void CTabSearchEditDlg::OnUpdate() {
    const QString caution = theApp.Msg("#:CAUTION");
    long seq = 0;
    if (!m_pSearchDlg || m_nRow < 0 || !ParseListNumber(m_strListSeq, &seq)) {
        m_pMain->ShowMessage(2, caution, theApp.Msg("#:SELECTMESSAGE"));
        return;
    }
    const QString first = GetItemText(IDC_FNAME);
    // Puts back the leading space that OnInitDialog removed: "Lee" is stored as " Lee". An empty
    // field gives a single space, which is why the test below trims the name before checking for
    // empty.
    const QString last = " " + GetItemText(IDC_LNAME);
    const QString phone = GetItemText(IDC_PHONE);
    const QString subject = GetItemText(IDC_SUBJECT);
    const QString memo = GetItemText(IDC_MEMO);
    if (!WriteCallRecord(m_pMain->m_Foundation, *m_pMain, m_bMainDb, {first, last, phone, subject, memo}, seq))
        return;

    // A contact is saved only for a main database call, and not when the name is just "Unknown"
    // with no last name, as that names no person.
    if (m_bMainDb && !(TrimRight(first) == QLatin1String("Unknown") && TrimRight(last).isEmpty()) &&
        m_pMain->m_pAddressBookPage)
        m_pMain->m_pAddressBookPage->SaveContactFromCall(first, last, phone, QString());
    if (auto* pane = dynamic_cast<CCallListPane*>(m_pMain->m_pCallListPage)) {
        const QString user = pane->m_strShownUser.isEmpty() ? QStringLiteral("All") : pane->m_strShownUser;
        // The marker is set for main database edits only, but clearing it afterwards does no harm
        // in the other case.
        if (m_bMainDb) pane->m_strBusyMarker = QStringLiteral("Doing");
        pane->Refresh(user);
        pane->m_strBusyMarker.clear();
    }
    m_pSearchDlg->SelectRow(m_nRow);
    m_pSearchDlg->UpdateRow(m_nRow, first, last, phone, subject, memo, QStringLiteral("NOT"), QStringLiteral("NOT"));
    if (!m_bMainDb) {
        // The user choices list names as the address book stores them: first and last name as one.
        const QString name = TrimRight(first + last);
        // The joined name is added at the end of the user choices unless it is already there; the
        // search for it starts at the first entry.
        if (CAdvComboBox* users = m_pSearchDlg->m_cboUser; users && users->FindStringExact(-1, name) < 0)
            users->InsertString(users->GetCount(), name);
        m_pSearchDlg->SelectRow(m_nRow);
    }
    if (m_pMain->m_pCallInfoPage) m_pMain->m_pCallInfoPage->Clear();
    OnCloseButton();
}
