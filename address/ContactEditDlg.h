#pragma once
// The contact edit dialogs: a contact's numbers, job title, e-mail, company and memo. The names
// are shown read-only: together they are the key by which calls, user trees and backup databases
// find the contact.
#include "mainwnd/RecordEditDlg.h"

class CAddressSearchDlg;

constexpr int IDD_ADDRESSBOOK_EDIT = 30730;
constexpr int IDD_ADDRESS_EDIT = 30729;

// Opened from the address book's Edit: the contact of the book's current row.
class CAddressBookEditDlg : public CRecordEditDlg {
    Q_OBJECT
public:
    enum : int {
        IDC_FNAME = 1003,
        IDC_LNAME = 1268,
        IDC_TEL = 1269,
        IDC_MOBILE = 1270,
        IDC_JOB = 1271,
        IDC_EMAIL = 1272,
        IDC_COMPANY = 1274,
        IDC_MEMO = 1273,
        IDC_UPDATE = 1276,
        IDC_CLOSE = 1275,
        IDC_FNAME_LABEL = 1260,
        IDC_LNAME_LABEL = 1261,
        IDC_TEL_LABEL = 1262,
        IDC_MOBILE_LABEL = 1263,
        IDC_JOB_LABEL = 1264,
        IDC_EMAIL_LABEL = 1265,
        IDC_COMPANY_LABEL = 1266,
        IDC_MEMO_LABEL = 1267,
    };
    explicit CAddressBookEditDlg(CMainDlg* main, QWidget* parent = nullptr);

    int exec() override;
    void OnInitDialog();
    void OnUpdate() override;

    int m_nRow = -1;

private:
    // The names as stored when the dialog loaded: the contact's key.
    QString m_strStoredFirst, m_strStoredLast;
};

// Opened from the address search's Edit: the contact of the result row under the menu.
class CAddressEditDlg : public CRecordEditDlg {
    Q_OBJECT
public:
    enum : int {
        IDC_FNAME = 1209,
        IDC_LNAME = 1210,
        IDC_TEL = 1211,
        IDC_MOBILE = 1212,
        IDC_JOB = 1213,
        IDC_EMAIL = 1214,
        IDC_COMPANY = 1219,
        IDC_MEMO = 1215,
        IDC_UPDATE = 1216,
        IDC_CLOSE = 1217,
        IDC_FNAME_LABEL = 1202,
        IDC_LNAME_LABEL = 1203,
        IDC_TEL_LABEL = 1204,
        IDC_MOBILE_LABEL = 1205,
        IDC_JOB_LABEL = 1206,
        IDC_EMAIL_LABEL = 1207,
        IDC_COMPANY_LABEL = 1208,
        IDC_MEMO_LABEL = 1218,
    };
    CAddressEditDlg(CMainDlg* main, CAddressSearchDlg* search, QWidget* parent = nullptr);

    int exec() override;
    void OnInitDialog();
    void OnUpdate() override;

    CAddressSearchDlg* m_pSearchDlg;

private:
    int m_nRow = -1;
    QString m_strStoredFirst, m_strStoredLast;
};
