#include "mainwnd/SearchWindow.h"

#include "app/DialogBack.h"
#include "app/LangFile.h"
#include "app/MainApp.h"
#include "app/WorkbookDialog.h"
#include "mainwnd/MainDlg.h"

#include <QCloseEvent>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QMenu>
#include <QWindow>
#include <algorithm>
#include <memory>

namespace {
// How often the rows of a running search join the list. The view lays the whole list out again
// after each turn that added rows, so a turn takes all that waits, in parts, for as long as the
// window may spend on it.
constexpr int kRowIntervalMs = 200;
constexpr size_t kRowsPerPart = 5000;
constexpr qint64 kTurnBudgetMs = 15;
} // namespace

CSearchWindowBase::CSearchWindowBase(CMainDlg* main, const QString& name, const QString& title)
    : m_pMain(main), m_Runner(*main) {
    connect(&m_Runner, &CSearchRunner::WaitClosed, this, [this] { CloseWait(); });
    m_RowTimer.setSingleShot(true);
    connect(&m_RowTimer, &QTimer::timeout, this, &CSearchWindowBase::FlushRows);
    // The search has ended once its rows are in the list.
    connect(&m_Runner, &CSearchRunner::Finished, this, [this] {
        if (m_PendingRows.empty()) {
            emit SearchFinished();
            return;
        }
        m_bFinishPending = true;
        m_RowTimer.start(0);
    });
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
    m_PendingRows.clear();
    m_bFinishPending = false;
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
    m_RowTimer.stop();
    m_PendingRows.clear();
    m_bFinishPending = false;
    StopSearch();
    std::shared_ptr<void> taken = m_lstResult.TakeAllItems();
    // Rows taken before wait for a search still (none has started since: the list is empty).
    if (!m_pOldRows) m_pOldRows = std::move(taken);
    m_nMenuRow = -1;
}

void CSearchWindowBase::StartSearch(SearchRun run) {
    m_Runner.Start(
        [this, run = std::move(run), old = std::move(m_pOldRows)](const std::atomic<bool>* stop,
                                                                  const CSearchRunner::Post& post) mutable {
            old.reset();
            // Rows of a superseded search are dropped.
            const RowSink onRows = [this, &post](std::vector<CListRowData>&& rows) {
                post([this, rows = std::move(rows)]() mutable { TakeRows(std::move(rows)); });
            };
            return run(stop, onRows);
        },
        theApp.Msg("#:WAITSEARCHMESSAGE"));
}

void CSearchWindowBase::TakeRows(std::vector<CListRowData>&& rows) {
    // The first rows show at once.
    if (m_PendingRows.empty() && m_lstResult.GetItemCount() == 0) {
        AddResultRows(std::move(rows));
        return;
    }
    m_PendingRows.insert(m_PendingRows.end(), std::make_move_iterator(rows.begin()),
                         std::make_move_iterator(rows.end()));
    if (!m_RowTimer.isActive()) m_RowTimer.start(kRowIntervalMs);
}

void CSearchWindowBase::FlushRows() {
    QElapsedTimer turn;
    turn.start();
    while (!m_PendingRows.empty() && turn.elapsed() < kTurnBudgetMs) {
        const size_t n = std::min(m_PendingRows.size(), kRowsPerPart);
        std::vector<CListRowData> rows(std::make_move_iterator(m_PendingRows.begin()),
                                       std::make_move_iterator(m_PendingRows.begin() + qsizetype(n)));
        m_PendingRows.erase(m_PendingRows.begin(), m_PendingRows.begin() + qsizetype(n));
        AddResultRows(std::move(rows));
    }
    if (!m_PendingRows.empty()) {
        m_RowTimer.start(0);
    } else if (m_bFinishPending) {
        m_bFinishPending = false;
        emit SearchFinished();
    }
}

void CSearchWindowBase::FlushAllRows() {
    m_RowTimer.stop();
    if (m_PendingRows.empty()) return;
    std::vector<CListRowData> rows(std::make_move_iterator(m_PendingRows.begin()),
                                   std::make_move_iterator(m_PendingRows.end()));
    m_PendingRows.clear();
    AddResultRows(std::move(rows));
}

void CSearchWindowBase::StopSearch() {
    m_Runner.Stop();
    // The rows found so far stay.
    FlushAllRows();
    if (m_bFinishPending) {
        m_bFinishPending = false;
        emit SearchFinished();
    }
}

void CSearchWindowBase::CloseWait() {
    m_Runner.CloseWait();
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
    if (IsSearching()) return;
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
