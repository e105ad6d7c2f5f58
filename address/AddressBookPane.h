#pragma once
// The address book: lower tab page 1. Lists every contact (loaded on a worker, handed over in
// batches), shows the chosen one in the address-entry pane and keeps the list in step with the
// contact table.
#include "controls/CurrentRow.h"
#include "controls/SortListCtrl.h"
#include "mainwnd/Panes.h"

#include <QIcon>
#include <atomic>
#include <memory>
#include <thread>

class CMainDlg;
class QMenu;
class CMTDaoDatabase;

constexpr int IDD_ADDRESS_BOOK = 160;
constexpr int IDC_ADDRESS_LIST = 1060;

enum : UINT {
    ID_ADDRESS_PLAY = 32829,
    ID_ADDRESS_EMAIL = 32830,
    ID_ADDRESS_PRINT = 32831,
    ID_ADDRESS_EXPORT = 32832,
    ID_ADDRESS_EDIT = 32833,
    ID_ADDRESS_DELETE = 32834,
};

// How the address lists (the book and the search results) sort: names, job, e-mail, company and
// memo as text, the two numbers as numbers; ties by the contact's key in the row's data word.
CListSortOrder AddressSortOrder();

class CAddressBookPane : public CAddressBookPaneBase {
    Q_OBJECT
public:
    enum { COL_FIRST, COL_LAST, COL_TEL, COL_MOBILE, COL_JOB, COL_EMAIL, COL_COMPANY, COL_MEMO, COL_COUNT };
    // Rows of the first batch of a load: shown before the whole table is read.
    static constexpr size_t kFirstBatch = 200;
    static constexpr size_t kBatch = 4000;

    explicit CAddressBookPane(CMainDlg* main);
    ~CAddressBookPane() override;

    void InitColumns();
    void StartLoad() override;
    bool IsLoading() const override;
    void StopLoad() override;
    void AddRow(const QString& first, const QString& last, const QString& tel, const QString& mobile,
                const QString& job, const QString& email, const QString& company,
                const QString& memo) override;
    void SetCellByColumnName(int row, const QString& name, const QString& text) override;
    QString GetCellByColumnName(int row, const QString& name) const override;
    int GetItemCount() const override;
    void UpdatePhones(const QString& first, const QString& last, const QString& tel,
                      const QString& mobile) override;
    void UpdateRow(const QString& first, const QString& last, const QString& tel, const QString& mobile,
                   const QString& job, const QString& email, const QString& company, const QString& memo,
                   int withTel) override;
    bool MovePhoneNumber(const QString& first, const QString& last, const QString& tel,
                         QString* takeFrom) override;
    void PhoneNumberTaken(const QString& tel) override;
    void SaveContactFromCall(const QString& first, const QString& last, const QString& tel,
                             const QString& memo) override;
    void AddOrUpdateCaller(const QString& first, const QString& last, const QString& number) override;
    void SelectRow(int row) override;
    void ShowRow(int row) override;
    void ShowInMain(const QString& first, const QString& last, const QString& tel, const QString& mobile,
                    const QString& job, const QString& email, const QString& company, const QString& memo,
                    int withTel) override;
    QList<int> GetSelectedRows() const override;
    void SaveColumnWidths() override;
    void SetLanguage(int language) override;
    void SetTabCaption(const QString& text, int index);
    // Whether the row shows the person (names compared as SamePerson does).
    bool RowIsPerson(int row, const QString& person) const;
    // Removes rows (indexes in any order) after their contacts were deleted.
    void RemoveRows(QList<int> rows);

    void OnClickList(int row);
    // The list's menu for a row (nullptr below the rows, which also leaves no current row); owned
    // by the caller. Its commands go to OnCommand, a dispatch of its own: its ids are also
    // commands of the main window's menu.
    QMenu* CreateContextMenu(int row);
    void OnRClickList(const QPoint& pos);
    void OnCommand(UINT id);
    void OnEMail() override;
    void OnEdit();
    void setVisible(bool visible) override;

    CMainDlg* m_pMain;
    CSortListCtrl m_list;
    QList<QIcon> m_ImageList;

signals:
    // A load has handed over its last rows and sorted the list.
    void LoadFinished();

protected:
    void resizeEvent(QResizeEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;

private:
    void FitDefaultWidths();
    int ColumnOf(const QString& name) const;
    void LoadThread(std::thread previous, unsigned generation);
    // Hands rows to the list on its thread; replace empties it first, last ends the load.
    void HandOver(unsigned generation, std::vector<CListRowData> rows, bool replace, bool last);
    // The list cannot take a row operation while a load fills it: reload instead.
    bool ReloadIfLoading();

    // One row is highlighted, shown, updated, mailed and deleted: the current row, however it moves.
    std::unique_ptr<CCurrentRow> m_current;
    std::thread m_hLoadThread;
    std::atomic<unsigned> m_nGeneration{0};
    bool m_bLoading = false;
};
