// The call list's row menu: Play, E-mail, Print, Export, Edit and Delete.
#include "app/MainApp.h"
#include "app/RecordRules.h"
#include "app/WorkbookDialog.h"
#include "calls/CallListPane.h"
#include "calls/CallPrint.h"
#include "calls/CallSearchDlg.h"
#include "mainwnd/MainDlg.h"

#include <QFileInfo>
#include <QMenu>
#include <memory>

// Builds the menu for one row, or returns null when the row lies outside the list. The caller
// deletes the menu when done with it; the pane is its parent as well. Making the row current comes
// first, because the commands later read the current row or the selection and get no row number.
QMenu* CCallListPane::CreateRowMenu(int row) {
    if (row < 0 || row >= m_List.GetItemCount()) return nullptr;
    // The commands act on this row: it becomes the current row (and the details show it).
    QItemSelectionModel* sel = m_List.selectionModel();
    const QModelIndex index = m_List.model()->index(row, 0);
    // A row of a selection keeps the selection (Delete acts on all of it).
    if (sel->isRowSelected(row, {}))
        sel->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
    else
        sel->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    // The menu follows the state of the main window's buttons, and a button that does not exist
    // counts as disabled. The record button's state gates both Edit and Delete.
    const bool play = m_pMain->m_btnPlay && m_pMain->m_btnPlay->isEnabled();
    const bool rec = m_pMain->m_btnRec && m_pMain->m_btnRec->isEnabled();
    auto* menu = new QMenu(this);
    // The handler captures the id by value, since it runs long after this call's parameters are
    // gone.
    auto add = [&](UINT id, const char* key, bool enabled) {
        QAction* a = menu->addAction(theApp.Msg(key));
        a->setData(id);
        a->setEnabled(enabled);
        connect(a, &QAction::triggered, this, [this, id] { OnRowCommand(id); });
    };
    add(ID_CALLLIST_PLAY, "#:popup_play_text", play);
    add(ID_CALLLIST_EMAIL, "#:popup_mail_text", g_nEmailClient != 2);
    add(ID_CALLLIST_PRINT, "#:popup_print_calllist", true);
    // Export is greyed while no export routine is registered, as Edit is below without its hook.
    // Both handlers test the same hook again before calling it.
    add(ID_CALLLIST_EXPORT, "#:popup_export_msexcel", bool(ExchangeRoutes().exportSelectedCalls));
    menu->addSeparator();
    add(ID_CALLLIST_EDIT, "#:popup_edit_text", rec && bool(CallEditHooks().listEdit));
    add(ID_CALLLIST_DELETE, "#:popup_delete_text", rec);
    return menu;
}

// The position is in viewport coordinates, which both indexAt and mapToGlobal expect. The exec
// call blocks until the menu closes and the chosen command runs inside it, so the menu is deleted
// only after that.
void CCallListPane::OnRClick(const QPoint& pos) {
    const QModelIndex index = m_List.indexAt(pos);
    if (!index.isValid()) return;
    std::unique_ptr<QMenu> menu(CreateRowMenu(index.row()));
    if (menu) menu->exec(m_List.viewport()->mapToGlobal(pos));
}

void CCallListPane::OnRowCommand(UINT id) {
    switch (id) {
    case ID_CALLLIST_PLAY:
        m_pMain->OnPlay();
        break;
    case ID_CALLLIST_EMAIL:
        OnEMail();
        break;
    case ID_CALLLIST_PRINT:
        OnPrintCallList();
        break;
    case ID_CALLLIST_EXPORT:
        OnExport();
        break;
    case ID_CALLLIST_EDIT:
        OnEdit();
        break;
    case ID_CALLLIST_DELETE:
        // Delete is handed to the call details page, and nothing happens when that page does not
        // exist.
        if (m_pMain->m_pCallInfoPage) m_pMain->m_pCallInfoPage->OnDelete();
        break;
    default:
        break;
    }
}

namespace {

// Field 0 of the last row of the statement on the database.
QString LastField(CMTDaoDatabase* db, const QString& sql, int field = 0) {
    CMTDaoRecordset rs(db);
    rs.Open(dbOpenDynaset, sql, 0);
    QString value;
    // Each row overwrites the value, so rows A, B, C give C, and a result without rows gives an
    // empty string. Database exceptions pass through to the caller.
    for (; !rs.IsEOF(); rs.MoveNext())
        value = rs.GetFieldString(field);
    return value;
}

} // namespace

// Mails the current row's call, even when several rows are selected. Names, subject and number
// come from the list's cells; address, recording and memo are looked up. A failed address or
// recording lookup leaves that part empty and the mail goes on, while a failed memo lookup in the
// backup database ends it.
void CCallListPane::OnEMail() {
    if (m_List.GetSelectedCount() == 0) {
        m_pMain->ShowMessage(2, theApp.Msg("#:CAUTION"), theApp.Msg("#:SELECTMESSAGE"));
        return;
    }
    const int row = m_nCurRow;
    const QString first = GetCellByColumnName(row, "First Name");
    const QString last = GetCellByColumnName(row, "Last Name");
    const QString subject = GetCellByColumnName(row, "Subject");
    long seq = 0;
    const bool isNumber = ParseListNumber(GetCellByColumnName(row, "SEQ"), &seq);

    // The recipient: the address of the call's contact; a call without names has none.
    QString address;
    // The first condition present brings the Where. "Ann" and "Lee" give user_fname='Ann' and
    // user_lname = 'Lee', while "Lee" alone starts with its own Where. Field 1 is user_email, and
    // of several matching contacts the last row read wins.
    if (!first.isEmpty() || !last.isEmpty()) {
        QString sql = "SELECT user_seq, user_email  FROM address_tbl";
        if (!first.isEmpty()) sql += " Where user_fname='" + EscapeForDb(first) + "'";
        if (!last.isEmpty())
            sql +=
                (first.isEmpty() ? " Where user_lname = '" : " and user_lname = '") + EscapeForDb(last) + "'";
        try {
            address = LastField(m_pMain->m_pDB, sql, 1);
        } catch (const CDaoException&) {
            m_pMain->ShowMessage(2, theApp.Msg("#:CAUTION"), theApp.Msg("#:DBMESSAGE"));
        }
        address.remove(QLatin1Char(' '));
        address.remove(QStringLiteral("(null)"));
    }

    // The recording and the memo, from the database the list shows.
    const QString backupPath = BackupDbPath(m_pMain->GetBackupDir(), first + last);
    std::unique_ptr<CMTDaoDatabase> backup;
    // Opened at first use, so a mail that needs nothing from the backup leaves the file alone. The
    // recording and memo lookups share the one object, which is freed on return.
    auto openBackup = [&]() -> CMTDaoDatabase* {
        if (!backup) {
            backup = std::make_unique<CMTDaoDatabase>();
            backup->Open(backupPath, false, false, QString());
        }
        return backup.get();
    };
    // A name of blanks alone counts as no person, so no backup file is looked for.
    const bool backupExists = !TrimRight(first + last).isEmpty() && QFileInfo::exists(backupPath);
    QString wave;
    if (isNumber) {
        const QString sql = QString("SELECT wave_name FROM userlist_tbl WHERE list_seq=%1").arg(seq);
        // The recording's source goes by m_bBackupView and the memo's by m_bMainDbView. The two
        // flags must agree, or the parts would come from different databases.
        if (m_pMain->m_bBackupView == 1) {
            if (backupExists) {
                try {
                    wave = LastField(openBackup(), sql);
                } catch (const CDaoException&) {
                    m_pMain->ShowMessage(2, theApp.Msg("#:CAUTION"), theApp.Msg("#:DBNOTEXISTMESSAGE"));
                    wave.clear();
                }
            }
        } else {
            try {
                wave = LastField(m_pMain->m_pDB, sql);
            } catch (const CDaoException&) {
                wave.clear();
            }
        }
    }
    QString memo;
    const QString memoSql = QString("SELECT call_memo  FROM userlist_tbl where list_seq = %1").arg(seq);
    if (m_pMain->m_bMainDbView == 1) {
        if (isNumber) memo = m_pMain->GetQueryString(memoSql);
    } else {
        // Without a backup file the command ends here silently and no mail is made.
        if (!backupExists) return;
        try {
            CMTDaoRecordset rs(openBackup());
            rs.Open(dbOpenDynaset, memoSql, 0);
            if (!rs.IsEOF()) memo = rs.GetFieldString(0);
        } catch (const CDaoException&) {
            m_pMain->ShowMessage(2, theApp.Msg("#:CAUTION"), theApp.Msg("#:DBNOTEXISTMESSAGE"));
            return;
        }
    }
    wave.remove(QStringLiteral("(null)"));
    m_pMain->SendRecording(wave, memo, address, subject, FALSE);
}

// Prints the whole list, whatever is selected. The cell texts are copied first, on the window's
// thread, so the job below never touches the list control.
void CCallListPane::OnPrintCallList() {
    const int count = m_List.GetItemCount();
    if (count == 0) {
        m_pMain->ShowMessage(2, theApp.Msg("#:CAUTION"), theApp.Msg("#:NOSELECTMESSAGE"));
        return;
    }
    std::vector<CCallListRowTexts> rows;
    rows.reserve(size_t(count));
    for (int r = 0; r < count; ++r)
        rows.push_back({GetCellByColumnName(r, "SEQ"), GetCellByColumnName(r, "First Name"),
                        GetCellByColumnName(r, "Last Name"), GetCellByColumnName(r, "Phone Number"),
                        GetCellByColumnName(r, "Length"), GetCellByColumnName(r, "Subject"),
                        GetCellByColumnName(r, "Memo")});
    // The table is written off the window's thread; the print program reads it once committed.
    CMTDaoDatabase* mainDb = m_pMain->m_pDB;
    // An empty path stands for the main database, which then supplies the dates too.
    const QString backup =
        m_pMain->m_bBackupView == 1 ? BackupDbPath(m_pMain->GetBackupDir(), m_strUser) : QString();
    const QString failed = theApp.Msg("#:DBMESSAGE") + "\n";
    // The job owns copies of its texts and rows, but mainDb is a bare pointer, so that database
    // must stay open until the job ends.
    m_pMain->RunPrintFeed(
        [mainDb, backup, failed, rows = std::move(rows)] {
            QString error;
            // An empty result means success. A false return and an exception both end as the
            // general message, a line break and the error's text.
            try {
                bool filled = false;
                if (!backup.isEmpty()) {
                    // The dates come from the backup database the list was loaded from.
                    CMTDaoDatabase backupDb;
                    backupDb.Open(backup, false, false, QString());
                    filled = FillCallListPrintTable(*mainDb, backupDb, rows, &error);
                } else {
                    filled = FillCallListPrintTable(*mainDb, *mainDb, rows, &error);
                }
                if (filled) return QString();
            } catch (const CDaoException& e) {
                error = e.m_strDescription;
            }
            return failed + error;
        },
        "/Process@3");
}

void CCallListPane::OnExport() {
    if (m_List.GetItemCount() == 0) {
        m_pMain->ShowMessage(2, theApp.Msg("#:CAUTION"), theApp.Msg("#:NOSELECTMESSAGE"));
        return;
    }
    // Tested before the file dialog, so nobody picks a file for an export that cannot run. An
    // empty path from the dialog ends the command.
    if (!ExchangeRoutes().exportSelectedCalls) return;
    const QString path = ChooseWorkbookToSave(this);
    if (!path.isEmpty()) m_pMain->ExportSelectedCalls(path);
}

// Does nothing, without a message, when the current row's SEQ cell holds no number.
void CCallListPane::OnEdit() {
    long seq = 0;
    if (!ParseListNumber(GetCellByColumnName(m_nCurRow, "SEQ"), &seq)) return;
    if (CallEditHooks().listEdit) CallEditHooks().listEdit(m_pMain, int(seq));
}
