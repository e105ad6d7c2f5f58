/*
 * Searches the contact table for one text in names, numbers and details and lists the hits.
 * OnSearch builds the query and gives StartSearch a function that calls RunAddressSearch, which
 * reads, sorts and passes on the rows in batches for AddResultRows to insert. Mail and delete find
 * the contact again by its joined names, not by the number kept in the row. Deleting also updates
 * the user tree and reloads the address book, while editing goes through a hook that another
 * module sets.
 */
#include "address/AddressSearchDlg.h"

#include "address/AddressBookPane.h"
#include "app/LangFile.h"
#include "app/MainApp.h"
#include "app/RecordRules.h"
#include "controls/FlatButton.h"
#include "mainwnd/MainDlg.h"

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <algorithm>

namespace {

using ColumnDef = CSearchWindowBase::ColumnDef;
// The order is shared with the fields of the query: RunAddressSearch uses field f as column f, so
// a change here needs the same change in the select list.
constexpr ColumnDef kColumns[CAddressSearchDlg::COL_COUNT] = {
    {"First Name", 80, "#:common_first_name"}, {"Last Name", 80, "#:common_last_name"},
    {"Tel", 80, "#:common_phone_num"},         {"Mobile", 80, "#:common_mobile_num"},
    {"Job Title", 80, "#:common_job_title"},   {"Email", 130, "#:common_email"},
    {"Company", 100, "#:common_company"},      {"Memo", 100, "#:common_memo"},
};
// The small first batch lets rows appear before a long result is fully inserted: 5000 rows arrive
// as 200, 2000, 2000 and 800.
constexpr size_t kFirstBatch = 200;
constexpr size_t kBatch = 2000;

// A field holding the literal text "(null)" counts as empty.
QString FieldText(const CMTDaoRecordset& rs, int field) {
    const QString text = rs.GetFieldString(field);
    return text == QLatin1String("(null)") ? QString() : text;
}

} // namespace

std::function<void(CAddressSearchDlg*)>& AddressSearchEditHook() {
    // A static inside the function is made on first use, so the hook can be set at any point of
    // start-up. The reference serves for setting, testing and calling it.
    static std::function<void(CAddressSearchDlg*)> hook;
    return hook;
}

QString BuildAddressSearchQuery(const QString& text) {
    if (text.contains(QLatin1Char('|'))) return QString();
    QString t = text;
    // A doubled quote stays inside the SQL literal: O'Neil is searched as '*O''Neil*'.
    t.replace("'", "''");
    // user_seq comes last, as field 8, so that fields 0 to 7 line up with the list's columns.
    return "select user_fname, user_lname, user_tel, user_mobile, job_title, user_email, "
           " user_company, user_memo, user_seq from address_tbl "
           " WHERE ( " +
           PersonKeyExpr() + " like '*" + t + "*'" + " or    user_mobile like '*" + t + "*' " +
           " or    user_tel    like '*" + t + "*' " + " or    JOB_TITLE   like '*" + t + "*' " +
           " or    USER_EMAIL  like '*" + t + "*' " + " or  USER_COMPANY  like '*" + t + "*' " +
           " or    user_memo   like '*" + t + "*' )" + " order by " + PersonKeyExpr() + " COLLATE NOCASE";
}

std::pair<QString, QString> RunAddressSearch(CMTDaoDatabase* db, const QString& query,
                                             const std::atomic<bool>* stop,
                                             const std::function<void(std::vector<CListRowData>&&)>& onRows) {
    // Made before the recordset, so it is in place when the query opens and is destroyed after the
    // recordset.
    CDaoCancelScope cancel(stop);
    // A null flag means that the search cannot be stopped.
    auto stopped = [&] { return stop && stop->load(); };
    std::vector<CListRowData> rows;
    std::pair<QString, QString> notice;
    try {
        CMTDaoRecordset rs(db);
        rs.Open(dbOpenDynaset, query, 0);
        // The returned pair holds the language keys of a caption and a message; an empty pair
        // means there is nothing to report.
        if (rs.IsEOF()) return {"#:NOTIFY", "#:SEARCHEMPTYMESSAGE"};
        for (; !rs.IsEOF() && !stopped(); rs.MoveNext()) {
            const QString first = FieldText(rs, 0);
            // The placeholder contact of unknown callers is no contact.
            if (rs.GetFieldLong(8) == 0 && first.toUtf8() >= QByteArray("Unknown")) continue;
            CListRowData row;
            row.texts.reserve(CAddressSearchDlg::COL_COUNT);
            for (int f = 0; f < CAddressSearchDlg::COL_COUNT; ++f) {
                QString text = FieldText(rs, f);
                if ((f == CAddressSearchDlg::COL_TEL || f == CAddressSearchDlg::COL_MOBILE) &&
                    text == QLatin1String("Unknown"))
                    text.clear();
                if (f == CAddressSearchDlg::COL_MEMO) text.remove(QStringLiteral("\r\n"));
                // Unescaping comes last, so the comparisons above work on the text as stored.
                row.texts << UnescapeFromDb(text);
            }
            // The contact's key goes into the data word, which AddressSortOrder uses to order rows
            // with equal texts.
            row.dwData = DWORD(rs.GetFieldLong(8));
            rows.push_back(std::move(row));
        }
    } catch (const CDaoException&) {
        // An exception after a stop request is not reported as a database error.
        if (stopped()) return {};
        // Rows read before the failure are kept: they are sorted and handed over below, and the
        // notice is returned along with them.
        notice = {"#:CAUTION", "#:DBMESSAGE"};
    }
    if (stopped()) return {};
    // Sorted here, once, by first name as the list sorts: the window only takes the rows over.
    SortListRows(rows, CAddressSearchDlg::COL_FIRST, TRUE, AddressSortOrder());
    for (size_t at = 0; at < rows.size() && !stopped();) {
        const size_t n = std::min(rows.size() - at, at == 0 ? kFirstBatch : kBatch);
        // Moves the rows out instead of copying their texts. The vector keeps its size, so the
        // loop's end condition still holds.
        std::vector<CListRowData> batch(std::make_move_iterator(rows.begin() + qsizetype(at)),
                                        std::make_move_iterator(rows.begin() + qsizetype(at + n)));
        onRows(std::move(batch));
        at += n;
    }
    return notice;
}

CAddressSearchDlg::CAddressSearchDlg(CMainDlg* main)
    : CSearchWindowBase(main, "AddressSearchDlg", "Search( Address Book)") {
    m_grpSearch = new QGroupBox("Search", this);
    m_stcUser = new QLabel("User", this);
    m_edtText = new QLineEdit(this);
    m_edtText->setMaxLength(200);
    m_edtText->setObjectName("edit1026");
    m_btnSearch = new CFlatButton(this);
    m_btnSearch->setText("Search");
    m_btnSearch->setObjectName("button1010");
    m_btnClose = new CFlatButton(this);
    m_btnClose->setText("Close");
    m_btnClose->hide();
    m_frmResult = new QGroupBox(this);
    CreateResultList(IDC_ADDRSEARCH_RESULT, kColumns, COL_COUNT);
    // The list gets the same order that RunAddressSearch sorts by. AddResultRows relies on this
    // when it marks the list as sorted without sorting it.
    const CListSortOrder order = AddressSortOrder();
    for (int i = 0; i < COL_COUNT; ++i)
        m_lstResult.SetColumnSort(i, order.columns[size_t(i)].kind);
    m_lstResult.SetSortTie(order.tieColumn);
    LayoutTop();
    m_btnSearch->SetFlatStyle(FALSE, TRUE);

    connect(m_btnSearch, &QPushButton::clicked, this, &CAddressSearchDlg::OnSearch);
    // Enter in the text field reaches the window, which searches (once).
    connect(m_btnClose, &QPushButton::clicked, this, [this] { SendMessage(this, WM_CLOSE, 0, 0); });
}

CAddressSearchDlg::~CAddressSearchDlg() {
    // Stops a running search while the members it delivers to still exist.
    StopSearch();
}

void CAddressSearchDlg::showEvent(QShowEvent* e) {
    CSearchWindowBase::showEvent(e);
    FollowMainLanguage();
}

// ---------------------------------------------------------------------------------------------
// Searching

void CAddressSearchDlg::OnSearch() {
    // Clearing comes first, so a text that runs no search also leaves an empty list instead of the
    // previous hits.
    ClearResults();
    m_strText = m_edtText->text();
    // A text with "|" finds nothing and runs no search.
    m_strQuery = BuildAddressSearchQuery(m_strText);
    if (m_strQuery.isEmpty()) return;
    // The function holds its own copies of the database pointer and the query and does not capture
    // the window, so a later change of m_strQuery cannot reach a running search.
    StartSearch([db = m_pMain->m_Foundation.m_pDB, query = m_strQuery](const std::atomic<bool>* stop,
                                                                       const RowSink& onRows) {
        return RunAddressSearch(db, query, stop, onRows);
    });
}

void CAddressSearchDlg::AddResultRows(std::vector<CListRowData>&& rows) {
    if (rows.empty()) return;
    // Has to be read before the insert, which makes the count non-zero.
    const bool first = m_lstResult.GetItemCount() == 0;
    m_lstResult.InsertRows(m_lstResult.GetItemCount(), std::move(rows));
    // The rows come sorted by first name; the list knows it without sorting again.
    if (first || m_lstResult.GetSortColumn() == COL_FIRST) m_lstResult.SetSorted(COL_FIRST, TRUE);
}

// Every message is answered with 0, and an unknown one does nothing else. The close button's
// WM_CLOSE arrives here as well.
LRESULT CAddressSearchDlg::WindowProc(UINT msg, WPARAM, LPARAM lParam) {
    switch (msg) {
    case WM_ADDRSEARCH_SHOW_WAIT:
        m_pMain->ShowWaitPopup(ParamText(std::uintptr_t(lParam)));
        return 0;
    case WM_ADDRSEARCH_CLOSE_WAIT:
        CloseWait();
        return 0;
    case WM_CLOSE:
        OnClose();
        return 0;
    default:
        return 0;
    }
}

// ---------------------------------------------------------------------------------------------
// Rows and commands

void CAddressSearchDlg::UpdateRow(int row, const QStringList& texts) {
    // Takes the texts in column order; a shorter list leaves the remaining cells unchanged.
    for (int c = 0; c < COL_COUNT && c < texts.size(); ++c) {
        QString text = texts[c];
        if (c == COL_MEMO) text.replace("\r\n", " ");
        m_lstResult.SetItemText(row, c, text);
    }
}

QMenu* CAddressSearchDlg::CreateResultMenu(int row) {
    QMenu* menu = NewResultMenu(row, "UserSearchContext");
    if (!menu) return nullptr;
    AddMenuItem(menu, ID_USERSEARCH_PLAY, "#:popup_play_text", false);
    // The last argument depends on the state when the menu is made: mail on g_nEmailClient, export
    // and edit on whether their function has been set.
    AddMenuItem(menu, ID_USERSEARCH_EMAIL, "#:popup_mail_text", g_nEmailClient != 2);
    AddMenuItem(menu, ID_USERSEARCH_EXPORT, "#:popup_export_msexcel",
                bool(ExchangeRoutes().exportSearchedAddresses));
    menu->addSeparator();
    AddMenuItem(menu, ID_USERSEARCH_EDIT, "#:popup_edit_text", bool(AddressSearchEditHook()));
    AddMenuItem(menu, ID_USERSEARCH_DELETE, "#:popup_delete_text", true);
    return menu;
}

void CAddressSearchDlg::OnCommand(UINT id) {
    switch (id) {
    case ID_USERSEARCH_EDIT:
        OnEdit();
        break;
    case ID_USERSEARCH_DELETE:
        OnDelete();
        break;
    case ID_USERSEARCH_EMAIL:
        OnEMail();
        break;
    case ID_USERSEARCH_EXPORT:
        OnExport();
        break;
    default:
        break;
    }
}

void CAddressSearchDlg::OnEdit() {
    // Calling an empty std::function throws, hence the test first.
    if (AddressSearchEditHook()) AddressSearchEditHook()(this);
}

void CAddressSearchDlg::OnDelete() {
    if (m_pMain->ShowMessage(0, theApp.Msg("#:QUESTION"), theApp.Msg("#:DELETEQMESSAGE")) == TRUE) {
        // Rows are only collected in this loop. Removing them at once would shift the indexes of
        // the selected rows still to come.
        std::vector<int> deleted;
        bool failed = false;
        int pos = m_lstResult.GetFirstSelectedItemPosition();
        while (pos) {
            const int row = m_lstResult.GetNextSelectedItem(pos);
            const QString person = Cell(row, COL_FIRST) + Cell(row, COL_LAST);
            try {
                m_pMain->m_pDB->Execute("delete from  address_tbl where " + PersonKeyMatch(person),
                                        dbFailOnError);
                // A statement that ran but removed no record counts as failed too, and its row
                // stays in the list.
                if (m_pMain->m_pDB->GetRecordsAffected() > 0)
                    deleted.push_back(row);
                else
                    failed = true;
            } catch (const CDaoException&) {
                failed = true;
            }
        }
        if (failed) m_pMain->ShowMessage(2, theApp.Msg("#:CAUTION"), theApp.Msg("#:DBMESSAGE"));
        // The tree and the list lose only the persons the database lost.
        std::sort(deleted.rbegin(), deleted.rend());
        for (int row : deleted) {
            // The names are read from the row, so this has to come before DeleteItem.
            if (m_pMain->m_treeUsers)
                m_pMain->m_treeUsers->RemoveUser(TrimRight(Cell(row, COL_FIRST) + Cell(row, COL_LAST)));
            m_lstResult.DeleteItem(row);
        }
    }
    if (m_pMain->m_pAddressBookPage) m_pMain->m_pAddressBookPage->StartLoad();
    SelectRow(0);
}

void CAddressSearchDlg::OnEMail() {
    int pos = m_lstResult.GetFirstSelectedItemPosition();
    // A position of 0 means no selection. With several rows selected, only the first is mailed.
    const int row = pos ? m_lstResult.GetNextSelectedItem(pos) : -1;
    if (row < 0) {
        m_pMain->ShowMessage(2, theApp.Msg("#:CAUTION"), theApp.Msg("#:SELECTMESSAGE"));
        return;
    }
    QString address;
    try {
        CMTDaoRecordset rs(m_pMain->m_pDB);
        rs.Open(dbOpenDynaset,
                "SELECT user_seq, user_email , user_memo FROM address_tbl where " +
                    PersonKeyMatch(Cell(row, COL_FIRST) + Cell(row, COL_LAST)),
                0);
        // The address is read from the table, not from the list's cell. If the contact is gone it
        // stays empty, and CheckMailAddress below decides whether to go on.
        if (!rs.IsEOF()) address = FieldText(rs, 1).trimmed();
    } catch (const CDaoException&) {
        m_pMain->ShowMessage(2, theApp.Msg("#:CAUTION"), theApp.Msg("#:DBMESSAGE"));
        return;
    }
    m_pMain->EmptyClipboardText();
    address = UnescapeFromDb(address);
    if (!m_pMain->CheckMailAddress(address)) return;
    m_pMain->ComposeMail(address, QString(), QString(), QString());
}

void CAddressSearchDlg::OnExport() {
    ExportResults(ExchangeRoutes().exportSearchedAddresses);
}

// ---------------------------------------------------------------------------------------------
// Window

void CAddressSearchDlg::resizeEvent(QResizeEvent* e) {
    CSearchWindowBase::resizeEvent(e);
    Layout();
}

void CAddressSearchDlg::LayoutTop() {
    // A QRect made from two points includes both corners, so the text field from 68 to 266 is 199
    // pixels wide.
    m_grpSearch->setGeometry(QRect(QPoint(11, 4), QPoint(403, 53)));
    m_stcUser->setGeometry(QRect(QPoint(25, 29), QPoint(62, 41)));
    m_edtText->setGeometry(QRect(QPoint(68, 26), QPoint(266, 46)));
    m_btnSearch->setGeometry(QRect(QPoint(282, 24), QPoint(382, 47)));
    Layout();
}

void CAddressSearchDlg::Layout() {
    // Does nothing until the result frame has been made.
    if (!m_frmResult) return;
    const int w = width(), h = height();
    m_frmResult->setGeometry(QRect(QPoint(10, 55), QPoint(w - 10, h - 10)));
    m_lstResult.setGeometry(QRect(QPoint(20, 75), QPoint(w - 15, h - 20)));
    // The list lies over the frame's area, so it is raised to keep the group box from covering it.
    m_lstResult.raise();
}

void CAddressSearchDlg::SetLanguage(int language) {
    CLangFile lang(language);
    setWindowTitle(lang.GetText("#:address_search_title"));
    m_grpSearch->setTitle(lang.GetText("#:address_search_search"));
    m_stcUser->setText(lang.GetText("#:call_search_field"));
    m_btnSearch->setText(lang.GetText("#:address_search_searchbut"));
    // Column titles come from the keys in kColumns, the table the list was created from.
    SetColumnTitles(lang, kColumns, COL_COUNT);
}
