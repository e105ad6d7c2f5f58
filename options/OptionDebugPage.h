#pragma once
// Debug: the daily log switch, and behind the password and the access code the recording source
// and the device debug window.
#include "options/OptionPage.h"

class CMainDlg;

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class CFlatButton;

class COptionDebugPage : public COptionPage {
    Q_OBJECT
public:
    enum { IDD = 30727 };
    COptionDebugPage(CMainDlg* main, CFoundation& foundation, CUserNotice& notice, QWidget* parent);
    void LoadRecordMode();
    // "usb" when USB mode is chosen, else "wave".
    QString RecordMode() const { return m_bUsbMode ? "usb" : "wave"; }

    void OnLogFile();
    void OnDebugInfo();
    void OnCodeEntered();
    void OnUsbMode();
    void OnLineMode();
    void OnShowDebug();

    int m_bUsbMode = 0;
    int m_bLineMode = 0;
    int m_nLogFile = 0;
    QCheckBox* m_chkLogFile;
    CFlatButton* m_btnDebugInfo;
    QLabel* m_stcCode;
    QLineEdit* m_edtCode;
    QGroupBox* m_grpInput;
    QCheckBox* m_chkUsb;
    QCheckBox* m_chkLine;
    CFlatButton* m_btnShowDebug;

protected:
    void SetLanguage(CLangFile& lang) override;
    void keyPressEvent(QKeyEvent* e) override;

private:
    // The window that opens the device debug window.
    CMainDlg* m_pMain;
};
