/*
 * Shows the password globals in its controls and changes the password itself. The protection
 * choice and the check boxes only change the page, and the accessors hand them to the caller,
 * while OnChangePassword alters g_strPassword and writes the store at once. Each showing and
 * hiding puts the controls back to the globals, so choices must be read before the page is hidden.
 */
#include "options/PasswordPage.h"

#include "app/Foundation.h"
#include "app/LangFile.h"
#include "controls/FlatButton.h"
#include "mainwnd/PasswordGate.h"
#include "options/OptionsCommon.h"
#include "options/PasswordStore.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>

CPasswordPage::CPasswordPage(CFoundation& foundation, CUserNotice& notice, QWidget* parent)
    : COptionPage(foundation, notice, parent) {
    setObjectName("PasswordPage");
    m_grpSecurity = new QGroupBox("Security", this);
    m_grpSecurity->setGeometry(4, 0, 352, 132);
    m_rdoNotUse = new QRadioButton("Not Use A Secret Password", m_grpSecurity);
    m_rdoNotUse->setGeometry(10, 18, 336, 18);
    m_rdoUse = new QRadioButton("Use A Secret Password", m_grpSecurity);
    m_rdoUse->setGeometry(10, 36, 336, 18);
    m_chkSettings = new QCheckBox("Change any of the settings", m_grpSecurity);
    m_chkSettings->setGeometry(30, 54, 316, 18);
    m_chkDelete = new QCheckBox("Delete a recording", m_grpSecurity);
    m_chkDelete->setGeometry(30, 72, 316, 18);
    m_chkEdit = new QCheckBox("Edit additional information", m_grpSecurity);
    m_chkEdit->setGeometry(30, 90, 316, 18);
    m_chkExit = new QCheckBox("Terminate the program", m_grpSecurity);
    m_chkExit->setGeometry(30, 108, 316, 18);
    // EnableChecks leaves this box out, so it stays disabled: the store saves this flag as 1
    // whatever the user chooses.
    m_chkSettings->setEnabled(false);
    // clicked comes from the user's action only, not from setChecked, which is why ResetFromState
    // has to call EnableChecks itself.
    connect(m_rdoNotUse, &QRadioButton::clicked, this, [this] { EnableChecks(false); });
    connect(m_rdoUse, &QRadioButton::clicked, this, [this] { EnableChecks(true); });

    m_grpChange = new QGroupBox("Set or change the password", this);
    m_grpChange->setGeometry(4, 134, 352, 124);
    // Takes the member pointers by reference and fills them in; the label sits 3 pixels lower than
    // its field to line up with the text.
    auto row = [this](QLabel*& label, QLineEdit*& edit, const QString& text, int y) {
        label = new QLabel(text, m_grpChange);
        label->setGeometry(10, y + 3, 170, 16);
        edit = new QLineEdit(m_grpChange);
        edit->setGeometry(184, y, 160, 22);
        edit->setEchoMode(QLineEdit::Password);
        edit->setMaxLength(CPasswordStore::kMaxPasswordLength);
    };
    row(m_stcCurrent, m_edtCurrent, "Current password", 18);
    row(m_stcNew, m_edtNew, "New password", 43);
    row(m_stcConfirm, m_edtConfirm, "Confirm new password", 68);
    m_btnChange = new CFlatButton(m_grpChange);
    m_btnChange->SetFlatStyle(FALSE, TRUE);
    // Keeps the button from becoming the surrounding dialog's default on focus; Enter is handled
    // in keyPressEvent instead.
    m_btnChange->setAutoDefault(false);
    m_btnChange->setText("Change Password");
    m_btnChange->setGeometry(184, 94, 160, 24);
    connect(m_btnChange, &QPushButton::clicked, this, [this] { OnChangePassword(); });
}

// Replaces every English text of the constructor, so a control added there needs its key here too.
void CPasswordPage::SetLanguage(CLangFile& lang) {
    m_grpSecurity->setTitle(lang.GetText("#:text_security_setting"));
    m_rdoNotUse->setText(lang.GetText("#:text_not_use_security_password"));
    m_rdoUse->setText(lang.GetText("#:text_use_security_password"));
    m_chkSettings->setText(lang.GetText("#:use_pw_when_option_setting_changed"));
    m_chkDelete->setText(lang.GetText("#:use_pw_when_call_list_deleted"));
    m_chkEdit->setText(lang.GetText("#:use_pw_when_call_list_edit"));
    m_chkExit->setText(lang.GetText("#:use_pw_when_pgm_exit"));
    m_grpChange->setTitle(lang.GetText("#:text_set_change_password"));
    m_stcCurrent->setText(lang.GetText("#:text_current_password"));
    m_stcNew->setText(lang.GetText("#:text_new_password"));
    m_stcConfirm->setText(lang.GetText("#:text_confirm_new_password"));
    m_btnChange->setText(lang.GetText("#:button_change_password"));
}

// Changes only whether the boxes can be clicked. Their marks stay, so CheckDelete still gives 1
// for a ticked box after a switch to no password.
void CPasswordPage::EnableChecks(bool enable) {
    for (QCheckBox* c : {m_chkDelete, m_chkEdit, m_chkExit})
        c->setEnabled(enable);
}

void CPasswordPage::ResetFromState() {
    // The two buttons exclude each other, and Qt does not let the checked one be unchecked
    // directly. Setting both works in either case, because the one that gets true clears the
    // other.
    m_rdoUse->setChecked(g_bUsePassword == 1);
    m_rdoNotUse->setChecked(g_bUsePassword != 1);
    EnableChecks(g_bUsePassword == 1);
    m_chkSettings->setChecked(g_bPwSettings != 0);
    m_chkDelete->setChecked(g_bPwDelete != 0);
    m_chkEdit->setChecked(g_bPwEdit != 0);
    m_chkExit->setChecked(g_bPwExit != 0);
    // Typed passwords do not outlive a change of page or a closed dialog.
    for (QLineEdit* e : {m_edtCurrent, m_edtNew, m_edtConfirm})
        e->clear();
}

void CPasswordPage::showEvent(QShowEvent* e) {
    COptionPage::showEvent(e);
    ResetFromState();
}

void CPasswordPage::hideEvent(QHideEvent* e) {
    COptionPage::hideEvent(e);
    // Drops whatever was not taken over, so the next showing does not start from abandoned
    // choices.
    ResetFromState();
}

void CPasswordPage::keyPressEvent(QKeyEvent* e) {
    // "Change Password" is the page's default button.
    if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
        OnChangePassword();
        return;
    }
    COptionPage::keyPressEvent(e);
}

int CPasswordPage::Protection() const {
    // Both buttons start unchecked, so -1 is the answer until ResetFromState or a click has set
    // one.
    return m_rdoUse->isChecked() ? 1 : m_rdoNotUse->isChecked() ? 0 : -1;
}
int CPasswordPage::CheckSettings() const {
    return m_chkSettings->isChecked() ? 1 : 0;
}
int CPasswordPage::CheckDelete() const {
    return m_chkDelete->isChecked() ? 1 : 0;
}
int CPasswordPage::CheckEdit() const {
    return m_chkEdit->isChecked() ? 1 : 0;
}
int CPasswordPage::CheckExit() const {
    return m_chkExit->isChecked() ? 1 : 0;
}

// Checks in a fixed order: the store, the current password, then the two new entries; a failure at
// any of them leaves g_strPassword as it was. The save at the end takes the flags from the
// globals, not from the boxes, so ticks not yet confirmed are not stored along with the password.
void CPasswordPage::OnChangePassword() {
    // Without the store's record nobody can show they know the current password.
    if (!PasswordStoreReadable(this)) return;
    CLangFile lang(m_Foundation.LanguageNumber());
    const QString current = m_edtCurrent->text();
    // With no password set the current field must be empty; anything typed there is refused as a
    // wrong password.
    const bool currentOk =
        IsPasswordSet() ? CPasswordStore::Verify(g_strPassword, current) : current.isEmpty();
    if (!currentOk) {
        ShowCaution(m_Notice, lang.GetText("#:text_wrong_password"));
        return;
    }
    if (m_edtNew->text() != m_edtConfirm->text()) {
        ShowCaution(m_Notice, lang.GetText("#:text_wrong_confirm_password"));
        return;
    }
    QString message;
    // Both new fields empty, since they are equal here, means that the password is to be removed.
    if (m_edtNew->text().isEmpty()) {
        g_strPassword.clear();
        message = lang.GetText("#:text_removed_password");
    } else {
        const QByteArray hash = CPasswordStore::HashPassword(m_edtNew->text());
        // An empty hash means that hashing failed. It must not reach g_strPassword, where empty
        // stands for no password.
        if (hash.isEmpty()) {
            ShowCaution(m_Notice, lang.GetText("#:text_wrong_password"));
            return;
        }
        g_strPassword = hash;
        message = lang.GetText("#:text_changed_password");
    }
    for (QLineEdit* e : {m_edtCurrent, m_edtNew, m_edtConfirm})
        e->clear();
    // The store follows at once, not only at the close.
    if (!CPasswordStore::SaveGlobals(m_Foundation.m_Common.GetProgramDir()))
        m_Foundation.LogIfEnabled("KSW : The password store could not be written");
    ShowCaution(m_Notice, message);
}
