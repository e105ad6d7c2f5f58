#pragma once
// The record notice: shown when the recorder refuses to start a recording.
#include <QDialog>

class QLabel;
class CFlatButton;
class CMainDlg;

class CRecordNoticeDlg : public QDialog {
    Q_OBJECT
public:
    // Made hidden and modeless; its texts are those of the main window's language at creation.
    explicit CRecordNoticeDlg(CMainDlg* owner);

    QLabel* m_text;
    CFlatButton* m_btnOk;
    int m_nLanguage = 0;

protected:
    void keyPressEvent(QKeyEvent* e) override;

private:
    void OnInitDialog();
    CMainDlg* m_pOwner;
};
