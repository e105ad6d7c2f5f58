#include "calls/CallListSaveDlg.h"

#include "app/DialogBack.h"
#include "app/LangFile.h"
#include "app/MainApp.h"
#include "controls/FlatButton.h"
#include "mainwnd/MainDlg.h"

#include <QKeyEvent>

CCallListSaveDlg::CCallListSaveDlg(CMainDlg* parent) : QDialog(parent), m_pMain(parent) {
    setObjectName("CCallListSaveDlg");
    setWindowTitle("CALL LIST SAVE");
    SetDialogBackground(this, parent->m_BkBrush);
    m_treeUsers = CreateUserTree(parent, this, UserTreeKind::Export);
    m_btnOk = new CFlatButton(this);
    m_btnCancel = new CFlatButton(this);
    m_btnOk->setObjectName("button1134");
    m_btnCancel->setObjectName("button2");
    connect(m_btnOk, &QPushButton::clicked, this, &CCallListSaveDlg::OnOK);
    connect(m_btnCancel, &QPushButton::clicked, this, &QDialog::reject);

    SetLanguage(parent->m_Foundation.LanguageNumber());
    m_treeUsers->Fill();
    // The second root, All List, is the first choice.
    if (m_treeUsers->topLevelItemCount() > 1) m_treeUsers->setCurrentItem(m_treeUsers->topLevelItem(1));
    m_btnOk->SetFlatStyle(FALSE, TRUE);
    m_btnCancel->SetFlatStyle(FALSE, TRUE);
    setFixedSize(375, 350);
    m_treeUsers->setGeometry(QRect(QPoint(6, 6), QPoint(268, 312)));
    m_btnOk->setGeometry(QRect(QPoint(278, 6), QPoint(364, 29)));
    m_btnCancel->setGeometry(QRect(QPoint(278, 38), QPoint(364, 61)));
}

void CCallListSaveDlg::SetLanguage(int language) {
    CLangFile lang(language);
    setWindowTitle(lang.GetText("#:menu_calllist_export"));
    m_btnCancel->setText(lang.GetText("#:common_close"));
    m_btnOk->setText(lang.GetText("#:common_ok"));
    m_treeUsers->SetLanguage(language);
}

void CCallListSaveDlg::OnOK() {
    QTreeWidgetItem* item = m_treeUsers->currentItem();
    if (!item) return;
    const QString text = item->text(0);
    // A root of users is no choice; a contact named like such a root is refused the same way.
    if (text == theApp.RootCaption(0) || text == theApp.RootCaption(2)) {
        m_pMain->ShowMessage(2, theApp.Msg("#:CAUTION"), theApp.Msg("#:UNFITTEDSELECTMESSAGE"));
        return;
    }
    // Disabled until the export closes the chooser: OK cannot start a second export.
    setEnabled(false);
    SendMessage(m_pMain, WM_EXPORT_CALL_LIST, 0, 0);
}

LRESULT CCallListSaveDlg::WindowProc(UINT msg, WPARAM, LPARAM) {
    if (msg == WM_CLOSE) done(QDialog::Rejected);
    return 0;
}

void CCallListSaveDlg::keyPressEvent(QKeyEvent* e) {
    // Neither Enter nor Escape presses a button or closes the chooser.
    if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter || e->key() == Qt::Key_Escape) {
        e->accept();
        return;
    }
    QDialog::keyPressEvent(e);
}
