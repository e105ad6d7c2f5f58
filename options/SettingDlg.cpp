/*
 * Shows the e-mail and start choices held in two global variables and puts them into effect on OK.
 * The constructor copies the globals into members and checks the matching radios, whose order in
 * each list is the stored number. OnOK passes the password gate, reads the radios back and updates
 * the globals, changing the autostart entry only when the start choice differs. Cancel leaves the
 * globals alone.
 */
#include "options/SettingDlg.h"

#include "app/Foundation.h"
#include "app/LangFile.h"
#include "controls/FlatButton.h"
#include "mainwnd/MainDlg.h"
#include "options/Autostart.h"
#include "options/OptionsCommon.h"
#include "platform/msgbox.h"

#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QRadioButton>
#include <initializer_list>

namespace {

// A choice of the group, at the height y in it.
QRadioButton* AddChoice(QGroupBox* group, int y) {
    // Radios with the same parent exclude each other, so the group passed in decides which choices
    // compete; the e-mail and start choices stay independent.
    auto* radio = new QRadioButton(group);
    radio->setGeometry(12, y, 360, 20);
    return radio;
}

// The index of the checked radio, or current when none is checked.
int CheckedChoice(std::initializer_list<QRadioButton*> radios, int current) {
    // The position in the list is the value: with the third radio checked the result is 2. Callers
    // must therefore list the radios in the same order as for CheckChoice.
    int index = 0;
    for (QRadioButton* radio : radios) {
        if (radio->isChecked()) return index;
        ++index;
    }
    return current;
}

// For choice 1 of three radios the calls are false, true, false. A number outside the list leaves
// a fresh group with nothing checked, and CheckedChoice later hands that number back unchanged.
void CheckChoice(std::initializer_list<QRadioButton*> radios, int choice) {
    int index = 0;
    for (QRadioButton* radio : radios)
        radio->setChecked(index++ == choice);
}

} // namespace

CSettingDlg::CSettingDlg(CFoundation& foundation, QWidget* parent)
    : QDialog(parent), m_Foundation(foundation) {
    setObjectName("SettingDlg");
    SetDialogBackground(this);
    setFixedSize(400, 290);
    m_grpEmail = new QGroupBox(this);
    m_grpEmail->setGeometry(10, 8, 380, 150);
    m_rdoOutlook = AddChoice(m_grpEmail, 22);
    m_rdoOther = AddChoice(m_grpEmail, 44);
    m_rdoNone = AddChoice(m_grpEmail, 66);
    m_stcNote = new QLabel(m_grpEmail);
    m_stcNote->setGeometry(12, 92, 360, 50);
    m_stcNote->setWordWrap(true);
    m_stcNote->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_grpStart = new QGroupBox(this);
    m_grpStart->setGeometry(10, 164, 380, 76);
    m_rdoAuto = AddChoice(m_grpStart, 22);
    m_rdoManual = AddChoice(m_grpStart, 46);
    m_btnOk = new CFlatButton(this);
    m_btnOk->setGeometry(210, 252, 86, 24);
    m_btnCancel = new CFlatButton(this);
    m_btnCancel->setGeometry(304, 252, 86, 24);
    for (CFlatButton* b : {m_btnOk, m_btnCancel}) {
        b->SetFlatStyle(FALSE, TRUE);
        // With auto-default off, neither button claims Enter, which keyPressEvent handles instead.
        b->setAutoDefault(false);
    }
    connect(m_btnOk, &QPushButton::clicked, this, [this] { OnOK(); });
    connect(m_btnCancel, &QPushButton::clicked, this, [this] { reject(); });
    for (int choice = 0; QRadioButton* radio : {m_rdoOutlook, m_rdoOther, m_rdoNone}) {
        // choice is captured by value, so each radio keeps its own number, 0 to 2, while the loop
        // counts on.
        connect(radio, &QRadioButton::clicked, this, [this, choice] { ShowNote(choice); });
        ++choice;
    }

    CLangFile lang(m_Foundation.LanguageNumber());
    setWindowTitle(lang.GetText("#:menu_setting"));
    m_grpEmail->setTitle(lang.GetText("#:select_email_client"));
    m_rdoOutlook->setText(lang.GetText("#:outlook_email_client"));
    m_rdoOther->setText(lang.GetText("#:other_email_client"));
    m_rdoNone->setText(lang.GetText("#:no_email_client"));
    m_grpStart->setTitle(lang.GetText("#:ksw_program_starting"));
    m_rdoAuto->setText(lang.GetText("#:auto_starting_computer_on"));
    m_rdoManual->setText(lang.GetText("#:manual_starting"));
    m_btnOk->setText(lang.GetText("#:common_ok"));
    m_btnCancel->setText(lang.GetText("#:common_close"));

    m_nEmail = g_nEmailClient;
    m_nStart = g_nStartType;
    CheckChoice({m_rdoOutlook, m_rdoOther, m_rdoNone}, m_nEmail);
    CheckChoice({m_rdoAuto, m_rdoManual}, m_nStart);
    // Checking a radio from code emits no clicked signal, so the first note has to be set by hand.
    ShowNote(m_nEmail);
}

void CSettingDlg::ShowNote(int emailChoice) {
    CLangFile lang(m_Foundation.LanguageNumber());
    // Any value other than 0 or 1 gets the third note, including one that matches no radio.
    const char* key = emailChoice == 0   ? "#:note_information0"
                      : emailChoice == 1 ? "#:note_information1"
                                         : "#:note_information2";
    m_stcNote->setText(lang.GetText(key));
}

void CSettingDlg::keyPressEvent(QKeyEvent* e) {
    if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
        OnOK();
        return;
    }
    QDialog::keyPressEvent(e); // Escape: Cancel
}

void CSettingDlg::OnOK() {
    // A refused gate leaves the dialog open with members and globals unchanged.
    if (!CheckPasswordGate(EPasswordGate::Settings, this)) return;
    m_nEmail = CheckedChoice({m_rdoOutlook, m_rdoOther, m_rdoNone}, m_nEmail);
    m_nStart = CheckedChoice({m_rdoAuto, m_rdoManual}, m_nStart);
    // The e-mail choice is taken over before the autostart step, so it stands even if that step
    // fails.
    g_nEmailClient = m_nEmail;
    if (m_nStart != g_nStartType) {
        QString why;
        // The radio order makes 1 the manual start, which removes the entry; any other value
        // writes it. Should this fail, the global keeps its old value, so a dialog opened later
        // shows the old choice again, while m_nStart here holds the attempted one.
        const bool written = m_nStart == 1
                                 ? RemoveAutostartEntry(&why)
                                 : WriteAutostartEntry(AutostartCommand(), &why);
        // The start type follows only what the session will really do.
        if (written)
            g_nStartType = m_nStart;
        else
            AfxMessageBox(m_nStart == 1 ? "Delete failed!" : "Save failed!", QString(), MB_ICONEXCLAMATION);
        if (!written) m_Foundation.LogIfEnabled("KSW : Autostart entry not changed: " + why);
    }
    // The dialog closes even after a failed autostart change; the user has seen the message by
    // then.
    accept();
}
