/*
 * Declares a dialog that can be run repeatedly: exec calls PrepareRun and then blocks until the
 * dialog closes. Code that shows it by other means has to call PrepareRun itself to get empty
 * fields.
 */
#pragma once
// The address-append dialog: enters a new contact into the table, the address book and the tree.
#include <QDialog>
#include <QFont>
#include <map>

class CMainDlg;
class CFlatButton;
class QLabel;
class QLineEdit;
class QPlainTextEdit;

constexpr int IDD_ADDRESS_APPEND = 162;
// The control ids are the keys of m_items and are also set on the widgets as the ctrlId property,
// so each value must stay unique.
constexpr int IDC_APPEND_SEQ = 1062;
constexpr int IDC_APPEND_LNAME = 1063;
constexpr int IDC_APPEND_TEL = 1064;
constexpr int IDC_APPEND_MOBILE = 1065;
constexpr int IDC_APPEND_EMAIL = 1066;
constexpr int IDC_APPEND_JOB = 1067;
constexpr int IDC_APPEND_COMPANY = 1068;
constexpr int IDC_APPEND_MEMO = 1069;
constexpr int IDC_APPEND_FNAME = 1070;
constexpr int IDC_APPEND_FNAME_LABEL = 1159;
constexpr int IDC_APPEND_LNAME_LABEL = 1160;
constexpr int IDC_APPEND_TEL_LABEL = 1161;
constexpr int IDC_APPEND_MOBILE_LABEL = 1162;
constexpr int IDC_APPEND_EMAIL_LABEL = 1163;
constexpr int IDC_APPEND_JOB_LABEL = 1164;
constexpr int IDC_APPEND_COMPANY_LABEL = 1165;
constexpr int IDC_APPEND_MEMO_LABEL = 1166;
constexpr int IDC_APPEND_APPEND = 1167;
constexpr int IDC_APPEND_CLOSE = 1168;

class CAddressAppendDlg : public QDialog {
    Q_OBJECT
public:
    explicit CAddressAppendDlg(CMainDlg* main);

    int exec() override;
    // Empty fields and the person number expected now: the start of every run.
    void PrepareRun();
    void OnAppend();
    void OnCloseButton();
    void SetLanguage(int language);
    QWidget* Item(int id) const;
    QString GetItemText(int id) const;
    void SetItemText(int id, const QString& text);

    CMainDlg* m_pMain;
    QFont m_Font;
    QString m_strLanguage;

protected:
    void keyPressEvent(QKeyEvent* e) override;
    void showEvent(QShowEvent* e) override;
    void paintEvent(QPaintEvent* e) override;

private:
    void OnInitDialog();
    // Filled once in the constructor. The map does not own the widgets: labels, line edits and
    // buttons are Qt children of the dialog and are deleted with it.
    std::map<int, QWidget*> m_items;
};
