/*
 * Registers how the call panes, dialogs and edit commands are made, as functions that take the
 * main window or the search dialog, so RegisterCallPanes must run before any of them is asked for.
 */
#include "calls/CallPanes.h"

#include "calls/CallEditDlg.h"
#include "calls/CallInfoPane.h"
#include "calls/CallListPane.h"
#include "calls/CallListSaveDlg.h"
#include "calls/CallSearchDlg.h"
#include "mainwnd/MainDlg.h"
#include "mainwnd/PasswordGate.h"

void RegisterCallPanes() {
    PaneFactory().callInfo = [](CMainDlg* main) { return new CCallInfoPane(main); };
    PaneFactory().callList = [](CMainDlg* main) { return new CCallListPane(main); };
    DialogFactory().callSearch = [](CMainDlg* main) { return new CCallSearchDlg(main); };
    DialogFactory().callListSave = [](CMainDlg* main) { return new CCallListSaveDlg(main); };
    CallEditHooks().listEdit = [](CMainDlg* main, int listSeq) {
        // The password is checked before the dialog is built, so a refusal opens nothing.
        if (!CheckPasswordGate(EPasswordGate::Edit, main)) return;
        CCallListEditDlg edit(main);
        edit.m_nListSeq = listSeq;
        edit.exec();
    };
    CallEditHooks().searchEdit = [](CCallSearchDlg* search) {
        if (!CheckPasswordGate(EPasswordGate::Edit, search)) return;
        CTabSearchEditDlg edit(search->m_pMain, search);
        edit.exec();
    };
}
