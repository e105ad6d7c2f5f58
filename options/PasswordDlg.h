#pragma once
// The password entry of every gate: OK only when the entry matches the program password.
#include "platform/winmsg.h"

#include <QDialog>

class CFoundation;
class CUserNotice;
class QLabel;
class QLineEdit;
class CFlatButton;

class CPasswordDlg : public QDialog {
    Q_OBJECT
public:
    enum { IDD = 105, IDC_PROMPT = 1303, IDC_ENTRY = 1003 };
    // In the language of foundation; a wrong entry is told through notice.
    CPasswordDlg(CFoundation& foundation, CUserNotice& notice, QWidget* parent = nullptr);
    int DoModal() { return exec(); }

    QLineEdit* Entry() const { return m_edtPassword; }
    CFlatButton* OkButton() const { return m_btnOk; }

    // Shows the dialog over parent; TRUE when the entry matched (the gate's question).
    static BOOL Ask(QWidget* parent, CFoundation& foundation, CUserNotice& notice);

protected:
    void keyPressEvent(QKeyEvent* e) override;

private:
    void OnOK();
    CFoundation& m_Foundation;
    CUserNotice& m_Notice;
    QLabel* m_stcPrompt;
    QLineEdit* m_edtPassword;
    CFlatButton* m_btnOk;
};
