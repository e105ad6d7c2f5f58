/*
 * Checks the database, recordset and cursor classes by sending SQL through one open connection and
 * reading the stored rows back. The fixture makes a database file and opens it before a test body
 * runs. Statements go in through Execute or ExecuteBatch and come back through a recordset, which
 * stands on one row, or a cursor, which hands rows to a callback in groups. Failures arrive as
 * CDaoException. Some tests share the connection between threads, or try the global lock from a
 * second thread.
 */
#include "app/MTDao.h"
#include "app/RecordRules.h"
#include "app/TextUtil.h"
#include "tests/app/programfolder.h"

#include <algorithm>
#include <atomic>
#include <thread>

namespace {

class DaoTest : public ProgramFolder {
protected:
    // The order matters: the base class prepares the folder, the database file is made in it, and
    // only then can it be opened, because Open refuses a path where no file exists.
    void SetUp() override {
        ProgramFolder::SetUp();
        MakeDatabase();
        db.Open(dir() + "/DIZAZ.mdb");
    }
    CMTDaoDatabase db;
};

TEST_F(DaoTest, NullsReadAsNullTextAndZero) {
    db.Execute("insert into address_tbl (user_seq, user_fname) values (NULL, NULL)");
    CMTDaoRecordset rs(&db);
    rs.Open(dbOpenDynaset, "select user_fname, user_seq, user_lname from address_tbl", 0);
    ASSERT_FALSE(rs.IsEOF());
    // A recordset gives a NULL text as the literal "(null)", so a caller must not take it for
    // stored text. A cursor row gives "" for the same NULL.
    EXPECT_EQ(rs.GetFieldString(0), "(null)");
    EXPECT_EQ(rs.GetFieldLong(1), 0);
    rs.MoveNext();
    EXPECT_TRUE(rs.IsEOF());
    rs.Close();
}

// A contact stored with a NUL before the imports kept them out is found, changed and deleted by
// statements whose texts carry its name escaped.
TEST_F(DaoTest, ANameHoldingANulIsFoundChangedAndDeleted) {
    // Joined from pieces because a plain C string would end at the NUL. The name has four
    // characters: A, NUL, n, n.
    const QString first = QString("A") + QChar(0) + "nn";
    // The name is bound to ?1, so the NUL reaches the table as it is instead of passing through
    // the SQL text.
    db.ExecuteBatch(std::vector<CDbStatement>{
        {"insert into address_tbl (user_seq, user_fname, user_lname, user_tel) values (3, ?1, ' Lee', '1')",
         {first}}});
    const QString key = EscapeForDb(first) + EscapeForDb(" Lee");
    CMTDaoRecordset rs(&db);
    rs.Open(dbOpenDynaset,
            "select user_seq, user_fname from address_tbl where " + PersonKeyExpr() + "='" + key + "'", 0);
    ASSERT_FALSE(rs.IsEOF());
    EXPECT_EQ(rs.GetFieldLong(0), 3);
    EXPECT_EQ(rs.GetFieldString(1), first);
    rs.Close();
    // PersonKeyMatch is given the raw name, while the select above and the delete below paste in
    // the escaped key. Both ways must reach the same row.
    db.Execute("update address_tbl set user_tel = '2' where " + PersonKeyMatch(first + " Lee"));
    EXPECT_EQ(db.GetRecordsAffected(), 1);
    db.Execute("delete from address_tbl where " + PersonKeyExpr() + "= '" + key + "'");
    EXPECT_EQ(db.GetRecordsAffected(), 1);
}

// A batch with a time budget commits the statements begun within it, the first always, and says how
// many it took; the rest are left for the caller.
TEST_F(DaoTest, ABatchWithABudgetCommitsWhatBeganWithinIt) {
    // Counting two million rows takes far longer than a millisecond.
    const QString slow = "insert into address_tbl (user_seq) select count(*) from (with recursive c(x) as "
                         "(select 1 union all select x + 1 from c where x < 2000000) select x from c)";
    // The slow statement comes first so that a budget of 1 ms is already spent when the second
    // would begin.
    const std::vector<CDbStatement> batch{{slow, {}},
                                          {"insert into address_tbl (user_seq) values (?1)", {2}},
                                          {"insert into address_tbl (user_seq) values (?1)", {3}}};
    auto seqs = [&] {
        QList<long> all;
        CMTDaoRecordset rs(&db);
        rs.Open(dbOpenDynaset, "select user_seq from address_tbl order by rowid", 0);
        for (; !rs.IsEOF(); rs.MoveNext())
            all << rs.GetFieldLong(0);
        return all;
    };
    EXPECT_EQ(db.ExecuteBatch(batch, 1), 1u);
    EXPECT_EQ(db.GetRecordsAffected(), 1);
    // The row holds 2000000 because the slow statement inserts the count of the rows it generated.
    EXPECT_EQ(seqs(), QList<long>({2000000}));
    EXPECT_EQ(db.ExecuteBatch(batch), 3u);
    // The run without a budget repeats the batch from its start, so the slow row appears twice,
    // followed by 2 and 3.
    EXPECT_EQ(seqs(), QList<long>({2000000, 2000000, 2, 3}));
}

TEST_F(DaoTest, EmptyResultAndRecordCounts) {
    CMTDaoRecordset empty(&db);
    empty.Open(dbOpenDynaset, "select * from userlist_tbl", 0);
    EXPECT_TRUE(empty.IsEOF());
    EXPECT_EQ(empty.GetRecordCount(), 0);
    for (int i = 1; i <= 3; ++i)
        db.Execute(QString("insert into userlist_tbl (list_seq) values (%1)").arg(i));
    CMTDaoRecordset rs(&db);
    rs.Open(dbOpenDynaset, "select list_seq from userlist_tbl order by list_seq", 0);
    // Open already stands on the first row, so the count starts at 1. Two moves reach the third
    // row and make it 3. Only an empty result counts 0.
    EXPECT_EQ(rs.GetRecordCount(), 1) << "rows visited so far";
    rs.MoveNext();
    rs.MoveNext();
    EXPECT_EQ(rs.GetRecordCount(), 3);
    rs.MoveFirst();
    EXPECT_EQ(rs.GetFieldLong(0), 1);
}

TEST_F(DaoTest, FailedOpenLeavesTheLockFree) {
    CMTDaoRecordset rs(&db);
    bool caught = false;
    try {
        rs.Open(dbOpenDynaset, "select nonsense from", 0);
    } catch (CDaoException& e) {
        caught = true;
        EXPECT_FALSE(e.m_strDescription.isEmpty());
    }
    EXPECT_TRUE(caught);
    EXPECT_FALSE(rs.IsOpen());
    std::atomic<bool> locked{false};
    // The try comes from another thread because a recursive lock would be granted again to the
    // thread that holds it. The join makes the result ready before it is checked.
    std::thread([&] {
        locked = g_DaoLock.try_lock();
        if (locked) g_DaoLock.unlock();
    }).join();
    EXPECT_TRUE(locked);
}

TEST_F(DaoTest, FailOnErrorUndoesTheWholeStatement) {
    db.Execute("create table t (a integer unique)");
    db.Execute("insert into t values (1)");
    // The first insert is valid and the second breaks the unique rule. The count must stay 1,
    // which shows that the value 2 was taken back too.
    EXPECT_THROW(db.Execute("insert into t values (2); insert into t values (1)", dbFailOnError),
                 CDaoException);
    CMTDaoRecordset rs(&db);
    rs.Open(dbOpenDynaset, "select count(*) from t", 0);
    EXPECT_EQ(rs.GetFieldLong(0), 1);
}

TEST_F(DaoTest, MissingOrForeignFileIsAnError) {
    CMTDaoDatabase other;
    EXPECT_THROW(other.Open(dir() + "/none.mdb"), CDaoException);
    EXPECT_FALSE(QFileInfo::exists(dir() + "/none.mdb")) << "opening never creates a database";
    EXPECT_THROW(other.Open(dir() + "/kswlang.txt"), CDaoException);
    EXPECT_FALSE(other.IsOpen());
}

TEST_F(DaoTest, WorkerWalkAndMainThreadWritesInterleave) {
    for (int i = 0; i < 200; ++i)
        db.Execute(QString("insert into address_tbl (user_seq) values (%1)").arg(i));
    // Written by the worker and read here, hence atomic. Each pass overwrites it, so the last of
    // the 20 passes is the one compared.
    std::atomic<long> sum{0};
    std::thread worker([&] {
        for (int pass = 0; pass < 20; ++pass) {
            CMTDaoRecordset rs(&db);
            rs.Open(dbOpenDynaset, "select user_seq from address_tbl where user_seq < 200", 0);
            long s = 0;
            while (!rs.IsEOF()) {
                s += rs.GetFieldLong(0);
                rs.MoveNext();
            }
            sum = s;
        }
    });
    // These writes go to another table than the one the worker reads, so its sum stays 0 + 1 + ...
    // + 199 = 19900 however the threads interleave.
    for (int i = 0; i < 200; ++i)
        db.Execute(QString("insert into userlist_tbl (list_seq) values (%1)").arg(i));
    worker.join();
    EXPECT_EQ(sum.load(), 199 * 200 / 2);
    CMTDaoRecordset rs(&db);
    rs.Open(dbOpenDynaset, "select count(*) from userlist_tbl", 0);
    EXPECT_EQ(rs.GetFieldLong(0), 200);
}

// A cursor walks a large result a group at a time; between groups the same connection takes
// writes, so a long read never holds other threads' statements up.
TEST_F(DaoTest, CursorReadsInGroupsAndLetsWritesThrough) {
    std::vector<QString> rows;
    // Row 500 leaves the name out, which stores NULL. Every other row gets N and its number, so
    // the callback can check each text against its own row.
    for (int i = 1; i <= 1000; ++i)
        rows.push_back(
            i == 500 ? QString("insert into userlist_tbl (list_seq) values (500)")
                     : QString("insert into userlist_tbl (list_seq,user_fname) values (%1,'N%1')").arg(i));
    db.ExecuteBatch(rows);
    CMTDaoCursor cursor(&db, "select list_seq, user_fname from userlist_tbl order by list_seq");
    std::vector<qint64> seen;
    int groups = 0;
    bool more = true;
    while (more) {
        // Read returns true while rows remain. With 1000 rows the groups are 300, 300, 300 and
        // 100, and the fourth call returns false, so the loop runs four times.
        more = cursor.Read(300, [&](const CDbRowView& r) {
            seen.push_back(r.Int(0));
            if (r.Int(0) == 500) {
                EXPECT_TRUE(r.IsNull(1));
                EXPECT_EQ(r.Text(1), "");
            } else {
                EXPECT_EQ(r.Text(1), "N" + QString::number(r.Int(0)));
            }
        });
        ++groups;
        // The write falls between two groups of a cursor that is still open on the same
        // connection.
        if (groups == 1)
            db.ExecuteBatch(std::vector<QString>{"insert into address_tbl (user_seq) values (7)"});
    }
    ASSERT_EQ(seen.size(), 1000u);
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
    EXPECT_EQ(groups, 4);
    EXPECT_FALSE(cursor.Read(10, [](const CDbRowView&) { ADD_FAILURE() << "row after the end"; }));
    CMTDaoRecordset rs(&db);
    rs.Open(dbOpenDynaset, "select count(*) from address_tbl where user_seq = 7", 0);
    EXPECT_EQ(rs.GetFieldLong(0), 1);
}

TEST_F(DaoTest, CursorReportsTheEnginesFailure) {
    std::vector<QString> rows;
    for (int i = 1; i <= 3000; ++i)
        rows.push_back(QString("insert into address_tbl (user_seq) values (%1)").arg(i));
    db.ExecuteBatch(rows);
    // Bad SQL already fails in the constructor, before any row is asked for.
    EXPECT_THROW(CMTDaoCursor(&db, "select nothing from nowhere"), CDaoException);
    {
        // This statement is accepted when the cursor is made. The unclosed bracket is only met
        // when rows are compared, so the error comes out of Read.
        CMTDaoCursor cursor(&db, "select user_seq from address_tbl where user_seq like '[a'");
        try {
            cursor.Read(100, [](const CDbRowView&) {});
            ADD_FAILURE() << "a broken pattern read as success";
        } catch (const CDaoException& e) {
            EXPECT_EQ(e.m_strDescription, "Invalid pattern string.");
        }
    }
    // The flag is set before the read starts. The join would give 3000 x 3000 = 9,000,000 rows,
    // and cancelling must end it with an exception, since a plain false would look like the normal
    // end.
    std::atomic<bool> stop{true};
    CDaoCancelScope cancel(&stop);
    CMTDaoCursor cursor(&db, "select a.user_seq from address_tbl a, address_tbl b");
    try {
        while (cursor.Read(1000, [](const CDbRowView&) {})) {
        }
        ADD_FAILURE() << "a cancelled read ran to its end";
    } catch (const CDaoException& e) {
        EXPECT_EQ(e.m_nErrorCode, 9);
    }
}

TEST_F(DaoTest, PersonKeyAndTextCompareIgnoreCase) {
    db.Execute("insert into address_tbl (user_seq,user_fname,user_lname) values (1,'John',' Smith')");
    db.Execute("insert into address_tbl (user_seq,user_fname,user_lname) values (2,'Anna',NULL)");
    CMTDaoRecordset rs(&db);
    // Joining a text with NULL gives NULL in SQL, so without ifnull Anna, who has no last name,
    // would never match. The last name carries its own leading space, which makes the first key
    // "John Smith".
    rs.Open(dbOpenDynaset,
            "select user_seq from address_tbl where (ifnull(user_fname,'')||ifnull(user_lname,'')) = 'john "
            "smith' "
            "COLLATE NOCASE or (ifnull(user_fname,'')||ifnull(user_lname,'')) = 'ANNA' COLLATE NOCASE order "
            "by user_seq",
            0);
    ASSERT_FALSE(rs.IsEOF());
    EXPECT_EQ(rs.GetFieldLong(0), 1);
    rs.MoveNext();
    ASSERT_FALSE(rs.IsEOF());
    EXPECT_EQ(rs.GetFieldLong(0), 2);
}

} // namespace
