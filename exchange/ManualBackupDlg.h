#pragma once
// The manual backup dialog: every user of the address book or one chosen user, backed up at
// once, with the worker's progress.
#include <QDialog>

class CMainDlg;
class CFlatButton;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QProgressBar;

class CManualBackupDlg : public QDialog {
    Q_OBJECT
public:
    enum {
        IDD = 180,
        IDC_USER = 1011,
        IDC_FILE_NAME = 1005,
        IDC_PROGRESS = 1069,
        IDC_PERCENT = 1070,
        IDC_START = 1139,
        IDC_CLOSE = 1140,
        IDC_USER_LABEL = 1136,
        IDC_PROGRESS_LABEL = 1137,
        IDC_FILE_LABEL = 1138,
        IDC_FRAME = 1238,
    };
    explicit CManualBackupDlg(CMainDlg* main);

    // WM_BACKUP_PROGRESS: user i of n is done (i = n at the end).
    void OnBackupProgress(int n, int i);
    // WM_BACKUP_DONE.
    void OnBackupDone();
    // The worker reports here from now on: Start and Close are off until it ends.
    void OnWorkerStarted();
    void OnWorkerEnded();
    void OnStart();
    void OnSelChange();
    // The file-name text of the chosen entry ("" for the "All" entry).
    QString FileNameText() const;

    int m_bBusy = 0;
    // A worker reports to this dialog (also one this dialog did not start).
    int m_bReported = 0;
    QString m_strFileName;
    QString m_strLanguage;

    QComboBox* m_cmbUser;
    QLineEdit* m_edtFileName;
    QProgressBar* m_Progress;
    QLabel* m_lblPercent;
    CFlatButton* m_btnStart;
    CFlatButton* m_btnClose;
    QLabel* m_lblUser;
    QLabel* m_lblProgress;
    QLabel* m_lblFile;
    QGroupBox* m_Frame;

protected:
    void showEvent(QShowEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void reject() override;
    void done(int result) override;

private:
    void OnInitDialog();
    void FillUsers();
    void ApplyLanguage();
    bool CanClose() const { return !m_bBusy && !m_bReported; }
    CMainDlg* m_pMain;
};
