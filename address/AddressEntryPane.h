/*
 * Declares a pane whose controls are addressed by number: the IDC_ADDR ids are keys of one widget
 * map, and callers read and set texts through them. The base class's virtual methods are how the
 * main window reaches it, while Book() leads to the address book pane that supplies the selection.
 */
#pragma once
// The address entry: upper tab page 1. Shows one contact, saves its numbers and details, deletes
// the contacts selected in the address book and opens the address-append dialog.
#include "mainwnd/Panes.h"

#include <QFont>
#include <map>

class CMainDlg;
class CAddressBookPane;
class CFlatButton;
class CXColorStatic;
class QLineEdit;
class QPlainTextEdit;

constexpr int IDD_ADDRESS_ENTRY = 136;
constexpr int IDC_ADDR_SEQ = 1003;
constexpr int IDC_ADDR_LNAME = 1004;
constexpr int IDC_ADDR_TEL = 1005;
constexpr int IDC_ADDR_JOB = 1006;
constexpr int IDC_ADDR_FNAME = 1007;
// Add, Update and Delete must keep consecutive values, because the layout code computes them as
// IDC_ADDR_ADD + i.
constexpr int IDC_ADDR_ADD = 1010;
constexpr int IDC_ADDR_UPDATE = 1011;
constexpr int IDC_ADDR_DELETE = 1012;
constexpr int IDC_ADDR_MOBILE = 1041;
constexpr int IDC_ADDR_EMAIL = 1042;
constexpr int IDC_ADDR_COMPANY = 1043;
constexpr int IDC_ADDR_MEMO = 1044;
constexpr int IDC_ADDR_FNAME_LABEL = 1081;
constexpr int IDC_ADDR_TEL_LABEL = 1082;
constexpr int IDC_ADDR_MOBILE_LABEL = 1083;
constexpr int IDC_ADDR_JOB_LABEL = 1084;
constexpr int IDC_ADDR_MEMO_LABEL = 1085;
constexpr int IDC_ADDR_LNAME_LABEL = 1086;
constexpr int IDC_ADDR_EMAIL_LABEL = 1087;
constexpr int IDC_ADDR_COMPANY_LABEL = 1088;

class CAddressEntryPane : public CAddressEntryPaneBase {
    Q_OBJECT
public:
    explicit CAddressEntryPane(CMainDlg* main);

    void OnAdd();
    void OnUpdate();
    void OnDelete() override;
    void ClearFields() override;
    void SetItemText(int id, const QString& text, int enable) override;
    QString GetItemText(int id) override;
    void SetLanguage(int language) override;
    QWidget* Item(int id) const;
    void setVisible(bool visible) override;

    CMainDlg* m_pMain;
    QFont m_Font;
    // Set by the first resize with a real size; later resizes then leave the geometry alone.
    int m_bLaidOut = 0;

protected:
    void keyPressEvent(QKeyEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void paintEvent(QPaintEvent* e) override;

private:
    void OnInitDialog();
    CAddressBookPane* Book() const;
    // Only points to the widgets, which are children of the pane and deleted by Qt with it.
    std::map<int, QWidget*> m_items;
    // The same widget as the map's IDC_ADDR_MEMO entry.
    QPlainTextEdit* m_edtMemo = nullptr;
};
