#pragma once
// The disk information dialog: total, used and free size of one local disk and a pie of the used
// share. It docks to the main window's bottom or right edge.
#include <QDialog>
#include <QRect>
#include <QStorageInfo>

class CMainDlg;
class CFlatButton;
class CPieGauge;
class QComboBox;
class QGroupBox;
class QLabel;

// A mounted file system as the list sees it.
struct CVolume {
    QString root;
    QString type;
    bool valid = true;
    bool readOnly = false;
};
// The disks the list offers: mounted, local, writable, not a pseudo file system; sorted by root.
QStringList DiskVolumes(const std::vector<CVolume>& mounted);
std::vector<CVolume> MountedVolumes();

// The sizes of a disk as the dialog shows them, from its total and free bytes (64 bits).
struct CDiskSizes {
    QString totalGb, usedGb, freeGb;
    QString totalMb, usedMb, freeMb;
    // The pie's range and position: the total and used size in KB, scaled down together until
    // they fit the gauge's int.
    int pieMax = 0;
    int piePos = 0;
};
CDiskSizes ComputeDiskSizes(qint64 totalBytes, qint64 freeBytes);

// The docking of the dialog against the main window's rectangle `main` when it is asked to go to
// `pos`: state 0 free, 1 at the right edge, 2 below. Returns the position to take.
QPoint SnapToMain(const QRect& main, QPoint pos, const QSize& size, bool mainMinimized, int* state);

class CDiskInfoDlg : public QDialog {
    Q_OBJECT
public:
    enum {
        IDD = 130,
        IDC_DRIVES = 1016,
        IDC_TOTAL_GB = 1008,
        IDC_USED_GB = 1009,
        IDC_FREE_GB = 1010,
        IDC_TOTAL_MB = 1011,
        IDC_USED_MB = 1012,
        IDC_FREE_MB = 1013,
        IDC_PIE = 1004,
        IDC_CLOSE = 1114,
    };
    explicit CDiskInfoDlg(CMainDlg* main);

    // Recomputes the sizes of the chosen disk.
    void OnSelChange();
    void ShowSizes(const CDiskSizes& sizes);

    int m_nSnap = 0;
    QString m_strLanguage;
    QComboBox* m_cmbDrives;
    QLabel* m_lblSize[6]; // total, used, free GB; total, used, free MB
    QLabel* m_lblCaption[3];
    QGroupBox* m_grpUser; // 1130
    QGroupBox* m_grpDisk; // 1169
    CPieGauge* m_Pie;
    CFlatButton* m_btnClose;

protected:
    void showEvent(QShowEvent* e) override;
    void moveEvent(QMoveEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void done(int result) override;

private:
    void OnInitDialog();
    void ApplyLanguage();
    CMainDlg* m_pMain;
    bool m_bSnapping = false;
};
