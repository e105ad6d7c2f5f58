/*
 * Fills the factory slots and the search window's edit hook with functions that build the address
 * windows on demand. Nothing is created at registration, so it has to run before the first slot is
 * used.
 */
#include "address/AddressPanes.h"

#include "address/AddressAppendDlg.h"
#include "address/AddressBookPane.h"
#include "address/ContactEditDlg.h"
#include "address/AddressSearchDlg.h"
#include "address/AddressEntryPane.h"
#include "address/UserTreeCtrl.h"
#include "mainwnd/MainDlg.h"

void RegisterAddressPanes() {
    PaneFactory().addressEntry = [](CMainDlg* main) { return new CAddressEntryPane(main); };
    PaneFactory().addressBook = [](CMainDlg* main) { return new CAddressBookPane(main); };
    DialogFactory().addressSearch = [](CMainDlg* main) { return new CAddressSearchDlg(main); };
    // The dialog lives on the stack and exec() blocks, so the hook returns only after editing has
    // ended.
    AddressSearchEditHook() = [](CAddressSearchDlg* search) {
        CAddressEditDlg edit(search->m_pMain, search);
        edit.exec();
    };
    PaneFactory().addressAppend = [](CMainDlg* main) { return new CAddressAppendDlg(main); };
    // The return type is spelled out because the branches return pointers to different classes.
    PaneFactory().userTree = [](CMainDlg* main, QWidget* parent, UserTreeKind kind) -> CUserTreeBase* {
        switch (kind) {
        case UserTreeKind::Export:
            return new CExportUserTreeCtrl(main->m_Foundation, *main, parent);
        case UserTreeKind::Print:
            return new CPrintUserTreeCtrl(main->m_Foundation, *main, parent);
        default:
            return new CUserTreeCtrl(main->m_Foundation, *main, parent);
        }
    };
}
