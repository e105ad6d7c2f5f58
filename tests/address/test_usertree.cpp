// The user tree's names over a foundation, without a main window: the read on its worker, a
// table that cannot be read, and fills that replace each other.
#include "address/UserTreeCtrl.h"
#include "app/TextUtil.h"
#include "tests/app/foundationfolder.h"
#include "tests/support/testutil.h"

#include <QFile>
#include <QSignalSpy>
#include <QTimer>
#include <functional>
#include <memory>

namespace {

struct NameRow {
    int seq;
    QString first, last; // stored forms; a null string is NULL
};

class UserTreeTest : public FoundationFolder {
protected:
    void SetUp() override {
        FoundationFolder::SetUp();
        tree = std::make_unique<CUserTreeCtrl>(foundation, notice, nullptr);
    }
    void TearDown() override {
        tree.reset();
        ProgramFolder::TearDown();
    }
    void Store(const std::vector<NameRow>& rows) {
        std::vector<QString> sql;
        auto q = [](const QString& s) { return s.isNull() ? QString("NULL") : "'" + EscapeForDb(s) + "'"; };
        for (const NameRow& r : rows)
            sql.push_back(
                QString("insert into address_tbl (user_seq,user_fname,user_lname) values (%1,%2,%3)")
                    .arg(QString::number(r.seq), q(r.first), q(r.last)));
        foundation.m_pDB->ExecuteBatch(sql);
    }
    void DeleteContact(const QString& first) {
        foundation.m_pDB->Execute("delete from address_tbl where user_fname = '" + first + "'");
    }
    // Fills the tree and waits for its last name.
    void Fill() {
        QSignalSpy finished(tree.get(), &CUserTreeBase::FillFinished);
        tree->Fill();
        ASSERT_TRUE(finished.wait(10000));
    }
    void WaitFilled() {
        ASSERT_TRUE(WaitFor([&] { return !tree->IsFilling(); }, 10000));
    }
    // The children of a root (0 Backup, 2 User).
    QStringList Users(int root) const {
        QStringList out;
        QTreeWidgetItem* item = tree->topLevelItem(root);
        for (int i = 0; item && i < item->childCount(); ++i)
            out << item->child(i)->text(0);
        return out;
    }

    std::unique_ptr<CUserTreeCtrl> tree;
};

TEST_F(UserTreeTest, NamesAreSortedWithUnknownLastOnce) {
    Fill();
    EXPECT_EQ(Users(0), QStringList({"Unknown"}));
    EXPECT_EQ(Users(1), QStringList());
    EXPECT_EQ(Users(2), QStringList({"Unknown"}));
    Store({{0, "Unknown", QString()},
           {1, "victor", " V"},
           {2, "Bob", " B  "},
           {3, QString(), QString()},
           {4, "A|B", " C"},
           {5, "Bob", " B"}});
    Fill();
    // Trailing blanks are dropped, NULLs read as empty, duplicates stay.
    const QStringList expected = {"", "A|B C", "Bob B", "Bob B", "victor V", "Unknown"};
    EXPECT_EQ(Users(0), expected);
    EXPECT_EQ(Users(2), expected);
    EXPECT_TRUE(notice.boxes.empty());
}

// A table that cannot be read is said once; the roots and their "Unknown" stay and the fill ends.
TEST_F(UserTreeTest, AnUnreadableTableIsReported) {
    const struct {
        const char* what;
        std::function<void()> damage;
    } cases[] = {
        {"the table is gone", [&] { foundation.m_pDB->Execute("alter table address_tbl rename to gone"); }},
        {"the file is damaged",
         [&] {
             QFile f(dir() + "/DIZAZ.mdb");
             ASSERT_TRUE(f.open(QIODevice::ReadWrite));
             f.write(QByteArray(int(f.size()), '\x5a'));
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Store({{1, "Ann", " Lee"}});
        Fill();
        ASSERT_EQ(Users(2), QStringList({"Ann Lee", "Unknown"}));
        c.damage();
        notice.boxes.clear();
        Fill();
        ASSERT_EQ(notice.boxes.size(), 1u);
        EXPECT_EQ(notice.boxes[0].type, 2);
        EXPECT_EQ(notice.boxes[0].caption, "Caution");
        EXPECT_EQ(notice.boxes[0].text, "Database error!");
        ASSERT_EQ(tree->topLevelItemCount(), 3);
        EXPECT_EQ(Users(0), QStringList({"Unknown"}));
        EXPECT_EQ(Users(2), QStringList({"Unknown"}));
        EXPECT_FALSE(tree->IsFilling());
        // A fresh database for the next case.
        tree.reset();
        foundation.CloseDatabase();
        QFile::remove(dir() + "/DIZAZ.mdb");
        MakeDatabase();
        ASSERT_TRUE(foundation.OpenDatabase());
        tree = std::make_unique<CUserTreeCtrl>(foundation, notice, nullptr);
    }
}

// A fill with more names than one chunk, and what happens while it runs: right after Fill (the
// names are still being read) or between its first and second chunk.
class TreeFillTest : public UserTreeTest {
protected:
    static constexpr int kNames = 2 * CUserTreeCtrl::kChunk + 500;
    enum class When { BeforeNamesIn, BetweenChunks };

    static QString Name(int i) { return QString("Name%1").arg(i, 5, 10, QChar('0')); }
    void SetUp() override {
        UserTreeTest::SetUp();
        std::vector<NameRow> rows;
        for (int i = 0; i < kNames; ++i)
            rows.push_back({i + 1, Name(i), QString()});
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
        CUserTreeCtrl* t = tree.get();
        auto conn = std::make_shared<QMetaObject::Connection>();
        *conn = QObject::connect(t->model(), &QAbstractItemModel::rowsInserted, t,
                                 [&, t, conn](const QModelIndex&, int first, int last) {
                                     if (last - first + 1 != CUserTreeCtrl::kChunk) return;
                                     QObject::disconnect(*conn);
                                     // After this chunk, before the next one.
                                     QTimer::singleShot(0, t, [&, t] {
                                         EXPECT_TRUE(t->IsFilling());
                                         step();
                                         done = true;
                                     });
                                 });
        tree->Fill();
        ASSERT_TRUE(WaitFor([&] { return done; }, 10000));
    }
};

TEST_F(TreeFillTest, ASecondFillReplacesTheFirst) {
    for (When when : {When::BeforeNamesIn, When::BetweenChunks}) {
        QSignalSpy finished(tree.get(), &CUserTreeBase::FillFinished);
        FillAnd(when, [&] {
            DeleteContact(Name(kNames - 1));
            tree->Fill();
        });
        WaitFilled();
        // Whatever the first fill had left is dropped with it.
        DeliverPosted();
        QStringList expected;
        for (int i = 0; i < kNames - 1; ++i)
            expected << Name(i);
        expected << "Unknown";
        EXPECT_EQ(Users(0), expected) << int(when);
        EXPECT_EQ(Users(2), expected) << int(when);
        EXPECT_EQ(finished.count(), 1) << int(when);
        Store({{kNames, Name(kNames - 1), QString()}});
    }
}

TEST_F(TreeFillTest, UsersAddedAndRemovedDuringAFillAreListedOnce) {
    for (When when : {When::BeforeNamesIn, When::BetweenChunks}) {
        FillAnd(when, [&] {
            // One name among those already in, one among those still to come, each way.
            Store({{kNames + 1, "Name00001a", QString()}, {kNames + 2, "Name03000a", QString()}});
            tree->AddUser("Name00001a");
            tree->AddUser("Name03000a");
            DeleteContact(Name(2));
            tree->RemoveUser(Name(2));
            DeleteContact(Name(kNames - 2));
            tree->RemoveUser(Name(kNames - 2));
        });
        WaitFilled();
        QStringList expected;
        for (int i = 0; i < kNames; ++i)
            if (i != 2 && i != kNames - 2) expected << Name(i);
        expected << "Name00001a"
                 << "Name03000a";
        expected.sort();
        expected << "Unknown";
        EXPECT_EQ(Users(0), expected) << int(when);
        EXPECT_EQ(Users(2), expected) << int(when);
        // Back to the stored contacts for the next case.
        DeleteContact("Name00001a");
        DeleteContact("Name03000a");
        Store({{kNames + 3, Name(2), QString()}, {kNames + 4, Name(kNames - 2), QString()}});
    }
}

// The tree can go while its read still runs: the read is dropped and joined.
TEST_F(TreeFillTest, ClosingDuringAReadJoinsIt) {
    tree->Fill();
    tree->Fill();
    tree.reset();
    DeliverPosted();
    EXPECT_TRUE(notice.boxes.empty());
}

} // namespace
