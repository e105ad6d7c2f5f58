#pragma once
// Password: protection on or off, which operations ask, and setting, changing or removing the
// password.
#include "options/OptionPage.h"

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QRadioButton;
class CFlatButton;

class CPasswordPage : public COptionPage {
    Q_OBJECT
public:
    enum { IDD = 107 };
    CPasswordPage(CFoundation& foundation, CUserNotice& notice, QWidget* parent);
    // What the options' OK reads: 0 not used, 1 used, -1 none chosen; and the four check boxes.
    int Protection() const;
    int CheckSettings() const;
    int CheckDelete() const;
    int CheckEdit() const;
    int CheckExit() const;

    void OnChangePassword();
    // Back to the stored state (every showing and hiding).
    void ResetFromState();

    QRadioButton *m_rdoNotUse, *m_rdoUse;
    QCheckBox *m_chkSettings, *m_chkDelete, *m_chkEdit, *m_chkExit;
    QLineEdit *m_edtCurrent, *m_edtNew, *m_edtConfirm;
    CFlatButton* m_btnChange;

protected:
    void SetLanguage(CLangFile& lang) override;
    void showEvent(QShowEvent* e) override;
    void hideEvent(QHideEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;

private:
    void EnableChecks(bool enable);
    QGroupBox *m_grpSecurity, *m_grpChange;
    QLabel *m_stcCurrent, *m_stcNew, *m_stcConfirm;
};
