#pragma once
// The call search: finds calls by date range, person, field and text in the main database or in
// the persons' backup databases, lists them and offers Play, E-Mail, Export, Edit and Delete.
// The search runs on a worker that hands its rows over in batches; a new search or closing the
// dialog stops it.
#include "calls/CallSearch.h"
#include "controls/SortListCtrl.h"
#include "mainwnd/SearchWindow.h"
#include "platform/winmsg.h"

#include <QDateTime>
#include <functional>

class CMainDlg;
class CMTDaoDatabase;
class CAdvComboBox;
class CFlatButton;
class QDateEdit;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
class QRadioButton;

enum : UINT {
    WM_CALLSEARCH_SHOW_WAIT = 0xB1D,
    WM_CALLSEARCH_CLOSE_WAIT = 0xB1E,
    WM_CALLSEARCH_OPEN_DB = 0xB1F,
    WM_CALLSEARCH_CLOSE_DB = 0xB20,
};

constexpr int IDD_CALL_SEARCH = 133;
constexpr int IDC_SEARCH_USER = 1001;
constexpr int IDC_SEARCH_FIELD = 1002;
constexpr int IDC_SEARCH_RESULT = 1013;
constexpr int IDC_SEARCH_GROUP = 1024;
constexpr int IDC_SEARCH_FRAME = 1025;
constexpr int IDC_SEARCH_TEXT = 1026;
constexpr int IDC_SEARCH_START = 1063;
constexpr int IDC_SEARCH_END = 1064;
constexpr int IDC_SEARCH_BACKUPDB = 1067;
constexpr int IDC_SEARCH_CURRENTDB = 1129;
constexpr int IDC_SEARCH_BUTTON = 1126;

enum : UINT {
    ID_TABSEARCH_EDIT = 32827,
    ID_TABSEARCH_PLAY = 32835,
    ID_TABSEARCH_EMAIL = 32836,
    ID_TABSEARCH_EXPORT = 32837,
    ID_TABSEARCH_DELETE = 32838,
};

// Where the edit dialogs of calls open; set by the code that builds them (the Edit items are
// greyed until then).
struct CCallEditHooks {
    // The call of the search's row under the last right-click.
    std::function<void(class CCallSearchDlg*)> searchEdit;
    // The call of the call list's current row.
    std::function<void(CMainDlg*, int listSeq)> listEdit;
};
CCallEditHooks& CallEditHooks();

class CCallSearchDlg : public CSearchWindowBase, public CMsgTarget {
    Q_OBJECT
public:
    explicit CCallSearchDlg(CMainDlg* main);
    ~CCallSearchDlg() override;

    void SetLanguage(int language) override;
    QString GetPlayRecordingPath() override;

    void OnSearch() override;
    void OnCurrentDb();
    void OnBackupDb();

    void AddResultRows(std::vector<CListRowData>&& rows) override;
    void UpdateRow(int row, const QString& first, const QString& last, const QString& phone,
                   const QString& subject, const QString& memo, const QString& date, const QString& length);
    QString QueryBackupString(const QString& sql);

    QMenu* CreateResultMenu(int row) override;
    void OnCommand(UINT id) override;
    void OnPlay();
    void OnEMail();
    void OnExport();
    void OnEdit();
    void OnDelete();

    LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override;

    QString m_strQuery;
    int m_nDbChoice = 0;
    QStringList m_strUsers;
    CMTDaoDatabase* m_pBackupDb = nullptr;
    QString m_strAllText = "All";
    QString m_strSubjectLabel = "Subject";
    QString m_strMemoLabel = "Memo";
    QDateTime m_timeStart;
    QDateTime m_timeEnd;
    QString m_strText;

    CAdvComboBox* m_cboUser = nullptr;
    CAdvComboBox* m_cboField = nullptr;
    CFlatButton* m_btnSearch = nullptr;
    QList<QIcon> m_ImageList;
    QRadioButton* m_radCurrent = nullptr;
    QRadioButton* m_radBackup = nullptr;
    QDateEdit* m_dtpStart = nullptr;
    QDateEdit* m_dtpEnd = nullptr;
    QLineEdit* m_edtText = nullptr;
    QGroupBox* m_grpSearch = nullptr;
    QGroupBox* m_frmResult = nullptr;
    QLabel* m_stcStart = nullptr;
    QLabel* m_stcEnd = nullptr;
    QLabel* m_stcUser = nullptr;
    QLabel* m_stcText = nullptr;
    QLabel* m_stcField = nullptr;

protected:
    void CloseWait() override;
    void OnClose() override;
    void resizeEvent(QResizeEvent* e) override;

private:
    void OnInitDialog();
    void InitColumns();
    void FillUserCombo();
    void Layout(bool initial);
    // The cells of a result row.
    QString Cell(int row, int column) const { return m_lstResult.GetItemText(row, column); }
    // The person's backup database of a result row.
    QString RowBackupPath(int row);
    BOOL CheckDeletePassword();

    bool m_bLaidOut = false;
};
