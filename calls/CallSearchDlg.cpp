/*
 * Turns the choices in the search band into a query, runs it on the base window's worker and acts
 * on the rows that come back. OnSearch fixes the query and the database choice, AddResultRows
 * appends each batch, and the menu commands read a call's list_seq from the hidden column 0 to
 * reach its record. m_nDbChoice ties the rows to their source: 0 is the main database, 1 the
 * backup file found by the row's first and last name. Commands on backup rows open that file
 * through WindowProc, run their statements and close it again, one file at a time.
 */
#include "calls/CallSearchDlg.h"

#include "app/CallRecord.h"
#include "app/DateText.h"
#include "app/LangFile.h"
#include "app/MainApp.h"
#include "app/RecordRules.h"
#include "calls/CallInfoPane.h"
#include "calls/CallListPane.h"
#include "controls/AdvComboBox.h"
#include "controls/FlatButton.h"
#include "mainwnd/MainDlg.h"
#include "mainwnd/PasswordGate.h"

#include <QDateEdit>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QRadioButton>
#include <algorithm>

namespace {

using ColumnDef = CSearchWindowBase::ColumnDef;
// The position in this array is the column number that Cell and UpdateRow use, so 4 is the phone
// number and 7 the subject. Each entry holds the built-in title, the width and the language key by
// which SetLanguage replaces the title.
constexpr ColumnDef kColumns[kSearchColumns] = {
    {"SEQ", 0, "#:common_seq_num"},
    {"!", 30, "#:common_issue2"},
    {"First Name", 80, "#:common_first_name"},
    {"Last Name", 80, "#:common_last_name"},
    {"Phone Number", 100, "#:common_phone_num2"},
    {"Date", 120, "#:common_date"},
    {"Length", 80, "#:common_length"},
    {"Subject", 80, "#:common_subject"},
    {"Memo", 80, "#:common_memo"},
};
// These two must match the places of Date and Length in kColumns. UpdateRow and OnPlay use 5 and 6
// as plain numbers, so moving a column means changing them there too.
constexpr int kDateColumn = 5;
constexpr int kLengthColumn = 6;
// The band of search controls at the top.
const QRect kUserRect(82, 45, 110, 22);
const QRect kFieldRect(238, 45, 90, 22);

// Strips the text "(null)" wherever it occurs, so "Ann(null)" gives "Ann" and a field holding
// nothing else becomes empty, which the callers then test with isEmpty().
QString NoNull(QString text) {
    text.remove(QStringLiteral("(null)"));
    return text;
}

} // namespace

// The hooks are built on the first call, so code that sets them during start-up does not depend on
// the order in which files are initialised. The reference lets every caller see the same pair.
CCallEditHooks& CallEditHooks() {
    static CCallEditHooks hooks;
    return hooks;
}

CCallSearchDlg::CCallSearchDlg(CMainDlg* main)
    : CSearchWindowBase(main, "CallSearchDlg", "Search(Call List)") {
    // Both dates must be set before OnInitDialog, which copies them into the date fields; a new
    // window therefore starts with today as both ends of the range.
    m_timeStart = m_timeEnd = QDateTime::currentDateTime();
    OnInitDialog();
}

CCallSearchDlg::~CCallSearchDlg() {
    // The worker is stopped here, while the object is still a CCallSearchDlg. Once the base
    // destructor runs, virtual calls such as AddResultRows no longer reach this class.
    StopSearch();
    ClosePaneBackupDb(m_pBackupDb);
}

void CCallSearchDlg::OnInitDialog() {
    m_grpSearch = new QGroupBox("Search", this);
    m_radCurrent = new QRadioButton("Current DB", this);
    m_radBackup = new QRadioButton("Backup DB", this);
    m_stcStart = new QLabel("Start", this);
    m_stcEnd = new QLabel("End", this);
    m_stcUser = new QLabel("User", this);
    m_stcField = new QLabel("Field", this);
    m_stcText = new QLabel("Text", this);
    m_dtpStart = new QDateEdit(m_timeStart.date(), this);
    m_dtpEnd = new QDateEdit(m_timeEnd.date(), this);
    for (QDateEdit* d : {m_dtpStart, m_dtpEnd}) {
        d->setCalendarPopup(true);
        d->setDisplayFormat(CallDateFormat());
    }
    m_cboUser = new CAdvComboBox(this);
    m_cboUser->Create(CBS_DROPDOWN | CBS_AUTOHSCROLL | CBS_SORT, kUserRect, this, IDC_SEARCH_USER);
    m_cboField = new CAdvComboBox(this);
    m_cboField->Create(CBS_DROPDOWN | CBS_AUTOHSCROLL, kFieldRect, this, IDC_SEARCH_FIELD);
    m_edtText = new QLineEdit(this);
    m_btnSearch = new CFlatButton(this);
    m_btnSearch->setText("Search");
    m_btnSearch->setDefault(true);
    m_frmResult = new QGroupBox(this);
    m_grpSearch->setObjectName("group1024");
    m_frmResult->setObjectName("frame1025");
    m_edtText->setObjectName("edit1026");
    m_btnSearch->setObjectName("button1126");
    m_radCurrent->setObjectName("radio1129");
    m_radBackup->setObjectName("radio1067");

    // The order of these steps matters. SetLanguage sets titles on the columns and labels, so they
    // must exist first, and FillUserCombo builds the fixed choices from the All, Subject and Memo
    // texts that SetLanguage stores.
    InitColumns();
    FollowMainLanguage();
    FillUserCombo();
    m_radCurrent->setChecked(true);
    m_btnSearch->SetFlatStyle(FALSE, TRUE);
    Layout(true);

    connect(m_btnSearch, &QPushButton::clicked, this, &CCallSearchDlg::OnSearch);
    // Enter in the text field reaches the window, which searches (once).
    connect(m_radCurrent, &QRadioButton::clicked, this, &CCallSearchDlg::OnCurrentDb);
    connect(m_radBackup, &QRadioButton::clicked, this, &CCallSearchDlg::OnBackupDb);
}

void CCallSearchDlg::InitColumns() {
    CreateResultList(IDC_SEARCH_RESULT, kColumns, kSearchColumns);
    // The rows are call-list rows: the recording's file name and the stored write_date, which
    // the Date column sorts by, follow unseen.
    m_lstResult.InsertColumn(kCallWaveColumn, QString(), LVCFMT_LEFT, 0, kCallWaveColumn);
    m_lstResult.InsertColumn(kCallDateKeyColumn, QString(), LVCFMT_LEFT, 0, kCallDateKeyColumn);
    m_ImageList = CallIssueImages();
    m_lstResult.SetImageList(m_ImageList);
    // Column 0 is hidden but still needed: play, e-mail, delete and the editor all take the call's
    // list_seq from its text.
    m_lstResult.header()->setSectionHidden(0, true);
    m_lstResult.header()->setSectionHidden(kCallWaveColumn, true);
    m_lstResult.header()->setSectionHidden(kCallDateKeyColumn, true);
    ApplyCallSortOrder(m_lstResult, kCallDateKeyColumn);
    FitCallCells(m_lstResult, kDateColumn, kLengthColumn);
    FitCallNumberColumn(m_lstResult, 4);
}

// Rebuilds both combos from the address book and the current language texts, and resets both to
// All. SetLanguage calls it again on a language change and then puts the earlier choices back.
void CCallSearchDlg::FillUserCombo() {
    m_cboUser->ResetContent();
    m_cboField->ResetContent();
    QStringList names;
    try {
        CMTDaoRecordset rs(m_pMain->m_pDB);
        rs.Open(dbOpenDynaset,
                "select user_seq, user_fname,user_lname from address_tbl order by " + PersonKeyExpr() +
                    " COLLATE NOCASE",
                0);
        for (; !rs.IsEOF(); rs.MoveNext()) {
            // First and last name are joined with no separator, because a stored last name can
            // carry its own leading space: "Ann" and " Lee" give "Ann Lee". Trailing spaces go
            // before the unescaping, so a contact without a last name is listed as "Ann" and not
            // "Ann ".
            QString name = NoNull(rs.GetFieldString(1)) + NoNull(rs.GetFieldString(2));
            while (!name.isEmpty() && name.back().isSpace())
                name.chop(1);
            name = UnescapeFromDb(name);
            // "Unknown" is left out here because it gets a fixed place below; otherwise a contact
            // of that name would be listed twice.
            if (name != QLatin1String("Unknown")) names << name;
        }
    } catch (const CDaoException&) {
        // The names read so far stay.
    }
    m_cboUser->AddStrings(names);
    const QString all = m_strAllText;
    m_cboField->InsertString(0, all);
    m_cboField->InsertString(2, m_strSubjectLabel);
    m_cboField->InsertString(3, m_strMemoLabel);
    // Both go in at position 0, so the later one ends on top: All, then Unknown, then the names.
    m_cboUser->InsertString(0, "Unknown");
    m_cboUser->InsertString(0, all);
    m_cboUser->SetWindowText(all);
    m_cboField->SetWindowText(all);
}

// ---------------------------------------------------------------------------------------------
// Searching

void CCallSearchDlg::OnCurrentDb() {
    m_radCurrent->setChecked(true);
    m_radBackup->setChecked(false);
}

void CCallSearchDlg::OnBackupDb() {
    m_radBackup->setChecked(true);
    m_radCurrent->setChecked(false);
}

// Validates the text, drops the old results, gathers the input on the window's thread and hands a
// finished job to the worker. An invalid pattern returns before ClearResults, so the rows already
// shown stay.
void CCallSearchDlg::OnSearch() {
    if (!CallSearchTextValid(m_edtText->text())) {
        // Said before anything is searched, rather than as the engine's refusal.
        CLangFile lang(m_pMain->m_Foundation.LanguageNumber());
        m_pMain->ShowMessage(2, theApp.Msg("#:CAUTION"), lang.GetText("#:SEARCHPATTERNMESSAGE"));
        return;
    }
    // A running search is replaced by the new one.
    ClearResults();
    // The times are set to midnight, but the query is built from the dates alone.
    m_timeStart = QDateTime(m_dtpStart->date(), QTime(0, 0));
    m_timeEnd = QDateTime(m_dtpEnd->date(), QTime(0, 0));
    m_strText = m_edtText->text();
    // The choice is stored with the search. Clicking the other radio button later does not change
    // which database the listed rows belong to, since the commands test m_nDbChoice and not the
    // buttons.
    m_nDbChoice = m_radBackup->isChecked() ? 1 : 0;

    const QString all = m_strAllText;
    QString user, field;
    m_cboUser->GetLBText(m_cboUser->GetCurSel(), user);
    m_cboField->GetLBText(m_cboField->GetCurSel(), field);
    CCallSearchInput in;
    in.start = m_timeStart.date();
    in.end = m_timeEnd.date();
    in.text = m_strText;
    in.allUsers = user == all;
    in.user = user;
    // The field is recognised by its displayed text, so the labels compared here must be the ones
    // FillUserCombo put into the combo. A text that matches none of the three becomes None.
    in.field = field == all                 ? CallSearchField::All
               : field == m_strSubjectLabel ? CallSearchField::Subject
               : field == m_strMemoLabel    ? CallSearchField::Memo
                                            : CallSearchField::None;
    m_strQuery = BuildCallSearchQuery(in, m_nDbChoice == 1);

    CFoundation& services = m_pMain->m_Foundation;
    CCallSearchJob job;
    job.query = m_strQuery;
    job.dbChoice = m_nDbChoice;
    job.mainDb = services.m_pDB;
    if (m_nDbChoice == 1) {
        bool failed = false;
        // The persons come from the main database's address book, since there is one backup
        // database per person. If that read fails, the user is told and the search still runs over
        // the names read so far.
        m_strUsers = CallSearchPersons(services.m_pDB, user, in.allUsers, &failed);
        if (failed) m_pMain->ShowMessage(2, theApp.Msg("#:CAUTION"), theApp.Msg("#:DBMESSAGE"));
        job.backupDir = services.GetBackupDir();
        job.persons = m_strUsers;
    }
    // The job moves into the closure, so the query, folder and persons belong to the worker's call
    // and later edits in the window do not affect them. The main database is held only as a
    // pointer and must outlive the search.
    StartSearch([job = std::move(job)](const std::atomic<bool>* stop, const RowSink& onRows) {
        return RunCallSearchJob(job, stop, onRows);
    });
}

void CCallSearchDlg::AddResultRows(std::vector<CListRowData>&& rows) {
    if (rows.empty()) return;
    // The rows carry their "!" image.
    m_lstResult.InsertRows(m_lstResult.GetItemCount(), std::move(rows));
}

// The text travels as a pointer: in lParam for the wait popup, in wParam for the database path.
// This class calls the function directly with the address of a local string, which is still alive
// because the call returns first. Both open and close act on m_pBackupDb.
LRESULT CCallSearchDlg::WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
    case WM_CALLSEARCH_SHOW_WAIT:
        m_pMain->ShowWaitPopup(ParamText(std::uintptr_t(lParam)));
        return 0;
    case WM_CALLSEARCH_CLOSE_WAIT:
        CloseWait();
        return 0;
    case WM_CALLSEARCH_OPEN_DB:
        OpenPaneBackupDb(m_pBackupDb, ParamText(wParam), *m_pMain);
        return 0;
    case WM_CALLSEARCH_CLOSE_DB:
        ClosePaneBackupDb(m_pBackupDb);
        return 0;
    default:
        return 0;
    }
}

// ---------------------------------------------------------------------------------------------
// Rows

void CCallSearchDlg::UpdateRow(int row, const QString& first, const QString& last, const QString& phone,
                               const QString& subject, const QString& memo, const QString& date,
                               const QString& length) {
    // The edited texts read as a loaded row's do.
    CCallRecord call;
    call.firstName = first;
    call.lastName = last;
    call.phone = phone;
    call.subject = subject;
    call.memo = memo;
    const CListRowData shown = call.ListRow();
    // These are the columns an edit can change. They take their text from ListRow, so an edited
    // row has the same form as one that was loaded.
    for (int column : {2, 3, 4, 7, 8})
        m_lstResult.SetItemText(row, column, shown.texts[column]);
    // "NOT" means leave the cell alone. The editor passes it for both date and length, so columns
    // 5 and 6 keep what the search put there.
    if (date != QLatin1String("NOT")) m_lstResult.SetItemText(row, 5, date);
    if (length != QLatin1String("NOT")) m_lstResult.SetItemText(row, 6, length);
}

// Gives the first field of the first row. No open database, no matching row and a database error
// all give an empty string, so a caller cannot tell them apart.
QString CCallSearchDlg::QueryBackupString(const QString& sql) {
    if (!m_pBackupDb) return QString();
    try {
        CMTDaoRecordset rs(m_pBackupDb);
        rs.Open(dbOpenDynaset, sql, 0);
        if (!rs.IsEOF()) return rs.GetFieldString(0);
    } catch (const CDaoException&) {
    }
    return QString();
}

// The file is found by the person key, the first and last name cells joined as they stand. The
// last name's leading space must be kept: "Ann" and " Lee" look for the file of "Ann Lee". An
// empty result means that no backup folder is set or the file does not exist.
QString CCallSearchDlg::RowBackupPath(int row) {
    const QString dir = m_pMain->GetBackupDir();
    if (dir.isEmpty()) return QString();
    const QString path = BackupDbPath(dir, Cell(row, 2) + Cell(row, 3));
    return m_pMain->m_Common.FileExist(path) ? path : QString();
}

// Works on m_nMenuRow, the row of the context menu, not on the selection. A row out of range, an
// unreadable number, a missing backup file or a record without a recording name gives an empty
// path.
QString CCallSearchDlg::GetPlayRecordingPath() {
    const int row = m_nMenuRow;
    if (row < 0 || row >= m_lstResult.GetItemCount()) return QString();
    long seq = 0;
    if (!ParseListNumber(Cell(row, 0), &seq)) return QString();
    const QString sql = QString("select wave_name from userlist_tbl where list_seq = %1").arg(seq);
    if (m_nDbChoice == 0) {
        const QString wave = NoNull(m_pMain->GetQueryString(sql));
        return wave.isEmpty() ? QString() : m_pMain->GetWaveDir() + "/" + wave;
    }
    const QString path = RowBackupPath(row);
    if (path.isEmpty()) return QString();
    WindowProc(WM_CALLSEARCH_OPEN_DB, TextParam(&path), 0);
    const QString wave = NoNull(QueryBackupString(sql));
    WindowProc(WM_CALLSEARCH_CLOSE_DB, 0, 0);
    // Backup recordings lie in the Wave folder inside the backup folder. For "a.wav" the path is
    // the backup folder plus "/Wave/a.wav", where a main database call uses GetWaveDir() plus
    // "/a.wav".
    return wave.isEmpty() ? QString() : m_pMain->GetBackupDir() + "/Wave/" + wave;
}

// ---------------------------------------------------------------------------------------------
// The result list's menu

QMenu* CCallSearchDlg::CreateResultMenu(int row) {
    QMenu* menu = NewResultMenu(row, "dumy_TabSearch");
    if (!menu) return nullptr;
    // Play, Edit and Delete follow the main window's Play button: while it is disabled or absent,
    // all three are grey. Edit and Export also need the function that carries them out to have
    // been set.
    const bool playEnabled = m_pMain->m_btnPlay && m_pMain->m_btnPlay->isEnabled();
    AddMenuItem(menu, ID_TABSEARCH_PLAY, "#:popup_play_text", playEnabled);
    AddMenuItem(menu, ID_TABSEARCH_EMAIL, "#:popup_mail_text", g_nEmailClient != 2);
    AddMenuItem(menu, ID_TABSEARCH_EXPORT, "#:popup_export_msexcel",
                bool(ExchangeRoutes().exportSearchedCalls));
    menu->addSeparator();
    AddMenuItem(menu, ID_TABSEARCH_EDIT, "#:popup_edit_text",
                playEnabled && bool(CallEditHooks().searchEdit));
    AddMenuItem(menu, ID_TABSEARCH_DELETE, "#:popup_delete_text", playEnabled);
    return menu;
}

void CCallSearchDlg::OnCommand(UINT id) {
    switch (id) {
    case ID_TABSEARCH_PLAY:
        OnPlay();
        break;
    case ID_TABSEARCH_EMAIL:
        OnEMail();
        break;
    case ID_TABSEARCH_EXPORT:
        OnExport();
        break;
    case ID_TABSEARCH_EDIT:
        OnEdit();
        break;
    case ID_TABSEARCH_DELETE:
        OnDelete();
        break;
    default:
        break;
    }
}

void CCallSearchDlg::OnPlay() {
    // The button and recording state are tested again here, since OnCommand can be called without
    // the menu and its greyed items.
    if (!m_pMain->m_btnPlay || !m_pMain->m_btnPlay->isEnabled() || m_pMain->m_bRecording) return;
    const int row = m_nMenuRow;
    if (row < 0 || row >= m_lstResult.GetItemCount()) return;
    m_pMain->SetCallerDisplay(Cell(row, 2), Cell(row, 3), Cell(row, 4), Cell(row, 6));
    // The flag is raised only for the duration of this call, so a later OnPlay started elsewhere
    // finds it at 0.
    m_pMain->m_bPlayFromSearch = 1;
    m_pMain->OnPlay();
    m_pMain->m_bPlayFromSearch = 0;
}

void CCallSearchDlg::OnEMail() {
    // Mails one call, the first selected row. With three rows selected, the other two are ignored.
    int pos = m_lstResult.GetFirstSelectedItemPosition();
    const int row = pos ? m_lstResult.GetNextSelectedItem(pos) : -1;
    if (row < 0) return;
    const QString subject = Cell(row, 7);
    long seq = 0;
    const bool ok = ParseListNumber(Cell(row, 0), &seq);
    const QString waveSql = QString("Select wave_name from userlist_tbl where list_seq=%1").arg(seq);
    const QString memoSql = QString("Select call_memo from userlist_tbl where list_seq=%1").arg(seq);
    QString wave, memo, address;
    bool found = ok;
    if (ok && m_nDbChoice == 0) {
        wave = m_pMain->GetQueryString(waveSql);
        memo = m_pMain->GetQueryString(memoSql);
    } else if (ok) {
        // Recording name and memo come from the database that holds the call, both read within one
        // opening of the backup file.
        const QString path = RowBackupPath(row);
        found = !path.isEmpty();
        if (found) {
            WindowProc(WM_CALLSEARCH_OPEN_DB, TextParam(&path), 0);
            wave = QueryBackupString(waveSql);
            memo = QueryBackupString(memoSql);
            WindowProc(WM_CALLSEARCH_CLOSE_DB, 0, 0);
        }
    }
    if (found) {
        // The address is looked up in the main database even for a backup call, by the same joined
        // name that identifies the backup file. Spaces and "(null)" are then removed, so a contact
        // without an address gives an empty string.
        address = m_pMain->GetQueryString("SELECT  user_email  FROM address_tbl where " +
                                          PersonKeyMatch(Cell(row, 2) + Cell(row, 3)));
        address.remove(QStringLiteral("(null)"));
        address.remove(QLatin1Char(' '));
    }
    m_pMain->SendRecording(NoNull(wave), memo, address, subject, TRUE, m_nDbChoice);
}

void CCallSearchDlg::OnExport() {
    ExportResults(ExchangeRoutes().exportSearchedCalls);
}

void CCallSearchDlg::OnEdit() {
    if (CallEditHooks().searchEdit) CallEditHooks().searchEdit(this);
}

BOOL CCallSearchDlg::CheckDeletePassword() {
    return CheckPasswordGate(EPasswordGate::Delete, this);
}

// Deletes the selected calls one by one, each in its own database, and removes from the list the
// rows whose record was really deleted. Failures are collected into a single message at the end.
void CCallSearchDlg::OnDelete() {
    // Cancel ends the command: no password, no reload.
    if (m_pMain->ShowMessage(0, theApp.Msg("#:QUESTION"), theApp.Msg("#:DELETEQMESSAGE")) != TRUE) return;
    if (!CheckDeletePassword()) return;
    // Rows are only noted during the loop. Removing them at once would shift the rows below while
    // the selection is still being walked.
    std::vector<int> deleted;
    bool failed = false;
    int pos = m_lstResult.GetFirstSelectedItemPosition();
    while (pos) {
        const int row = m_lstResult.GetNextSelectedItem(pos);
        long seq = 0;
        if (!ParseListNumber(Cell(row, 0), &seq)) {
            failed = true;
            continue;
        }
        const QString sql = QString("delete from  userlist_tbl where list_seq = %1").arg(seq);
        CMTDaoDatabase* db = m_pMain->m_pDB;
        if (m_nDbChoice == 1) {
            // Each row opens its own file, because selected rows can belong to different persons.
            const QString path = RowBackupPath(row);
            if (path.isEmpty()) continue;
            WindowProc(WM_CALLSEARCH_OPEN_DB, TextParam(&path), 0);
            db = m_pBackupDb;
            if (!db) continue;
        }
        try {
            // The recording stays on disk.
            db->Execute(sql, dbFailOnError);
            // A call that was already gone counts as a failure: its row stays.
            if (db->GetRecordsAffected() > 0)
                deleted.push_back(row);
            else
                failed = true;
        } catch (const CDaoException&) {
            failed = true;
        }
        // This is reached after a failed delete as well, since the exception is caught above, so
        // the file is closed before the next row opens another.
        if (m_nDbChoice == 1) WindowProc(WM_CALLSEARCH_CLOSE_DB, 0, 0);
    }
    if (failed) m_pMain->ShowMessage(2, theApp.Msg("#:CAUTION"), theApp.Msg("#:DBMESSAGE"));
    // Highest row first, so that the remaining numbers stay valid. With rows 2 and 5, removing 2
    // first would move the other to 4 and row 5 would be the wrong call.
    std::sort(deleted.rbegin(), deleted.rend());
    for (int row : deleted)
        m_lstResult.DeleteItem(row);
    // The main window's call list is reloaded for the person it shows, or for "All" when none is
    // set. The marker is set only around the reload.
    if (auto* list = dynamic_cast<CCallListPane*>(m_pMain->m_pCallListPage)) {
        list->m_strBusyMarker = "Doing";
        list->Refresh(list->m_strShownUser.isEmpty() ? QString("All") : list->m_strShownUser);
        list->m_strBusyMarker.clear();
    }
    SelectRow(0);
}

// ---------------------------------------------------------------------------------------------
// Window

void CCallSearchDlg::CloseWait() {
    // The Search button is usable again as soon as the wait ends, whether the base window or
    // WM_CALLSEARCH_CLOSE_WAIT leads here.
    m_btnSearch->setEnabled(true);
    CSearchWindowBase::CloseWait();
}

void CCallSearchDlg::OnClose() {
    ClosePaneBackupDb(m_pBackupDb);
    PostMessage(m_cboUser, WM_DROP_CLOSE, 0, 0);
    PostMessage(m_cboField, WM_DROP_CLOSE, 0, 0);
    CSearchWindowBase::OnClose();
}

void CCallSearchDlg::resizeEvent(QResizeEvent* e) {
    CSearchWindowBase::resizeEvent(e);
    // A resize can arrive before OnInitDialog has created the controls. Layout would then use null
    // pointers, so it waits until the first layout is done.
    if (m_bLaidOut) Layout(false);
}

// The search band has fixed positions; only the result frame and list follow the window size.
// Rectangles given by two points include both corners, so the Search button, from 491 to 581, is
// 91 pixels wide.
void CCallSearchDlg::Layout(bool initial) {
    m_grpSearch->setGeometry(QRect(QPoint(11, 4), QPoint(592, 74)));
    m_radCurrent->setGeometry(22, 20, 102, 20);
    m_radBackup->setGeometry(126, 20, 120, 20);
    m_stcStart->setGeometry(252, 22, 40, 16);
    m_dtpStart->setGeometry(294, 19, 104, 22);
    m_stcEnd->setGeometry(406, 22, 34, 16);
    m_dtpEnd->setGeometry(442, 19, 104, 22);
    m_stcUser->setGeometry(22, 48, 58, 16);
    m_cboUser->setGeometry(kUserRect);
    m_stcField->setGeometry(200, 48, 36, 16);
    m_cboField->setGeometry(kFieldRect);
    m_stcText->setGeometry(336, 48, 34, 16);
    m_edtText->setGeometry(372, 45, 110, 22);
    m_btnSearch->setGeometry(QRect(QPoint(491, 45), QPoint(581, 68)));
    const int w = width(), h = height();
    // The first layout starts the results lower than later ones. In a 640 by 400 window the frame
    // first runs from (15, 110) to (625, 390), and after a resize from (10, 80) to (630, 390).
    if (initial) {
        m_frmResult->setGeometry(QRect(QPoint(15, 110), QPoint(w - 15, h - 10)));
        m_lstResult.setGeometry(QRect(QPoint(25, 125), QPoint(w - 25, h - 20)));
    } else {
        m_frmResult->setGeometry(QRect(QPoint(10, 80), QPoint(w - 10, h - 10)));
        m_lstResult.setGeometry(QRect(QPoint(20, 95), QPoint(w - 20, h - 20)));
    }
    // Frame and list overlap, so the list is raised to keep the group box from covering it.
    m_lstResult.raise();
    m_bLaidOut = true;
}

void CCallSearchDlg::SetLanguage(int language) {
    CLangFile lang(language);
    setWindowTitle(lang.GetText("#:call_search_title"));
    m_grpSearch->setTitle(lang.GetText("#:call_search_group1"));
    m_radCurrent->setText(lang.GetText("#:call_search_crdb"));
    m_radBackup->setText(lang.GetText("#:call_search_bkdb"));
    m_stcStart->setText(lang.GetText("#:call_search_start"));
    m_stcEnd->setText(lang.GetText("#:call_search_end"));
    m_stcUser->setText(lang.GetText("#:call_search_user"));
    m_stcText->setText(lang.GetText("#:call_search_text"));
    m_stcField->setText(lang.GetText("#:call_search_field"));
    m_btnSearch->setText(lang.GetText("#:call_search_searchbut"));
    SetColumnTitles(lang, kColumns, kSearchColumns);
    // The fixed choices (All, Subject, Memo) follow the language; what the combos show stays
    // chosen.
    const QString oldAll = m_strAllText;
    m_strAllText = lang.GetText("#:select_all_text");
    m_strSubjectLabel = lang.GetText("#:common_subject");
    m_strMemoLabel = lang.GetText("#:common_memo");
    // While the combos are still empty, as during construction, there is no choice to carry over
    // and FillUserCombo runs later anyway.
    if (m_cboField->GetCount() == 0) return;
    // The field is remembered by index, because its text changes with the language, while the user
    // is remembered by text, because names do not. The refill resets both combos, so both must be
    // read before it.
    const int field = m_cboField->GetCurSel();
    const QString user = m_cboUser->GetWindowText();
    const QString fieldText = m_cboField->GetWindowText();
    FillUserCombo();
    QString shown = fieldText;
    // A listed field is shown in the new language by its index. With no index, the old text is put
    // back as it was.
    if (field >= 0) m_cboField->GetLBText(field, shown);
    m_cboField->SetWindowText(shown);
    // Only the old All text is translated; a person's name or "Unknown" is restored unchanged.
    m_cboUser->SetWindowText(user == oldAll ? m_strAllText : user);
}
