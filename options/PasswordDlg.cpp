/*
 * Asks for the program password in a modal dialog and closes with Accepted only when the entry
 * matches the hash in g_strPassword. Ask runs the whole exchange; Enter and the OK button both end
 * in OnOK, which leaves the dialog open after a wrong entry.
 */
#include "options/PasswordDlg.h"

#include "app/Foundation.h"
#include "app/LangFile.h"
#include "controls/FlatButton.h"
#include "mainwnd/PasswordGate.h"
#include "options/OptionsCommon.h"
#include "options/PasswordStore.h"

#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>

CPasswordDlg::CPasswordDlg(CFoundation& foundation, CUserNotice& notice, QWidget* parent)
    : QDialog(parent), m_Foundation(foundation), m_Notice(notice) {
    setObjectName("PasswordDlg");
    SetDialogBackground(this);
    setFixedSize(260, 100);
    CLangFile lang(m_Foundation.LanguageNumber());
    setWindowTitle(lang.GetText("#:text_password"));
    m_stcPrompt = new QLabel(lang.GetText("#:text_input_password"), this);
    m_stcPrompt->setGeometry(12, 10, 236, 18);
    m_edtPassword = new QLineEdit(this);
    m_edtPassword->setEchoMode(QLineEdit::Password);
    // The same limit as in the password page's fields, so a password set there can be typed here.
    m_edtPassword->setMaxLength(CPasswordStore::kMaxPasswordLength);
    m_edtPassword->setGeometry(12, 32, 236, 22);
    m_btnOk = new CFlatButton(this);
    m_btnOk->SetFlatStyle(FALSE, TRUE);
    m_btnOk->setText(lang.GetText("#:common_ok"));
    m_btnOk->setGeometry(158, 66, 90, 24);
    m_btnOk->setDefault(true);
    connect(m_btnOk, &QPushButton::clicked, this, [this] { OnOK(); });
    m_edtPassword->setFocus();
}

void CPasswordDlg::keyPressEvent(QKeyEvent* e) {
    // Enter stops here and is not passed on, so the default button does not run OnOK a second
    // time.
    if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
        OnOK();
        return;
    }
    QDialog::keyPressEvent(e); // Escape: Cancel
}

void CPasswordDlg::OnOK() {
    // Verify refuses an empty hash as well as an empty entry: with no password set, this dialog
    // can only be cancelled.
    if (CPasswordStore::Verify(g_strPassword, m_edtPassword->text())) {
        m_edtPassword->clear();
        accept();
        return;
    }
    CLangFile lang(m_Foundation.LanguageNumber());
    ShowCaution(m_Notice, lang.GetText("#:text_wrong_password"));
}

BOOL CPasswordDlg::Ask(QWidget* parent, CFoundation& foundation, CUserNotice& notice) {
    CPasswordDlg dlg(foundation, notice, parent);
    return dlg.exec() == QDialog::Accepted ? TRUE : FALSE;
}
