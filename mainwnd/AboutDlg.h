#pragma once
// The about box: program version, supported device and the recorder's firmware version.
#include <QDialog>
#include <QRect>
#include <utility>
#include <vector>

class QLabel;
class CFlatButton;
class CMainDlg;

class CAboutDlg : public QDialog {
    Q_OBJECT
public:
    explicit CAboutDlg(CMainDlg* owner);

    QString m_strLanguage; // the language last applied
    QLabel* m_icon;
    QLabel* m_version;       // 1155
    QLabel* m_fixedLine;     // 1156
    QLabel* m_thirdLine;     // 1157
    QLabel* m_deviceLine;    // 1158
    QLabel* m_firmwareLabel; // 1159
    QLabel* m_firmware;      // 1160
    CFlatButton* m_btnOk;

protected:
    void showEvent(QShowEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;

private:
    void OnInitDialog();
    void ApplyLanguage();
    void FitLines();
    std::vector<std::pair<QLabel*, QRect>> m_places; // each line's place in the box
    CMainDlg* m_pOwner;
};
