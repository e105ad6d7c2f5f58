#include "app/MainDlgBase.h"

#include "app/MsgBoxDlg.h"

#include <QKeyEvent>

CMainDlgBase::CMainDlgBase(QWidget* parent) : QDialog(parent) {
    m_Foundation.SetUserNotice(this);
    connect(&m_Foundation, &CFoundation::AddressBookChanged, this, [this] { RefreshAddressBook(); });
}

CMainDlgBase::~CMainDlgBase() {
    // The foundation closes the databases as it goes; its boxes have no window any more.
    m_Foundation.SetUserNotice(nullptr);
}

BOOL CMainDlgBase::ShowMessage(int type, const QString& caption, const QString& text) {
    // Before the main window is shown the box has no owner.
    CMsgBoxDlg box(isVisible() ? this : nullptr);
    box.SetMessage(type, caption, text);
    return box.DoModal() == IDOK ? TRUE : FALSE;
}

void CMainDlgBase::keyPressEvent(QKeyEvent* e) {
    if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter || e->key() == Qt::Key_Escape) {
        e->accept();
        return;
    }
    QDialog::keyPressEvent(e);
}
