#include "options/Options.h"

#include "mainwnd/Panes.h"
#include "options/PasswordDlg.h"
#include "options/PasswordStore.h"

void RegisterOptions() {
    CPasswordServices& pw = PasswordServices();
    pw.askPassword = [](QWidget* parent) { return CPasswordDlg::Ask(parent); };
    pw.load = [](const QString& dir) { CPasswordStore::LoadGlobals(dir); };
    pw.save = [](const QString& dir) { return CPasswordStore::SaveGlobals(dir); };
}
