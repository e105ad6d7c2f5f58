#include "app/MTDao.h"
#include "app/TextUtil.h"
#include "device/CallerId.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sqlite3.h>

namespace {

TEST(CallerId, KeepDigitsAndNationCode) {
    EXPECT_EQ(KeepDigits("+82 2-98"), "82298");
    EXPECT_EQ(KeepDigits("Unknown"), "");
    EXPECT_EQ(KeepDigits(QString(200, '7')).size(), 127);
    EXPECT_EQ(KeepDigits("١٢٣"), "") << "only the ASCII digits count";
    struct {
        const char* number;
        const char* code;
        const char* want;
    } cases[] = {
        {"+82 2-98", "82", " 2-98"}, {"+1 55", "82", "+1 55"}, {" +82 2", "82", " +82 2"},
        {"+82", "", "82"},           {"0298", "82", "0298"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(StripNationCode(c.number, c.code), c.want) << c.number;
}

TEST(CallerId, IntegrationTextFields) {
    struct {
        const char* text;
        const char* number;
        const char* first;
        const char* last;
    } cases[] = {
        {"#:029#:John#:Smith", "029", "John", "Smith"},
        {"#:029#:#:", "029", "", ""},
        {"029#:John#:Smith", "", "", ""},
        {"#:123", "123", "", ""},
        {"--verbose", "", "", ""},
        {"#:+49 (30) 1234#:Jörg#:O'Neil|x", "49301234", "Jörg", "O'Neil|x"},
        // Names of blanks name nobody: the number is looked up, no contact is filed.
        {"#:029#: #:\xC2\xA0 ", "029", "", ""},
        {"#:029#:  Eva #: Lind", "029", "Eva", "Lind"},
        // Names of characters that show nothing (Hangul filler U+3164, Braille blank U+2800, a
        // mark with nothing to sit on) name nobody either; at a name's ends they are cut as blanks.
        {"#:029#:\xE3\x85\xA4#:\xE2\xA0\x80", "029", "", ""},
        {"#:029#:\xE3\x85\xA4\xE3\x85\xA4#:\xCC\x81", "029", "", ""},
        {"#:029#:\xEF\xBE\xA0#:Lind", "029", "", "Lind"},
        {"#:029#:\xE3\x85\xA4Kim\xE2\xA0\x80#:Lee", "029", "Kim", "Lee"},
        // Names of the longest length the address book holds.
        {"#:7#:aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa#:"
         "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb",
         "7", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa",
         "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb"},
    };
    for (const auto& c : cases) {
        CIntegrationText t;
        ASSERT_TRUE(ParseIntegrationText(QString::fromUtf8(c.text), &t)) << c.text;
        EXPECT_EQ(t.number, c.number) << c.text;
        EXPECT_EQ(t.firstName, QString::fromUtf8(c.first)) << c.text;
        EXPECT_EQ(t.lastName, QString::fromUtf8(c.last)) << c.text;
    }
}

TEST(CallerId, PeerTextsThatAreRefused) {
    const QString bad[] = {
        "#:1#:A\x01#:B",
        "#:1#:A#:B\r\nDROP",
        "#:1#:" + QString(49, 'a') + "#:B",
        // One character over the bound in the last name alone.
        "#:1#:A#:" + QString(49, 'b'),
        QString(600, '1'),
        QString("#:1#:A") + QChar(0x202E) + "#:B", // a direction override
        // Bytes that are not UTF-8, as a peer's socket text and a command line decode them.
        QString::fromUtf8("#:1#:\xC0\xFF#:B"),
        QString::fromUtf8("#:1#:Ann#:Lee\xE2\x82"),
        QString("#:1#:A#:B") + QChar(0xD800), // a lone surrogate
        // More fields than number, first and last name: refused whole.
        "#:222#:Jo#:hn#:Doe",
        "#:222#:Jo#:Doe#:",
    };
    for (const QString& t : bad) {
        CIntegrationText out;
        QString why;
        EXPECT_FALSE(ParseIntegrationText(t, &out, &why)) << t.toStdString();
        EXPECT_FALSE(why.isEmpty());
    }
}

class CallerLookup : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        const QString path = dir.path() + "/DIZAZ.mdb";
        QFile schema(QString(KSW_SOURCE_DIR) + "/res/schema.sql");
        ASSERT_TRUE(schema.open(QIODevice::ReadOnly));
        sqlite3* raw = nullptr;
        sqlite3_open(path.toUtf8().constData(), &raw);
        sqlite3_exec(raw, schema.readAll().constData(), nullptr, nullptr, nullptr);
        sqlite3_close(raw);
        db.Open(path);
        auto add = [this](int seq, QString first, QString last, QString tel, QString mobile) {
            db.Execute(
                QString("insert into address_tbl (user_seq,user_fname,user_lname,user_tel,user_mobile) "
                        "values (%1,'%2','%3',%4,%5)")
                    .arg(seq)
                    .arg(EscapeForDb(first), EscapeForDb(last))
                    .arg(tel.isNull() ? "NULL" : "'" + tel + "'",
                         mobile.isNull() ? "NULL" : "'" + mobile + "'"));
        };
        add(1, "Anna", " Berg", "+82 2-98", QString());
        add(2, "Bob|Co", " O'Hara", QString(), "+1 55");
        add(3, "Carl", " Dorn", "555-0100", "777");
        add(4, "Dora", " Eck", "777", QString());
    }
    QTemporaryDir dir;
    CMTDaoDatabase db;
};

TEST_F(CallerLookup, MatchesTelephoneThenMobileAfterTheNationCode) {
    struct {
        const char* number;
        const char* first;
        const char* last;
    } cases[] = {
        {"298", "Anna", " Berg"},
        {"155", "Bob|Co", " O'Hara"}, // +1 is not the nation code: compared as 155
        {"5550100", "Carl", " Dorn"},
        {"777", "Carl", " Dorn"},    // first matching row wins
        {"82298", nullptr, nullptr}, // the stored +82 is stripped, so the full digits do not match
        {"Unknown", nullptr, nullptr},
        {"", nullptr, nullptr},
    };
    for (const auto& c : cases) {
        const CCallerMatch m = FindCallerByNumber(&db, c.number, "82");
        EXPECT_EQ(m.matched, c.first != nullptr) << c.number;
        if (c.first) {
            EXPECT_EQ(m.firstName, c.first) << c.number;
            EXPECT_EQ(m.lastName, c.last) << c.number;
        }
    }
}

TEST_F(CallerLookup, DatabaseFailureReachesTheCaller) {
    db.Execute("drop table address_tbl");
    EXPECT_THROW(FindCallerByNumber(&db, "298", "82"), CDaoException);
}

} // namespace
