#include "mainwnd/SearchWindow.h"

#include "app/DialogBack.h"
#include "app/LangFile.h"
#include "app/MainApp.h"
#include "app/WorkbookDialog.h"
#include "mainwnd/MainDlg.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QWindow>
#include <memory>
#include <system_error>

CSearchWindowBase::CSearchWindowBase(CMainDlg* main, const QString& name, const QString& title)
    : m_pMain(main) {
    // A window of its own: the main window's busy state while a search runs leaves this one
    // usable, so a search can be replaced or the dialog closed.
    setWindowFlags(Qt::Dialog);
    setObjectName(name);
    setWindowTitle(title);
    SetDialogBackground(this, m_pMain->m_BkBrush);
    setWindowIcon(m_pMain->windowIcon());
    resize(640, 460);
    setMinimumSize(610, 435);
}

CSearchWindowBase::~CSearchWindowBase() {
    // The dialogs stop their search before their own parts go; this only makes sure.
    StopSearch();
}

void CSearchWindowBase::CreateResultList(int id, const ColumnDef* columns, int count) {
    m_lstResult.Create(this, id);
    m_lstResult.setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_lstResult.ShowGridLines(TRUE);
    // A column is at least as wide as its heading in either language needs.
    CLangFile english(1), local(2);
    for (int i = 0; i < count; ++i) {
        const int width = m_lstResult.WidthForHeadings(
            columns[i].width, {english.GetText(columns[i].key), local.GetText(columns[i].key)});
        m_lstResult.InsertColumn(i, columns[i].heading, LVCFMT_LEFT, width, i);
    }
    m_lstResult.SetExtendedStyle(0x111);
    m_lstResult.setContextMenuPolicy(Qt::CustomContextMenu);
    connect(&m_lstResult, &QWidget::customContextMenuRequested, this, &CSearchWindowBase::OnRClickResults);
}

void CSearchWindowBase::SetColumnTitles(CLangFile& lang, const ColumnDef* columns, int count) {
    for (int i = 0; i < count; ++i)
        m_lstResult.SetColumnTitle(i, lang.GetText(columns[i].key));
}

void CSearchWindowBase::FollowMainLanguage() {
    if (m_strLanguage == m_pMain->m_strLanguage) return;
    m_strLanguage = m_pMain->m_strLanguage;
    SetLanguage(CFoundation::LanguageNumber(m_strLanguage));
}

// ---------------------------------------------------------------------------------------------
// Searching

void CSearchWindowBase::ClearResults() {
    StopSearch();
    m_lstResult.DeleteItems(ITEM_ALL);
    m_nMenuRow = -1;
}

void CSearchWindowBase::StartSearch(SearchRun run) {
    m_bSearching = 1;
    m_pMain->ShowWaitPopup(theApp.Msg("#:WAITSEARCHMESSAGE"));
    const unsigned generation = ++m_nGeneration;
    m_bStop = false;
    // Rows of a superseded search are dropped.
    RowSink onRows = [this, generation](std::vector<CListRowData>&& rows) {
        QueueOnThreadOf(this, [this, generation, rows = std::move(rows)]() mutable {
            if (generation == m_nGeneration) AddResultRows(std::move(rows));
        });
    };
    try {
        m_hSearchThread = std::thread([this, run = std::move(run), onRows = std::move(onRows), generation] {
            const auto notice = run(&m_bStop, onRows);
            QueueOnThreadOf(this, [this, generation, notice] { OnSearchDone(generation, notice); });
        });
    } catch (const std::system_error&) {
        CloseWait();
    }
}

void CSearchWindowBase::OnSearchDone(unsigned generation, const std::pair<QString, QString>& notice) {
    if (generation != m_nGeneration) return;
    if (m_hSearchThread.joinable()) m_hSearchThread.join();
    CloseWait();
    if (!notice.second.isEmpty())
        m_pMain->ShowMessage(2, theApp.Msg(notice.first), theApp.Msg(notice.second));
    emit SearchFinished();
}

void CSearchWindowBase::StopSearch() {
    ++m_nGeneration;
    if (m_hSearchThread.joinable()) {
        m_bStop = true;
        m_hSearchThread.join();
        m_bStop = false;
    }
    if (m_bSearching) CloseWait();
}

void CSearchWindowBase::CloseWait() {
    m_pMain->CloseWaitPopup();
    m_bSearching = 0;
}

// ---------------------------------------------------------------------------------------------
// Rows and the result list's menu

void CSearchWindowBase::SelectRow(int row) {
    m_lstResult.clearSelection();
    m_lstResult.SetItemFlags(row, ITEM_SELECTED | ITEM_FOCUSED);
}

QMenu* CSearchWindowBase::NewResultMenu(int row, const char* name) {
    m_nMenuRow = row;
    if (row < 0 || row >= m_lstResult.GetItemCount()) {
        m_nMenuRow = -1;
        return nullptr;
    }
    auto* menu = new QMenu(this);
    menu->setObjectName(name);
    return menu;
}

void CSearchWindowBase::AddMenuItem(QMenu* menu, UINT id, const char* key, bool enabled) {
    QAction* a = menu->addAction(theApp.Msg(key));
    a->setData(id);
    a->setEnabled(enabled);
    connect(a, &QAction::triggered, this, [this, id] { OnCommand(id); });
}

void CSearchWindowBase::OnRClickResults(const QPoint& pos) {
    if (m_bSearching) return;
    const QModelIndex index = m_lstResult.indexAt(pos);
    std::unique_ptr<QMenu> menu(CreateResultMenu(index.isValid() ? index.row() : -1));
    if (menu) menu->exec(m_lstResult.viewport()->mapToGlobal(pos));
}

void CSearchWindowBase::ExportResults(const std::function<void(CMainDlg*, const QString&)>& route) {
    if (m_lstResult.GetItemCount() == 0) {
        m_pMain->ShowMessage(2, theApp.Msg("#:CAUTION"), theApp.Msg("#:NOSELECTMESSAGE"));
        return;
    }
    if (!route) return;
    const QString path = ChooseWorkbookToSave(this);
    if (!path.isEmpty()) route(m_pMain, path);
}

// ---------------------------------------------------------------------------------------------
// Window

void CSearchWindowBase::OnClose() {
    // Closing stops a running search; its rows so far stay with the hidden dialog.
    StopSearch();
    m_pMain->m_bCanClose = 1;
    hide();
}

void CSearchWindowBase::closeEvent(QCloseEvent* e) {
    e->ignore();
    OnClose();
}

void CSearchWindowBase::reject() {
    // Escape never closes the dialog; the close box does (closeEvent).
}

void CSearchWindowBase::keyPressEvent(QKeyEvent* e) {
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

void CSearchWindowBase::showEvent(QShowEvent* e) {
    CSearchDlgBase::showEvent(e);
    if (windowHandle() && m_pMain->windowHandle())
        windowHandle()->setTransientParent(m_pMain->windowHandle());
}
