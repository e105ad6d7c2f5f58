/*
 * Checks Jet's wildcard matching on two levels. A table of text and pattern pairs goes straight to
 * JetLike, and SQL statements run through a database opened for each test, where the LIKE operator
 * has to follow the same rules. A malformed pattern is told apart from a plain mismatch by the ok
 * flag in direct calls and by a thrown CDaoException in SQL.
 */
#include "app/JetSql.h"
#include "app/MTDao.h"
#include "tests/app/programfolder.h"

namespace {

struct LikeCase {
    const char* text;
    const char* pattern;
    bool match;
};

class JetLikeTable : public ::testing::TestWithParam<LikeCase> {};

TEST_P(JetLikeTable, MatchesAsJet) {
    const LikeCase& c = GetParam();
    // Starts as false, so the check below shows that JetLike sets it for a well-formed pattern,
    // also when the text does not match.
    bool ok = false;
    EXPECT_EQ(JetLike(QString::fromUtf8(c.text), QString::fromUtf8(c.pattern), &ok), c.match)
        << c.text << " LIKE " << c.pattern;
    EXPECT_TRUE(ok);
}

// Some rows need a second try by '*': in "abcabd" against "*abd" the first "ab" is followed by
// 'c', so the star has to take "abc". "a[]b" matches "ab" because an empty list consumes no
// character.
INSTANTIATE_TEST_SUITE_P(
    Patterns, JetLikeTable,
    ::testing::Values(
        // '*' any run, also none
        LikeCase{"Smith", "*", true}, LikeCase{"", "*", true}, LikeCase{"", "**", true},
        LikeCase{"Smith", "*mit*", true}, LikeCase{"Smith", "S*h", true}, LikeCase{"Smith", "*x*", false},
        LikeCase{"abcabd", "*abd", true}, LikeCase{"aaab", "*a*ab", true},
        // '?' exactly one character
        LikeCase{"Smith", "Sm?th", true}, LikeCase{"Smth", "Sm?th", false}, LikeCase{"Äb", "?b", true},
        // '#' one digit
        LikeCase{"0171", "0#7#", true}, LikeCase{"01a1", "0#a#", true}, LikeCase{"0x71", "0#7#", false},
        // lists, ranges, negation
        LikeCase{"bat", "[ab]at", true}, LikeCase{"cat", "[ab]at", false}, LikeCase{"cat", "[!ab]at", true},
        LikeCase{"bat", "[!ab]at", false}, LikeCase{"m", "[a-z]", true}, LikeCase{"M", "[a-z]", true},
        LikeCase{"m", "[A-Z]", true}, LikeCase{"5", "[a-z]", false}, LikeCase{"-", "[a-]", true},
        LikeCase{"*", "[*]", true}, LikeCase{"x", "[*]", false}, LikeCase{"?", "[?]", true},
        LikeCase{"#", "[#]", true}, LikeCase{"ab", "a[]b", true}, LikeCase{"a]", "a]", true},
        LikeCase{"!", "[!]", true},
        // '%' and '_' are plain characters
        LikeCase{"50%", "*50%*", true}, LikeCase{"500", "*50%*", false}, LikeCase{"x_y", "*x_y*", true},
        LikeCase{"xay", "*x_y*", false}, LikeCase{"a%", "%", false},
        // case folded, beyond ASCII too
        LikeCase{"SMITH", "*smith*", true}, LikeCase{"Ärger", "*ärger*", true},
        LikeCase{"ÖZTÜRK", "öztürk", true}, LikeCase{"ΩΜΕΓΑ", "*ωμεγα", true},
        LikeCase{"ПЕТРОВ", "петров", true}, LikeCase{"É", "[é]", true},
        // the escaped forms of the program's texts
        LikeCase{"O'Neil", "*O'N*", true}, LikeCase{"a@()@!@b", "*@()@!@*", true},
        LikeCase{"日本語テキスト", "*語テ*", true}));

TEST(JetLike, UnclosedListIsAMalformedPattern) {
    bool ok = true;
    EXPECT_FALSE(JetLike("[ab", "[ab", &ok));
    EXPECT_FALSE(ok);
    EXPECT_FALSE(JetLike("b", "[z-a]", &ok));
    EXPECT_FALSE(ok);
}

class JetLikeSql : public ProgramFolder {
protected:
    void SetUp() override {
        ProgramFolder::SetUp();
        // The file must exist before Open looks for it, and dir() belongs to the base fixture that
        // was set up first.
        MakeDatabase();
        db.Open(dir() + "/DIZAZ.mdb");
    }
    // Gives the first column of the first row, so the statement has to yield a row.
    QVariant One(const QString& sql) {
        CMTDaoRecordset rs(&db);
        rs.Open(dbOpenDynaset, sql, 0);
        return rs.GetFieldValue(0);
    }
    CMTDaoDatabase db;
};

TEST_F(JetLikeSql, EveryConnectionSpeaksJet) {
    EXPECT_EQ(One("select 'Smith' like 'S*'").toInt(), 1);
    EXPECT_EQ(One("select 'S%' like 'S%'").toInt(), 1);
    EXPECT_EQ(One("select 'Sx' like 'S%'").toInt(), 0) << "'%' is no pattern";
    EXPECT_EQ(One("select 'Sx' like 'S_'").toInt(), 0) << "'_' is no pattern";
    EXPECT_EQ(One("select 'ärger' like 'Ä*'").toInt(), 1);
    EXPECT_EQ(One("select 'ärger' not like 'Ä*'").toInt(), 0);
    EXPECT_EQ(One("select 12345 like '1#3*'").toInt(), 1) << "numbers compare as their text";
}

TEST_F(JetLikeSql, NullGivesNull) {
    EXPECT_TRUE(One("select NULL like '*'").isNull());
    EXPECT_TRUE(One("select 'x' like NULL").isNull());
    db.Execute("insert into address_tbl (user_seq,user_fname,user_memo) values (1,'Ann',NULL)");
    db.Execute("insert into address_tbl (user_seq,user_fname,user_memo) values (2,'Bob','call back')");
    // For Ann the comparison is NULL, which a where clause drops, so Bob's row alone counts.
    // Negation does not bring her back: NOT NULL is still NULL, and the next count is 1, not 2.
    EXPECT_EQ(One("select count(*) from address_tbl where user_memo like '**'").toInt(), 1);
    EXPECT_EQ(One("select count(*) from address_tbl where user_memo not like 'x*'").toInt(), 1);
}

TEST_F(JetLikeSql, PatternFromAColumnIsReadEveryRow) {
    db.Execute("create table p (t text, pat text)");
    db.Execute("insert into p values ('abc','a*'), ('abc','b*'), ('b9','b#'), ('q', '[pq]')");
    // Row by row: a* takes abc, b* does not, b# takes b9, [pq] takes q. A pattern kept from the
    // first row would turn the second result into 1.
    EXPECT_EQ(One("select group_concat(t like pat, ',') from p").toString(), "1,0,1,1");
}

TEST_F(JetLikeSql, MalformedPatternFailsTheStatement) {
    CMTDaoRecordset rs(&db);
    try {
        rs.Open(dbOpenDynaset, "select 'a' like '[a'", 0);
        FAIL() << "no error";
    } catch (const CDaoException& e) {
        EXPECT_TRUE(e.m_strDescription.contains("Invalid pattern")) << e.m_strDescription.toStdString();
    }
}

} // namespace
