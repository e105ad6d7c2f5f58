#pragma once
// The call-list export chooser: whose calls go to a workbook (every call, one user's calls in the
// main database, or one user's calls in that user's backup database). OK hands the choice to the
// main window's export, which closes the chooser when it has finished.
#include "platform/winmsg.h"

#include <QDialog>

class CMainDlg;
class CFlatButton;
class CUserTreeBase;

constexpr int IDD_CALL_LIST_SAVE = 259;
constexpr int IDC_CALLLIST_SAVE_OK = 1134;
constexpr int IDC_CALLLIST_SAVE_TREE = 1040;

class CCallListSaveDlg : public QDialog, public CMsgTarget {
    Q_OBJECT
public:
    explicit CCallListSaveDlg(CMainDlg* parent);

    void OnOK();
    void SetLanguage(int language);
    LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override;

    CMainDlg* m_pMain;
    CFlatButton* m_btnOk = nullptr;
    CFlatButton* m_btnCancel = nullptr;
    CUserTreeBase* m_treeUsers = nullptr;

protected:
    void keyPressEvent(QKeyEvent* e) override;
};
