/*
 * Fills the address book list from address_tbl and keeps it in step with later changes. A worker
 * thread reads and sorts the rows and hands them in batches to the pane's thread, which alone
 * changes the list. Raising the generation counter stops an older load and voids its queued
 * batches. Methods that save a contact write the table first and then adjust the rows; if a load
 * is running, it is started over instead. Showing a row reads its contact from the table again and
 * fills the entry pane.
 */
#include "address/AddressBookPane.h"

#include "address/AddressEntryPane.h"
#include "address/ContactTable.h"
#include "app/LangFile.h"
#include "app/MainApp.h"
#include "app/RecordRules.h"
#include "controls/CustomTabCtrl.h"
#include "mainwnd/MainDlg.h"

#include <QCoreApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QPainter>
#include <QThread>
#include <algorithm>
#include <set>

namespace {

// Describes one list column: the name used for lookups, the setting that keeps its width, the
// default width and the language key of its heading. LoadThread and AddRow fill their cells in the
// same order as kColumns.
struct Column {
    const char* name;
    const char* setting;
    int width;
    const char* key;
};
const Column kColumns[CAddressBookPane::COL_COUNT] = {
    {"First Name", "ADDR_FNAME_STR", 80, "#:common_first_name"},
    {"Last Name", "ADDR_LNAME_STR", 80, "#:common_last_name"},
    {"Tel", "ADDR_TELNO_STR", 100, "#:common_phone_num"},
    {"Mobile", "ADDR_MOBILENO_STR", 100, "#:common_mobile_num"},
    {"Job Title", "ADDR_JOB_TITLE", 80, "#:common_job_title"},
    {"Email", "ADDR_EMAIL_STR", 130, "#:common_email"},
    {"Company", "ADDR_COMPANY_STR", 100, "#:common_company"},
    {"Memo", "ADDR_ADDRMEMO_STR", 100, "#:common_memo"},
};

// Icon 205 as two 1 x 17 images: rows are 17 pixels high.
QList<QIcon> RowHeightImages() {
    // Two equal images are needed because the rows are given image index 1, the second one.
    QPixmap pm(1, 17);
    pm.fill(Qt::transparent);
    return {QIcon(pm), QIcon(pm)};
}

// The match is exact: a stored Unknown shows as an empty cell, other spellings stay visible.
QString PhoneCell(const QString& text) {
    return text == QLatin1String("Unknown") ? QString() : text;
}

// LoadThread reads these fields by position, from 0 for user_seq to 8 for user_memo. The final
// rowid gives equal names a fixed order; without it, the two queries that split the table by limit
// and offset could repeat or skip a row.
const QString kLoadColumns =
    "select user_seq, user_fname, user_lname, user_tel, user_mobile, job_title, user_email, "
    "user_company, user_memo from address_tbl order by " +
    PersonKeyExpr() + " COLLATE NOCASE, rowid";

} // namespace

CAddressBookPane::CAddressBookPane(CMainDlg* main) : m_pMain(main) {
    setObjectName("AddressBookPane");
    setWindowFlags(Qt::Widget);
    m_list.Create(this, IDC_ADDRESS_LIST);
    m_list.setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_current =
        std::make_unique<CCurrentRow>(&m_list, &m_nCurRow, nullptr, [this](int row) { ShowRow(row); });
    m_list.setContextMenuPolicy(Qt::CustomContextMenu);
    connect(&m_list, &QWidget::customContextMenuRequested, this, &CAddressBookPane::OnRClickList);
    connect(&m_list, &CSortListCtrl::ItemClicked, this, [this](int row, int) { OnClickList(row); });
    connect(&m_list, &CSortListCtrl::ItemDoubleClicked, this, [this](int, int) {
        if (m_pMain->m_tabUpper) m_pMain->m_tabUpper->GetTabBar()->setCurrentIndex(1);
    });
    InitColumns();
}

// The thread uses this object's members, and destroying a std::thread that is still joinable would
// end the program.
CAddressBookPane::~CAddressBookPane() {
    StopLoad();
}

// The parent is set before the base class shows the pane, because a widget without a parent opens
// as a window of its own.
void CAddressBookPane::setVisible(bool visible) {
    // Made before the tab controls exist: becomes a child of the lower tab when it is added there.
    if (!parentWidget() && m_pMain && m_pMain->m_tabLower) setParent(m_pMain->m_tabLower, Qt::Widget);
    CAddressBookPaneBase::setVisible(visible);
}

// Both SortListRows on the loading thread and, through InitColumns, the list's own sorting take
// their rules from here, so a freshly loaded list and one sorted later agree.
CListSortOrder AddressSortOrder() {
    CListSortOrder order;
    order.columns.assign(CAddressBookPane::COL_COUNT, {ListSortKind::Text, -1});
    order.columns[CAddressBookPane::COL_TEL].kind = ListSortKind::Number;
    order.columns[CAddressBookPane::COL_MOBILE].kind = ListSortKind::Number;
    order.tieColumn = LIST_TIE_DATA;
    return order;
}

void CAddressBookPane::InitColumns() {
    m_list.ShowGridLines(TRUE);
    m_ImageList = RowHeightImages();
    m_list.SetImageList(m_ImageList);
    for (int i = 0; i < COL_COUNT; ++i)
        m_list.InsertColumn(i, kColumns[i].name, LVCFMT_LEFT,
                            m_pMain->GetRegInt(kColumns[i].setting, kColumns[i].width), i);
    m_list.SetExtendedStyle(0x111);
    m_list.header()->setSectionsMovable(true);
    const CListSortOrder order = AddressSortOrder();
    for (int i = 0; i < COL_COUNT; ++i)
        m_list.SetColumnSort(i, order.columns[size_t(i)].kind);
    m_list.SetSortTie(order.tieColumn);
}

// Searches the main window's titles or, if there are none, kColumns. A miss gives -1 from indexOf
// but COL_COUNT from find_if; the range check turns both into -1, which the two cell methods pass
// over.
int CAddressBookPane::ColumnOf(const QString& name) const {
    const QStringList& names = m_pMain->m_AddressColumnTitles;
    int i = int(names.indexOf(name));
    if (names.isEmpty())
        i = int(std::find_if(std::begin(kColumns), std::end(kColumns),
                             [&](const Column& c) { return name == c.name; }) -
                std::begin(kColumns));
    return i >= 0 && i < COL_COUNT ? i : -1;
}

void CAddressBookPane::SetCellByColumnName(int row, const QString& name, const QString& text) {
    const int column = ColumnOf(name);
    if (column >= 0) m_list.SetItemText(row, column, text);
}

QString CAddressBookPane::GetCellByColumnName(int row, const QString& name) const {
    const int column = ColumnOf(name);
    return column >= 0 ? m_list.GetItemText(row, column) : QString();
}

// Names are compared joined, without a space: Ann and Lee become AnnLee, so the person passed in
// must have that form too.
bool CAddressBookPane::RowIsPerson(int row, const QString& person) const {
    return SamePerson(m_list.GetItemText(row, COL_FIRST) + m_list.GetItemText(row, COL_LAST), person);
}

int CAddressBookPane::GetItemCount() const {
    return m_list.GetItemCount();
}

QList<int> CAddressBookPane::GetSelectedRows() const {
    QList<int> rows;
    int pos = m_list.GetFirstSelectedItemPosition();
    while (pos)
        rows.push_back(m_list.GetNextSelectedItem(pos));
    std::sort(rows.begin(), rows.end());
    return rows;
}

// ---------------------------------------------------------------------------------------------
// Loading

void CAddressBookPane::StartLoad() {
    if (QThread::currentThread() != thread()) return RunOnThreadOf(this, [this] { StartLoad(); });
    // Batches of an earlier load still on their way are dropped by their generation; that load
    // ends at its next row and the new one waits for it on its own thread.
    const unsigned generation = ++m_nGeneration;
    m_list.DeleteItems(ITEM_ALL);
    m_bLoading = true;
    // The old thread is moved out first, since assigning to a joinable std::thread would end the
    // program. The new thread joins it, so the window does not wait and two loads do not read at
    // once.
    std::thread previous = std::move(m_hLoadThread);
    m_hLoadThread = std::thread([this, generation, previous = std::move(previous)]() mutable {
        LoadThread(std::move(previous), generation);
    });
}

// Stays true after the thread has finished, until the pane has taken the last batch or StopLoad is
// called.
bool CAddressBookPane::IsLoading() const {
    return m_bLoading;
}

// The raised generation ends a running load and voids batches still queued. One join covers a
// whole chain of loads, because each thread joins the one before it. Rows already listed stay.
void CAddressBookPane::StopLoad() {
    ++m_nGeneration;
    // The load never waits for the window, so it can be joined here.
    if (m_hLoadThread.joinable()) m_hLoadThread.join();
    m_bLoading = false;
}

// Runs on the loading thread and reaches the list through HandOver alone. Without a database or
// contacts it still sends one empty batch, both first and last, so that the list is cleared and
// LoadFinished is emitted.
void CAddressBookPane::LoadThread(std::thread previous, unsigned generation) {
    if (previous.joinable()) previous.join();
    auto current = [&] { return m_nGeneration.load() == generation; };
    if (!current()) return;
    CMTDaoDatabase* db = m_pMain->m_pDB;
    std::vector<CListRowData> rows;
    auto read = [&](CMTDaoRecordset& rs) {
        // Counts the skipped placeholder too, since the query's limit does. With a limit of 100
        // and the placeholder among those rows, 99 are kept but 100 returned; returning 99 would
        // look like the end of the table and the rest would not be read.
        long visited = 0;
        for (; !rs.IsEOF() && current(); rs.MoveNext()) {
            ++visited;
            const QString seq = rs.GetFieldString(0);
            const QString first = ContactText(rs.GetFieldString(1));
            // The placeholder of calls without a caller is never listed.
            if (seq == QLatin1String("0") && first == QLatin1String("Unknown")) continue;
            CListRowData row;
            row.texts = {first,
                         ContactText(rs.GetFieldString(2)),
                         PhoneCell(ContactText(rs.GetFieldString(3))),
                         PhoneCell(ContactText(rs.GetFieldString(4))),
                         ContactText(rs.GetFieldString(5)),
                         ContactText(rs.GetFieldString(6)),
                         ContactText(rs.GetFieldString(7)),
                         MemoForList(ContactText(rs.GetFieldString(8)))};
            row.dwData = DWORD(rs.GetFieldLong(0));
            row.nImage = 1;
            rows.push_back(std::move(row));
        }
        return visited;
    };
    try {
        if (db) {
            CMTDaoRecordset head(db);
            head.Open(dbOpenDynaset, kLoadColumns + QString(" limit %1").arg(kFirstBatch), 0);
            if (read(head) >= long(kFirstBatch) && current()) {
                // The first rows are shown at once as the table gives them; the whole list follows.
                HandOver(generation, rows, false, false);
                // HandOver received a copy, so rows still holds the first part and the second
                // query adds to it.
                CMTDaoRecordset rest(db);
                rest.Open(dbOpenDynaset, kLoadColumns + QString(" limit -1 offset %1").arg(kFirstBatch), 0);
                read(rest);
            }
        }
    } catch (const CDaoException&) {
        // The rows read so far stay; the load says nothing.
    }
    if (!current()) return;
    // Sorted here, once, so the window's thread only takes the rows over in batches.
    SortListRows(rows, COL_FIRST, TRUE, AddressSortOrder());
    // If kBatch were 100, 250 rows would go out as 0 to 99 with replace set, 100 to 199, and 200
    // to 249 with last set. The body runs once even for no rows, because the last batch ends the
    // loading state.
    size_t from = 0;
    do {
        const size_t to = std::min(rows.size(), from + kBatch);
        std::vector<CListRowData> batch(std::make_move_iterator(rows.begin() + qsizetype(from)),
                                        std::make_move_iterator(rows.begin() + qsizetype(to)));
        HandOver(generation, std::move(batch), from == 0, to == rows.size());
        from = to;
    } while (from < rows.size() && current());
}

void CAddressBookPane::HandOver(unsigned generation, std::vector<CListRowData> rows, bool replace,
                                bool last) {
    QueueOnThreadOf(this, [this, generation, rows = std::move(rows), replace, last] {
        // Checked again on arrival, as the generation may have risen while the batch was queued.
        // StartLoad raises it on this same thread, so it cannot cut into a batch.
        if (m_nGeneration.load() != generation) return;
        // The first sorted batch takes the place of the rows shown early, which would otherwise be
        // listed twice.
        if (replace) m_list.DeleteItems(ITEM_ALL);
        if (!rows.empty()) m_list.InsertRows(m_list.GetItemCount(), rows);
        if (!last) return;
        // The rows arrive already sorted by first name. The loading flag is cleared before the
        // signal, so a slot that asks IsLoading gets false.
        m_list.SetSorted(COL_FIRST, TRUE);
        m_bLoading = false;
        emit LoadFinished();
    });
}

// A running load may have read the table before the caller's write, so it is started over and the
// caller leaves the rows alone when this returns true. The table must therefore be written before
// this is called.
bool CAddressBookPane::ReloadIfLoading() {
    if (!m_bLoading) return false;
    StartLoad();
    return true;
}

// ---------------------------------------------------------------------------------------------
// Row operations

void CAddressBookPane::AddRow(const QString& first, const QString& last, const QString& tel,
                              const QString& mobile, const QString& job, const QString& email,
                              const QString& company, const QString& memo) {
    if (QThread::currentThread() != thread())
        return RunOnThreadOf(this, [&] { AddRow(first, last, tel, mobile, job, email, company, memo); });
    if (ReloadIfLoading()) return;
    const int row = m_list.InsertItem(m_list.GetItemCount(), QString(), 1);
    if (row < 0) return;
    const QString values[COL_COUNT] = {first, last, tel, mobile, job, email, company, MemoForList(memo)};
    for (int i = 0; i < COL_COUNT; ++i)
        SetCellByColumnName(row, kColumns[i].name, values[i]);
    m_list.SortItems(COL_FIRST, TRUE);
    SelectRow(0);
}

void CAddressBookPane::UpdatePhones(const QString& first, const QString& last, const QString& tel,
                                    const QString& mobile) {
    if (QThread::currentThread() != thread())
        return RunOnThreadOf(this, [&] { UpdatePhones(first, last, tel, mobile); });
    if (ReloadIfLoading()) return;
    for (int row = 0; row < m_list.GetItemCount(); ++row) {
        if (!RowIsPerson(row, first + last)) continue;
        m_list.SetItemText(row, COL_TEL, tel);
        m_list.SetItemText(row, COL_MOBILE, mobile);
    }
}

void CAddressBookPane::UpdateRow(const QString& first, const QString& last, const QString& tel,
                                 const QString& mobile, const QString& job, const QString& email,
                                 const QString& company, const QString& memo, int withTel) {
    if (QThread::currentThread() != thread())
        return RunOnThreadOf(
            this, [&] { UpdateRow(first, last, tel, mobile, job, email, company, memo, withTel); });
    if (ReloadIfLoading()) return;
    // The order has to follow the columns from Mobile on, because the loop writes value i to
    // COL_MOBILE + i: the e-mail, i = 2, goes to the Email column.
    const QString values[] = {mobile, job, email, company, MemoForList(memo)};
    for (int row = 0; row < m_list.GetItemCount(); ++row) {
        if (!RowIsPerson(row, first + last)) continue;
        if (withTel == 1) m_list.SetItemText(row, COL_TEL, tel);
        for (int i = 0; i < 5; ++i)
            m_list.SetItemText(row, COL_MOBILE + i, values[i]);
    }
}

// Decides whether the person may have the number. It returns true if the number is empty, is
// already the person's, is held by nobody, or the user agrees to take it over; a refusal returns
// false. Agreement fills takeFrom with an update that blanks the number wherever it is stored as
// user_tel. Nothing is written here, so the caller must run that update with its own write.
bool CAddressBookPane::MovePhoneNumber(const QString& first, const QString& last, const QString& tel,
                                       QString* takeFrom) {
    if (takeFrom) takeFrom->clear();
    const QString number = tel.trimmed();
    if (number.isEmpty()) return true;
    const QString escaped = EscapeForDb(number);
    if (m_pMain->GetQueryLong("select count(*) from address_tbl where " + PersonKeyMatch(first + last) +
                              " and user_tel='" + escaped + "'") > 0)
        return true;
    if (m_pMain->GetQueryLong("select count(*) from address_tbl where user_tel='" + escaped + "'") > 0) {
        if (!m_pMain->ShowMessage(0, theApp.Msg("#:CAUTION"), theApp.Msg("#:CHANGETELNUM"))) return false;
        // Cleared in the caller's transaction, together with its own write.
        if (takeFrom) *takeFrom = "Update address_tbl set USER_TEL='' where user_tel = '" + escaped + "'";
    }
    return true;
}

// Repeats in the list what the takeFrom update did in the table. It must run before the new
// holder's cell is set, or that cell would be blanked too.
void CAddressBookPane::PhoneNumberTaken(const QString& tel) {
    if (QThread::currentThread() != thread()) return RunOnThreadOf(this, [&] { PhoneNumberTaken(tel); });
    if (ReloadIfLoading()) return;
    const QString number = tel.trimmed();
    for (int row = 0; row < m_list.GetItemCount(); ++row)
        if (m_list.GetItemText(row, COL_TEL) == number) m_list.SetItemText(row, COL_TEL, QString());
}

void CAddressBookPane::SaveContactFromCall(const QString& first, const QString& last, const QString& tel,
                                           const QString&) {
    const long seq = NextUserSeq(m_pMain->m_Foundation);
    const QString person = first + last;
    const bool exists =
        m_pMain->GetQueryRecordCount("Select user_fname , user_lname from address_tbl where " +
                                     PersonKeyMatch(person)) > 0;
    QString takeFrom;
    const bool allowed = MovePhoneNumber(first, last, tel, &takeFrom);
    std::vector<CContactWrite> writes;
    // Goes in ahead of the contact's own write; run after it, this update would also blank the
    // number just stored.
    if (!takeFrom.isEmpty()) writes.push_back({takeFrom, false});
    if (exists) {
        // A refusal leaves an existing person as stored, whereas a new person is still inserted
        // below, without the number.
        if (!allowed) return;
        const long own = m_pMain->GetQueryFirstLong(
            "Select user_seq, user_fname , user_lname from address_tbl where " + PersonKeyMatch(person));
        QString number = tel.trimmed();
        // A call without a number must not erase the stored one, so that is read and written
        // again.
        if (number.isEmpty())
            number = ContactText(
                m_pMain->GetQueryString("Select user_tel from address_tbl where " + PersonKeyMatch(person)));
        // The names keep their stored spelling: the call may write them in another case.
        writes.push_back({QString("UPDATE address_tbl SET user_tel = '%1' WHERE user_seq = %2")
                              .arg(EscapeForDb(number), QString::number(own)),
                          true});
        if (!WriteContacts(m_pMain->m_Foundation, *m_pMain, writes)) return;
        if (!takeFrom.isEmpty()) PhoneNumberTaken(tel);
        if (ReloadIfLoading()) return;
        for (int row = 0; row < m_list.GetItemCount(); ++row)
            if (RowIsPerson(row, person)) m_list.SetItemText(row, COL_TEL, PhoneCell(number));
        return;
    }
    const QString number = allowed ? tel.trimmed() : QString();
    writes.push_back(
        {QString("INSERT INTO address_tbl (user_seq, user_fname, user_lname,user_tel, user_memo) VALUES "
                 "( %1, '%2', '%3', '%4','%5')")
             .arg(QString::number(seq), EscapeForDb(first), EscapeForDb(last), EscapeForDb(number),
                  QString()),
         false});
    if (!WriteContacts(m_pMain->m_Foundation, *m_pMain, writes)) return;
    if (!takeFrom.isEmpty()) PhoneNumberTaken(tel);
    if (m_pMain->m_treeUsers) m_pMain->m_treeUsers->AddUser(first + last);
    AddRow(first, last, number, QString(), QString(), QString(), QString(), QString());
}

void CAddressBookPane::AddOrUpdateCaller(const QString& first, const QString& handedLast,
                                         const QString& number) {
    const QString last = StoredLastName(handedLast);
    const long seq = NextUserSeq(m_pMain->m_Foundation);
    const QString person = first + last;
    const long count =
        m_pMain->GetQueryLong("select count(*) from address_tbl where " + PersonKeyMatch(person));
    QString takeFrom;
    std::vector<CContactWrite> writes;
    if (count == 0) {
        // Tests the last name as handed in, not StoredLastName's result: a caller with no name at
        // all is not added.
        if (first.isEmpty() && handedLast.isEmpty()) return;
        const bool allowed = MovePhoneNumber(first, last, number, &takeFrom);
        const QString tel = allowed ? number : QString();
        if (!takeFrom.isEmpty()) writes.push_back({takeFrom, false});
        writes.push_back({"INSERT INTO address_tbl (user_seq, user_fname, user_lname, user_tel ) VALUES (" +
                              QString::number(seq) + ", '" + EscapeForDb(first) + "', '" + EscapeForDb(last) +
                              "', '" + EscapeForDb(tel) + "') ",
                          false});
        if (!WriteContacts(m_pMain->m_Foundation, *m_pMain, writes)) return;
        if (!takeFrom.isEmpty()) PhoneNumberTaken(number);
        if (m_pMain->m_treeUsers) m_pMain->m_treeUsers->AddUser(person);
        AddRow(first, last, tel, QString(), QString(), QString(), QString(), QString());
        return;
    }
    CContact stored;
    try {
        if (!ReadContact(m_pMain->m_pDB, person, &stored)) return;
    } catch (const CDaoException&) {
        m_pMain->ShowMessage(2, theApp.Msg("#:CAUTION"), theApp.Msg("#:DBMESSAGE"));
        return;
    }
    // A caller handed in without a number leaves the stored numbers as they are.
    if (number.trimmed().isEmpty() || number == stored.tel || number == stored.mobile) return;
    // Having either number stored is enough to ask, though the update below changes user_tel and
    // leaves the mobile number alone. MovePhoneNumber may then ask a second question if another
    // contact holds the number.
    if (!stored.tel.isEmpty() || !stored.mobile.isEmpty()) {
        if (!m_pMain->ShowMessage(0, theApp.Msg("#:QUESTION"), theApp.Msg("#:SAMEDBDATAMESSAGE"))) return;
    }
    if (!MovePhoneNumber(first, last, number, &takeFrom)) return;
    if (!takeFrom.isEmpty()) writes.push_back({takeFrom, false});
    writes.push_back(
        {"UPDATE address_tbl SET user_tel= '" + EscapeForDb(number) + "' where " + PersonKeyMatch(person),
         true});
    if (!WriteContacts(m_pMain->m_Foundation, *m_pMain, writes)) return;
    if (!takeFrom.isEmpty()) PhoneNumberTaken(number);
    // The rows show the names as stored, which the hand-in may write in another case.
    UpdatePhones(stored.first, stored.last, number, stored.mobile);
}

// ---------------------------------------------------------------------------------------------
// Selection

void CAddressBookPane::SelectRow(int row) {
    if (QThread::currentThread() != thread()) return RunOnThreadOf(this, [&] { SelectRow(row); });
    if (m_pMain->m_tabLower) m_pMain->m_tabLower->GetTabBar()->setCurrentIndex(1);
    if (m_pMain->m_tabUpper) m_pMain->m_tabUpper->GetTabBar()->setCurrentIndex(1);
    {
        // The guard ends with this block: the selection changes under it, and ShowRow is then
        // called directly for the row.
        CCurrentRow::Quiet quiet(*m_current);
        m_list.clearSelection();
        m_list.SetItemFlags(row, ITEM_SELECTED | ITEM_FOCUSED);
    }
    m_list.EnsureVisible(row, FALSE);
    ShowRow(row);
}

// The contact is read from the table by name because the cells are altered for display, for
// example by PhoneCell and MemoForList. If the read fails or finds nobody, the entry pane keeps
// its contents, though the row already counts as shown.
void CAddressBookPane::ShowRow(int row) {
    if (row < 0 || row >= m_list.GetItemCount()) return;
    m_current->SetShown(row);
    CContact c;
    try {
        if (!ReadContact(m_pMain->m_pDB,
                         m_list.GetItemText(row, COL_FIRST) + m_list.GetItemText(row, COL_LAST), &c))
            return;
    } catch (const CDaoException&) {
        m_pMain->ShowMessage(1, theApp.Msg("#:CAUTION"), theApp.Msg("#:DBMESSAGE"));
        return;
    }
    ShowInMain(c.first, c.last, c.tel, c.mobile, c.job, c.email, c.company, c.memo, 1);
    if (m_pMain->m_pAddressPage)
        m_pMain->m_pAddressPage->SetItemText(IDC_ADDR_SEQ, QString::number(long(m_list.GetItemData(row))),
                                             TRUE);
}

// Unless withTel is 1, the telephone number in the entry pane is left as it is.
void CAddressBookPane::ShowInMain(const QString& first, const QString& last, const QString& tel,
                                  const QString& mobile, const QString& job, const QString& email,
                                  const QString& company, const QString& memo, int withTel) {
    CAddressEntryPaneBase* entry = m_pMain->m_pAddressPage;
    if (!entry) return;
    entry->SetItemText(IDC_ADDR_FNAME, first, TRUE);
    entry->SetItemText(IDC_ADDR_LNAME, last, TRUE);
    if (withTel == 1) entry->SetItemText(IDC_ADDR_TEL, tel, TRUE);
    entry->SetItemText(IDC_ADDR_MOBILE, mobile, TRUE);
    entry->SetItemText(IDC_ADDR_JOB, job, TRUE);
    entry->SetItemText(IDC_ADDR_EMAIL, email, TRUE);
    entry->SetItemText(IDC_ADDR_COMPANY, company, TRUE);
    entry->SetItemText(IDC_ADDR_MEMO, memo, TRUE);
}

void CAddressBookPane::OnClickList(int row) {
    if (row < 0 || row >= m_list.GetItemCount()) return;
    // A click has made the row current already; the program's own clicks make it so here.
    if (m_list.currentIndex().row() != row) {
        m_list.clearSelection();
        m_list.SetItemFlags(row, ITEM_SELECTED | ITEM_FOCUSED);
    }
    m_current->ShowCurrent();
    if (m_pMain->m_tabUpper) m_pMain->m_tabUpper->GetTabBar()->setCurrentIndex(1);
}

// Deletes from the highest row down, since each deletion moves later rows up by one: with rows 2
// and 5, deleting 2 first would turn 5 into 4. A row must not be listed twice, or the second
// deletion would hit the row that moved into its place.
void CAddressBookPane::RemoveRows(QList<int> rows) {
    std::sort(rows.begin(), rows.end(), std::greater<int>());
    CCurrentRow::Quiet quiet(*m_current);
    for (int row : rows)
        m_list.DeleteItem(row);
}

// Enter and Escape are accepted here, so neither the base class nor a parent widget acts on them.
void CAddressBookPane::keyPressEvent(QKeyEvent* e) {
    if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter || e->key() == Qt::Key_Escape) {
        e->accept();
        return;
    }
    CAddressBookPaneBase::keyPressEvent(e);
}

void CAddressBookPane::resizeEvent(QResizeEvent* e) {
    CAddressBookPaneBase::resizeEvent(e);
    // Leaves 2 pixels at the left, right and bottom and 5 at the top; a smaller pane gives size 0,
    // not a negative one.
    m_list.setGeometry(2, 5, std::max(0, width() - 4), std::max(0, height() - 7));
}

// ---------------------------------------------------------------------------------------------
// Widths and language

void CAddressBookPane::SaveColumnWidths() {
    // Stops at the first setting that cannot be written; widths stored before it stay. InitColumns
    // reads the same settings.
    for (int i = 0; i < COL_COUNT; ++i)
        if (!m_pMain->SetRegInt(kColumns[i].setting, m_list.GetColumnWidth(i))) return;
}

void CAddressBookPane::FitDefaultWidths() {
    // A column at its default width is widened as far as its heading in either language needs
    // in the list's font (the tab's, once the pane is in it); a width the user chose is kept.
    CLangFile english(1), local(2);
    // A column that has been widened no longer has its default width, so later calls pass it over.
    for (int i = 0; i < COL_COUNT; ++i)
        if (m_list.GetColumnWidth(i) == kColumns[i].width)
            m_list.SetColumnWidth(
                i, m_list.WidthForHeadings(kColumns[i].width, {english.GetText(kColumns[i].key),
                                                               local.GetText(kColumns[i].key)}));
}

// Besides the headings this renames the lower tabs, the call list at index 0 and the address book
// at 1, which SelectRow also uses.
void CAddressBookPane::SetLanguage(int language) {
    CLangFile lang(language);
    for (int i = 0; i < COL_COUNT; ++i)
        m_list.SetColumnTitle(i, lang.GetText(kColumns[i].key));
    FitDefaultWidths();
    SetTabCaption(lang.GetText("#:maintab_rightdown_calllist"), 0);
    SetTabCaption(lang.GetText("#:maintab_rightdown_address"), 1);
}

// Does nothing for other indexes or while the lower tab control does not exist.
void CAddressBookPane::SetTabCaption(const QString& text, int index) {
    if (index != 0 && index != 1) return;
    if (!m_pMain->m_tabLower) return;
    m_pMain->m_tabLower->SetItemText(index, text);
    m_pMain->m_tabLower->update();
}
