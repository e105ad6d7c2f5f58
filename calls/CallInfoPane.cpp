/*
 * Shows and edits the subject, memo and issue mark of a call, files a new call for a finished
 * recording and deletes selected calls. Save and Delete take the call's number from the list's SEQ
 * column, write to the main database or to a person's backup database as m_bBackupView says, and
 * touch the list only for what was written. Filing instead gathers its record from the main
 * window's name, number and time and from the fields here. Delete opens and closes its backup
 * database through two messages that WindowProc handles, with m_pBackupDb as the state shared
 * between them.
 */
#include "calls/CallInfoPane.h"

#include "app/LangFile.h"
#include "app/MainApp.h"
#include "app/RecordRules.h"
#include "calls/CallListPane.h"
#include "controls/CustomTabCtrl.h"
#include "controls/FlatButton.h"
#include "controls/WidgetText.h"
#include "controls/XColorStatic.h"
#include "mainwnd/MainDlg.h"

#include <QCheckBox>
#include <QDateTime>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QThread>

namespace {} // namespace

// Gives "00" when there is no database, the number does not parse or no row matches, so a caller
// cannot tell an unknown call from one without the issue mark.
QString GetCallCfgCode(CFoundation& foundation, const QString& listSeq) {
    QString code = "00";
    long seq = 0;
    // Only the parsed number goes into the SQL, not the text that was passed in.
    if (!foundation.m_pDB || !ParseListNumber(listSeq, &seq)) return code;
    try {
        CMTDaoRecordset rs(foundation.m_pDB);
        rs.Open(dbOpenDynaset,
                QString("select  cfg_code from userlist_tbl where list_seq = %1 order by write_date DESC")
                    .arg(seq),
                0);
        // Each row overwrites the one before. Should several share the number, the one with the
        // earliest write_date decides, as the order is descending.
        while (!rs.IsEOF()) {
            code = rs.GetFieldString(0);
            rs.MoveNext();
        }
    } catch (const CDaoException&) {
        const QString caption = theApp.Msg("#:CAUTION"), text = theApp.Msg("#:DBMESSAGE");
        // Boxes belong on the window's thread, so the call is handed to the foundation's. The
        // lambda refers to locals and therefore must have run before this block ends.
        RunOnThreadOf(&foundation, [&] { foundation.ShowMessage(2, caption, text); });
    }
    return code;
}

// The positions set here are starting values that the first resize stretches to the page's real
// size. The page is created without a parent and gets one in setVisible.
CCallInfoPane::CCallInfoPane(CMainDlg* main) : m_pMain(main) {
    setObjectName("CallInfoPane");
    setWindowFlags(Qt::Widget);
    m_stcSubject = new CXColorStatic(this, "Subject");
    m_stcSubject->setGeometry(8, 34, 55, 16);
    m_edtSubject = new QLineEdit(this);
    m_edtSubject->setGeometry(66, 32, 330, 22);
    m_edtSubject->setMaxLength(kCallTextLimit);
    m_stcMemo = new CXColorStatic(this, "Memo");
    m_stcMemo->setGeometry(8, 62, 55, 16);
    m_edtMemo = new QPlainTextEdit(this);
    m_edtMemo->setGeometry(66, 60, 330, 80);
    m_edtMemo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // Tab moves on to the next control instead of being typed into the memo.
    m_edtMemo->setTabChangesFocus(true);
    // QPlainTextEdit has no maximum length of its own as QLineEdit has, so the same limit is
    // applied by a helper.
    LimitPlainText(m_edtMemo, kCallTextLimit);
    m_chkIssue = new QCheckBox("Issue", this);
    m_chkIssue->setGeometry(316, 6, 80, 20);
    m_btnSave = new CFlatButton(this);
    m_btnSave->setText("Save");
    m_btnSave->setGeometry(75, 148, 115, 24);
    m_btnDelete = new CFlatButton(this);
    m_btnDelete->setText("Delete");
    m_btnDelete->setGeometry(200, 148, 115, 24);
    // Otherwise Enter pressed elsewhere in a surrounding dialog could click one of these buttons.
    for (CFlatButton* b : {m_btnSave, m_btnDelete})
        b->setAutoDefault(false);
    const std::pair<QWidget*, int> ids[] = {
        {m_stcSubject, IDC_CALL_SUBJECT_LABEL}, {m_edtSubject, IDC_CALL_SUBJECT},
        {m_stcMemo, IDC_CALL_MEMO_LABEL},       {m_edtMemo, IDC_CALL_MEMO},
        {m_chkIssue, IDC_CALL_ISSUE},           {m_btnSave, IDC_CALL_SAVE},
        {m_btnDelete, IDC_CALL_DELETE}};
    // These are the same numbers that Item maps back to widgets; a new control has to be added in
    // both places.
    for (const auto& [w, id] : ids)
        w->setProperty("ctrlId", id);
    connect(m_btnSave, &QPushButton::clicked, this, [this] { OnSave(); });
    connect(m_btnDelete, &QPushButton::clicked, this, [this] { OnDelete(); });
    // Called last because it styles the controls created above.
    OnInitDialog();
}

// The page owns the backup database. This covers one that is still open when the page goes,
// between the open and the close message.
CCallInfoPane::~CCallInfoPane() {
    if (m_pBackupDb) {
        m_pBackupDb->Close();
        delete m_pBackupDb;
    }
}

BOOL CCallInfoPane::OnInitDialog() {
    const COLORREF back =
        RGB(m_pMain->m_BkBrush.red(), m_pMain->m_BkBrush.green(), m_pMain->m_BkBrush.blue());
    m_stcSubject->SetBackColor(back, TRUE);
    m_stcMemo->SetBackColor(back, TRUE);
    m_btnSave->SetFlatStyle(TRUE, TRUE);
    m_btnDelete->SetFlatStyle(TRUE, TRUE);
    m_Font = QFont("MS Sans Serif");
    // The size is in pixels, like the fixed field heights, so the text does not outgrow them on a
    // screen with more dots per inch.
    m_Font.setPixelSize(13);
    m_Font.setWeight(QFont::Normal);
    m_edtSubject->setFont(m_Font);
    m_edtMemo->setFont(m_Font);
    return TRUE;
}

void CCallInfoPane::setVisible(bool visible) {
    // Made before the tab controls exist: becomes a child of the upper tab when it is added there.
    if (!parentWidget() && m_pMain && m_pMain->m_tabUpper) setParent(m_pMain->m_tabUpper, Qt::Widget);
    // Qt hides a widget when its parent changes, so visibility is passed on only after the
    // reparenting.
    CCallInfoPaneBase::setVisible(visible);
}

// Null while the call list page does not exist or is of another type; callers have to test it.
CCallListPane* CCallInfoPane::List() const {
    return dynamic_cast<CCallListPane*>(m_pMain->m_pCallListPage);
}

QWidget* CCallInfoPane::Item(int id) const {
    switch (id) {
    case IDC_CALL_SUBJECT_LABEL:
        return m_stcSubject;
    case IDC_CALL_SUBJECT:
        return m_edtSubject;
    case IDC_CALL_MEMO_LABEL:
        return m_stcMemo;
    case IDC_CALL_MEMO:
        return m_edtMemo;
    case IDC_CALL_ISSUE:
        return m_chkIssue;
    case IDC_CALL_SAVE:
        return m_btnSave;
    case IDC_CALL_DELETE:
        return m_btnDelete;
    default:
        return nullptr;
    }
}

// The memo as stored: lines end in CR LF.
QString CCallInfoPane::MemoText() const {
    return MemoToStored(m_edtMemo->toPlainText());
}

// The memo is the one text that differs between screen and storage, so it takes its own way
// through the line end conversion.
QString CCallInfoPane::GetItemText(int id) {
    if (id == IDC_CALL_MEMO) return MemoText();
    return GetWidgetText(Item(id));
}

// Sets the text and the enabled state together: an enable of 0 greys the control out. An ID that
// Item does not know is ignored.
void CCallInfoPane::SetItemText(int id, const QString& text, int enable) {
    QWidget* w = Item(id);
    if (!w) return;
    SetWidgetText(w, id == IDC_CALL_MEMO ? MemoFromStored(text) : text);
    w->setEnabled(enable != 0);
}

void CCallInfoPane::SetCheck(int id, int state) {
    // The cast gives null for an ID that is not a check box, and nothing happens then.
    if (auto* b = qobject_cast<QCheckBox*>(Item(id))) b->setChecked(state != 0);
}

// Also empties the main window's name, number and time, which belong to the same call. The issue
// mark and m_strListSeq keep their values.
void CCallInfoPane::Clear() {
    m_edtSubject->clear();
    m_edtMemo->clear();
    if (m_pMain->m_edtName) m_pMain->m_edtName->clear();
    if (m_pMain->m_edtNumber) m_pMain->m_edtNumber->clear();
    if (m_pMain->m_edtTime) m_pMain->m_edtTime->clear();
}

void CCallInfoPane::SetLanguage(int language) {
    CLangFile lang(language);
    m_stcSubject->SetWindowText(lang.GetText("#:common_subject"));
    m_stcMemo->SetWindowText(lang.GetText("#:common_memo"));
    m_chkIssue->setText(lang.GetText("#:common_issue"));
    // The new caption may be wider or narrower, so the box is fitted again with its right edge
    // kept in place.
    FitIssueCheck(m_chkIssue->geometry().right());
    m_btnSave->setText(lang.GetText("#:common_save"));
    m_btnDelete->setText(lang.GetText("#:common_delete"));
}

BOOL CCallInfoPane::CheckPassword(bool forDelete) {
    return CheckPasswordGate(forDelete ? EPasswordGate::Delete : EPasswordGate::Edit, this);
}

// ---------------------------------------------------------------------------------------------
// Filing a finished recording

QString CCallInfoPane::InsertNewCall() {
    // The result is the wave file name of the filed call, or an empty string when nothing was
    // filed. Forget comes before the early returns, so it also runs for a call that ends up not
    // filed.
    m_pMain->m_CallFiler.Forget();
    // Read once, so that the file name and write_date carry the same moment.
    const QDateTime now = QDateTime::currentDateTime();
    // Put into the main window's own field, not just the record, so the window and the row agree
    // on the name. One filled name is enough to keep both as they are.
    if (TrimRight(m_pMain->m_strFirstName).isEmpty() && TrimRight(m_pMain->m_strLastName).isEmpty())
        m_pMain->m_strFirstName = "Unknown";

    // The row is built once: what is written is what the list shows.
    CCallRecord call;
    // A name too long for the wave folder is cut there, keeping the date.
    call.waveName = CCallRecord::FileNameFor(m_pMain->m_strFirstName, m_pMain->m_strLastName, now,
                                             FileNameLimit(m_pMain->GetWaveDir()));
    call.firstName = m_pMain->m_strFirstName;
    call.lastName = m_pMain->m_strLastName;
    call.cfgCode = m_chkIssue->isChecked() ? "01" : "00";
    call.phone = m_pMain->m_edtNumber->text();
    call.subject = m_edtSubject->text();
    call.memo = MemoText();
    call.writeDate = now.toString("yyyy-MM-dd HH:mm:ss");
    call.length = m_pMain->m_edtTime->text();
    bool numbered = false;
    // With 41 as the highest number in use, the new call gets 42.
    call.listSeq = int(m_pMain->GetQueryLong("select max(list_seq) from userlist_tbl", &numbered) + 1);
    // Without the highest number a new one could be one in use: nothing is filed.
    if (!numbered) return QString();

    if (m_pMain->m_tabLower) m_pMain->m_tabLower->GetTabBar()->setCurrentIndex(0);
    CCallListPane* list = List();
    // While the list is not showing all calls, it is switched to the main database and reloaded in
    // full so that the new call has a place in it. The flag set afterwards spares the next filing
    // that reload.
    if (list && m_pMain->m_bAllCalls == 0) {
        m_pMain->m_bMainDbView = 1;
        list->Refresh("All");
        m_pMain->m_bAllCalls = 1;
    }
    // The reload (or a load still running) leaves this call out: AddRow puts it at the top.
    if (list) list->ExpectNewRow(call.listSeq);
    try {
        m_pMain->m_CallFiler.Insert(call);
    } catch (const CDaoException& e) {
        // Nothing is filed: the caller keeps the temporary recording.
        m_pMain->LogIfEnabled("KSW : call record not written: " + e.m_strDescription);
        m_pMain->ShowMessage(1, theApp.Msg("#:CAUTION"), theApp.Msg("#:DBMESSAGE"));
        return QString();
    }
    if (list) list->m_bMainDb = 1;
    return call.waveName;
}

// ---------------------------------------------------------------------------------------------
// Save and Delete

void CCallInfoPane::OnSave() {
    // Does nothing, without a message, while the record button is missing or disabled.
    if (!m_pMain->m_btnRec || !m_pMain->m_btnRec->isEnabled()) return;
    CCallListPane* list = List();
    if (!list) return;
    const QString caution = theApp.Msg("#:CAUTION");
    if (list->m_List.GetSelectedCount() == 0) {
        m_pMain->ShowMessage(2, caution, theApp.Msg("#:SELECTMESSAGE"));
        return;
    }
    // Several rows may be selected, but the fields hold the texts of the shown row, so that is the
    // one saved.
    const int row = list->m_nShownRow;
    if (row >= 0) m_strListSeq = list->GetCellByColumnName(row, "SEQ");
    long seq = 0;
    if (m_strListSeq.isEmpty() || !ParseListNumber(m_strListSeq, &seq)) {
        m_pMain->ShowMessage(2, caution, theApp.Msg("#:SELECTMESSAGE"));
        return;
    }
    const QString cfgCode = m_chkIssue->isChecked() ? "01" : "00";
    m_nIssue = m_chkIssue->isChecked() ? 1 : 0;
    // The fields are read before the password is asked for, so what gets written is what stood
    // there when Save was clicked.
    m_strMemo = MemoText();
    m_strSubject = m_edtSubject->text();
    const QString shownMemo = MemoForList(m_strMemo);
    // Asked only once the call is known to have a valid number, so nobody enters a password for a
    // save that cannot go ahead.
    if (!CheckPassword(false)) return;

    // This form of arg fills all four places in one pass. With chained calls, a subject such as
    // "50%3" would have its own "%3" replaced by the memo.
    const QString sql =
        QString("UPDATE userlist_tbl SET  cfg_code = '%1', call_subject = '%2',  call_memo = "
                "'%3' WHERE list_seq = %4 ")
            .arg(cfgCode, EscapeForDb(m_strSubject), EscapeForDb(m_strMemo), QString::number(seq));
    if (m_pMain->m_bBackupView == 1) {
        // The backup file bears the person's name, which is taken from the row being saved.
        const QString person =
            list->GetCellByColumnName(row, "First Name") + list->GetCellByColumnName(row, "Last Name");
        const QString path = BackupDbPath(m_pMain->GetBackupDir(), person);
        if (!QFileInfo::exists(path)) {
            m_pMain->ShowMessage(2, caution, theApp.Msg("#:DBNOTEXISTMESSAGE"));
            return;
        }
        try {
            CMTDaoDatabase db;
            db.Open(path, false, false, QString());
            db.Execute(sql, dbFailOnError);
            db.Close();
        } catch (const CDaoException&) {
            m_pMain->ShowMessage(2, caution, theApp.Msg("#:DBNOTEXISTMESSAGE"));
            return;
        }
    } else {
        try {
            m_pMain->ExecuteAndReloadAddressBook(sql);
        } catch (const CDaoException&) {
            m_pMain->ShowMessage(1, caution, theApp.Msg("#:DBMESSAGE"));
            return;
        }
    }
    // Reached only after the write succeeded. The row is patched in place instead of reloading the
    // list; its image and its item data both carry the issue mark, 1 for "01" and 0 for "00".
    list->m_List.SetItemImage(row, 1, cfgCode == "01" ? 1 : 0);
    list->m_List.SetItemData(row, cfgCode == "01" ? 1 : 0);
    list->SetCellByColumnName(row, "Subject", m_strSubject);
    list->SetCellByColumnName(row, "Memo", shownMemo);
    list->SelectRow(row);
}

void CCallInfoPane::OnDelete() {
    CCallListPane* list = List();
    if (!list) return;
    const QString caution = theApp.Msg("#:CAUTION");
    if (list->m_List.GetSelectedCount() == 0) {
        m_pMain->ShowMessage(2, caution, theApp.Msg("#:SELECTMESSAGE"));
        return;
    }
    if (!m_pMain->ShowMessage(0, theApp.Msg("#:QUESTION"), theApp.Msg("#:DELETECALLINFOQMESSAGE"))) return;
    std::vector<int> rows;
    // The position has no step in the loop head because GetNextSelectedItem moves it on, down to 0
    // after the last selected row.
    for (int pos = list->m_List.GetFirstSelectedItemPosition(); pos;)
        rows.push_back(list->m_List.GetNextSelectedItem(pos));
    // The selection is read after the question box and may have become empty by then.
    if (rows.empty()) {
        m_pMain->ShowMessage(2, caution, theApp.Msg("#:SELECTMESSAGE"));
        return;
    }
    if (!CheckPassword(true)) return;

    // Holds just the rows whose delete went through, so the list loses no call that is still
    // stored.
    std::vector<int> deleted;
    // The recordings of deleted calls stay on disk.
    auto deleteRows = [&](CMTDaoDatabase* db, const char* format) {
        // The first failure ends the run. With rows 2, 5 and 7 chosen and 7 failing, rows 2 and 5
        // are gone from the database and leave the list, while 7 stays.
        for (int row : rows) {
            m_strListSeq = list->GetCellByColumnName(row, "SEQ");
            long seq = 0;
            // A row without a readable number is passed over and remains in the list.
            if (!ParseListNumber(m_strListSeq, &seq)) continue;
            try {
                db->Execute(QString(format).arg(seq), dbFailOnError);
            } catch (const CDaoException&) {
                m_pMain->ShowMessage(2, caution, theApp.Msg("#:DBMESSAGE"));
                return;
            }
            deleted.push_back(row);
        }
    };
    if (m_pMain->m_bBackupView == 0) {
        deleteRows(m_pMain->m_pDB, "Delete from userlist_tbl  WHERE list_seq = %1 ");
    } else {
        // All chosen rows are deleted from one file, that of the person the list is showing, so
        // the name comes from the list and not from each row.
        const QString path = BackupDbPath(m_pMain->GetBackupDir(), list->m_strUser);
        if (QFileInfo::exists(path)) {
            // The address of a local is passed, which works because SendMessage returns only after
            // the handler has run. By then m_pBackupDb is set if the file could be opened.
            SendMessage(this, WM_CALLINFO_OPEN_DB, TextParam(&path), 0);
            if (m_pBackupDb) deleteRows(m_pBackupDb, "Delete from userlist_tbl   WHERE list_seq = %1 ");
            // Sent even when the deletion stopped early, so the file is not held open afterwards.
            SendMessage(this, WM_CALLINFO_CLOSE_DB, 0, 0);
        }
    }
    // Removed together at the end: taking row 2 out during the loop would turn row 5 into row 4
    // and spoil the remaining row numbers.
    list->RemoveRows(deleted);
    // The fields must not go on showing a deleted call, so they move to the first row or are
    // emptied with the list.
    if (list->GetItemCount() > 0)
        list->SelectRow(0);
    else
        Clear();
}

// The open message carries a pointer to the path in wParam. Any other message is answered with 0
// and has no effect.
LRESULT CCallInfoPane::WindowProc(UINT msg, WPARAM wParam, LPARAM) {
    switch (msg) {
    case WM_CALLINFO_OPEN_DB:
        OpenPaneBackupDb(m_pBackupDb, ParamText(wParam), *m_pMain);
        return 0;
    case WM_CALLINFO_CLOSE_DB:
        ClosePaneBackupDb(m_pBackupDb);
        return 0;
    default:
        return 0;
    }
}

// ---------------------------------------------------------------------------------------------
// Layout and painting

void CCallInfoPane::resizeEvent(QResizeEvent* e) {
    CCallInfoPaneBase::resizeEvent(e);
    // The layout is worked out for the first size only; later resizes leave the controls where
    // they are.
    if (m_bLaidOut) return;
    m_bLaidOut = 1;
    const int cx = width(), cy = height();
    FitIssueCheck(cx - 6);
    const QRect subject = m_edtSubject->geometry();
    // The field keeps its left edge and ends 5 pixels before the page's: a page 400 wide gives 400
    // - 5 - 66 = 329. The lower bound of 0 stops a very narrow page from producing a negative
    // width.
    m_edtSubject->setGeometry(subject.left(), subject.top(), std::max(0, cx - 5 - subject.left()),
                              subject.height());
    const QRect memo = m_edtMemo->geometry();
    // Leaves 40 pixels at the bottom for the gap and the buttons: on a page 200 high the memo gets
    // 200 - 40 - 60 = 100.
    m_edtMemo->setGeometry(memo.left(), memo.top(), std::max(0, cx - 5 - memo.left()),
                           std::max(0, cy - 40 - memo.top()));
    // QRect's bottom is the last row inside, hence the 1 before the gap of 8. With a page height
    // of 200 the memo ends at 159, the buttons start at 168 and are 200 - 7 - 168 = 25 high.
    const int top = m_edtMemo->geometry().bottom() + 1 + 8;
    const int height = std::max(0, cy - 7 - top);
    m_btnSave->setGeometry(75, top, std::max(0, cx - 200 - 75), height);
    m_btnDelete->setGeometry(200, top, std::max(0, cx - 75 - 200), height);
}

// The argument is the last pixel column the box may use. With 395 and a caption needing 60, the
// left edge stays at 316 and the box is 80 wide; a caption needing 100 moves it left to 296.
void CCallInfoPane::FitIssueCheck(int right) {
    const QRect issue = m_chkIssue->geometry();
    const int left = std::max(0, std::min(316, right + 1 - m_chkIssue->sizeHint().width()));
    m_chkIssue->setGeometry(left, issue.top(), std::max(0, right + 1 - left), issue.height());
}

void CCallInfoPane::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), m_pMain->m_BkBrush);
    p.setPen(QColor(130, 160, 196));
    p.setBrush(Qt::NoBrush);
    // An outline of one pixel is drawn one pixel larger than its rectangle, so growing only the
    // left and top by 1 puts the frame just outside the field on all four sides.
    p.drawRect(m_edtSubject->geometry().adjusted(-1, -1, 0, 0));
    const QRect memo = m_edtMemo->geometry();
    p.drawRect(QRect(memo.left() - 1, memo.top() - 1, m_edtMemo->width() + 1, memo.height() + 1));
}

void CCallInfoPane::keyPressEvent(QKeyEvent* e) {
    // Enter and Escape never close the page.
    if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter || e->key() == Qt::Key_Escape) {
        // Accepting the event keeps Qt from passing the key on to the parent widget.
        e->accept();
        return;
    }
    CCallInfoPaneBase::keyPressEvent(e);
}
