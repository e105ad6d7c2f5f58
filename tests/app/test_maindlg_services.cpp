// The main dialog keeps the services' names: each reaches the foundation it holds, and the
// foundation's boxes are the dialog's.
#include "app/MainApp.h"
#include "tests/app/appfixture.h"
#include "tests/support/testutil.h"

#include <QFile>
#include <atomic>
#include <thread>

namespace {

// Counts the reload requests in place of the reload itself, so a test can tell whether and how
// often one came.
class RefreshCountingDlg : public CTestMainDlg {
public:
    void RefreshAddressBook() override { ++refreshed; }
    int refreshed = 0;
};

class MainDlgServicesTest : public ProgramFolder {
protected:
    void SetUp() override {
        ProgramFolder::SetUp();
        MakeDatabase();
        ASSERT_TRUE(dlg.OpenDatabase());
    }
    RefreshCountingDlg dlg;
};

TEST_F(MainDlgServicesTest, TheStateNamesAreTheFoundations) {
    // Addresses are compared, not values: a copy inside the dialog would hold equal contents at
    // first and then drift away from the foundation's state.
    EXPECT_EQ(&dlg.m_pDB, &dlg.m_Foundation.m_pDB);
    EXPECT_EQ(&dlg.m_pBackupDB, &dlg.m_Foundation.m_pBackupDB);
    EXPECT_EQ(&dlg.m_bBackupDBError, &dlg.m_Foundation.m_bBackupDBError);
    EXPECT_EQ(&dlg.m_Registry, &dlg.m_Foundation.m_Registry);
    EXPECT_EQ(&dlg.m_Log, &dlg.m_Foundation.m_Log);
    EXPECT_EQ(&dlg.m_Common, &dlg.m_Foundation.m_Common);
    EXPECT_EQ(&dlg.m_strLanguage, &dlg.m_Foundation.m_strLanguage);
    EXPECT_NE(dlg.m_pDB, nullptr);
    EXPECT_EQ(dlg.m_Foundation.thread(), dlg.thread()) << "the services live on the window's thread";
}

TEST_F(MainDlgServicesTest, TheFoundationsBoxesAreTheWindows) {
    // A second dialog is needed because SetUp has already opened the database in dlg. With the
    // file renamed, its own attempt must fail and put the box in its own list.
    RefreshCountingDlg other;
    QFile::rename(dir() + "/DIZAZ.mdb", dir() + "/moved.mdb");
    EXPECT_FALSE(other.OpenDatabase());
    ASSERT_EQ(other.boxes.size(), 1u);
    EXPECT_EQ(other.boxes[0].caption, "Caution");
    EXPECT_EQ(other.boxes[0].text, "Database error!");
}

// Workers still send the database messages to the window; they run on its thread and block.
TEST_F(MainDlgServicesTest, DatabaseMessagesToTheWindowReachTheFoundation) {
    std::atomic<bool> done{false};
    // Both start at the opposite of the expected result, so a message that is never answered fails
    // the checks.
    LRESULT committed = 0, refused = 1;
    std::thread worker([&] {
        const QString bad = "insert into nowhere values (1)";
        // The pointer to the worker's local string stays valid because the call returns after the
        // window has handled the message.
        SendMessage(&dlg, WM_MAINDB_EXECUTE, TextParam(&bad), 0);
        CDbBatch good;
        good.statements = {{"insert into address_tbl (user_seq) values (1)", {}}};
        committed = SendMessage(&dlg, WM_DB_EXECUTE_BATCH, reinterpret_cast<WPARAM>(&good), 0);
        CDbBatch broken;
        broken.statements = {{"insert into nowhere values (1)", {}}};
        refused = SendMessage(&dlg, WM_DB_EXECUTE_BATCH, reinterpret_cast<WPARAM>(&broken), 0);
        done = true;
    });
    // Wait before joining: the worker blocks until this thread serves its messages, so an
    // immediate join would leave both waiting for each other.
    EXPECT_TRUE(WaitFor([&] { return done.load(); }, 10000));
    worker.join();
    EXPECT_EQ(committed, 1);
    EXPECT_EQ(refused, 0);
    EXPECT_EQ(dlg.GetQueryCount("select count(*) from address_tbl"), 1);
    // Two statements fail but one box is expected; the refused batch also reports through its
    // result of 0.
    ASSERT_EQ(dlg.boxes.size(), 1u);
    EXPECT_EQ(dlg.boxes[0].text, "Database error!");
}

TEST_F(MainDlgServicesTest, AddressBookStatementReloadsTheWindowsList) {
    dlg.ExecuteAndReloadAddressBook("insert into address_tbl (user_seq) values (1)");
    EXPECT_EQ(dlg.refreshed, 1);
}

} // namespace
