#include "options/SettingDlg.h"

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

CSettingDlg::CSettingDlg(CMainDlg* main) : QDialog(main), m_pMain(main) {
    setObjectName("SettingDlg");
    SetDialogBackground(this);
    setFixedSize(400, 290);
    m_grpEmail = new QGroupBox(this);
    m_grpEmail->setGeometry(10, 8, 380, 150);
    m_rdoOutlook = new QRadioButton(m_grpEmail);
    m_rdoOutlook->setGeometry(12, 22, 360, 20);
    m_rdoOther = new QRadioButton(m_grpEmail);
    m_rdoOther->setGeometry(12, 44, 360, 20);
    m_rdoNone = new QRadioButton(m_grpEmail);
    m_rdoNone->setGeometry(12, 66, 360, 20);
    m_stcNote = new QLabel(m_grpEmail);
    m_stcNote->setGeometry(12, 92, 360, 50);
    m_stcNote->setWordWrap(true);
    m_stcNote->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_grpStart = new QGroupBox(this);
    m_grpStart->setGeometry(10, 164, 380, 76);
    m_rdoAuto = new QRadioButton(m_grpStart);
    m_rdoAuto->setGeometry(12, 22, 360, 20);
    m_rdoManual = new QRadioButton(m_grpStart);
    m_rdoManual->setGeometry(12, 46, 360, 20);
    m_btnOk = new CFlatButton(this);
    m_btnOk->setGeometry(210, 252, 86, 24);
    m_btnCancel = new CFlatButton(this);
    m_btnCancel->setGeometry(304, 252, 86, 24);
    for (CFlatButton* b : {m_btnOk, m_btnCancel}) {
        b->SetFlatStyle(FALSE, TRUE);
        b->setAutoDefault(false);
    }
    connect(m_btnOk, &QPushButton::clicked, this, [this] { OnOK(); });
    connect(m_btnCancel, &QPushButton::clicked, this, [this] { reject(); });
    connect(m_rdoOutlook, &QRadioButton::clicked, this, [this] { ShowNote(0); });
    connect(m_rdoOther, &QRadioButton::clicked, this, [this] { ShowNote(1); });
    connect(m_rdoNone, &QRadioButton::clicked, this, [this] { ShowNote(2); });

    CLangFile lang(LanguageOf(m_pMain));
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
    m_rdoOutlook->setChecked(m_nEmail == 0);
    m_rdoOther->setChecked(m_nEmail == 1);
    m_rdoNone->setChecked(m_nEmail == 2);
    m_rdoAuto->setChecked(m_nStart == 0);
    m_rdoManual->setChecked(m_nStart == 1);
    ShowNote(m_nEmail);
}

void CSettingDlg::ShowNote(int emailChoice) {
    CLangFile lang(LanguageOf(m_pMain));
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
    if (!CheckPasswordGate(EPasswordGate::Settings, this)) return;
    m_nEmail = m_rdoOutlook->isChecked() ? 0
               : m_rdoOther->isChecked() ? 1
               : m_rdoNone->isChecked()  ? 2
                                         : m_nEmail;
    m_nStart = m_rdoAuto->isChecked() ? 0 : m_rdoManual->isChecked() ? 1 : m_nStart;
    g_nEmailClient = m_nEmail;
    if (m_nStart != g_nStartType) {
        QString why;
        const bool written = m_nStart == 1
                                 ? RemoveAutostartEntry(&why)
                                 : WriteAutostartEntry(m_pMain->m_Common.GetProgramDir() + "/ZQKSW", &why);
        // The start type follows only what the session will really do.
        if (written)
            g_nStartType = m_nStart;
        else
            AfxMessageBox(m_nStart == 1 ? "Delete failed!" : "Save failed!", QString(), MB_ICONEXCLAMATION);
        if (!written) m_pMain->LogIfEnabled("KSW : Autostart entry not changed: " + why);
    }
    accept();
}
