#pragma once
// What the main window calls of the search dialogs, the export chooser and the data-exchange
// routes that later subsystems build. Factories and routes are set by the program's main() (and
// by tests); a dialog without a factory is not opened, a route that is not set is not offered
// (its menu items are greyed).
#include <QDialog>
#include <QString>
#include <functional>

class CMainDlg;

// The modeless call search and address search.
class CSearchDlgBase : public QDialog {
public:
    using QDialog::QDialog;
    // True while a search of the dialog runs: the main window then keeps the dialog.
    virtual bool IsSearching() const = 0;
    virtual void SetLanguage(int language) = 0;
    // The recording of the row under the last right-click, from the database its rows came from
    // ("" when there is none); the main window plays it while m_bPlayFromSearch is set.
    virtual QString GetPlayRecordingPath() { return QString(); }
};

struct CDialogFactory {
    std::function<CSearchDlgBase*(CMainDlg*)> callSearch;
    std::function<CSearchDlgBase*(CMainDlg*)> addressSearch;
    // The call-list export chooser (run modally by File > Export > Call List).
    std::function<QDialog*(CMainDlg*)> callListSave;
};
CDialogFactory& DialogFactory();

// Workbook routes.
struct CExchangeRoutes {
    // Writes a workbook of every row of the call-list pane.
    std::function<void(CMainDlg*, const QString& path)> exportSelectedCalls;
    // Writes a workbook of the call search's result rows (m_pCallSearchDlg).
    std::function<void(CMainDlg*, const QString& path)> exportSearchedCalls;
    // Writes a workbook of the address search's result rows (m_pAddressSearchDlg).
    std::function<void(CMainDlg*, const QString& path)> exportSearchedAddresses;
    // The export of the chooser's choice (WM_EXPORT_CALL_LIST, chooser in m_pCallListSaveDlg); it
    // closes the chooser when it has finished or was cancelled.
    std::function<void(CMainDlg*)> exportCallList;
};
CExchangeRoutes& ExchangeRoutes();
