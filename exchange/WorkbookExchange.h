#pragma once
// The main window's workbook commands: File > New > MS Excel, the call-list exports (chooser,
// pane, search), the address-book exports (book, search) and the address import. File dialogs
// and lists are read on the main thread; the worker gets the path and the rows. Each pass shows
// the busy popup; a failure is told and leaves the old file as it was.
#include "exchange/WorkbookExport.h"
#include "mainwnd/ExchangeLinks.h"

class CMainDlg;

class CWorkbookExchange : public CExchangeWorkerOwner {
    Q_OBJECT
public:
    // The main window's exchange object, made on first use as a child of the window.
    static CWorkbookExchange* Of(CMainDlg* main);
    explicit CWorkbookExchange(CMainDlg* main);

    void OnFileNewExcel();
    // WM_EXPORT_CALL_LIST: the choice of the export chooser (m_pCallListSaveDlg).
    void OnExportCallList();
    void ExportSelectedCalls(const QString& path);
    // The rows of the call search (or of that dialog).
    void ExportSearchedCalls(const QString& path, QWidget* search = nullptr);
    void OnExportAddressBook();
    void ExportSearchedAddresses(const QString& path, QWidget* search = nullptr);
    void OnImportAddressExcel();

    bool IsRunning() const { return m_Worker.IsRunning(); }
    CWorkbookWorker m_Worker;

signals:
    // After each pass, when the window has been told and the lists follow.
    void Finished(bool ok);

private:
    bool StartExport(const QString& path, const QString& sheet, const QStringList& headers,
                     const QString& busyKey, CWorkbookWorker::RowSource source);
    void OnExportFinished(bool ok, const QString& error, int rows);
    // Tells that the export finished, how many rows it wrote and the file's name.
    void Done(int rows);
    void OnImportRead(const CAddressSheetRead& read);
    void Fail(const QString& key, const QString& detail);
    QString Text(const QString& key) const;
    void CloseChooser();
    CMainDlg* m_pMain;
    // The file the running export writes.
    QString m_strPath;
    QString m_strImportPath;
    // The export chooser waits for its export and is closed when it ends.
    bool m_bCloseChooser = false;
};

// Sets the main window's routes to the workbook commands (the program's main() and tests).
void RegisterWorkbookExchange();
