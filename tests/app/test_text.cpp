#include "app/DateText.h"
#include "app/RowTexts.h"
#include "app/TextUtil.h"

#include "tests/support/testutil.h"

#include <gtest/gtest.h>

namespace {

struct EscapeCase {
    const char* plain;
    const char* stored;
};

TEST(TextUtil, EscapeAndUnescapeRoundTrip) {
    const EscapeCase cases[] = {
        {"O'Brien|Ltd", "O''Brien@()@!@Ltd"},
        {"", ""},
        {"a||b", "a@()@!@@()@!@b"},
        {"''", "''''"},
        {"Müller'ß|", "Müller''ß@()@!@"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(EscapeForDb(c.plain), QString::fromUtf8(c.stored)) << c.plain;
        // What SQL stores of the escaped text has single quotes again; reading it back gives the plain text.
        QString afterSql = QString::fromUtf8(c.stored).replace("''", "'");
        EXPECT_EQ(UnescapeFromDb(afterSql), QString::fromUtf8(c.plain)) << c.plain;
    }
}

TEST(TextUtil, UnescapeDropsNullMarker) {
    EXPECT_EQ(UnescapeFromDb("(null)"), "");
    EXPECT_EQ(UnescapeFromDb("x(null)y"), "xy");
    EXPECT_EQ(UnescapeFromDb("@()@!@(null)"), "|");
}

// A row's texts share one block, yet each reads, ends and changes as a text of its own.
TEST(RowTexts, CellsShareOneBlockYetChangeAlone) {
    CRowTexts made;
    made.Begin(4);
    made.SetUtf8(0, "ab");
    made.SetText(2, QString::fromUtf8("cd\xc3\xa9"));
    const QByteArray bytes("\xc3\xa9x");
    made.SetUtf8(3, bytes);
    const CPackedRow packed = made.Take();
    ASSERT_EQ(packed.Count(), 4);
    EXPECT_EQ(packed.View(2), QString::fromUtf8("cd\xc3\xa9"));
    EXPECT_TRUE(packed.View(1).isEmpty());
    EXPECT_TRUE(packed.View(4).isEmpty()) << "past the last cell";
    EXPECT_TRUE(packed.Cell(-1).isEmpty());
    QStringList row = packed.Unpacked();
    ASSERT_EQ(row, QStringList({"ab", "", QString::fromUtf8("cd\xc3\xa9"), QString::fromUtf8("\xc3\xa9x")}));
    for (const QString& cell : row)
        EXPECT_EQ(cell.utf16()[cell.size()], 0) << "every text ends with a NUL, as C interfaces read it";

    row[0][0] = QLatin1Char('Z');
    row[2].append(QLatin1Char('!'));
    EXPECT_EQ(row, QStringList({"Zb", "", QString::fromUtf8("cd\xc3\xa9!"), QString::fromUtf8("\xc3\xa9x")}));

    // A cell outlives its row, and grows once it alone holds the block.
    QString kept = row[3];
    row.clear();
    kept.append(QStringLiteral("yz"));
    EXPECT_EQ(kept, QString::fromUtf8("\xc3\xa9xyz"));

    // The next row starts empty.
    made.Begin(2);
    made.SetUtf8(1, "q");
    EXPECT_EQ(made.Take().Unpacked(), QStringList({"", "q"}));
    // A row of no cells.
    made.Begin(0);
    const CPackedRow none = made.Take();
    EXPECT_FALSE(none.IsNull());
    EXPECT_EQ(none.Count(), 0);
    EXPECT_TRUE(none.Unpacked().isEmpty());
}

// Rows made one after the other share a block: a cell of one row that grows or changes leaves
// the cells of the others as they were, and a block outlives its maker for the cells it holds.
TEST(RowTexts, RowsOfOneBlockChangeAlone) {
    QStringList first, second, third;
    {
        CRowTexts made;
        made.Begin(2);
        made.SetUtf8(0, "ab");
        made.SetUtf8(1, "cd");
        first = made.Take().Unpacked();
        made.Begin(2);
        made.SetUtf8(0, "e\xc3\xa9" "f");
        made.SetText(1, QStringLiteral("gh"));
        second = made.Take().Unpacked();
        // After "cd" and its NUL, the next row's count and its two cells' lengths.
        ASSERT_EQ(first[1].constData() + 3 + 5, second[0].constData()) << "the rows share one block";
        first[1].append(QStringLiteral("XYZ"));
        first[0][1] = QLatin1Char('Q');
        made.Begin(1);
        made.SetUtf8(0, "ij");
        third = made.Take().Unpacked();
    }
    EXPECT_EQ(first, QStringList({"aQ", "cdXYZ"}));
    EXPECT_EQ(second, QStringList({QString::fromUtf8("e\xc3\xa9" "f"), "gh"}));
    EXPECT_EQ(third, QStringList({"ij"}));
    // A row made long after reads whole: the maker's next block, not past the end of the last.
    CRowTexts made;
    QStringList rows;
    const QString wide(3000, QLatin1Char('w'));
    for (int i = 0; i < 4; ++i) {
        made.Begin(1);
        made.SetText(0, wide + QString::number(i));
        rows << made.Take().Unpacked();
    }
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(rows[i], wide + QString::number(i));
    // A cell longer than two bytes can count, between two others: each reads whole.
    made.Begin(3);
    made.SetUtf8(0, "a");
    made.SetText(1, QString(70000, QLatin1Char('m')));
    made.SetUtf8(2, "z");
    EXPECT_EQ(made.Take().Unpacked(), QStringList({"a", QString(70000, QLatin1Char('m')), "z"}));
    second.clear();
    third.clear();
    rows.clear();
    EXPECT_EQ(first, QStringList({"aQ", "cdXYZ"}));
}

TEST(TextUtil, StripFileNameChars) {
    EXPECT_EQ(StripFileNameChars("a:b*c?.wav"), "abc.wav");
    EXPECT_EQ(StripFileNameChars("\\/:*?\"<>|"), "");
    EXPECT_EQ(StripFileNameChars("../../etc/passwd"), "....etcpasswd");
    EXPECT_EQ(StripFileNameChars("Jörg Smith"), "Jörg Smith");
}

TEST(TextUtil, GetField) {
    struct {
        const char* text;
        int n;
        const char* want;
    } cases[] = {
        {"A,B,C", 1, "A"},     {"A,B,C", 2, "B"}, {"A,B,C", 3, "C"}, {"A,B,C", 7, "C"},
        {"A,B,C", 0, "A,B,C"}, {",B", 1, ""},     {"A,", 2, ""},     {"", 1, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(GetField(c.text, c.n, ','), c.want) << c.text << " " << c.n;
}

TEST(TextUtil, GetMarkedField) {
    struct {
        const char* text;
        int n;
        const char* want;
    } cases[] = {
        {"#:A#:B#:C", 1, "A"},
        {"#:A#:B#:C", 2, "B"},
        {"#:A#:B#:C", 3, "C"},
        {"123#:John#:Smith", 1, "John"},
        {"123#:John#:Smith", 2, "Smith"},
        {"123#:John#:Smith", 3, "Smith"},
        {"#:#:Smith", 1, ""},
        {"#:0123456#:John#:Smith", 1, "0123456"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(GetMarkedField(c.text, c.n, "#:"), c.want) << c.text << " " << c.n;
}

} // namespace

// Calls a second apart read apart, and the year is whole, in every locale.
TEST(CallDateText, FourDigitYearAndSecondsInEveryLocale) {
    const QDateTime when(QDate(2024, 12, 24), QTime(12, 0, 5));
    const struct {
        const char* locale;
        const char* date;
        const char* text;
    } cases[] = {
        {"C", "24 Dec 2024", "24 Dec 2024 12:00:05"},
        {"de_DE", "24.12.2024", "24.12.2024 12:00:05"},
        {"en_US", "12/24/2024", "12/24/2024 12:00:05 PM"},
        {"en_GB", "24/12/2024", "24/12/2024 12:00:05"},
        {"fr_FR", "24/12/2024", "24/12/2024 12:00:05"},
        {"ja_JP", "2024/12/24", "2024/12/24 12:00:05"},
        {"ko_KR", "2024. 12. 24.", "2024. 12. 24. \uc624\ud6c4 12:00:05"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.locale);
        const QLocale locale(c.locale);
        EXPECT_EQ(locale.toString(when.date(), CallDateFormat(locale)), QString::fromUtf8(c.date));
        EXPECT_EQ(CallDateTimeText(when, locale), QString::fromUtf8(c.text));
    }
}

namespace {

QString WithNul(const char* before, const char* after) {
    return QString::fromUtf8(before) + QChar(0) + QString::fromUtf8(after);
}

// What reaches the database from outside: no NUL nor other control character; one-line fields get
// a blank for a tab or line break, a memo keeps them.
TEST(TextUtil, StorableTextHoldsNoControlCharacter) {
    const struct {
        const char* name;
        QString in;
        ETextField field;
        QString out;
    } cases[] = {
        {"NUL dropped", WithNul("A", "nn"), ETextField::Line, "Ann"},
        {"NUL alone leaves nothing", QString(QChar(0)), ETextField::Line, ""},
        {"escape and delete dropped", "A\x1b[31mnn\x7f", ETextField::Line, "A[31mnn"},
        {"C1 control dropped", QString("Ann") + QChar(0x85), ETextField::Line, "Ann"},
        {"tab in a name is a blank", "Ann\tLee", ETextField::Line, "Ann Lee"},
        {"CR LF in a name is one blank", "Ann\r\nLee", ETextField::Line, "Ann Lee"},
        {"LF in a name is a blank", "Ann\nLee", ETextField::Line, "Ann Lee"},
        {"memo keeps tabs and line breaks", WithNul("a\tb\r\nc", "d\ne"), ETextField::Memo, "a\tb\r\ncd\ne"},
        {"memo drops a form feed", "a\fb", ETextField::Memo, "ab"},
        {"letters, marks and fillers stay", QString::fromUtf8("Jürgen 日本 \u3164"), ETextField::Line,
         QString::fromUtf8("Jürgen 日本 \u3164")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(StorableText(c.in, c.field), c.out);
    }
}

// A NUL cannot stand in a statement's text: it leaves the quotes as the engine's char(0).
TEST(TextUtil, EscapeForDbCarriesANulOutsideTheQuotes) {
    EXPECT_EQ(EscapeForDb(WithNul("O'", "|x")), "O'''||char(0)||'@()@!@x");
    EXPECT_EQ(EscapeForDb("plain"), "plain");
}

// Text files of other programs: UTF-16 in either byte order, with or without its byte order
// mark, becomes UTF-8; a UTF-8 mark is dropped; other bytes are left as they are.
TEST(TextUtil, TextFilesInUtf16AreReadAsUtf8) {
    const QString text = QString::fromUtf8("Jürgen,Müller,日本\r\n");
    const struct {
        const char* name;
        QByteArray in;
        QByteArray out;
    } cases[] = {
        {"UTF-16 LE with its mark", "\xff\xfe" + Utf16Bytes(text, true), text.toUtf8()},
        {"UTF-16 BE with its mark", "\xfe\xff" + Utf16Bytes(text, false), text.toUtf8()},
        {"UTF-16 LE without a mark", Utf16Bytes(text, true), text.toUtf8()},
        {"UTF-16 BE without a mark", Utf16Bytes(text, false), text.toUtf8()},
        {"UTF-8 with its mark", "\xef\xbb\xbf" + text.toUtf8(), text.toUtf8()},
        {"UTF-8", text.toUtf8(), text.toUtf8()},
        {"Latin-1 left as it is", "J\xfcrgen,M\xfcller\r\n", "J\xfcrgen,M\xfcller\r\n"},
        {"one NUL in UTF-8 is no UTF-16", QByteArray("Ann,Lee\0x,y\r\n", 13),
         QByteArray("Ann,Lee\0x,y\r\n", 13)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(TextFileAsUtf8(c.in), c.out);
    }
}

} // namespace
