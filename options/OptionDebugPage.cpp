/*
 * Switches the log file on and off and, behind two locks, lets the user choose the recording
 * source. The Debug Info button asks for the password and reveals the access code field; Enter
 * with the right code reveals the group with the USB and Line boxes. The log switch is stored at
 * once, while the source lives in two flags until the dialog reads RecordMode. LoadRecordMode
 * fills those flags from the settings and has to be called by the page's owner, as the constructor
 * does not do it.
 */
#include "options/OptionDebugPage.h"

#include "app/Foundation.h"
#include "app/LangFile.h"
#include "app/Settings.h"
#include "controls/FlatButton.h"
#include "mainwnd/MainDlg.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>

COptionDebugPage::COptionDebugPage(CMainDlg* main, CFoundation& foundation, CUserNotice& notice,
                                   QWidget* parent)
    : COptionPage(foundation, notice, parent), m_pMain(main) {
    setObjectName("OptionDebugPage");
    m_chkLogFile = new QCheckBox("Save log file", this);
    m_chkLogFile->setGeometry(19, 16, 300, 20);
    m_btnDebugInfo = new CFlatButton(this);
    m_btnDebugInfo->setGeometry(18, 50, 120, 26);
    m_stcCode = new QLabel("Access code", this);
    m_stcCode->setGeometry(17, 89, 200, 16);
    m_edtCode = new QLineEdit(this);
    m_edtCode->setEchoMode(QLineEdit::Password);
    m_edtCode->setGeometry(17, 108, 123, 22);
    m_grpInput = new QGroupBox("Recording source", this);
    m_grpInput->setGeometry(17, 145, 308, 83);
    m_chkUsb = new QCheckBox("USB Mode", m_grpInput);
    m_chkUsb->setGeometry(14, 24, 160, 18);
    m_chkLine = new QCheckBox("Line Mode", m_grpInput);
    m_chkLine->setGeometry(14, 49, 160, 18);
    m_btnShowDebug = new CFlatButton(m_grpInput);
    m_btnShowDebug->setGeometry(180, 22, 120, 27);
    for (CFlatButton* b : {m_btnDebugInfo, m_btnShowDebug}) {
        b->SetFlatStyle(FALSE, TRUE);
        b->setAutoDefault(false);
    }
    m_btnDebugInfo->setText("Debug Info");
    m_btnShowDebug->setText("Show Debug");
    // Children hidden explicitly stay hidden when the page itself is shown, so these wait for
    // OnDebugInfo and OnCodeEntered.
    for (QWidget* w : std::initializer_list<QWidget*>{m_stcCode, m_edtCode, m_grpInput})
        w->hide();
    // Qt emits clicked for a user's click but not for setChecked, so the code can set a box
    // without running its handler.
    connect(m_chkLogFile, &QCheckBox::clicked, this, [this] { OnLogFile(); });
    connect(m_btnDebugInfo, &QPushButton::clicked, this, [this] { OnDebugInfo(); });
    connect(m_chkUsb, &QCheckBox::clicked, this, [this] { OnUsbMode(); });
    connect(m_chkLine, &QCheckBox::clicked, this, [this] { OnLineMode(); });
    connect(m_btnShowDebug, &QPushButton::clicked, this, [this] { OnShowDebug(); });

    // The flag follows what the box shows, so a click always does what the box then says.
    m_nLogFile = m_Foundation.GetRegInt(Setting::LogFile.name, Setting::LogFile.def) == 1 ? 1 : 0;
    m_chkLogFile->setChecked(m_nLogFile == 1);
}

void COptionDebugPage::SetLanguage(CLangFile& lang) {
    m_chkLogFile->setText(lang.GetText("#:option_debug_logfile"));
    m_btnDebugInfo->setText(lang.GetText("#:option_debug_debuginfo"));
    m_stcCode->setText(lang.GetText("#:option_debug_password"));
    m_grpInput->setTitle(lang.GetText("#:option_debug_input"));
    m_chkUsb->setText(lang.GetText("#:option_debug_usbmode"));
    m_chkLine->setText(lang.GetText("#:option_debug_linemode"));
    m_btnShowDebug->setText(lang.GetText("#:option_debug_showdebug"));
}

// QLineEdit leaves Enter unaccepted, so the press travels up to this page. When the code field has
// no focus, the base page swallows it.
void COptionDebugPage::keyPressEvent(QKeyEvent* e) {
    // Enter in the code field is the page's hidden default button.
    if ((e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) && m_edtCode->hasFocus()) {
        OnCodeEntered();
        return;
    }
    COptionPage::keyPressEvent(e);
}

// A stored text other than "usb" or "wave" leaves both flags as they are, initially 0, and
// RecordMode then answers "wave".
void COptionDebugPage::LoadRecordMode() {
    const QString mode = m_Foundation.GetRegString(Setting::ModeWaveUsb.name, Setting::ModeWaveUsb.def);
    if (mode == QLatin1String("usb")) {
        m_chkUsb->setChecked(true);
        m_bUsbMode = 1;
        m_bLineMode = 0;
    } else if (mode == QLatin1String("wave")) {
        m_chkLine->setChecked(true);
        m_bLineMode = 1;
        m_bUsbMode = 0;
    }
}

// Qt has already flipped the box when this runs, so a refused password flips it back; m_nLogFile
// is untouched then and still matches the box.
void COptionDebugPage::OnLogFile() {
    if (!CheckPasswordGate(EPasswordGate::Settings, this)) {
        m_chkLogFile->setChecked(!m_chkLogFile->isChecked());
        return;
    }
    m_nLogFile = m_nLogFile ? 0 : 1;
    m_Foundation.SetRegInt(Setting::LogFile.name, m_nLogFile ? 1 : 0);
}

// A visible code field means the password was already given, so a second click does not ask again.
void COptionDebugPage::OnDebugInfo() {
    if (!m_edtCode->isVisible() && !CheckPasswordGate(EPasswordGate::Settings, this)) return;
    m_stcCode->show();
    m_edtCode->show();
    m_edtCode->setFocus();
}

void COptionDebugPage::OnCodeEntered() {
    // The access code is a setting (never logged); a wrong code does nothing.
    if (m_edtCode->text() !=
        m_Foundation.GetRegString(Setting::DebugAccessCode.name, Setting::DebugAccessCode.def))
        return;
    m_grpInput->show();
    m_edtCode->setEnabled(false);
}

// Setting one flag clears the other, here and in OnLineMode, so RecordMode needs to look at
// m_bUsbMode only. Nothing is stored before the dialog's OK.
void COptionDebugPage::OnUsbMode() {
    m_bUsbMode = 1;
    m_bLineMode = 0;
    m_chkLine->setChecked(false);
    m_btnShowDebug->setEnabled(true);
}

void COptionDebugPage::OnLineMode() {
    m_bUsbMode = 0;
    m_bLineMode = 1;
    m_chkUsb->setChecked(false);
    m_btnShowDebug->setEnabled(false);
}

void COptionDebugPage::OnShowDebug() {
    m_pMain->OnShowDeviceDebug();
}
