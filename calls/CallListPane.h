#pragma once
// The call list: lower tab page 0. Its rows come from the call list's loader (CallListLoader.h),
// which reads them on a worker and hands them to the list in batches.
#include "app/RecordRules.h"
#include "calls/CallListLoader.h"
#include "controls/CurrentRow.h"
#include "controls/SortListCtrl.h"
#include "mainwnd/Panes.h"
#include "platform/winmsg.h"

#include <QIcon>
#include <memory>

class CMainDlg;
class CMTDaoDatabase;
class QMenu;

enum : UINT {
    ID_CALLLIST_PLAY = 32801,
    ID_CALLLIST_EMAIL = 32802,
    ID_CALLLIST_PRINT = 32803,
    ID_CALLLIST_EXPORT = 32812,
    ID_CALLLIST_EDIT = 32813,
    ID_CALLLIST_DELETE = 32822,
};

constexpr int IDD_CALL_LIST = 134;
constexpr int IDC_CALL_LIST = 1012;

// The issue images of the lists: 0 no issue (icon 205), 1 issue (icon 206).
QList<QIcon> CallIssueImages();
// How the call lists (the list pane and the search results) sort their nine columns: the list
// number, the issue flag by its image, texts, the number, the date by the stored write_date kept in
// dateKeyColumn, the length; ties by the list number.
void ApplyCallSortOrder(CSortListCtrl& list, int dateKeyColumn);
// Widens the Date and Length columns of a call list to what any call's date in the user's locale
// and any length need, where they are narrower; a column of -1 is left as it is.
void FitCallCells(CSortListCtrl& list, int dateColumn, int lengthColumn);
// Widens a call list's Phone Number column to what a ten-digit number needs, where it is narrower.
void FitCallNumberColumn(CSortListCtrl& list, int column);
class CCallListPane : public CCallListPaneBase {
    Q_OBJECT
public:
    explicit CCallListPane(CMainDlg* main);
    ~CCallListPane() override;

    void InitColumns();
    void Refresh(const QString& user) override;
    bool IsLoading() const override;
    void ShowCall(int row) override;
    void SelectRow(int row) override;
    void AddRow(const CCallRecord& call) override;
    void SaveColumnWidths() override;
    void OnTransportIdle() override;
    // Removes the rows (any order) without showing the calls that become current on the way.
    void RemoveRows(std::vector<int> rows);
    void FitDefaultWidths();
    void SetLanguage(int language) override;
    int GetItemCount() const override;
    QString GetCellByColumnName(int row, const QString& name) const override;
    QString GetWaveName(int row) const override;

    void FillCallInfo(const QString& listSeq, const QString& subject, const QString& memo,
                      const QString& issue);
    void SetCellByColumnName(int row, const QString& name, const QString& text);
    void SetTabCaption(const QString& text, int index);
    // The call being filed: loads running now or started before its row is written leave it out,
    // since AddRow puts it at the top.
    void ExpectNewRow(int listSeq) { m_Loader.ExpectNewRow(listSeq); }
    // Waits until the running load has ended, serving its relays meanwhile.
    void StopLoad();

    // The rows' menu and its commands (CallListMenu.cpp).
    QMenu* CreateRowMenu(int row);
    void OnRClick(const QPoint& pos);
    void OnRowCommand(UINT id);
    void OnEMail() override;
    void OnPrintCallList();
    void OnExport();
    void OnEdit();
    void setVisible(bool visible) override;

    CMainDlg* m_pMain;
    CSortListCtrl m_List;
    QList<QIcon> m_ImageList;
    QString m_strShownUser;
    QString m_strBusyMarker;
    // Loads the list's rows; after the list, which it fills.
    CCallListLoader m_Loader;

protected:
    void resizeEvent(QResizeEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;

private:
    int ColumnOf(const QString& name) const;
    void OnClick(int row);
    bool IsTransportIdle() const;

    // One row is highlighted, shown, played, saved and deleted: the current row, however it moves.
    // The details follow it while the transport is idle.
    std::unique_ptr<CCurrentRow> m_current;
};
