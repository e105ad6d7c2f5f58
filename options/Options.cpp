/*
 * Plugs the options' dialogs and password functions into the hooks the main window calls, so that
 * side needs no knowledge of these classes. Registration only stores lambdas; a dialog is built
 * afresh for each call and runs modally.
 */
#include "options/Options.h"

#include "mainwnd/MainDlg.h"
#include "mainwnd/OptionLinks.h"
#include "mainwnd/Panes.h"
#include "options/OptionDlg.h"
#include "options/PasswordDlg.h"
#include "options/PasswordStore.h"
#include "options/SettingDlg.h"

void RegisterPasswordServices() {
    CPasswordServices& pw = PasswordServices();
    // Foundation and notice are looked up when the question is asked, so they may be set after
    // registration. While either is null the answer is FALSE, as for a cancelled dialog.
    pw.askPassword = [](QWidget* parent) {
        const CPasswordServices& s = PasswordServices();
        return s.foundation && s.notice ? CPasswordDlg::Ask(parent, *s.foundation, *s.notice) : FALSE;
    };
    pw.load = [](const QString& dir) { CPasswordStore::LoadGlobals(dir); };
    pw.save = [](const QString& dir) { return CPasswordStore::SaveGlobals(dir); };
    pw.recheckDamaged = [](QWidget*) {
        const CPasswordServices& s = PasswordServices();
        return s.foundation && s.notice ? CPasswordStore::RecheckDamaged(*s.foundation, *s.notice) : FALSE;
    };
}

void RegisterOptions() {
    RegisterPasswordServices();
    OptionFactory().runOptions = [](CMainDlg* main) {
        COptionDlg dlg(main);
        dlg.DoModal();
    };
    OptionFactory().runSettings = [](CMainDlg* main) {
        CSettingDlg dlg(main->m_Foundation, main);
        dlg.DoModal();
    };
}
