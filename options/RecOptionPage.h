#pragma once
// Customize: compression, beep tone, price and currency, spectrum mode, country code, line gains,
// start in the notification area.
#include "options/OptionPage.h"

class CMainDlg;

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QRadioButton;
class CFlatButton;

class CRecOptionPage : public COptionPage {
    Q_OBJECT
public:
    enum { IDD = 201 };
    CRecOptionPage(CMainDlg* main, CFoundation& foundation, CUserNotice& notice, QWidget* parent);
    // Loading when the options dialog opens, saving on its OK (false when the key did not open).
    void LoadSettings();
    bool SaveCustomize();
    bool SaveGains();
    void OnDefaultValue();

    QString m_strCoin;
    int m_nSpecMode = -1;
    int m_bBeep = 0;
    int m_bTray = 0;

    QComboBox* m_cmbCompression;
    QCheckBox* m_chkBeep;
    QLineEdit* m_edtPrice;
    QLineEdit* m_edtCoin;
    QRadioButton* m_rdoMode1;
    QRadioButton* m_rdoMode2;
    QLineEdit* m_edtNationCode;
    QComboBox* m_cmbTx;
    QComboBox* m_cmbRx;
    CFlatButton* m_btnDefault;
    QCheckBox* m_chkTray;
    QCheckBox* m_chkRecYn;

protected:
    void SetLanguage(CLangFile& lang) override;

private:
    // Selects the first item beginning with the text (searched after item 0, wrapping); false when none.
    static bool SelectPrefix(QComboBox* box, const QString& text);
    QLabel *m_stcCompression, *m_stcBeep, *m_stcPrice, *m_stcGain, *m_stcCode;
    QGroupBox *m_grpSpectrum, *m_grpNation, *m_grpStart;
    // The window whose device link takes the gains and the compression.
    CMainDlg* m_pMain;
};
