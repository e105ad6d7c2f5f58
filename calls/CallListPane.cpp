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
constexpr int kShownColumns = 9;
// The columns' fixed names, as the main window's column-name list holds them.
const char* const kColumnNames[kShownColumns] = {"SEQ",  "!",      "First Name", "Last Name", "Phone Number",
                                                 "Date", "Length", "Subject",    "Memo"};
// The recording's file name travels with the row in a column that is never shown, and so does the
// stored write_date, which the Date column sorts by.
constexpr int kWaveColumn = 9;
constexpr int kDateKeyColumn = 10;
constexpr int kIssueColumn = 1;
constexpr int kPhoneColumn = 4;
constexpr int kDateColumn = 5;
constexpr int kLengthColumn = 6;
// Rows handed to the list at a time: a small first batch so that the list fills at once.
constexpr size_t kFirstBatch = 100;
constexpr size_t kBatch = 2000;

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
    for (int month = 1; month <= 12; ++month)
        for (int day = 22; day <= 28; ++day)
            for (const char* time : {"10:58:58", "23:58:58"})
                dates << format.Format(QDateTime(QDate(2024, month, day), QTime::fromString(time, "HH:mm:ss"))
                                           .toString("yyyy-MM-dd HH:mm:ss"));
    if (dateColumn >= 0) list.SetColumnWidth(dateColumn, list.WidthForCells(list.GetColumnWidth(dateColumn), dates));
    QStringList lengths;
    for (QChar digit = '0'; digit <= '9'; digit = QChar(digit.unicode() + 1))
        lengths << QString("%1%1:%1%1:%1%1").arg(digit);
    if (lengthColumn >= 0) list.SetColumnWidth(lengthColumn, list.WidthForCells(list.GetColumnWidth(lengthColumn), lengths));
}

void FitCallNumberColumn(CSortListCtrl& list, int column) {
    list.SetColumnWidth(column, list.WidthForCells(list.GetColumnWidth(column), {TenDigits()}));
}

void ApplyCallSortOrder(CSortListCtrl& list, int dateKeyColumn) {
    const ListSortKind kinds[] = {ListSortKind::Number, ListSortKind::Image, ListSortKind::Text,
                                  ListSortKind::Text,   ListSortKind::Number, ListSortKind::Date,
                                  ListSortKind::Time,   ListSortKind::Text,   ListSortKind::Text};
    for (int c = 0; c < int(std::size(kinds)); ++c)
        list.SetColumnSort(c, kinds[c], c == kDateColumn ? dateKeyColumn : -1);
    list.SetSortTie(0);
}

QList<QIcon> CallIssueImages() {
    return {DrawIssueIcon(false), DrawIssueIcon(true)};
}

CCallDateFormat::CCallDateFormat(const QLocale& locale) : m_Locale(locale) {
    m_strFormat = CallDateTimeFormat(m_Locale);
    m_strDateFormat = CallDateFormat(m_Locale);
    m_strTimeFormat = CallTimeFormat(m_Locale);
    // Where the locale writes the date and then the time, the two halves are formatted once each
    // per day and per time of day: a list of many calls repeats them.
    m_bSplit = m_strFormat == m_strDateFormat + " " + m_strTimeFormat;
    m_bSecondsLast = m_strTimeFormat.endsWith(QLatin1String("ss")) && !m_strTimeFormat.endsWith(QLatin1String("sss"));
}

QString CCallDateFormat::Format(const QString& stored) {
    const QStringView s = QStringView(stored).trimmed();
    if (s.size() < 10) return s.toString();
    // Fixed-width digits; any other character makes the text no date.
    bool ok[6] = {true, true, true, true, true, true};
    auto number = [&s](int at, int width, bool* good) {
        int n = 0;
        for (int i = at; i < at + width; ++i) {
            const char16_t c = s[i].unicode();
            if (c < u'0' || c > u'9') {
                *good = false;
                return 0;
            }
            n = n * 10 + (c - u'0');
        }
        return n;
    };
    const int y = number(0, 4, &ok[0]), mo = number(5, 2, &ok[1]), d = number(8, 2, &ok[2]);
    int h = 0, mi = 0, se = 0;
    if (s.size() >= 19) {
        h = number(11, 2, &ok[3]);
        mi = number(14, 2, &ok[4]);
        se = number(17, 2, &ok[5]);
    }
    const QDate date(y, mo, d);
    const QTime time(h, mi, se);
    if (!ok[0] || !ok[1] || !ok[2] || !ok[3] || !ok[4] || !ok[5] || !date.isValid() || !time.isValid())
        return s.toString();
    if (!m_bSplit) return m_Locale.toString(QDateTime(date, time), m_strFormat);
    auto day = m_Days.find(date.toJulianDay());
    if (day == m_Days.end())
        day = m_Days.insert(date.toJulianDay(), m_Locale.toString(date, m_strDateFormat));
    if (m_bSecondsLast) {
        // A call list holds nearly as many times of day as calls: formatting each one through the
        // locale costs more than the rest of the row.
        const int minute = h * 60 + mi;
        auto clock = m_Times.find(minute);
        if (clock == m_Times.end()) {
            QString text = m_Locale.toString(QTime(h, mi, 0), m_strTimeFormat);
            if (!text.endsWith(QLatin1String("00"))) m_bSecondsLast = false;
            text.chop(2);
            clock = m_Times.insert(minute, text);
        }
        if (m_bSecondsLast) {
            QString text;
            text.reserve(day->size() + clock->size() + 3);
            text += *day;
            text += QLatin1Char(' ');
            text += *clock;
            text += QChar(u'0' + se / 10);
            text += QChar(u'0' + se % 10);
            return text;
        }
        m_Times.clear();
    }
    const int second = time.msecsSinceStartOfDay() / 1000;
    auto clock = m_Times.find(second);
    if (clock == m_Times.end()) clock = m_Times.insert(second, m_Locale.toString(time, m_strTimeFormat));
    return *day + QLatin1Char(' ') + *clock;
}

QString FormatCallDate(const QString& stored) {
    CCallDateFormat format;
    return format.Format(stored);
}

CCallListPane::CCallListPane(CMainDlg* main) : m_pMain(main) {
    setObjectName("CallListPane");
    setWindowFlags(Qt::Widget);
    m_List.Create(this, IDC_CALL_LIST);
    m_List.setSelectionMode(QAbstractItemView::ExtendedSelection);
    connect(&m_List, &CSortListCtrl::ItemClicked, this, [this](int row, int) { OnClick(row); });
    m_current = std::make_unique<CCurrentRow>(&m_List, &m_nCurRow, &m_nShownRow, [this](int row) {
        // While a recording runs the details hold the new call's texts, and while a playback runs
        // the played call: they catch up when the transport is idle again.
        if (IsTransportIdle()) ShowCall(row);
    });
    // Rows from the load carry their issue flag in the data word; the "!" cell shows it.
    connect(m_List.model(), &QAbstractItemModel::rowsInserted, this,
            [this](const QModelIndex&, int first, int last) {
                for (int r = first; r <= last; ++r)
                    m_List.SetItemImage(r, kIssueColumn, (m_List.GetItemData(r) & 1) ? 1 : 0);
            });
    InitColumns();
    m_List.setContextMenuPolicy(Qt::CustomContextMenu);
    connect(&m_List, &QWidget::customContextMenuRequested, this, &CCallListPane::OnRClick);
}

CCallListPane::~CCallListPane() {
    StopLoad();
    if (m_pBackupDb) {
        m_pBackupDb->Close();
        delete m_pBackupDb;
        m_pBackupDb = nullptr;
    }
}

void CCallListPane::setVisible(bool visible) {
    // Made before the tab controls exist: becomes a child of the lower tab when it is added there.
    if (!parentWidget() && m_pMain && m_pMain->m_tabLower) {
        setParent(m_pMain->m_tabLower, Qt::Widget);
    }
    CCallListPaneBase::setVisible(visible);
}

void CCallListPane::InitColumns() {
    m_ImageList = CallIssueImages();
    m_List.SetImageList(m_ImageList);
    m_List.ShowGridLines(TRUE);
    m_List.SetExtendedStyle(0x111);
    for (int i = 0; i < kShownColumns; ++i) {
        int width = m_pMain->GetRegInt(kColumns[i].setting, kColumns[i].width);
        if (i == 0) width = 0;
        m_List.InsertColumn(i, kColumnNames[i], LVCFMT_LEFT, width, i);
    }
    m_List.InsertColumn(kWaveColumn, QString(), LVCFMT_LEFT, 0, kWaveColumn);
    m_List.InsertColumn(kDateKeyColumn, QString(), LVCFMT_LEFT, 0, kDateKeyColumn);
    // The list number is kept, never shown, whatever width is stored.
    m_List.header()->setSectionHidden(0, true);
    m_List.header()->setSectionHidden(kWaveColumn, true);
    m_List.header()->setSectionHidden(kDateKeyColumn, true);
    ApplyCallSortOrder(m_List, kDateKeyColumn);
}

int CCallListPane::ColumnOf(const QString& name) const {
    int i = int(m_pMain->m_CallColumnTitles.indexOf(name));
    if (m_pMain->m_CallColumnTitles.isEmpty())
        i = int(std::find(std::begin(kColumnNames), std::end(kColumnNames), name) - std::begin(kColumnNames));
    return i >= 0 && i < kShownColumns ? i : -1;
}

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
    return !m_bLoadDone;
}

// ---------------------------------------------------------------------------------------------
// Loading

void CCallListPane::Refresh(const QString& user) {
    if (QThread::currentThread() != thread()) return RunOnThreadOf(this, [&] { Refresh(user); });
    StopLoad();
    m_nExpectedSeq = 0;
    // Batches of the stopped load still queued for the list go in now, so the emptying below is final.
    QCoreApplication::sendPostedEvents(&m_List, QEvent::MetaCall);
    m_List.DeleteItems(ITEM_ALL);

    m_strUser = user;
    const QString head = "select  list_seq, user_fname, user_lname, cfg_code, phone_num,call_subject, "
                         "write_date, rec_length, wave_name, call_memo from userlist_tbl\t";
    if (user == "All") {
        m_strQuery = head + "order by write_date desc";
        m_strShownUser.clear();
    } else {
        m_strQuery = head + "where " + PersonKeyMatch(user) + " order by write_date desc";
        m_strShownUser = user;
    }
    const QString busy = theApp.Msg(m_strBusyMarker == "Doing" ? "#:DOINGMESSAGE" : "#:WAITSEARCHMESSAGE");
    const bool mainDb = m_pMain->m_bMainDbView == 1;
    const QString path = mainDb ? QString() : BackupDbPath(m_pMain->GetBackupDir(), m_strUser);
    m_bStopLoad = false;
    m_bLoadDone = false;
    m_hLoadThread = std::thread([this, mainDb, query = m_strQuery, busy, path] {
        LoadThread(mainDb, query, busy, path);
        m_bLoadDone = true;
    });
}

void CCallListPane::LoadThread(bool mainDb, QString query, QString busyText, QString path) {
    if (mainDb) {
        SendMessage(this, WM_CALLLIST_SHOW_WAIT, 0, LPARAM(TextParam(&busyText)));
        ReadRows(m_pMain->m_pDB, query);
        SendMessage(this, WM_CALLLIST_CLOSE_WAIT, 0, 0);
        return;
    }
    // A person without a backup file: the list stays empty, without a word.
    if (!QFileInfo::exists(path)) return;
    SendMessage(this, WM_CALLLIST_OPEN_DB, TextParam(&path), 0);
    SendMessage(this, WM_CALLLIST_SHOW_WAIT, 0, LPARAM(TextParam(&busyText)));
    // Set and cleared only on the main thread through the relays; read after the relay returned.
    if (m_pBackupDb) ReadRows(m_pBackupDb, query);
    SendMessage(this, WM_CALLLIST_CLOSE_WAIT, 0, 0);
    SendMessage(this, WM_CALLLIST_CLOSE_DB, 0, 0);
}

namespace {

// A field as the list always read it: NULL as "(null)", which the unescape then drops.
QString Field(const CDbRowView& r, int column) {
    return r.IsNull(column) ? QStringLiteral("(null)") : r.Text(column);
}

// One record of the load as the list shows it; the issue flag goes in the data word.
CListRowData MakeRow(const CDbRowView& r, long seq, CCallDateFormat& dates) {
    CListRowData row;
    const QString cfg = UnescapeFromDb(Field(r, 3));
    QString phone = UnescapeFromDb(Field(r, 4));
    if (phone == "Unknown") phone.clear();
    const QString date = Field(r, 6);
    row.texts = {QString::number(seq),
                 QString(),
                 UnescapeFromDb(Field(r, 1)),
                 UnescapeFromDb(Field(r, 2)),
                 phone,
                 dates.Format(date),
                 UnescapeFromDb(Field(r, 7)),
                 UnescapeFromDb(Field(r, 5)),
                 MemoForList(UnescapeFromDb(Field(r, 9))),
                 UnescapeFromDb(Field(r, 8)),
                 date};
    row.dwData = cfg == "01" ? 1 : 0;
    return row;
}

// Rows read while the database lock is held: a stop waits for one group, never the whole read.
constexpr int kReadGroup = 256;

} // namespace

void CCallListPane::ReadRows(CMTDaoDatabase* db, const QString& query) {
    // The newest calls first, from a short query, so that the list shows rows at once; the full
    // query then brings the rest, leaving out the calls already handed over.
    std::set<long> shown;
    CCallDateFormat dates;
    // Walks one statement a group at a time, so that a new load or the pane's end stops it soon.
    const auto walk = [&](CMTDaoCursor& cursor, const auto& each) {
        while (!m_bStopLoad && cursor.Read(kReadGroup, each)) {
        }
    };
    try {
        CListRowFeeder feeder(&m_List, kFirstBatch);
        CMTDaoCursor cursor(db, query + QString(" limit %1").arg(kFirstBatch));
        size_t visited = 0;
        walk(cursor, [&](const CDbRowView& r) {
            ++visited;
            const long seq = long(std::int32_t(r.Int(0)));
            if (seq != 0 && seq == m_nExpectedSeq) return;
            shown.insert(seq);
            feeder.Add(MakeRow(r, seq, dates));
        });
        if (visited < kFirstBatch || m_bStopLoad) return;
    } catch (const CDaoException&) {
        // Not every statement takes a limit: the full query alone then.
        shown.clear();
    }
    CListRowFeeder feeder(&m_List, kBatch);
    try {
        CMTDaoCursor cursor(db, query);
        walk(cursor, [&](const CDbRowView& r) {
            const long seq = long(std::int32_t(r.Int(0)));
            if (seq != 0 && seq == m_nExpectedSeq) return;
            if (!shown.empty() && shown.erase(seq)) return;
            feeder.Add(MakeRow(r, seq, dates));
        });
    } catch (const CDaoException& e) {
        // The rows read so far stay, and the user learns that the list is not whole.
        QString text = e.m_strDescription;
        SendMessage(this, WM_CALLLIST_READ_ERROR, TextParam(&text), 0);
    }
}

void CCallListPane::StopLoad() {
    if (!m_hLoadThread.joinable()) return;
    m_bStopLoad = true;
    // The load still sends its closing relays: they are served while it ends.
    JoinServingCalls(m_hLoadThread);
}

LRESULT CCallListPane::WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
    case WM_CALLLIST_SHOW_WAIT:
        m_pMain->ShowWaitPopup(ParamText(std::uintptr_t(lParam)));
        setEnabled(false);
        return 0;
    case WM_CALLLIST_CLOSE_WAIT:
        setEnabled(true);
        m_pMain->CloseWaitPopup();
        return 0;
    case WM_CALLLIST_OPEN_DB:
        OpenPaneBackupDb(m_pBackupDb, ParamText(wParam), m_pMain);
        return 0;
    case WM_CALLLIST_CLOSE_DB:
        ClosePaneBackupDb(m_pBackupDb);
        return 0;
    case WM_CALLLIST_READ_ERROR:
        m_pMain->ReportDbError(ParamText(wParam));
        return 0;
    default:
        return 0;
    }
}

// ---------------------------------------------------------------------------------------------
// Rows

void CCallListPane::AddRow(const CFiledCall& call) {
    const int row = m_List.InsertItem(m_List.GetItemCount(), QString::number(call.listSeq));
    if (row < 0) return;
    m_List.SetItemImage(row, kIssueColumn, call.cfgCode == "01" ? 1 : 0);
    m_List.SetItemData(row, call.cfgCode == "01" ? 1 : 0);
    SetCellByColumnName(row, "SEQ", QString::number(call.listSeq));
    SetCellByColumnName(row, "First Name", call.firstName);
    SetCellByColumnName(row, "Last Name", call.lastName);
    SetCellByColumnName(row, "Phone Number", call.phone == "Unknown" ? QString() : call.phone);
    SetCellByColumnName(row, "Subject", call.subject);
    SetCellByColumnName(row, "Memo", MemoForList(call.memo));
    SetCellByColumnName(row, "Date", FormatCallDate(call.writeDate));
    SetCellByColumnName(row, "Length", call.length);
    m_List.SetItemText(row, kWaveColumn, call.waveName);
    // The stored moment sorts the row, as it does the loaded ones.
    m_List.SetItemText(row, kDateKeyColumn, call.writeDate);
    m_List.MoveItemFirst(row);
}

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
    const long listSeq = seq.toLong(&ok);
    if (ok) {
        const QString sql =
            QString("select   call_memo\t from \tuserlist_tbl where list_seq=%1").arg(listSeq);
        if (m_pMain->m_bBackupView == 1) {
            const QString path = BackupDbPath(m_pMain->GetBackupDir(), first + last);
            if (!QFileInfo::exists(path)) return;
            try {
                CMTDaoDatabase db;
                db.Open(path, false, false, QString());
                CMTDaoRecordset rs(&db);
                rs.Open(dbOpenDynaset, sql, 0);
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
        CCurrentRow::Quiet quiet(*m_current);
        m_List.clearSelection();
        m_List.SetItemFlags(row, ITEM_SELECTED | ITEM_FOCUSED);
    }
    m_List.EnsureVisible(row, FALSE);
    ShowCall(row);
}

bool CCallListPane::IsTransportIdle() const {
    return m_pMain->m_btnPlay && m_pMain->m_btnPlay->isEnabled();
}

void CCallListPane::OnTransportIdle() {
    if (!m_current->IsQuiet()) m_current->ShowCurrent();
}

void CCallListPane::RemoveRows(std::vector<int> rows) {
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    CCurrentRow::Quiet quiet(*m_current);
    for (auto it = rows.rbegin(); it != rows.rend(); ++it)
        m_List.DeleteItem(*it);
}

void CCallListPane::OnClick(int row) {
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
    m_List.setGeometry(2, 5, std::max(0, width() - 4), std::max(0, height() - 7));
    if (m_nCurRow >= 0 && m_nCurRow < m_List.GetItemCount()) {
        m_List.clearSelection();
        m_List.SetItemFlags(m_nCurRow, ITEM_SELECTED);
    }
}

// ---------------------------------------------------------------------------------------------
// Widths and language

void CCallListPane::SaveColumnWidths() {
    for (int i = 0; i < kShownColumns; ++i) {
        const int width = m_List.header()->isSectionHidden(i) ? 0 : m_List.GetColumnWidth(i);
        if (!m_pMain->SetRegInt(kColumns[i].setting, width)) return;
    }
}

void CCallListPane::FitDefaultWidths() {
    // A column at its default width is widened as far as its heading in either language needs, and
    // the date and length as far as their values need; a width the user chose is kept.
    CLangFile english(1), local(2);
    const bool dateDefault = m_List.GetColumnWidth(kDateColumn) == kColumns[kDateColumn].width;
    const bool lengthDefault = m_List.GetColumnWidth(kLengthColumn) == kColumns[kLengthColumn].width;
    const bool phoneDefault = m_List.GetColumnWidth(kPhoneColumn) == kColumns[kPhoneColumn].width;
    for (int i = 1; i < kShownColumns; ++i)
        if (m_List.GetColumnWidth(i) == kColumns[i].width)
            m_List.SetColumnWidth(i, m_List.WidthForHeadings(kColumns[i].width, {english.GetText(kColumns[i].key),
                                                                                 local.GetText(kColumns[i].key)}));
    FitCallCells(m_List, dateDefault ? kDateColumn : -1, lengthDefault ? kLengthColumn : -1);
    if (phoneDefault) FitCallNumberColumn(m_List, kPhoneColumn);
}

void CCallListPane::SetLanguage(int language) {
    CLangFile lang(language);
    for (int i = 0; i < kShownColumns; ++i)
        m_List.SetColumnTitle(i, lang.GetText(kColumns[i].key));
    FitDefaultWidths();
    SetTabCaption(lang.GetText("#:maintab_rightup_callinfo"), 0);
    SetTabCaption(lang.GetText("#:maintab_rightup_address"), 1);
}

void CCallListPane::SetTabCaption(const QString& text, int index) {
    if (index != 0 && index != 1) return;
    if (!m_pMain->m_tabUpper) return;
    m_pMain->m_tabUpper->SetItemText(index, text);
    m_pMain->m_tabUpper->update();
}
