// The main window's side of the search dialogs, the call-list export chooser and the data
// exchange routes.
#include "app/MainApp.h"
#include "mainwnd/Dialogs.h"
#include "mainwnd/MainDlg.h"

CDialogFactory& DialogFactory() {
    static CDialogFactory factory;
    return factory;
}

CExchangeRoutes& ExchangeRoutes() {
    static CExchangeRoutes routes;
    return routes;
}

namespace {

// Replaces the kept search dialog by a new one, unless the kept one is still searching.
void OpenSearchDialog(CMainDlg* main, CSearchDlgBase*& kept,
                      const std::function<CSearchDlgBase*(CMainDlg*)>& create) {
    if (!create) return;
    if (kept && kept->IsSearching()) return;
    delete kept;
    kept = nullptr;
    main->m_bCanClose = 0;
    kept = create(main);
    kept->adjustSize();
    if (main->isVisible()) kept->move(main->frameGeometry().center() - kept->rect().center());
    kept->show();
    kept->raise();
    kept->activateWindow();
}

} // namespace

void CMainDlg::OnSearchCallList() {
    OpenSearchDialog(this, m_pCallSearchDlg, DialogFactory().callSearch);
}

void CMainDlg::OnSearchAddressBook() {
    OpenSearchDialog(this, m_pAddressSearchDlg, DialogFactory().addressSearch);
}

void CMainDlg::OnFileExportCallList() {
    if (!DialogFactory().callListSave) return;
    delete m_pCallListSaveDlg;
    m_pCallListSaveDlg = DialogFactory().callListSave(this);
    m_pCallListSaveDlg->exec();
}

LRESULT CMainDlg::OnExportCallList(WPARAM, LPARAM) {
    if (ExchangeRoutes().exportCallList) {
        ExchangeRoutes().exportCallList(this);
        return 0;
    }
    // Without the workbook export the chooser must not wait for it.
    if (m_pCallListSaveDlg) m_pCallListSaveDlg->reject();
    return 0;
}

void CMainDlg::ExportSelectedCalls(const QString& path) {
    if (ExchangeRoutes().exportSelectedCalls) ExchangeRoutes().exportSelectedCalls(this, path);
}

void CMainDlg::ExportSearchedCalls(const QString& path) {
    if (ExchangeRoutes().exportSearchedCalls) ExchangeRoutes().exportSearchedCalls(this, path);
}

void CMainDlg::ExportSearchedAddresses(const QString& path) {
    if (ExchangeRoutes().exportSearchedAddresses) ExchangeRoutes().exportSearchedAddresses(this, path);
}
