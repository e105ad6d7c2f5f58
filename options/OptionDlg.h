#pragma once
// The options dialog: a tree of five pages, the password gate on OK, and the hot keys kept
// unregistered while it is open.
#include "platform/winmsg.h"

#include <QDialog>

class CFoundation;
class CMainDlg;
class CUserNotice;
class QTreeWidget;
class QFrame;
class CFlatButton;
class COptionPage;
class CRecOptionPage;
class CKeyMapPage;
class COptionPathPage;
class COptionDebugPage;
class CPasswordPage;

class COptionDlg : public QDialog {
    Q_OBJECT
public:
    enum { IDD = 189, IDC_TREE = 1040, IDC_OK = 1134, IDC_CANCEL = 1135 };
    explicit COptionDlg(CMainDlg* main);
    ~COptionDlg() override;
    int DoModal() { return exec(); }

    // Shows the page of a tree position (1..5); the Debug page is refused while PLAY is disabled.
    void SelectPage(int position);
    int CurrentPosition() const { return m_nPage; }
    COptionPage* Page(int position) const;
    void OnOK();
    void OnCancel();
    void done(int result) override;

    QTreeWidget* m_pTree;
    CFlatButton* m_btnOk;
    CFlatButton* m_btnCancel;
    CRecOptionPage* m_pRecPage;
    CKeyMapPage* m_pKeyMapPage;
    COptionPathPage* m_pPathPage;
    COptionDebugPage* m_pDebugPage;
    CPasswordPage* m_pPasswordPage;

protected:
    void showEvent(QShowEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;

private:
    BOOL OnInitDialog();
    void SetLanguage();
    // Step 1 of OK: false when the gate refused.
    bool ApplyPasswordPage();
    // Every way out: the hot keys registered again, the main window's flag cleared.
    void Finish();
    CMainDlg* m_pMain;
    // The window's services, handed on to the pages.
    CFoundation& m_Foundation;
    CUserNotice& m_Notice;
    QString m_strLanguage;
    int m_nPage = 1;
    bool m_bHotKeysRegistered = false;
    bool m_bEnded = false;
};
