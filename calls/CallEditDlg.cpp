/*
 * Loads one stored call into an edit form and writes the changed texts back, to the main database
 * or to the backup database of the call's person. The load runs before the dialog shows and also
 * fixes m_bMainDb, which the later update relies on. The update writes the database through
 * WriteCallRecord first, then brings the list row and the address book in line with it. A backup
 * database is opened anew for the load and for the update and held by a local unique_ptr, so it
 * does not stay open while the user types.
 */
#include "calls/CallEditDlg.h"

#include "app/MTDao.h"
#include "app/MainApp.h"
#include "app/RecordRules.h"
#include "app/TextUtil.h"
#include "calls/CallInfoPane.h"
#include "calls/CallListPane.h"
#include "mainwnd/MainDlg.h"

#include <QFileInfo>

namespace {
// The IDs are the ones the load passes to SetItemText and the update to GetItemText. A new field
// needs an entry here, a line in the load and, if it is to be stored, a place in CCallRecordText
// and in the UPDATE.
std::vector<CRecordEditDlg::Field> CallListFields() {
    using D = CCallListEditDlg;
    return {{D::IDC_FNAME, D::IDC_FNAME_LABEL, "#:common_first_name", "First Name", 48},
            {D::IDC_LNAME, D::IDC_LNAME_LABEL, "#:common_last_name", "Last Name", 48},
            {D::IDC_PHONE, D::IDC_PHONE_LABEL, "#:common_phone_num", "Phone Number", 48},
            {D::IDC_DATE, D::IDC_DATE_LABEL, "#:common_date", "Date", 0},
            {D::IDC_LENGTH, D::IDC_LENGTH_LABEL, "#:common_length", "Length", 48},
            {D::IDC_SUBJECT, D::IDC_SUBJECT_LABEL, "#:common_subject", "Subject", 253},
            {D::IDC_MEMO, D::IDC_MEMO_LABEL, "#:common_memo", "Memo", 253, true}};
}
} // namespace

std::unique_ptr<CMTDaoDatabase> OpenCallBackupDb(const QString& path, bool* missing, QString* error) {
    *missing = !QFileInfo(path).isFile();
    // Tested before Open so that the caller can tell an absent file from one the engine refuses. A
    // folder of that name counts as missing too.
    if (*missing) return nullptr;
    auto db = std::make_unique<CMTDaoDatabase>();
    try {
        db->Open(path, false, false, QString());
    } catch (const CDaoException& e) {
        *error = DbErrorText(e);
        return nullptr;
    }
    return db;
}

bool WriteCallRecord(CFoundation& foundation, CUserNotice& notice, bool mainDb, const CCallRecordText& r,
                     long listSeq) {
    const QString caution = theApp.Msg("#:CAUTION");
    // A call without a name would file a nameless contact and an empty user.
    if (TrimRight(r.first + r.last).isEmpty()) {
        // From the main view an empty last name arrives as a single blank, so "" and " " trim to
        // nothing and are refused, while "Unknown" and " " pass.
        notice.ShowMessage(2, caution, theApp.Msg("#:BLINKNAMENOTSAVEMESSAGE"));
        return false;
    }
    // The texts stand between single quotes, so each goes through EscapeForDb; the load undoes
    // this with UnescapeFromDb.
    const QString sql = "UPDATE userlist_tbl SET user_fname = '" + EscapeForDb(r.first) + "' , user_lname = '" +
                        EscapeForDb(r.last) + "' , " + " phone_num = '" + EscapeForDb(r.phone) +
                        "' , call_subject = '" + EscapeForDb(r.subject) + "', " + " call_memo = '" +
                        EscapeForDb(r.memo) + "' WHERE  list_seq = " + QString::number(listSeq);
    // Declared outside the branch because db points into it until the end of the function.
    std::unique_ptr<CMTDaoDatabase> backup;
    CMTDaoDatabase* db = foundation.m_pDB;
    if (!mainDb) {
        bool missing = false;
        QString error;
        // The file is found by the joined names, so in a backup they must arrive exactly as
        // stored, leading blank included.
        backup =
            OpenCallBackupDb(BackupDbPath(foundation.GetBackupDir(), r.first + r.last), &missing, &error);
        if (!backup) {
            notice.ShowMessage(2, caution, missing ? theApp.Msg("#:DBNOTEXISTMESSAGE") : error);
            return false;
        }
        db = backup.get();
    }
    try {
        db->Execute(sql, dbFailOnError);
    } catch (const CDaoException& e) {
        notice.ShowMessage(2, caution, DbErrorText(e));
        return false;
    }
    // An UPDATE that matches no row is no error to the engine; only the count shows that the call
    // is gone.
    if (db->GetRecordsAffected() == 0) {
        notice.ShowMessage(2, caution, theApp.Msg("#:RECORDGONEMESSAGE"));
        return false;
    }
    return true;
}

CCallListEditDlg::CCallListEditDlg(CMainDlg* main, QWidget* parent)
    : CRecordEditDlg(main, parent ? parent : main, CallListFields(), IDC_UPDATE, IDC_CLOSE, "#:call_edit_title",
                     "Call Edit", EnterKey::Ignore) {
    setObjectName("CallListEditDlg");
}

// The fields are filled before the modal loop starts, so m_nListSeq has to be set before this
// call.
int CCallListEditDlg::exec() {
    OnInitDialog();
    return QDialog::exec();
}

int CCallListEditDlg::FindRow() const {
    auto* pane = dynamic_cast<CCallListPane*>(m_pMain->m_pCallListPage);
    if (!pane) return -1;
    // The current row is the call's row unless a reload moved it meanwhile.
    const QString seq = QString::number(m_nListSeq);
    // The remembered row may be -1 or lie beyond a list that has become shorter, hence the range
    // test before its cell is read.
    const int cur = pane->m_nCurRow;
    if (cur >= 0 && cur < pane->GetItemCount() && pane->GetCellByColumnName(cur, "SEQ") == seq) return cur;
    // Falls back to a search of the whole list by call number. When that finds nothing either, the
    // update leaves the list alone.
    for (int row = 0; row < pane->GetItemCount(); ++row)
        if (pane->GetCellByColumnName(row, "SEQ") == seq) return row;
    return -1;
}

bool CCallListEditDlg::OnInitDialog() {
    PrepareControls();
    // Kept for the life of the dialog: the update must go to the database the call was read from,
    // even if the main window's view changes meanwhile.
    m_bMainDb = m_pMain->m_bMainDbView != 0;
    const QString caution = theApp.Msg("#:CAUTION");
    std::unique_ptr<CMTDaoDatabase> backup;
    CMTDaoDatabase* db = m_pMain->m_pDB;
    if (!m_bMainDb) {
        for (int id : {IDC_FNAME, IDC_LNAME, IDC_PHONE})
            SetReadOnly(id, true);
        auto* pane = m_pMain->m_pCallListPage;
        const int row = pane ? pane->m_nCurRow : -1;
        if (!pane || row < 0 || row >= pane->GetItemCount()) {
            m_pMain->ShowMessage(2, caution, theApp.Msg("#:DBNOTEXISTMESSAGE"));
            return false;
        }
        // No separator is added, since the stored last name brings its own blank: "Anna" and "
        // Meyer" give "Anna Meyer".
        const QString person = pane->GetCellByColumnName(row, "First Name") + pane->GetCellByColumnName(row, "Last Name");
        bool missing = false;
        QString error;
        backup = OpenCallBackupDb(BackupDbPath(m_pMain->GetBackupDir(), person), &missing, &error);
        if (!backup) {
            m_pMain->ShowMessage(2, caution, theApp.Msg("#:DBNOTEXISTMESSAGE"));
            return false;
        }
        db = backup.get();
    }
    // The fields are read by position below: 1 and 2 are the names, 4 the number, 5 the subject, 6
    // the date, 7 the length and 9 the memo. A change to the column order must be made in both
    // statements and in those indexes.
    const QString sql =
        (m_bMainDb ? QStringLiteral("select  list_seq, user_fname,  user_lname, cfg_code, \tphone_num, "
                                    "\tcall_subject,\twrite_date, rec_length, wave_name, call_memo from "
                                    "\tuserlist_tbl where list_seq = ")
                   : QStringLiteral("select list_seq, user_fname, user_lname, cfg_code, phone_num, "
                                    "call_subject,\twrite_date, rec_length, wave_name, call_memo from "
                                    "\tuserlist_tbl where list_seq = ")) +
        QString::number(m_nListSeq);
    bool found = false;
    try {
        CMTDaoRecordset rs(db);
        rs.Open(dbOpenDynaset, sql, 0);
        for (; !rs.IsEOF(); rs.MoveNext()) {
            found = true;
            QString last = UnescapeFromDb(rs.GetFieldString(2));
            // Takes off just the one blank that OnUpdate puts back: " Meyer" is shown as "Meyer"
            // and written as " Meyer" again.
            if (m_bMainDb && last.startsWith(QLatin1Char(' '))) last.remove(0, 1);
            SetItemText(IDC_FNAME, UnescapeFromDb(rs.GetFieldString(1)));
            SetItemText(IDC_LNAME, last);
            SetItemText(IDC_PHONE, UnescapeFromDb(rs.GetFieldString(4)));
            SetItemText(IDC_SUBJECT, UnescapeFromDb(rs.GetFieldString(5)));
            SetItemText(IDC_DATE, FormatCallDate(rs.GetFieldString(6)));
            SetItemText(IDC_LENGTH, UnescapeFromDb(rs.GetFieldString(7)));
            SetItemText(IDC_MEMO, UnescapeFromDb(rs.GetFieldString(9)));
        }
    } catch (const CDaoException&) {
        m_pMain->ShowMessage(2, caution, theApp.Msg(m_bMainDb ? "#:DBMESSAGE" : "#:DBNOTEXISTMESSAGE"));
        return false;
    }
    return found;
}

void CCallListEditDlg::OnUpdate() {
    const QString first = GetItemText(IDC_FNAME);
    // In a backup database the field still carries the stored blank and cannot change.
    const QString last = m_bMainDb ? " " + GetItemText(IDC_LNAME) : GetItemText(IDC_LNAME);
    const QString phone = GetItemText(IDC_PHONE);
    const QString subject = GetItemText(IDC_SUBJECT);
    const QString memo = GetItemText(IDC_MEMO);
    // The database first: the lists and the address book change only for a call that was written.
    if (!WriteCallRecord(m_pMain->m_Foundation, *m_pMain, m_bMainDb, {first, last, phone, subject, memo},
                         m_nListSeq))
        return;

    auto* pane = dynamic_cast<CCallListPane*>(m_pMain->m_pCallListPage);
    // Looked up after the write rather than remembered from the load, because the list may have
    // been reloaded while the dialog was open.
    const int row = FindRow();
    if (pane && row >= 0) {
        if (m_bMainDb) {
            pane->SetCellByColumnName(row, "First Name", first);
            pane->SetCellByColumnName(row, "Last Name", last);
            pane->SetCellByColumnName(row, "Phone Number", phone);
        }
        pane->SetCellByColumnName(row, "Subject", subject);
        // The list gets the MemoForList form, while the database was given the memo as typed.
        pane->SetCellByColumnName(row, "Memo", MemoForList(memo));
    }
    // A call left as "Unknown" with a blank last name makes no contact; "Unknown" with the last
    // name " Meyer" does.
    if (m_bMainDb && !(first == QLatin1String("Unknown") && TrimRight(last).isEmpty()) &&
        m_pMain->m_pAddressBookPage)
        m_pMain->m_pAddressBookPage->SaveContactFromCall(first, last, phone, QString());
    if (pane && row >= 0) pane->SelectRow(row);
    // Reached only after a successful write, so a refused update leaves the dialog open with the
    // typed texts.
    accept();
}
