#include "app/DateText.h"
#include "app/TextUtil.h"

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
        {"A,B,C", 1, "A"}, {"A,B,C", 2, "B"}, {"A,B,C", 3, "C"}, {"A,B,C", 7, "C"},
        {"A,B,C", 0, "A,B,C"}, {",B", 1, ""}, {"A,", 2, ""}, {"", 1, ""},
    };
    for (const auto& c : cases) EXPECT_EQ(GetField(c.text, c.n, ','), c.want) << c.text << " " << c.n;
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
    for (const auto& c : cases) EXPECT_EQ(GetMarkedField(c.text, c.n, "#:"), c.want) << c.text << " " << c.n;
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
