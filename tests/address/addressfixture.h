#pragma once
// A main window with the address book's panes and user tree, over a scratch program folder.
#include "address/AddressAppendDlg.h"
#include "address/AddressBookPane.h"
#include "address/AddressEntryPane.h"
#include "address/UserTreeCtrl.h"
#include "app/MainApp.h"
#include "tests/mainwnd/mainfixture.h"

struct ContactRow {
    int seq;
    QString first, last, tel, mobile, memo;
};

class AddressTest : public MainWindowTest {
protected:
    void SetUp() override;
    void TearDown() override;
    // Builds the window with the panes and waits for the first load.
    void OpenPanes();
    // Writes contacts as stored (texts escaped here, last names as given).
    void Store(const std::vector<ContactRow>& rows);
    void Reload();
    void WaitLoaded();
    // The names of a fill reach the tree from the event loop.
    void WaitTreeFilled();
    QStringList Column(int column) const;
    // The children of a root of the main tree (0 Backup, 2 User).
    QStringList TreeUsers(int root) const;
    long Count(const QString& where = QString());
    QString Field(const QString& sql);
    void SelectRows(std::initializer_list<int> rows);
    int RowOf(const QString& first) const;
    // A trigger that refuses a change of the contact with this first name.
    void RefuseChangesOf(const QString& first);
    QStringList BoxTexts() const;

    CAddressBookPane* book = nullptr;
    CAddressEntryPane* entry = nullptr;
    CAddressAppendDlg* append = nullptr;
    CUserTreeCtrl* tree = nullptr;
};
