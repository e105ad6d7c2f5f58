/*
 * Shows a tree of users and prints the calls of the chosen one, or of all. OnOK turns the
 * selection into a query and starts PrintFeedThread, which reads the rows and queues OnFeedRead on
 * the dialog's thread; that hands the rows to the main window and waits for its PrintFeedFinished.
 * m_bFeedRunning stays set from the start of the thread until the outcome is known, and meanwhile
 * the dialog is disabled and refuses to close.
 */
#include "exchange/UserPrintDlg.h"

#include "app/DialogBack.h"
#include "app/LangFile.h"
#include "app/MTDao.h"
#include "app/MainApp.h"
#include "app/RecordRules.h"
#include "controls/FlatButton.h"
#include "mainwnd/ExchangeLinks.h"
#include "mainwnd/MainDlg.h"

#include <QPointer>
#include <memory>
#include <QCloseEvent>
#include <QFileInfo>
#include <QKeyEvent>

namespace {
// PrintFeedThread reads these columns by position, counted from 0: user_fname is 1, write_date 8,
// rec_length 9. A column added or moved here must be followed there.
const char* const kCallColumns = "select  list_seq, user_fname,user_lname,cfg_code, phone_num, call_subject, "
                                 "call_memo,wave_name,  write_date, rec_length from userlist_tbl";
QString Text(const CMTDaoRecordset& rs, int column) {
    return UnescapeFromDb(rs.GetFieldString(column));
}
} // namespace

CUserPrintDlg::CUserPrintDlg(CMainDlg* parent) : QDialog(parent), m_pMainDlg(parent) {
    setObjectName("CUserPrintDlg");
    setWindowTitle("User's Print");
    SetDialogBackground(this, parent->m_BkBrush);
    setFixedSize(375, 350);
    m_treeUsers = CreateUserTree(parent, this, UserTreeKind::Print);
    m_treeUsers->setGeometry(QRect(QPoint(6, 6), QPoint(268, 312)));
    m_btnOk = new CFlatButton(this);
    m_btnOk->setGeometry(QRect(QPoint(278, 6), QPoint(364, 29)));
    m_btnCancel = new CFlatButton(this);
    m_btnCancel->setGeometry(QRect(QPoint(278, 38), QPoint(364, 61)));
    connect(m_btnOk, &QPushButton::clicked, this, &CUserPrintDlg::OnOK);
    connect(m_btnCancel, &QPushButton::clicked, this, &CUserPrintDlg::reject);

    m_treeUsers->Fill();
    // The second root, All List, is the first choice.
    if (m_treeUsers->topLevelItemCount() > 1) m_treeUsers->setCurrentItem(m_treeUsers->topLevelItem(1));
    m_btnOk->SetFlatStyle(FALSE, TRUE);
    m_btnCancel->SetFlatStyle(FALSE, TRUE);
    SetLanguage(parent->m_Foundation.LanguageNumber());
}

// A std::thread destroyed while joinable ends the program, and the worker may still be reading
// m_pBackupDB, which is destroyed after this body.
CUserPrintDlg::~CUserPrintDlg() {
    if (m_hFeedThread.joinable()) m_hFeedThread.join();
}

void CUserPrintDlg::SetLanguage(int language) {
    CLangFile lang(language);
    setWindowTitle(lang.GetText("#:popup_print_calllist"));
    m_btnCancel->setText(lang.GetText("#:common_close"));
    m_btnOk->setText(lang.GetText("#:common_ok"));
    m_treeUsers->SetLanguage(language);
}

void CUserPrintDlg::OnOK() {
    if (m_bFeedRunning) return;
    QTreeWidgetItem* item = m_treeUsers->currentItem();
    if (!item) return;
    const QString name = item->text(0);
    const QString parentText = item->parent() ? item->parent()->text(0) : QString();
    // The roots are told apart by their captions, so the texts in the tree must be the ones
    // RootCaption gives.
    const QString backupRoot = theApp.RootCaption(0);
    const QString allRoot = theApp.RootCaption(1);
    const QString userRoot = theApp.RootCaption(2);
    if (!item->parent() && (name == backupRoot || name == userRoot)) {
        m_pMainDlg->ShowMessage(2, theApp.Msg("#:CAUTION"), theApp.Msg("#:UNFITTEDSELECTMESSAGE"));
        return;
    }
    if (!item->parent() && name == allRoot)
        m_strQuery = kCallColumns;
    else if (parentText == userRoot || parentText == backupRoot)
        m_strQuery = QString(kCallColumns) + " where " + PersonKeyMatch(name);
    else
        return;

    CMTDaoDatabase* db = m_pMainDlg->m_pDB;
    if (parentText == backupRoot) {
        // A user without a backup database: nothing to print, nothing to say.
        const QString path = BackupDbPath(m_pMainDlg->GetBackupDir(), name);
        if (!QFileInfo(path).isFile()) return;
        m_pBackupDB = std::make_unique<CMTDaoDatabase>();
        try {
            m_pBackupDB->Open(path, false, true);
        } catch (const CDaoException& e) {
            m_pBackupDB.reset();
            m_pMainDlg->ShowMessage(2, theApp.Msg("#:CAUTION"), e.m_strDescription);
            return;
        }
        db = m_pBackupDB.get();
    }
    if (!db) return;
    setEnabled(false);
    m_pMainDlg->ShowWaitPopup(theApp.Msg("#:MIRRORMODEMESSAGE"));
    // Assigning to a thread that is still joinable would end the program. The flag is set before
    // the start so that reject and closeEvent refuse from the first moment.
    if (m_hFeedThread.joinable()) m_hFeedThread.join();
    m_bFeedRunning = true;
    m_hFeedThread = std::thread(&CUserPrintDlg::PrintFeedThread, this, db, m_strQuery);
}

// Touches no widget: the rows and the error are its own and are passed on by value. The recordset
// ends with the try block, before the call is queued, so OnFeedRead can then drop the backup
// database.
void CUserPrintDlg::PrintFeedThread(CMTDaoDatabase* db, QString query) {
    std::vector<CPrintTableRow> rows;
    QString error;
    try {
        CMTDaoRecordset rs(db);
        rs.Open(dbOpenDynaset, query, 0);
        for (qint64 n = 0; !rs.IsEOF(); rs.MoveNext(), ++n) {
            rows.push_back({n, Text(rs, 1), Text(rs, 2), Text(rs, 3), Text(rs, 4), Text(rs, 5), Text(rs, 6),
                            Text(rs, 7), PrintDateText(rs.GetFieldString(8)), Text(rs, 9)});
        }
    } catch (const CDaoException& e) {
        error = e.m_strDescription;
    }
    // The dialog's thread takes over; a dialog that is gone drops the call.
    QueueOnThreadOf(this,
                    [this, rows = std::move(rows), error]() mutable { OnFeedRead(std::move(rows), error); });
}

void CUserPrintDlg::OnFeedRead(std::vector<CPrintTableRow> rows, QString error) {
    // The worker must have ended before m_pBackupDB is released, since db may point to it.
    if (m_hFeedThread.joinable()) m_hFeedThread.join();
    m_pBackupDB.reset();
    m_pMainDlg->CloseWaitPopup();
    if (error.isEmpty()) {
        // The print table is written by the main window's feed worker; the dialog waits for it.
        QPointer<CUserPrintDlg> self(this);
        // The slot ends its own connection after one signal, but connect returns that connection
        // only once the lambda exists; the shared pointer lets both reach it. Without the
        // disconnect, a later print would also run the slots of earlier ones.
        auto connection = std::make_shared<QMetaObject::Connection>();
        *connection = connect(m_pMainDlg, &CMainDlg::PrintFeedFinished, this, [self, connection](bool printed) {
            QObject::disconnect(*connection);
            if (!self) return;
            self->m_bFeedRunning = false;
            self->setEnabled(true);
            if (printed) self->done(QDialog::Accepted);
            emit self->FeedFinished(printed);
        });
        // The slot is connected first, so a signal sent during this call is not lost. If the rows
        // are accepted, the dialog stays disabled until the signal; if not, the connection is
        // dropped and the lines below enable it again.
        if (m_pMainDlg->PrintCalls(std::move(rows), "/Process@1")) return;
        disconnect(*connection);
    }
    m_bFeedRunning = false;
    setEnabled(true);
    // A reading that failed prints nothing rather than a part of the calls.
    if (!error.isEmpty()) m_pMainDlg->ShowMessage(2, theApp.Msg("#:CAUTION"), error);
    emit FeedFinished(false);
}

void CUserPrintDlg::keyPressEvent(QKeyEvent* e) {
    // Neither Enter nor Escape ends the dialog.
    if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter || e->key() == Qt::Key_Escape) return;
    QDialog::keyPressEvent(e);
}

void CUserPrintDlg::closeEvent(QCloseEvent* e) {
    if (m_bFeedRunning) {
        e->ignore();
        return;
    }
    QDialog::closeEvent(e);
}

void CUserPrintDlg::reject() {
    if (!m_bFeedRunning) QDialog::reject();
}

// The dialog is created as a child of the main window, which deletes it if it still exists then.
void RegisterUserPrintDlg() {
    ExchangeFactory().userPrint = [](CMainDlg* main) { return new CUserPrintDlg(main); };
}
