#pragma once
// The address search: finds contacts whose name, numbers, job title, e-mail address, company or
// memo contain a text, lists them sorted by first name and offers Edit, Delete, E-Mail and Export.
// The search runs on a worker that sorts the rows once and hands them over in batches; a new search
// or closing the dialog stops it.
#include "controls/SortListCtrl.h"
#include "mainwnd/SearchWindow.h"
#include "platform/winmsg.h"

#include <atomic>
#include <functional>

class CMainDlg;
class CMTDaoDatabase;
class CFlatButton;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;

enum : UINT {
    WM_ADDRSEARCH_SHOW_WAIT = 0xB1F,
    WM_ADDRSEARCH_CLOSE_WAIT = 0xB20,
};

constexpr int IDD_ADDRESS_SEARCH = 30724;
constexpr int IDC_ADDRSEARCH_BUTTON = 1010;
constexpr int IDC_ADDRSEARCH_RESULT = 1013;
constexpr int IDC_ADDRSEARCH_CLOSE = 1117;

enum : UINT {
    ID_USERSEARCH_EDIT = 32828,
    ID_USERSEARCH_PLAY = 32839,
    ID_USERSEARCH_EMAIL = 32840,
    ID_USERSEARCH_DELETE = 32841,
    ID_USERSEARCH_EXPORT = 32842,
};

// The SELECT of an address search for the text (not escaped); empty when the text holds "|".
QString BuildAddressSearchQuery(const QString& text);
// Reads the contacts of the statement, leaves out the placeholder contact, sorts them by first name
// as the list does and hands them on in batches. Returns the notice to show at the end (caption
// and text keys; empty when none).
std::pair<QString, QString> RunAddressSearch(CMTDaoDatabase* db, const QString& query,
                                             const std::atomic<bool>* stop,
                                             const std::function<void(std::vector<CListRowData>&&)>& onRows);

// Where the contact edit dialog opens from the search; set by the code that builds it (the Edit
// item is greyed until then).
std::function<void(class CAddressSearchDlg*)>& AddressSearchEditHook();

class CAddressSearchDlg : public CSearchWindowBase, public CMsgTarget {
    Q_OBJECT
public:
    enum { COL_FIRST, COL_LAST, COL_TEL, COL_MOBILE, COL_JOB, COL_EMAIL, COL_COMPANY, COL_MEMO, COL_COUNT };

    explicit CAddressSearchDlg(CMainDlg* main);
    ~CAddressSearchDlg() override;

    void SetLanguage(int language) override;

    void OnSearch() override;
    void AddResultRows(std::vector<CListRowData>&& rows) override;
    void UpdateRow(int row, const QStringList& texts);

    QMenu* CreateResultMenu(int row) override;
    void OnCommand(UINT id) override;
    void OnEdit();
    void OnDelete();
    void OnEMail();
    void OnExport();

    LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override;

    QString m_strQuery;
    QString m_strText;
    CFlatButton* m_btnSearch = nullptr;
    CFlatButton* m_btnClose = nullptr;
    QLineEdit* m_edtText = nullptr;
    QGroupBox* m_grpSearch = nullptr;
    QGroupBox* m_frmResult = nullptr;
    QLabel* m_stcUser = nullptr;

protected:
    void resizeEvent(QResizeEvent* e) override;
    void showEvent(QShowEvent* e) override;

private:
    void LayoutTop();
    void Layout();
    QString Cell(int row, int column) const { return m_lstResult.GetItemText(row, column); }
};
