#include "address/AddressSearchDlg.h"

#include "app/LangFile.h"
#include "app/MainApp.h"
#include "app/RecordRules.h"
#include "app/WorkbookDialog.h"
#include "controls/FlatButton.h"
#include "mainwnd/MainDlg.h"

#include <QCloseEvent>
#include <QGroupBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QWindow>
#include <algorithm>
#include <memory>

namespace {

struct ColumnDef {
    const char* heading;
    int width;
    const char* key;
};
constexpr ColumnDef kColumns[CAddressSearchDlg::COL_COUNT] = {
    {"First Name", 80, "#:common_first_name"}, {"Last Name", 80, "#:common_last_name"},
    {"Tel", 80, "#:common_phone_num"},         {"Mobile", 80, "#:common_mobile_num"},
    {"Job Title", 80, "#:common_job_title"},   {"Email", 130, "#:common_email"},
    {"Company", 100, "#:common_company"},      {"Memo", 100, "#:common_memo"},
};
constexpr size_t kFirstBatch = 200;
constexpr size_t kBatch = 2000;

QString FieldText(const CMTDaoRecordset& rs, int field) {
    const QString text = rs.GetFieldString(field);
    return text == QLatin1String("(null)") ? QString() : text;
}

} // namespace

std::function<void(CAddressSearchDlg*)>& AddressSearchEditHook() {
    static std::function<void(CAddressSearchDlg*)> hook;
    return hook;
}

QString BuildAddressSearchQuery(const QString& text) {
    if (text.contains(QLatin1Char('|'))) return QString();
    QString t = text;
    t.replace("'", "''");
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
    CDaoCancelScope cancel(stop);
    auto stopped = [&] { return stop && stop->load(); };
    std::vector<CListRowData> rows;
    std::pair<QString, QString> notice;
    try {
        CMTDaoRecordset rs(db);
        rs.Open(dbOpenDynaset, query, 0);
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
                row.texts << UnescapeFromDb(text);
            }
            rows.push_back(std::move(row));
        }
    } catch (const CDaoException&) {
        if (stopped()) return {};
        notice = {"#:CAUTION", "#:DBMESSAGE"};
    }
    if (stopped()) return {};
    // Sorted here, once, by first name as the list sorts: the window only takes the rows over.
    SortListRows(rows, CAddressSearchDlg::COL_FIRST, TRUE);
    for (size_t at = 0; at < rows.size() && !stopped();) {
        const size_t n = std::min(rows.size() - at, at == 0 ? kFirstBatch : kBatch);
        std::vector<CListRowData> batch(std::make_move_iterator(rows.begin() + qsizetype(at)),
                                        std::make_move_iterator(rows.begin() + qsizetype(at + n)));
        onRows(std::move(batch));
        at += n;
    }
    return notice;
}

CAddressSearchDlg::CAddressSearchDlg(CMainDlg* main) : m_pMain(main) {
    // A window of its own, so the main window's busy state leaves it usable.
    setWindowFlags(Qt::Dialog);
    setObjectName("AddressSearchDlg");
    setWindowTitle("Search( Address Book)");
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, m_pMain->m_BkBrush);
    setPalette(pal);
    resize(640, 460);
    setMinimumSize(610, 435);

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
    m_lstResult.Create(this, IDC_ADDRSEARCH_RESULT);
    m_lstResult.setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_lstResult.ShowGridLines(TRUE);
    for (int i = 0; i < COL_COUNT; ++i)
        m_lstResult.InsertColumn(i, kColumns[i].heading, LVCFMT_LEFT, kColumns[i].width, i);
    m_lstResult.SetExtendedStyle(0x111);
    setWindowIcon(m_pMain->windowIcon());
    LayoutTop();
    m_btnSearch->SetFlatStyle(FALSE, TRUE);

    connect(m_btnSearch, &QPushButton::clicked, this, &CAddressSearchDlg::OnSearch);
    connect(m_edtText, &QLineEdit::returnPressed, this, &CAddressSearchDlg::OnSearch);
    connect(m_btnClose, &QPushButton::clicked, this, [this] { SendMessage(this, WM_CLOSE, 0, 0); });
    m_lstResult.setContextMenuPolicy(Qt::CustomContextMenu);
    connect(&m_lstResult, &QWidget::customContextMenuRequested, this, &CAddressSearchDlg::OnRClickResults);
}

CAddressSearchDlg::~CAddressSearchDlg() {
    StopSearch();
}

void CAddressSearchDlg::showEvent(QShowEvent* e) {
    CSearchDlgBase::showEvent(e);
    if (windowHandle() && m_pMain->windowHandle())
        windowHandle()->setTransientParent(m_pMain->windowHandle());
    if (m_strLanguage != m_pMain->m_strLanguage) {
        m_strLanguage = m_pMain->m_strLanguage;
        SetLanguage(m_strLanguage == QLatin1String("English") ? 1 : 2);
    }
}

// ---------------------------------------------------------------------------------------------
// Searching

void CAddressSearchDlg::OnSearch() {
    StopSearch();
    m_lstResult.DeleteItems(ITEM_ALL);
    m_nMenuRow = -1;
    m_strText = m_edtText->text();
    // A text with "|" finds nothing and runs no search.
    m_strQuery = BuildAddressSearchQuery(m_strText);
    if (m_strQuery.isEmpty()) return;
    m_bSearching = 1;
    const QString busy = theApp.Msg("#:WAITSEARCHMESSAGE");
    WindowProc(WM_ADDRSEARCH_SHOW_WAIT, 0, LPARAM(TextParam(&busy)));
    const unsigned generation = ++m_nGeneration;
    m_bStop = false;
    auto onRows = [this, generation](std::vector<CListRowData>&& rows) {
        QMetaObject::invokeMethod(
            this,
            [this, generation, rows = std::move(rows)]() mutable {
                if (generation == m_nGeneration) AddResultRows(std::move(rows));
            },
            Qt::QueuedConnection);
    };
    try {
        m_hSearchThread = std::thread([this, db = m_pMain->m_pDB, query = m_strQuery, generation, onRows] {
            const auto notice = RunAddressSearch(db, query, &m_bStop, onRows);
            QMetaObject::invokeMethod(
                this, [this, generation, notice] { OnSearchDone(generation, notice); }, Qt::QueuedConnection);
        });
    } catch (const std::system_error&) {
        WindowProc(WM_ADDRSEARCH_CLOSE_WAIT, 0, 0);
    }
}

void CAddressSearchDlg::OnSearchDone(unsigned generation, const std::pair<QString, QString>& notice) {
    if (generation != m_nGeneration) return;
    if (m_hSearchThread.joinable()) m_hSearchThread.join();
    WindowProc(WM_ADDRSEARCH_CLOSE_WAIT, 0, 0);
    if (!notice.second.isEmpty())
        m_pMain->ShowMessage(2, theApp.Msg(notice.first), theApp.Msg(notice.second));
    emit SearchFinished();
}

void CAddressSearchDlg::StopSearch() {
    ++m_nGeneration;
    if (m_hSearchThread.joinable()) {
        m_bStop = true;
        m_hSearchThread.join();
        m_bStop = false;
    }
    if (m_bSearching) WindowProc(WM_ADDRSEARCH_CLOSE_WAIT, 0, 0);
}

void CAddressSearchDlg::AddResultRows(std::vector<CListRowData>&& rows) {
    if (rows.empty()) return;
    const bool first = m_lstResult.GetItemCount() == 0;
    m_lstResult.InsertRows(m_lstResult.GetItemCount(), rows);
    // The rows come sorted by first name; the list knows it without sorting again.
    if (first || m_lstResult.GetSortColumn() == COL_FIRST) m_lstResult.SetSorted(COL_FIRST, TRUE);
}

LRESULT CAddressSearchDlg::WindowProc(UINT msg, WPARAM, LPARAM lParam) {
    switch (msg) {
    case WM_ADDRSEARCH_SHOW_WAIT:
        m_pMain->ShowWaitPopup(ParamText(std::uintptr_t(lParam)));
        return 0;
    case WM_ADDRSEARCH_CLOSE_WAIT:
        m_pMain->CloseWaitPopup();
        m_bSearching = 0;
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
    for (int c = 0; c < COL_COUNT && c < texts.size(); ++c) {
        QString text = texts[c];
        if (c == COL_MEMO) text.replace("\r\n", " ");
        m_lstResult.SetItemText(row, c, text);
    }
}

void CAddressSearchDlg::SelectRow(int row) {
    m_lstResult.clearSelection();
    m_lstResult.SetItemFlags(row, ITEM_SELECTED | ITEM_FOCUSED);
}

QMenu* CAddressSearchDlg::CreateResultMenu(int row) {
    m_nMenuRow = row;
    if (row < 0 || row >= m_lstResult.GetItemCount()) {
        m_nMenuRow = -1;
        return nullptr;
    }
    auto* menu = new QMenu(this);
    menu->setObjectName("UserSearchContext");
    auto add = [&](UINT id, const char* key, bool enabled) {
        QAction* a = menu->addAction(theApp.Msg(key));
        a->setData(id);
        a->setEnabled(enabled);
        connect(a, &QAction::triggered, this, [this, id] { OnCommand(id); });
    };
    add(ID_USERSEARCH_PLAY, "#:popup_play_text", false);
    add(ID_USERSEARCH_EMAIL, "#:popup_mail_text", g_nEmailClient != 2);
    add(ID_USERSEARCH_EXPORT, "#:popup_export_msexcel", bool(ExchangeRoutes().exportSearchedAddresses));
    menu->addSeparator();
    add(ID_USERSEARCH_EDIT, "#:popup_edit_text", bool(AddressSearchEditHook()));
    add(ID_USERSEARCH_DELETE, "#:popup_delete_text", true);
    return menu;
}

void CAddressSearchDlg::OnRClickResults(const QPoint& pos) {
    if (m_bSearching) return;
    const QModelIndex index = m_lstResult.indexAt(pos);
    std::unique_ptr<QMenu> menu(CreateResultMenu(index.isValid() ? index.row() : -1));
    if (menu) menu->exec(m_lstResult.viewport()->mapToGlobal(pos));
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
    if (AddressSearchEditHook()) AddressSearchEditHook()(this);
}

void CAddressSearchDlg::OnDelete() {
    if (m_pMain->ShowMessage(0, theApp.Msg("#:QUESTION"), theApp.Msg("#:DELETEQMESSAGE")) == TRUE) {
        std::vector<int> deleted;
        bool failed = false;
        int pos = m_lstResult.GetFirstSelectedItemPosition();
        while (pos) {
            const int row = m_lstResult.GetNextSelectedItem(pos);
            const QString person = Cell(row, COL_FIRST) + Cell(row, COL_LAST);
            try {
                m_pMain->m_pDB->Execute("delete from  address_tbl where " + PersonKeyMatch(person),
                                        dbFailOnError);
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
        if (!rs.IsEOF()) address = FieldText(rs, 1).trimmed();
    } catch (const CDaoException&) {
        m_pMain->ShowMessage(2, theApp.Msg("#:CAUTION"), theApp.Msg("#:DBMESSAGE"));
        return;
    }
    m_pMain->EmptyClipboardText();
    address = UnescapeFromDb(address);
    if (g_nEmailClient != 0 && !m_pMain->CheckMailAddress(address)) return;
    m_pMain->ComposeMail(address, QString(), QString(), QString());
}

void CAddressSearchDlg::OnExport() {
    if (m_lstResult.GetItemCount() == 0) {
        m_pMain->ShowMessage(2, theApp.Msg("#:CAUTION"), theApp.Msg("#:NOSELECTMESSAGE"));
        return;
    }
    if (!ExchangeRoutes().exportSearchedAddresses) return;
    const QString path = ChooseWorkbookToSave(this);
    if (!path.isEmpty()) m_pMain->ExportSearchedAddresses(path);
}

// ---------------------------------------------------------------------------------------------
// Window

void CAddressSearchDlg::OnClose() {
    StopSearch();
    m_pMain->m_bCanClose = 1;
    hide();
}

void CAddressSearchDlg::closeEvent(QCloseEvent* e) {
    e->ignore();
    OnClose();
}

void CAddressSearchDlg::reject() {
    // Escape never closes the dialog.
}

void CAddressSearchDlg::keyPressEvent(QKeyEvent* e) {
    if (e->key() == Qt::Key_Escape) {
        e->accept();
        return;
    }
    if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
        OnSearch();
        e->accept();
        return;
    }
    CSearchDlgBase::keyPressEvent(e);
}

void CAddressSearchDlg::resizeEvent(QResizeEvent* e) {
    CSearchDlgBase::resizeEvent(e);
    Layout();
}

void CAddressSearchDlg::LayoutTop() {
    m_grpSearch->setGeometry(QRect(QPoint(11, 4), QPoint(403, 53)));
    m_stcUser->setGeometry(QRect(QPoint(25, 29), QPoint(62, 41)));
    m_edtText->setGeometry(QRect(QPoint(68, 26), QPoint(266, 46)));
    m_btnSearch->setGeometry(QRect(QPoint(282, 24), QPoint(382, 47)));
    Layout();
}

void CAddressSearchDlg::Layout() {
    if (!m_frmResult) return;
    const int w = width(), h = height();
    m_frmResult->setGeometry(QRect(QPoint(10, 55), QPoint(w - 10, h - 10)));
    m_lstResult.setGeometry(QRect(QPoint(20, 75), QPoint(w - 15, h - 20)));
    m_lstResult.raise();
}

void CAddressSearchDlg::SetLanguage(int language) {
    CLangFile lang(language);
    setWindowTitle(lang.GetText("#:address_search_title"));
    m_grpSearch->setTitle(lang.GetText("#:address_search_search"));
    m_stcUser->setText(lang.GetText("#:call_search_field"));
    m_btnSearch->setText(lang.GetText("#:address_search_searchbut"));
    for (int i = 0; i < COL_COUNT; ++i)
        m_lstResult.SetColumnTitle(i, lang.GetText(kColumns[i].key));
}
