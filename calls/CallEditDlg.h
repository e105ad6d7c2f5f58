#pragma once
// The call-record edit dialogs: a call's names, number, subject and memo, written back to the
// database the call lives in. The date and the length are shown, never written. In a backup
// database the names and the number stay as they are, since they name the backup file.
#include "mainwnd/RecordEditDlg.h"

#include <memory>

class CMTDaoDatabase;
class CFoundation;
class CUserNotice;
class CCallSearchDlg;

constexpr int IDD_CALLLIST_EDIT = 206;
constexpr int IDD_TABSEARCH_EDIT = 30728;

// Opens the backup database at path for one load or update. Null when the file is missing
// (*missing set) or cannot be opened (*error holds the engine's text).
std::unique_ptr<CMTDaoDatabase> OpenCallBackupDb(const QString& path, bool* missing, QString* error);

// The texts an edit writes, unescaped (the last name in its stored form).
struct CCallRecordText {
    QString first, last, phone, subject, memo;
};
// One UPDATE of the call in the main database or in the backup database of its person. False,
// after telling the user, when both names are blank, the backup file is missing or cannot be
// opened, the engine refuses or no row matched (the call was deleted or backed up meanwhile).
bool WriteCallRecord(CFoundation& foundation, CUserNotice& notice, bool mainDb, const CCallRecordText& record,
                     long listSeq);

// Opened from the call list's Edit: the call of the list's current row.
class CCallListEditDlg : public CRecordEditDlg {
    Q_OBJECT
public:
    enum : int {
        IDC_FNAME = 1003,
        IDC_LNAME = 1004,
        IDC_PHONE = 1005,
        IDC_DATE = 1006,
        IDC_LENGTH = 1007,
        IDC_SUBJECT = 1008,
        IDC_MEMO = 1009,
        IDC_UPDATE = 1252,
        IDC_CLOSE = 1253,
        IDC_FNAME_LABEL = 1245,
        IDC_LNAME_LABEL = 1246,
        IDC_PHONE_LABEL = 1247,
        IDC_DATE_LABEL = 1248,
        IDC_LENGTH_LABEL = 1249,
        IDC_SUBJECT_LABEL = 1250,
        IDC_MEMO_LABEL = 1251,
    };
    explicit CCallListEditDlg(CMainDlg* main, QWidget* parent = nullptr);

    int exec() override;
    // Loads the call into the fields; false when nothing could be read.
    bool OnInitDialog();
    void OnUpdate() override;

    int m_nListSeq = 0;

private:
    // The call list's row that shows the call, -1 when none does.
    int FindRow() const;
    bool m_bMainDb = true;
};
// Opened from the call search's Edit: the call of the result row under the menu, in the database
// its results came from.
class CTabSearchEditDlg : public CRecordEditDlg {
    Q_OBJECT
public:
    enum : int {
        IDC_FNAME = 1187,
        IDC_LNAME = 1188,
        IDC_PHONE = 1189,
        IDC_DATE = 1005,
        IDC_LENGTH = 1190,
        IDC_SUBJECT = 1191,
        IDC_MEMO = 1193,
        IDC_UPDATE = 1195,
        IDC_CLOSE = 1194,
        IDC_FNAME_LABEL = 1179,
        IDC_LNAME_LABEL = 1180,
        IDC_PHONE_LABEL = 1181,
        IDC_DATE_LABEL = 1182,
        IDC_LENGTH_LABEL = 1183,
        IDC_SUBJECT_LABEL = 1184,
        IDC_MEMO_LABEL = 1186,
    };
    CTabSearchEditDlg(CMainDlg* main, CCallSearchDlg* search, QWidget* parent = nullptr);

    int exec() override;
    bool OnInitDialog();
    void OnUpdate() override;

    CCallSearchDlg* m_pSearchDlg;
    QString m_strListSeq;

private:
    int m_nRow = -1;
    bool m_bMainDb = true;
    bool m_bCloseAtOnce = false;
};
