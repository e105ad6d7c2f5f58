#pragma once
// The settings dialog: the e-mail route and whether the program starts with the desktop session.
#include "platform/winmsg.h"

#include <QDialog>

class CFoundation;
class QGroupBox;
class QLabel;
class QRadioButton;
class CFlatButton;

class CSettingDlg : public QDialog {
    Q_OBJECT
public:
    enum { IDD = 108 };
    // The language and the log come from foundation.
    explicit CSettingDlg(CFoundation& foundation, QWidget* parent = nullptr);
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
    CFoundation& m_Foundation;
    QGroupBox *m_grpEmail, *m_grpStart;
};
