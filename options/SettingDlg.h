#pragma once
// The settings dialog: the e-mail route and whether the program starts with the desktop session.
#include "platform/winmsg.h"

#include <QDialog>

class CMainDlg;
class QGroupBox;
class QLabel;
class QRadioButton;
class CFlatButton;

class CSettingDlg : public QDialog {
    Q_OBJECT
public:
    enum { IDD = 108 };
    explicit CSettingDlg(CMainDlg* main);
    int DoModal() { return exec(); }
    void OnOK();
    void ShowNote(int emailChoice);

    int m_nEmail = -1;
    int m_nStart = -1;
    QRadioButton *m_rdoOutlook, *m_rdoOther, *m_rdoNone;
    QRadioButton *m_rdoAuto, *m_rdoManual;
    QLabel* m_stcNote;
    CFlatButton *m_btnOk, *m_btnCancel;

protected:
    void keyPressEvent(QKeyEvent* e) override;

private:
    CMainDlg* m_pMain;
    QGroupBox *m_grpEmail, *m_grpStart;
};
