// The user trees in the main window: the roots, sorted insert with "Unknown" last, removal of
// users only, clicks, the copies. The fill itself is tested without a window (test_usertree.cpp).
#include "tests/address/addressfixture.h"

#include <QMouseEvent>
#include <QSignalSpy>
#include <QTest>

TEST_F(AddressTest, EmptyTableGivesRootsWithUnknownOnly) {
    OpenPanes();
    ASSERT_EQ(tree->topLevelItemCount(), 3);
    EXPECT_EQ(tree->topLevelItem(0)->text(0), "Backup");
    EXPECT_EQ(tree->topLevelItem(1)->text(0), "All List");
    EXPECT_EQ(tree->topLevelItem(2)->text(0), "User");
    EXPECT_EQ(TreeUsers(0), QStringList({"Unknown"}));
    EXPECT_EQ(TreeUsers(1), QStringList());
    EXPECT_EQ(TreeUsers(2), QStringList({"Unknown"}));
    EXPECT_EQ(theApp.RootCaption(0), "Backup");
    EXPECT_FALSE(tree->topLevelItem(0)->isExpanded());
}

TEST_F(AddressTest, AddUserAndRemoveUser) {
    OpenPanes();
    Store({{1, "Alice", "", "", "", ""}, {2, "Bob", "", "", "", ""}, {3, "User", "", "", "", ""}});
    Reload();
    tree->AddUser("Carol");
    tree->AddUser("Victor   ");
    tree->AddUser("Unknown");
    EXPECT_EQ(TreeUsers(0), QStringList({"Alice", "Bob", "Carol", "User", "Victor", "Unknown"}));
    EXPECT_EQ(TreeUsers(2), QStringList({"Alice", "Bob", "Carol", "User", "Victor", "Unknown"}));
    // A contact named like a root: the contact goes, the root stays.
    tree->RemoveUser("User ");
    ASSERT_EQ(tree->topLevelItemCount(), 3);
    EXPECT_EQ(tree->topLevelItem(2)->text(0), "User");
    EXPECT_EQ(TreeUsers(2), QStringList({"Alice", "Bob", "Carol", "Victor", "Unknown"}));
    tree->AddUser("Bob");
    tree->RemoveUser("Bob");
    EXPECT_EQ(TreeUsers(0), QStringList({"Alice", "Carol", "Victor", "Unknown"}));
    // Later names still land in sorted position under the User root kept after Fill.
    tree->AddUser("Dora");
    EXPECT_EQ(TreeUsers(2), QStringList({"Alice", "Carol", "Dora", "Victor", "Unknown"}));
    // The person's entry goes whatever the case of the name, beyond ASCII too.
    tree->AddUser("Jürgen Müller");
    tree->RemoveUser("JÜRGEN MÜLLER");
    tree->RemoveUser("DORA");
    EXPECT_EQ(TreeUsers(2), QStringList({"Alice", "Carol", "Victor", "Unknown"}));
}

TEST_F(AddressTest, RenameNextRootWalksTheRootsAndStopsOnAnEmptyTree) {
    OpenPanes();
    theApp.m_nTreeRootIndex = 1;
    tree->RenameNextRoot("Everything");
    EXPECT_EQ(tree->topLevelItem(1)->text(0), "Everything");
    EXPECT_EQ(theApp.m_nTreeRootIndex, 2);
    CUserTreeCtrl empty(dlg->m_Foundation, *dlg, nullptr);
    empty.RenameNextRoot("x");
    EXPECT_EQ(theApp.m_nTreeRootIndex, 2);
}

TEST_F(AddressTest, TreeClicksChooseTheCallView) {
    OpenPanes();
    Store({{1, "Ann", " Lee", "", "", ""}});
    Reload();
    auto click = [&](QTreeWidgetItem* item) { dlg->OnTreeClick(tree->visualItemRect(item).center()); };
    tree->expandAll();
    dlg->m_bAllCalls = 1;
    click(tree->topLevelItem(2)); // a root of users: nothing
    EXPECT_EQ(dlg->m_bAllCalls, 1);
    click(tree->topLevelItem(2)->child(0));
    EXPECT_EQ(dlg->m_bAllCalls, 0);
    EXPECT_EQ(dlg->m_bMainDbView, 1);
    click(tree->topLevelItem(0)->child(0));
    EXPECT_EQ(dlg->m_bBackupView, 1);
    click(tree->topLevelItem(1));
    EXPECT_EQ(dlg->m_bAllCalls, 1);
    EXPECT_EQ(dlg->m_bBackupView, 0);
}

TEST_F(AddressTest, RightClickOnTheMainTreeSelectsNothing) {
    OpenPanes();
    tree->clearSelection();
    const QPoint at = tree->visualItemRect(tree->topLevelItem(1)).center();
    QTest::mouseClick(tree->viewport(), Qt::RightButton, {}, at);
    EXPECT_TRUE(tree->selectedItems().isEmpty());
}

TEST_F(AddressTest, CopiesFillInTheWindowsLanguageAndIgnoreUserChanges) {
    OpenPanes();
    Store({{1, "Ann", " Lee", "", "", ""}});
    dlg->OnLanguageLocal();
    QWidget host;
    std::unique_ptr<CUserTreeBase> copy(CreateUserTree(dlg.get(), &host, UserTreeKind::Export));
    copy.release(); // owned by host
    auto* exportTree = host.findChild<CExportUserTreeCtrl*>();
    ASSERT_TRUE(exportTree);
    QSignalSpy exportFilled(exportTree, &CUserTreeBase::FillFinished);
    exportTree->Fill();
    // The roots are there at once, in the window's language; the names follow.
    EXPECT_EQ(exportTree->topLevelItem(0)->text(0), "Sicherung");
    ASSERT_TRUE(exportFilled.wait(5000));
    EXPECT_EQ(exportTree->topLevelItem(2)->child(0)->text(0), "Ann Lee");
    exportTree->AddUser("Zed");
    exportTree->RemoveUser("Ann Lee");
    EXPECT_EQ(exportTree->topLevelItem(2)->childCount(), 2);
    auto* printTree =
        dynamic_cast<CPrintUserTreeCtrl*>(CreateUserTree(dlg.get(), &host, UserTreeKind::Print));
    ASSERT_TRUE(printTree);
    printTree->Fill();
    EXPECT_EQ(printTree->topLevelItem(1)->text(0), "Alle Anrufe");
    EXPECT_TRUE(printTree->IsFilling());
}
