#pragma once
// The call details: upper tab page 0. Shows the selected call's subject, memo and issue flag,
// saves and deletes calls, and files the call record of every finished recording.
#include "calls/CallListLoader.h"
#include "mainwnd/Panes.h"
#include "platform/winmsg.h"

#include <QFont>

class CMainDlg;
class CFoundation;
class CMTDaoDatabase;
class CXColorStatic;
class CFlatButton;
class QCheckBox;
class QLineEdit;
class QPlainTextEdit;
class CCallListPane;

enum : UINT {
    WM_CALLINFO_OPEN_DB = 0x43A,
    WM_CALLINFO_CLOSE_DB = 0x43B,
};

constexpr int IDD_CALL_INFO = 135;
constexpr int kCallTextLimit = 253;

// A call's issue flag in the main database ("00" when the call is missing). Callable from workers.
QString GetCallCfgCode(CFoundation& foundation, const QString& listSeq);

class CCallInfoPane : public CCallInfoPaneBase, public CMsgTarget {
    Q_OBJECT
public:
    explicit CCallInfoPane(CMainDlg* main);
    ~CCallInfoPane() override;

    QString InsertNewCall() override;
    void OnSave();
    void OnDelete() override;
    void Clear() override;
    void SetLanguage(int language) override;
    QString GetItemText(int id) override;
    void SetItemText(int id, const QString& text, int enable) override;
    void SetCheck(int id, int state) override;

    LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override;
    void setVisible(bool visible) override;

    CMainDlg* m_pMain;
    CMTDaoDatabase* m_pBackupDb = nullptr;
    QString m_strListSeq;
    int m_bLaidOut = 0;
    QFont m_Font;
    int m_nIssue = 0;
    QString m_strSubject;
    QString m_strMemo;

    CXColorStatic* m_stcSubject = nullptr;
    QLineEdit* m_edtSubject = nullptr;
    CXColorStatic* m_stcMemo = nullptr;
    QPlainTextEdit* m_edtMemo = nullptr;
    QCheckBox* m_chkIssue = nullptr;
    CFlatButton* m_btnSave = nullptr;
    CFlatButton* m_btnDelete = nullptr;

protected:
    // The password gate of Save (edit protection) and Delete (delete protection).
    virtual BOOL CheckPassword(bool forDelete);
    void resizeEvent(QResizeEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;

private:
    // The Issue check keeps its right edge and reaches left as far as its caption needs.
    void FitIssueCheck(int right);
    QWidget* Item(int id) const;
    CCallListPane* List() const;
    QString MemoText() const;
    BOOL OnInitDialog();
};
