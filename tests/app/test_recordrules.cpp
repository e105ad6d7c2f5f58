/*
 * Checks how persons are matched, how backup and recording files are named, how list numbers are
 * parsed and how memo line ends are converted, mostly as tables of input and expected result. The
 * database tests fill an address table in SetUp and query it with the condition that
 * PersonKeyMatch builds. SamePerson compares two names directly, and its cases expect the same
 * treatment of case, trailing blanks and the long s, so a change to one rule needs the other to
 * follow. Names beyond ASCII are UTF-8 literals and must pass through QString::fromUtf8.
 */
#include "app/CallRecord.h"
#include "app/MTDao.h"
#include "app/RecordRules.h"
#include "app/TextUtil.h"

#include "tests/app/programfolder.h"

#include <QDateTime>
#include <gtest/gtest.h>
#include <set>

namespace {

struct Row {
    int seq;
    const char* first; // nullptr stores NULL
    const char* last;
};

// Gives a quoted SQL literal, or the bare word NULL for nullptr, so that a NULL name and a blank
// one can both be stored. EscapeForDb lets O'Neil pass inside the quotes.
QString Sql(const char* text) {
    return text ? "'" + EscapeForDb(QString::fromUtf8(text)) + "'" : QString("NULL");
}

class PersonKeyTest : public ProgramFolder {
protected:
    void SetUp() override {
        ProgramFolder::SetUp();
        MakeDatabase();
        db.Open(dir() + "/DIZAZ.mdb");
        // Last names carry their leading blank, so first and last name joined directly give "Ann
        // Lee". Many rows are near misses: 8 and 9 would be caught by a prefix match, 15 by
        // dropping the umlauts, 12 by treating a long s as an s.
        const Row rows[] = {
            {1, "Ann", " Lee"},        {2, "Ann", " "},           {3, "Ann", nullptr},
            {4, nullptr, " Lee"},      {5, "O'Neil", " Ray"},     {6, "A|B", " C"},
            {7, "ANN", " LEE"},        {8, "Ann", " Leeds"},      {9, "Anna", nullptr},
            {10, "Jürgen", " Müller"}, {11, "Ökan", " Öz"},       {12, "ſean", nullptr},
            {13, "Sean", nullptr},     {14, "Jürgen", " Mül"},    {15, "Jurgen", " Muller"},
            {16, "Kim", " Lee\t"},     {17, "Kim", " Lee\u00a0"}, {18, "Kim", " Lee\u3000 \t"},
        };
        // Both names go in with one arg call, which replaces %2 and %3 in a single pass; a "%3"
        // inside a first name would not be taken for a marker.
        for (const Row& r : rows)
            db.Execute(QString("insert into address_tbl (user_seq,user_fname,user_lname) values (%1,%2,%3)")
                           .arg(r.seq)
                           .arg(Sql(r.first), Sql(r.last)));
    }
    // Returns the numbers as a set, so the order in which the rows come does not matter.
    std::set<long> Find(const QString& person) {
        std::set<long> found;
        CMTDaoRecordset rs(&db);
        rs.Open(dbOpenDynaset, "select user_seq from address_tbl where " + PersonKeyMatch(person), 0);
        for (; !rs.IsEOF(); rs.MoveNext())
            found.insert(rs.GetFieldLong(0));
        return found;
    }
    CMTDaoDatabase db;
};

// "JÜRGEN MÜLLER" must find row 10 alone: row 14 holds only the start of the name and row 15 has
// no umlauts. "Ann" finds rows 2 and 3, whose last names are blank or NULL, but not "Anna" in row
// 9.
TEST_F(PersonKeyTest, FindsEveryRowOfThePersonAndNoOther) {
    const struct {
        const char* person;
        std::set<long> seqs;
    } cases[] = {
        {"Ann Lee", {1, 7}},       // case does not matter
        {"ann lee  ", {1, 7}},     // nor trailing blanks
        {"Ann ", {2, 3}},          // a stored last name of one blank, and a NULL one
        {"Ann", {2, 3}},           // the trees list the name without the blank
        {" Lee", {4}},             // a NULL first name
        {"O'Neil Ray", {5}},       // apostrophe
        {"A|B C", {6}},            // "|" as stored
        {"Ann Le", {}},            // no prefix match
        {"Kim Lee", {16, 17, 18}}, // trailing tabs and no-break spaces of an import
        {"KIM LEE\t", {16, 17, 18}},
        {"", {}},
        {"JÜRGEN MÜLLER", {10}},  // case beyond ASCII, after an ASCII head
        {"jürgen müller ", {10}}, // and trailing blanks
        {"öKAN öZ", {11}},        // no ASCII head at all
        {"Jürgen Mü", {}},        // no prefix match beyond ASCII either
        {"Sean", {13}},           // a long s is not an s
        {"ſEAN", {12}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Find(QString::fromUtf8(c.person)), c.seqs) << c.person;
}

// Asks SQLite for its query plan, whose fourth column describes each step. The condition must keep
// a form that can use the index userlist_person, for an ASCII name and for one beyond it;
// otherwise each lookup would scan the whole call list.
TEST_F(PersonKeyTest, LookupByPersonKeepsTheIndexOfTheCallList) {
    for (const char* person : {"Ann Lee", "JÜRGEN MÜLLER"}) {
        CMTDaoRecordset rs(&db);
        rs.Open(dbOpenDynaset,
                "explain query plan select * from userlist_tbl where " +
                    PersonKeyMatch(QString::fromUtf8(person)),
                0);
        QString plan;
        for (; !rs.IsEOF(); rs.MoveNext())
            plan += rs.GetFieldString(3) + "\n";
        EXPECT_TRUE(plan.contains("USING INDEX userlist_person")) << person << ": " << plan.toStdString();
    }
}

// Case is matched letter by letter, so "Straße" with 6 letters cannot equal "STRASSE" with 7.
// Accents count, and so does a blank inside the name.
TEST(RecordRules, SamePerson) {
    const struct {
        const char* a;
        const char* b;
        bool same;
    } cases[] = {
        {"Jürgen Müller", "JÜRGEN MÜLLER", true},
        {"Sean O'Neil", "SEAN O'NEIL", true},
        {"Ann Lee ", "ann lee", true},
        {"Ελένη", "ΕΛΈΝΗ", true},
        {"Straße", "STRASSE", false}, // one letter never becomes two
        {"ſean", "Sean", false},      // only ASCII equals ASCII
        {"Jürgen", "Jurgen", false},
        {"Ann Lee", "AnnLee", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SamePerson(QString::fromUtf8(c.a), QString::fromUtf8(c.b)), c.same) << c.a << " / " << c.b;
}

// "(null)", ":" and "/" are dropped and the end is trimmed, but not the start: "(null) Kim" keeps
// its blank. "|" becomes "@()@!@", so "A|B" and "A@()@!@B" share one file name.
TEST(RecordRules, BackupFileName) {
    const struct {
        const char* person;
        const char* file;
    } cases[] = {
        {"Kim Minsu", "Backup_Kim Minsu.mdb"},
        {"Lee(null)", "Backup_Lee.mdb"},
        {"Lee (null)", "Backup_Lee.mdb"},
        {"(null) Kim", "Backup_ Kim.mdb"},
        {"A|B", "Backup_A@()@!@B.mdb"},
        {"A@()@!@B", "Backup_A@()@!@B.mdb"},
        {"Dr: Park", "Backup_Dr Park.mdb"},
        {"Ann \t", "Backup_Ann.mdb"},
        {"../x", "Backup_..x.mdb"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(BackupFileName(QString::fromUtf8(c.person)), c.file) << c.person;
    EXPECT_EQ(BackupDbPath("/b", "Ann "), "/b/Backup_Ann.mdb");
    // The key is only trimmed here: it keeps the colon that the file name loses.
    EXPECT_EQ(BackupKey("Dr: Park "), "Dr: Park");
}

// The whole text must be one decimal number, with blanks allowed around it; a leading digit is not
// enough, as "1; drop table x" shows. On failure the output value is left unchecked.
TEST(RecordRules, ListNumberParse) {
    const struct {
        const char* text;
        bool ok;
        long value;
    } cases[] = {{"12", true, 12},
                 {" 7 ", true, 7},
                 {"-3", true, -3},
                 {"", false, 0},
                 {"1; drop table x", false, 0},
                 {"1.5", false, 0},
                 {"0x10", false, 0},
                 {"abc", false, 0}};
    for (const auto& c : cases) {
        long v = 0;
        EXPECT_EQ(ParseListNumber(c.text, &v), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(v, c.value) << c.text;
        }
    }
}

// Stored memos end lines with CR LF. Converting text that already has them must not double the CR,
// and in a list each line end becomes one blank.
TEST(RecordRules, MemoLineEnds) {
    EXPECT_EQ(MemoToStored("a\nb"), "a\r\nb");
    EXPECT_EQ(MemoToStored("a\r\nb"), "a\r\nb");
    EXPECT_EQ(MemoFromStored("a\r\nb\r\n"), "a\nb\n");
    EXPECT_EQ(MemoForList("a\r\nb\r\nc"), "a b c");
    EXPECT_EQ(MemoForList("plain"), "plain");
    EXPECT_EQ(TrimRight(" a b \t\n"), " a b");
}

} // namespace

namespace {
QString Repeat(const char* text, int times) {
    return QString::fromUtf8(text).repeated(times);
}
} // namespace

// A name too long for the file system is cut on a character, before the date; the whole leaves
// 20 bytes for "_N", "Unfiled_" or a copy's ".<pid>.part".
TEST(RecordRules, RecordingFileNameFitsTheFileSystem) {
    const QDateTime when(QDate(2024, 3, 2), QTime(9, 5, 7));
    // The name may take limit - 20 - 19 bytes. With 255 that is 216, or 72 Hangul characters of 3
    // bytes; with 143 it is 104. A 4-byte character fits after 212 bytes but not after 213. With
    // 30 the result is negative, so the name disappears and the date remains.
    const struct {
        const char* what;
        QString name;
        int limit;
        QString file;
    } cases[] = {
        {"short", "Ann Lee", 255, "Ann Lee_20240302090507.wav"},
        {"stripped", "Dr: Park/\"x\"", 255, "Dr Parkx_20240302090507.wav"},
        // 216 bytes of name + 19 of date and extension = 235 = 255 - 20
        {"216 bytes stay", Repeat("a", 216), 255, Repeat("a", 216) + "_20240302090507.wav"},
        {"217 bytes are cut", Repeat("a", 217), 255, Repeat("a", 216) + "_20240302090507.wav"},
        {"Hangul", Repeat("한", 100), 255, Repeat("한", 72) + "_20240302090507.wav"},
        {"never inside a character", Repeat("a", 214) + "한", 255, Repeat("a", 214) + "_20240302090507.wav"},
        {"a 4-byte character", Repeat("a", 212) + "😀b", 255, Repeat("a", 212) + "😀_20240302090507.wav"},
        {"a 4-byte character cut", Repeat("a", 213) + "😀", 255, Repeat("a", 213) + "_20240302090507.wav"},
        {"ecryptfs", Repeat("b", 200), 143, Repeat("b", 104) + "_20240302090507.wav"},
        {"no room at all", "Ann", 30, "_20240302090507.wav"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QString file = RecordingFileName(c.name, when, c.limit);
        EXPECT_EQ(file, c.file);
    }
    // "é" takes two bytes, so a limit of 2 would split it and it is dropped whole.
    EXPECT_EQ(CutToUtf8Bytes("aé", 2), "a");
    EXPECT_EQ(CutToUtf8Bytes("aé", 3), "aé");
    EXPECT_EQ(FileNameLimit("/"), 255);
    // A folder that does not exist still gets a usable limit.
    EXPECT_EQ(FileNameLimit("/no/such/folder"), 255);
}
