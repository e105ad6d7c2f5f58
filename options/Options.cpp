#include "options/Options.h"

#include "mainwnd/OptionLinks.h"
#include "mainwnd/Panes.h"
#include "options/OptionDlg.h"
#include "options/PasswordDlg.h"
#include "options/PasswordStore.h"
#include "options/SettingDlg.h"

void RegisterOptions() {
    CPasswordServices& pw = PasswordServices();
    pw.askPassword = [](QWidget* parent) { return CPasswordDlg::Ask(parent); };
    pw.load = [](const QString& dir) { CPasswordStore::LoadGlobals(dir); };
    pw.save = [](const QString& dir) { return CPasswordStore::SaveGlobals(dir); };
    pw.recheckDamaged = [](QWidget* parent) { return CPasswordStore::RecheckDamaged(parent); };
    OptionFactory().runOptions = [](CMainDlg* main) {
        COptionDlg dlg(main);
        dlg.DoModal();
    };
    OptionFactory().runSettings = [](CMainDlg* main) {
        CSettingDlg dlg(main);
        dlg.DoModal();
    };
}
