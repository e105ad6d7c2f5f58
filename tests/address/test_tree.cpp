// The user trees: fill, sorted insert with "Unknown" last, removal of users only, the copies.
#include "tests/address/addressfixture.h"

#include <QMouseEvent>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <functional>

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

TEST_F(AddressTest, FillSortsNamesAndKeepsUnknownLastOnce) {
    OpenPanes();
    Store({{0, "Unknown", QString(), "", "", ""},
           {1, "victor", " V", "", "", ""},
           {2, "Bob", " B  ", "", "", ""},
           {3, QString(), QString(), "", "", ""},
           {4, "A|B", " C", "", "", ""},
           {5, "Bob", " B", "", "", ""}});
    Reload();
    // Trailing blanks are dropped, NULLs read as empty, duplicates stay.
    const QStringList expected = {"", "A|B C", "Bob B", "Bob B", "victor V", "Unknown"};
    EXPECT_EQ(TreeUsers(0), expected);
    EXPECT_EQ(TreeUsers(2), expected);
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
    CUserTreeCtrl empty(dlg.get(), nullptr);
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

// A fill with more names than one chunk, and what happens while it runs: right after Fill (the
// names are still being read) or between its first and second chunk.
class TreeFillTest : public AddressTest {
protected:
    static constexpr int kNames = 2 * CUserTreeCtrl::kChunk + 500;
    enum class When { BeforeNamesIn, BetweenChunks };

    static QString Name(int i) { return QString("Name%1").arg(i, 5, 10, QChar('0')); }
    void SetUp() override {
        AddressTest::SetUp();
        OpenPanes();
        std::vector<ContactRow> rows;
        for (int i = 0; i < kNames; ++i)
            rows.push_back({i + 1, Name(i), QString(), "", "", ""});
        Store(rows);
    }
    // Starts a fill and runs the step at the chosen moment.
    void FillAnd(When when, const std::function<void()>& step) {
        if (when == When::BeforeNamesIn) {
            tree->Fill();
            step();
            return;
        }
        bool done = false;
        auto conn = std::make_shared<QMetaObject::Connection>();
        *conn = QObject::connect(tree->model(), &QAbstractItemModel::rowsInserted, tree,
                                 [&, conn](const QModelIndex&, int first, int last) {
                                     if (last - first + 1 != CUserTreeCtrl::kChunk) return;
                                     QObject::disconnect(*conn);
                                     // After this chunk, before the next one.
                                     QTimer::singleShot(0, tree, [&] {
                                         EXPECT_TRUE(tree->IsFilling());
                                         step();
                                         done = true;
                                     });
                                 });
        tree->Fill();
        ASSERT_TRUE(WaitFor([&] { return done; }));
    }
    void DeleteContact(const QString& first) {
        dlg->m_pDB->Execute("delete from address_tbl where user_fname = '" + first + "'");
    }
};

TEST_F(TreeFillTest, ASecondFillReplacesTheFirst) {
    for (When when : {When::BeforeNamesIn, When::BetweenChunks}) {
        QSignalSpy finished(tree, &CUserTreeBase::FillFinished);
        FillAnd(when, [&] {
            DeleteContact(Name(kNames - 1));
            tree->Fill();
        });
        WaitTreeFilled();
        // Whatever the first fill had left is dropped with it.
        ProcessEventsFor(50);
        QStringList expected;
        for (int i = 0; i < kNames - 1; ++i)
            expected << Name(i);
        expected << "Unknown";
        EXPECT_EQ(TreeUsers(0), expected) << int(when);
        EXPECT_EQ(TreeUsers(2), expected) << int(when);
        EXPECT_EQ(finished.count(), 1) << int(when);
        Store({{kNames, Name(kNames - 1), QString(), "", "", ""}});
    }
}

TEST_F(TreeFillTest, UsersAddedAndRemovedDuringAFillAreListedOnce) {
    for (When when : {When::BeforeNamesIn, When::BetweenChunks}) {
        FillAnd(when, [&] {
            // One name among those already in, one among those still to come, each way.
            Store({{kNames + 1, "Name00001a", QString(), "", "", ""},
                   {kNames + 2, "Name03000a", QString(), "", "", ""}});
            tree->AddUser("Name00001a");
            tree->AddUser("Name03000a");
            DeleteContact(Name(2));
            tree->RemoveUser(Name(2));
            DeleteContact(Name(kNames - 2));
            tree->RemoveUser(Name(kNames - 2));
        });
        WaitTreeFilled();
        QStringList expected;
        for (int i = 0; i < kNames; ++i)
            if (i != 2 && i != kNames - 2) expected << Name(i);
        expected << "Name00001a" << "Name03000a";
        expected.sort();
        expected << "Unknown";
        EXPECT_EQ(TreeUsers(0), expected) << int(when);
        EXPECT_EQ(TreeUsers(2), expected) << int(when);
        // Back to the stored contacts for the next case.
        DeleteContact("Name00001a");
        DeleteContact("Name03000a");
        Store({{kNames + 3, Name(2), QString(), "", "", ""}, {kNames + 4, Name(kNames - 2), QString(), "", "", ""}});
    }
}
