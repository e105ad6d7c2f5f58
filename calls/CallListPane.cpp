/*
 * Keeps a table of calls and makes the call details and the caller display follow its current row.
 * Rows come in from the loader or one at a time through AddRow, with the issue flag in the item
 * data and with hidden columns for the list number, the recording's name and the stored date. When
 * the current row moves, m_current calls ShowCall, but only while the play button is enabled;
 * OnTransportIdle catches up afterwards. Code that changes the selection or deletes rows holds a
 * CCurrentRow::Quiet meanwhile, so that rows passed on the way are not shown.
 */
#include "calls/CallListPane.h"

#include "app/DateText.h"
#include "app/LangFile.h"
#include "app/MainApp.h"
#include "calls/CallInfoPane.h"
#include "controls/CustomTabCtrl.h"
#include "controls/WidgetText.h"
#include "mainwnd/MainDlg.h"

#include <QAbstractItemModel>
#include <QCoreApplication>
#include <QDateTime>
#include <QFileInfo>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLocale>
#include <QPainter>
#include <QThread>
#include <algorithm>
#include <set>

namespace {

// An entry's position is its column number. Inserting, titling, fitting and saving columns all
// index this table, so its order must agree with kColumnNames, the sort kinds and the fixed column
// numbers below.
struct ColumnDef {
    const char* key;     // caption key
    const char* setting; // width setting
    int width;           // default width
};
// In column order: SEQ, !, First Name, Last Name, Phone Number, Date, Length, Subject, Memo.
constexpr ColumnDef kColumns[] = {
    {"#:common_seq_num", "CALL_SEQ_STR", 0},        {"#:common_issue2", "CALL_ISSUE_STR", 20},
    {"#:common_first_name", "CALL_NAME_STR", 80},   {"#:common_last_name", "CALL_LNAME_STR", 80},
    {"#:common_phone_num2", "CALL_PHONE_NUM", 100}, {"#:common_date", "CALL_DATE_STR", 140},
    {"#:common_length", "CALL_REC_LENGTH", 70},     {"#:common_subject", "CALL_SUBJECT_STR", 150},
    {"#:common_memo", "CALL_MEMO_STR", 100},
};
constexpr int kShownColumns = kCallShownColumns;
// The columns' fixed names, as the main window's column-name list holds them.
const char* const kColumnNames[kShownColumns] = {"SEQ",  "!",      "First Name", "Last Name", "Phone Number",
                                                 "Date", "Length", "Subject",    "Memo"};
// The recording's file name travels with the row in a column that is never shown, and so does the
// stored write_date, which the Date column sorts by.
constexpr int kWaveColumn = kCallWaveColumn;
constexpr int kDateKeyColumn = kCallDateKeyColumn;
constexpr int kIssueColumn = 1;
constexpr int kPhoneColumn = 4;
constexpr int kDateColumn = 5;
constexpr int kLengthColumn = 6;

QIcon DrawIssueIcon(bool issue) {
    QPixmap pm(17, 17);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    if (issue) {
        p.setPen(QPen(QColor(150, 20, 20), 1));
        p.setBrush(QColor(220, 40, 40));
        p.drawEllipse(QRectF(2.5, 2.5, 12, 12));
        p.setPen(QPen(Qt::white, 2));
        p.drawLine(QPointF(8.5, 5), QPointF(8.5, 10));
        p.drawPoint(QPointF(8.5, 12.5));
    } else {
        p.setPen(QPen(QColor(150, 150, 150), 1));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(QRectF(4.5, 4.5, 8, 8));
    }
    return QIcon(pm);
}

} // namespace

void FitCallCells(CSortListCtrl& list, int dateColumn, int lengthColumn) {
    // Month and weekday names and the day half differ in width: one moment of each.
    CCallDateFormat format;
    QStringList dates;
    // Days 22 to 28 bring every weekday in each month, with two-digit days. 12 months, 7 days and
    // 2 times make 168 samples; on a 12-hour clock 23:58:58 reads 11:58:58, so both halves of the
    // day have a two-digit hour.
    for (int month = 1; month <= 12; ++month)
        for (int day = 22; day <= 28; ++day)
            for (const char* time : {"10:58:58", "23:58:58"})
                dates << format.Format(QDateTime(QDate(2024, month, day), QTime::fromString(time, "HH:mm:ss"))
                                           .toString("yyyy-MM-dd HH:mm:ss"));
    if (dateColumn >= 0)
        list.SetColumnWidth(dateColumn, list.WidthForCells(list.GetColumnWidth(dateColumn), dates));
    QStringList lengths;
    // Digits can differ in width, so each one fills all six places in turn, from 00:00:00 to
    // 99:99:99.
    for (QChar digit = '0'; digit <= '9'; digit = QChar(digit.unicode() + 1))
        lengths << QString("%1%1:%1%1:%1%1").arg(digit);
    if (lengthColumn >= 0)
        list.SetColumnWidth(lengthColumn, list.WidthForCells(list.GetColumnWidth(lengthColumn), lengths));
}

void FitCallNumberColumn(CSortListCtrl& list, int column) {
    list.SetColumnWidth(column, list.WidthForCells(list.GetColumnWidth(column), {TenDigits()}));
}

void ApplyCallSortOrder(CSortListCtrl& list, int dateKeyColumn) {
    const ListSortKind kinds[] = {ListSortKind::Number, ListSortKind::Image,  ListSortKind::Text,
                                  ListSortKind::Text,   ListSortKind::Number, ListSortKind::Date,
                                  ListSortKind::Time,   ListSortKind::Text,   ListSortKind::Text};
    // Only the Date column sorts by another column's text, because its own cells hold locale text
    // that would not sort in time order. With -1 a column sorts by itself.
    for (int c = 0; c < int(std::size(kinds)); ++c)
        list.SetColumnSort(c, kinds[c], c == kDateColumn ? dateKeyColumn : -1);
    list.SetSortTie(0);
}

// The position in this list is the flag's value: ShowCall reads a cell's image number back as the
// issue value, so the order must stay.
QList<QIcon> CallIssueImages() {
    return {DrawIssueIcon(false), DrawIssueIcon(true)};
}

CCallListPane::CCallListPane(CMainDlg* main) : m_pMain(main), m_Loader(main->m_Foundation, *main, m_List) {
    setObjectName("CallListPane");
    setWindowFlags(Qt::Widget);
    m_List.Create(this, IDC_CALL_LIST);
    // While the busy popup shows, the list takes no input.
    connect(&m_Loader, &CCallListLoader::Busy, this, [this](bool busy) { setEnabled(!busy); });
    m_List.setSelectionMode(QAbstractItemView::ExtendedSelection);
    connect(&m_List, &CSortListCtrl::ItemClicked, this, [this](int row, int) { OnClick(row); });
    // The two row numbers are handed over by address, so the tracker and this pane work on the
    // same values; resizeEvent reads m_nCurRow.
    m_current = std::make_unique<CCurrentRow>(&m_List, &m_nCurRow, &m_nShownRow, [this](int row) {
        // While a recording runs the details hold the new call's texts, and while a playback runs
        // the played call: they catch up when the transport is idle again.
        if (IsTransportIdle()) ShowCall(row);
    });
    // Rows from the load carry their issue flag in the data word; the "!" cell shows it.
    connect(m_List.model(), &QAbstractItemModel::rowsInserted, this,
            [this](const QModelIndex&, int first, int last) {
                // Only the lowest bit counts: a data word of 3 gives image 1, a data word of 2
                // gives image 0.
                for (int r = first; r <= last; ++r)
                    m_List.SetItemImage(r, kIssueColumn, (m_List.GetItemData(r) & 1) ? 1 : 0);
            });
    InitColumns();
    m_List.setContextMenuPolicy(Qt::CustomContextMenu);
    connect(&m_List, &QWidget::customContextMenuRequested, this, &CCallListPane::OnRClick);
}

CCallListPane::~CCallListPane() {
    // Its relays reach this pane: the load ends while the pane is whole.
    StopLoad();
}

void CCallListPane::setVisible(bool visible) {
    // Made before the tab controls exist: becomes a child of the lower tab when it is added there.
    if (!parentWidget() && m_pMain && m_pMain->m_tabLower) {
        setParent(m_pMain->m_tabLower, Qt::Widget);
    }
    // Qt hides a widget when its parent changes, so the visibility is set after setParent, not
    // before.
    CCallListPaneBase::setVisible(visible);
}

void CCallListPane::InitColumns() {
    m_ImageList = CallIssueImages();
    m_List.SetImageList(m_ImageList);
    m_List.ShowGridLines(TRUE);
    m_List.SetExtendedStyle(0x111);
    for (int i = 0; i < kShownColumns; ++i) {
        // A width stored by SaveColumnWidths wins over the table's default; column 0 ignores both.
        int width = m_pMain->GetRegInt(kColumns[i].setting, kColumns[i].width);
        if (i == 0) width = 0;
        m_List.InsertColumn(i, kColumnNames[i], LVCFMT_LEFT, width, i);
    }
    m_List.InsertColumn(kWaveColumn, QString(), LVCFMT_LEFT, 0, kWaveColumn);
    m_List.InsertColumn(kDateKeyColumn, QString(), LVCFMT_LEFT, 0, kDateKeyColumn);
    // The list number is kept, never shown, whatever width is stored.
    m_List.header()->setSectionHidden(0, true);
    // Hidden cells can still be read: GetWaveName takes the recording's name from here.
    m_List.header()->setSectionHidden(kWaveColumn, true);
    m_List.header()->setSectionHidden(kDateKeyColumn, true);
    ApplyCallSortOrder(m_List, kDateKeyColumn);
}

// The main window's title list decides when it has entries, otherwise the built-in names do. A
// miss gives -1 from indexOf, or 9 from std::find, which is the end of the names; both become -1.
// With the built-in names, "Phone Number" gives 4.
int CCallListPane::ColumnOf(const QString& name) const {
    int i = int(m_pMain->m_CallColumnTitles.indexOf(name));
    if (m_pMain->m_CallColumnTitles.isEmpty())
        i = int(std::find(std::begin(kColumnNames), std::end(kColumnNames), name) - std::begin(kColumnNames));
    return i >= 0 && i < kShownColumns ? i : -1;
}

// An unknown column name changes nothing here, and reads as an empty string in
// GetCellByColumnName.
void CCallListPane::SetCellByColumnName(int row, const QString& name, const QString& text) {
    const int column = ColumnOf(name);
    if (column >= 0) m_List.SetItemText(row, column, text);
}

QString CCallListPane::GetCellByColumnName(int row, const QString& name) const {
    const int column = ColumnOf(name);
    return column >= 0 ? m_List.GetItemText(row, column) : QString();
}

QString CCallListPane::GetWaveName(int row) const {
    return m_List.GetItemText(row, kWaveColumn);
}

int CCallListPane::GetItemCount() const {
    return m_List.GetItemCount();
}

bool CCallListPane::IsLoading() const {
    return m_Loader.IsLoading();
}

// ---------------------------------------------------------------------------------------------
// Loading

void CCallListPane::Refresh(const QString& user) {
    // Qt widgets may be used only on their own thread, so a call from another thread is handed to
    // the pane's thread, where this test fails and the load begins.
    if (QThread::currentThread() != thread()) return RunOnThreadOf(this, [&] { Refresh(user); });
    m_strUser = user;
    // "All" becomes an empty shown user, while m_strUser keeps the word as it was given.
    m_strShownUser = user == "All" ? QString() : user;
    const QString busy = theApp.Msg(m_strBusyMarker == "Doing" ? "#:DOINGMESSAGE" : "#:WAITSEARCHMESSAGE");
    m_Loader.Load(user, m_pMain->m_bMainDbView == 1, busy);
}

void CCallListPane::StopLoad() {
    m_Loader.StopLoad();
}

// ---------------------------------------------------------------------------------------------
// Rows

void CCallListPane::AddRow(const CCallRecord& call) {
    const CListRowData shown = call.ListRow();
    const int row = m_List.InsertItem(m_List.GetItemCount(), shown.texts[0]);
    if (row < 0) return;
    // The rowsInserted handler ran inside InsertItem, before this row had its data word, so the
    // image is set here as well.
    m_List.SetItemImage(row, kIssueColumn, int(shown.dwData));
    m_List.SetItemData(row, shown.dwData);
    for (int column = 1; column < int(shown.texts.size()); ++column)
        m_List.SetItemText(row, column, shown.texts[column]);
    // The move comes last, because the calls above address the row by the index it was appended
    // at.
    m_List.MoveItemFirst(row);
}

// An empty list number leaves the details untouched; ShowCall passes one when the SEQ cell is not
// a number. Only an issue text equal to 1 ticks the box; text that is no number counts as 0.
void CCallListPane::FillCallInfo(const QString& listSeq, const QString& subject, const QString& memo,
                                 const QString& issue) {
    if (listSeq.isEmpty()) return;
    auto* info = dynamic_cast<CCallInfoPane*>(m_pMain->m_pCallInfoPage);
    if (!info) return;
    info->m_strListSeq = listSeq;
    info->SetItemText(IDC_CALL_SUBJECT, subject, TRUE);
    info->SetItemText(IDC_CALL_MEMO, memo, TRUE);
    info->SetCheck(IDC_CALL_ISSUE, issue.toInt() == 1 ? 1 : 0);
}

// Gathers the call from the row's cells and reads just the memo from the database. In the backup
// view a missing file or a failed read returns early, so the details and the caller display keep
// what they held.
void CCallListPane::ShowCall(int row) {
    m_current->SetShown(row);
    const QString seq = GetCellByColumnName(row, "SEQ");
    const QString subject = m_List.GetItemText(row, 7);
    const int image = m_List.GetItemImage(row, kIssueColumn);
    const QString issue = QString::number(image);
    const QString first = m_List.GetItemText(row, 2);
    const QString last = m_List.GetItemText(row, 3);

    QString memo;
    bool ok = false;
    // The SEQ text is turned into a number before it enters the SQL, so the statement needs no
    // quoting; without a valid number no query runs.
    const long listSeq = seq.toLong(&ok);
    if (ok) {
        const QString sql =
            QString("select   call_memo\t from \tuserlist_tbl where list_seq=%1").arg(listSeq);
        if (m_pMain->m_bBackupView == 1) {
            // The backup database is found by the two names joined without a space: "Ann" and
            // "Lee" give "AnnLee".
            const QString path = BackupDbPath(m_pMain->GetBackupDir(), first + last);
            if (!QFileInfo::exists(path)) return;
            try {
                CMTDaoDatabase db;
                db.Open(path, false, false, QString());
                CMTDaoRecordset rs(&db);
                rs.Open(dbOpenDynaset, sql, 0);
                // When the database has no row with this number, the memo stays empty and the
                // other texts are still shown.
                if (!rs.IsEOF()) memo = rs.GetFieldString(0);
            } catch (const CDaoException&) {
                m_pMain->ShowMessage(2, theApp.Msg("#:CAUTION"), theApp.Msg("#:DBNOTEXISTMESSAGE"));
                return;
            }
        } else {
            memo = m_pMain->GetQueryString(sql);
        }
        memo = UnescapeFromDb(memo);
    }
    FillCallInfo(ok ? seq : QString(), subject, memo, issue);
    m_pMain->SetCallerDisplay(first, last, m_List.GetItemText(row, 4), m_List.GetItemText(row, 6));
}

void CCallListPane::SelectRow(int row) {
    if (m_pMain->m_tabLower) m_pMain->m_tabLower->GetTabBar()->setCurrentIndex(0);
    if (m_pMain->m_tabUpper) m_pMain->m_tabUpper->GetTabBar()->setCurrentIndex(0);
    {
        // Clearing and setting the selection can each move the current row. The tracker is kept
        // quiet until this block ends, and ShowCall then runs once, whether or not the transport
        // is idle.
        CCurrentRow::Quiet quiet(*m_current);
        m_List.clearSelection();
        m_List.SetItemFlags(row, ITEM_SELECTED | ITEM_FOCUSED);
    }
    m_List.EnsureVisible(row, FALSE);
    ShowCall(row);
}

// The play button's enabled state stands for an idle transport; before the button exists the
// answer is false, and the details do not follow the row.
bool CCallListPane::IsTransportIdle() const {
    return m_pMain->m_btnPlay && m_pMain->m_btnPlay->isEnabled();
}

void CCallListPane::OnTransportIdle() {
    if (!m_current->IsQuiet()) m_current->ShowCurrent();
}

void CCallListPane::RemoveRows(std::vector<int> rows) {
    // Rows are deleted from the highest index down, so that a deletion does not shift those still
    // to come. {5, 2, 5} becomes {2, 5}, and 5 goes before 2; without unique, the second 5 would
    // delete the row that moved up.
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    CCurrentRow::Quiet quiet(*m_current);
    for (auto it = rows.rbegin(); it != rows.rend(); ++it)
        m_List.DeleteItem(*it);
}

void CCallListPane::OnClick(int row) {
    // The clicked row is only checked for range; what gets shown is the tracker's current row.
    if (row < 0 || row >= m_List.GetItemCount()) return;
    if (!IsTransportIdle()) return;
    m_current->ShowCurrent();
    if (m_pMain->m_tabUpper) m_pMain->m_tabUpper->GetTabBar()->setCurrentIndex(0);
}

void CCallListPane::keyPressEvent(QKeyEvent* e) {
    // Enter and Escape never close the page.
    if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter || e->key() == Qt::Key_Escape) {
        e->accept();
        return;
    }
    CCallListPaneBase::keyPressEvent(e);
}

void CCallListPane::resizeEvent(QResizeEvent* e) {
    CCallListPaneBase::resizeEvent(e);
    // Leaves margins of 2 at the sides and bottom and 5 at the top: a 200 by 100 pane gives a 196
    // by 93 list. A tiny pane gives 0, not a negative size.
    m_List.setGeometry(2, 5, std::max(0, width() - 4), std::max(0, height() - 7));
    // A resize reduces a selection of several rows to the current one; without a valid current row
    // the selection is left alone.
    if (m_nCurRow >= 0 && m_nCurRow < m_List.GetItemCount()) {
        m_List.clearSelection();
        m_List.SetItemFlags(m_nCurRow, ITEM_SELECTED);
    }
}

// ---------------------------------------------------------------------------------------------
// Widths and language

void CCallListPane::SaveColumnWidths() {
    for (int i = 0; i < kShownColumns; ++i) {
        // A hidden column is stored as 0. The first setting that cannot be written ends the loop,
        // and the later ones keep their old values.
        const int width = m_List.header()->isSectionHidden(i) ? 0 : m_List.GetColumnWidth(i);
        if (!m_pMain->SetRegInt(kColumns[i].setting, width)) return;
    }
}

void CCallListPane::FitDefaultWidths() {
    // A column at its default width is widened as far as its heading in either language needs, and
    // the date and length as far as their values need; a width the user chose is kept.
    CLangFile english(1), local(2);
    // These three tests come before the loop, which may widen the columns for their headings. A
    // Date column grown from 140 to 160 there would no longer look like a default one and would
    // miss its fitting by values.
    const bool dateDefault = m_List.GetColumnWidth(kDateColumn) == kColumns[kDateColumn].width;
    const bool lengthDefault = m_List.GetColumnWidth(kLengthColumn) == kColumns[kLengthColumn].width;
    const bool phoneDefault = m_List.GetColumnWidth(kPhoneColumn) == kColumns[kPhoneColumn].width;
    // Starts at 1: the hidden list number has a default of 0 and must not be widened for its
    // heading.
    for (int i = 1; i < kShownColumns; ++i)
        if (m_List.GetColumnWidth(i) == kColumns[i].width)
            m_List.SetColumnWidth(
                i, m_List.WidthForHeadings(kColumns[i].width, {english.GetText(kColumns[i].key),
                                                               local.GetText(kColumns[i].key)}));
    FitCallCells(m_List, dateDefault ? kDateColumn : -1, lengthDefault ? kLengthColumn : -1);
    if (phoneDefault) FitCallNumberColumn(m_List, kPhoneColumn);
}

void CCallListPane::SetLanguage(int language) {
    CLangFile lang(language);
    for (int i = 0; i < kShownColumns; ++i)
        m_List.SetColumnTitle(i, lang.GetText(kColumns[i].key));
    // Both languages' headings are measured, whichever one is being set, so a column's fitted
    // width does not depend on the language chosen.
    FitDefaultWidths();
    SetTabCaption(lang.GetText("#:maintab_rightup_callinfo"), 0);
    SetTabCaption(lang.GetText("#:maintab_rightup_address"), 1);
}

void CCallListPane::SetTabCaption(const QString& text, int index) {
    // Only the first two upper tabs can be renamed; another index is ignored.
    if (index != 0 && index != 1) return;
    if (!m_pMain->m_tabUpper) return;
    m_pMain->m_tabUpper->SetItemText(index, text);
    m_pMain->m_tabUpper->update();
}
