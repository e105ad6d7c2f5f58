// The address book's menu on its list and the commands behind it.
#include "address/AddressBookPane.h"
#include "address/ContactEditDlg.h"
#include "app/MainApp.h"
#include "mainwnd/ExchangeLinks.h"
#include "mainwnd/MainDlg.h"

#include <QAction>
#include <QMenu>
#include <memory>

QMenu* CAddressBookPane::CreateContextMenu(int row) {
    if (row < 0 || row >= m_list.GetItemCount()) {
        // Below the rows: nothing is highlighted, so no row is current.
        m_list.clearSelection();
        m_list.selectionModel()->clearCurrentIndex();
        return nullptr;
    }
    // The menu works on the row clicked: it becomes the highlighted and shown one. A click on a
    // row of a selection of several keeps the selection.
    if (!(m_list.GetItemFlags(row) & ITEM_SELECTED)) m_list.clearSelection();
    m_list.SetItemFlags(row, ITEM_SELECTED | ITEM_FOCUSED);
    m_current->ShowCurrent();
    auto* menu = new QMenu(this);
    menu->setObjectName("AddressBookMenu");
    auto add = [&](UINT id, const char* key, bool enabled) {
        QAction* a = menu->addAction(theApp.Msg(key));
        a->setData(id);
        a->setEnabled(enabled);
        connect(a, &QAction::triggered, this, [this, id] { OnCommand(id); });
    };
    // A contact has no recording: Play is never offered.
    add(ID_ADDRESS_PLAY, "#:popup_play_text", false);
    add(ID_ADDRESS_EMAIL, "#:popup_mail_text", g_nEmailClient != 2);
    add(ID_ADDRESS_PRINT, "#:popup_print_address", true);
    add(ID_ADDRESS_EXPORT, "#:popup_export_msexcel", bool(ExchangeFactory().exportAddressBook));
    menu->addSeparator();
    add(ID_ADDRESS_EDIT, "#:popup_edit_text", true);
    add(ID_ADDRESS_DELETE, "#:popup_delete_text", true);
    return menu;
}

void CAddressBookPane::OnRClickList(const QPoint& pos) {
    const QModelIndex index = m_list.indexAt(pos);
    std::unique_ptr<QMenu> menu(CreateContextMenu(index.isValid() ? index.row() : -1));
    if (menu) menu->exec(m_list.viewport()->mapToGlobal(pos));
}

void CAddressBookPane::OnCommand(UINT id) {
    switch (id) {
    case ID_ADDRESS_EMAIL:
        OnEMail();
        break;
    case ID_ADDRESS_PRINT:
        m_pMain->OnCommand(ID_PRINT_ADDRESS_BOOK);
        break;
    case ID_ADDRESS_EXPORT:
        m_pMain->OnCommand(ID_EXPORT_ADDRESS_BOOK);
        break;
    case ID_ADDRESS_EDIT:
        OnEdit();
        break;
    case ID_ADDRESS_DELETE:
        if (m_pMain->m_pAddressPage) m_pMain->m_pAddressPage->OnDelete();
        break;
    default:
        break;
    }
}

void CAddressBookPane::OnEMail() {
    if (m_list.GetSelectedCount() == 0 || m_nCurRow < 0 || m_nCurRow >= m_list.GetItemCount()) {
        m_pMain->ShowMessage(2, theApp.Msg("#:CAUTION"), theApp.Msg("#:SELECTMESSAGE"));
        return;
    }
    const QString address = m_list.GetItemText(m_nCurRow, COL_EMAIL).trimmed();
    m_pMain->EmptyClipboardText();
    // The address is checked before it reaches the mail program: it cannot add a header, a
    // query or an attachment.
    if (!m_pMain->CheckMailAddress(address)) return;
    m_pMain->ComposeMail(address, QString(), QString(), QString());
}

void CAddressBookPane::OnEdit() {
    CAddressBookEditDlg dlg(m_pMain);
    dlg.exec();
}
