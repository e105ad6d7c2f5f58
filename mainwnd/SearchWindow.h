#pragma once
// The window the call search and the address search share: a window of its own over the main
// window that Escape leaves open and Enter searches from, a worker (CSearchRunner) whose rows reach
// the result list in batches and that a new search or closing stops, and the result list's menu
// and export.
#include "app/SearchRunner.h"
#include "controls/SortListCtrl.h"
#include "mainwnd/Dialogs.h"

#include <QString>
#include <QTimer>
#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

class CLangFile;
class CMainDlg;
class QMenu;

class CSearchWindowBase : public CSearchDlgBase {
    Q_OBJECT
public:
    // Hands a batch of the worker's rows to the window.
    using RowSink = std::function<void(std::vector<CListRowData>&&)>;
    // Runs on the worker until it ends or stop is set; returns the notice to show once the search
    // has ended (caption and text keys; no text when none).
    using SearchRun =
        std::function<std::pair<QString, QString>(const std::atomic<bool>* stop, const RowSink& onRows)>;
    // A column of the result list: its heading, width and language key.
    struct ColumnDef {
        const char* heading;
        int width;
        const char* key;
    };

    CSearchWindowBase(CMainDlg* main, const QString& name, const QString& title);
    ~CSearchWindowBase() override;

    bool IsSearching() const override { return m_Runner.IsSearching(); }

    virtual void OnSearch() = 0;
    // Stops a running search and waits for its worker; its rows so far stay.
    void StopSearch();
    virtual void AddResultRows(std::vector<CListRowData>&& rows) = 0;
    void SelectRow(int row);

    // The result list's menu for a row (nullptr below the rows); owned by the caller.
    virtual QMenu* CreateResultMenu(int row) = 0;
    void OnRClickResults(const QPoint& pos);
    virtual void OnCommand(UINT id) = 0;

    CMainDlg* m_pMain;
    QString m_strLanguage;
    int m_nMenuRow = -1;
    CSortListCtrl m_lstResult;

signals:
    // A search has ended (finished, failed or found nothing) and its notice, if any, was shown.
    void SearchFinished();

protected:
    // Makes the result list (multiple selection, grid lines, the columns, a menu on right-click).
    void CreateResultList(int id, const ColumnDef* columns, int count);
    void SetColumnTitles(CLangFile& lang, const ColumnDef* columns, int count);
    // Takes the main window's language over when it changed.
    void FollowMainLanguage();

    // Empties the result list after stopping a running search.
    void ClearResults();
    // Shows the wait note and runs the search on the worker; its batches reach AddResultRows
    // unless a newer search or closing superseded it.
    void StartSearch(SearchRun run);
    // Closes the wait note; the search is over. Also called when the runner closed it.
    virtual void CloseWait();

    // Sets the menu row; a new menu of the name for a row of the list, nullptr below the rows.
    QMenu* NewResultMenu(int row, const char* name);
    // An item of the menu that runs OnCommand(id).
    void AddMenuItem(QMenu* menu, UINT id, const char* key, bool enabled);
    // Writes the result rows by the route into a workbook the user chooses.
    void ExportResults(const std::function<void(CMainDlg*, const QString&)>& route);

    // Stops a search and hides the window; its rows stay.
    virtual void OnClose();
    void closeEvent(QCloseEvent* e) override;
    void reject() override;
    void keyPressEvent(QKeyEvent* e) override;
    void showEvent(QShowEvent* e) override;

private:
    // Rows of the running search wait here for the list: a long list is laid out again whenever
    // rows join it, so they join it a few times a second rather than batch by batch.
    void TakeRows(std::vector<CListRowData>&& rows);
    void FlushRows();
    void FlushAllRows();
    std::deque<CListRowData> m_PendingRows;
    // The rows of the last search, emptied from the list: the next search's worker frees them
    // before it reads, so that the window never waits for it and the rows it makes take the
    // memory these leave.
    std::shared_ptr<void> m_pOldRows;
    QTimer m_RowTimer;
    // The search has ended; SearchFinished follows its last rows.
    bool m_bFinishPending = false;
    CSearchRunner m_Runner;
};
