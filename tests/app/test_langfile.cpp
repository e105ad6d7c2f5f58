#include "app/LangFile.h"
#include "app/MainApp.h"
#include "tests/app/appfixture.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

namespace {

class LangFileTest : public ProgramFolder {};

TEST_F(LangFileTest, LookUpsAndFallbacks) {
    WriteLanguageFile("QVT\r\n"
                      "#:ONE \"One\" \"Eins\"\r\n"
                      "#:TWO \"Two\" \"Zwei\"\r\n"
                      "#:THREE \"Three\" \"\"\r\n"
                      "#:FOUR \"Four\" \"Vier\"\r\n"
                      "#:NOEN \"\" \"Nur\"\r\n"
                      "#:common_phone_num \"Phone\" \"Telefon\"\r\n"
                      "#:common_phone_num2 \"Phone 2\" \"Telefon 2\"\r\n"
                      "#:menu_volumeup \"Up\" \"Lauter\"\r\n"
                      "#:menu_volume \"Volume\" \"Lautstaerke\"\r\n"
                      "#:ESC \"a#\"b##c#x\" \"d\"\r\n"
                      "#:CUT \"left#:right\" \"x\"\r\n"
                      "#:LAST");
    struct Step {
        const char* key;
        const char* want;
    };
    struct Case {
        int language;
        std::vector<Step> steps;
    } cases[] = {
        // The local text of THREE is empty: it and every later key of that object come in English.
        {2, {{"#:ONE", "Eins"}, {"#:TWO", "Zwei"}, {"#:THREE", "Three"}, {"#:FOUR", "Four"}}},
        // An empty English text switches the object off.
        {1, {{"#:ONE", "One"}, {"#:NOEN", ""}, {"#:TWO", ""}}},
        // A missing key changes nothing.
        {2, {{"#:MISSING", ""}, {"#:ONE", "Eins"}}},
        // A key must be followed by a blank: the shorter key placed after the longer one is lost.
        {1, {{"#:common_phone_num", "Phone"}, {"#:common_phone_num2", "Phone 2"}}},
        {1, {{"#:menu_volume", ""}, {"#:menu_volumeup", "Up"}, {"#:ONE", "One"}}},
        {1, {{"#:ESC", "a\"b#cx"}}},
        // "#:" inside a text ends the entry: the text does not exist, the object falls to 0.
        {1, {{"#:CUT", ""}, {"#:ONE", ""}}},
        // A key at the very end of the file falls back as an empty text.
        {2, {{"#:LAST", ""}, {"#:ONE", ""}}},
        {1, {{"ONE", ""}, {"#:", ""}, {"#:ONE", "One"}}},
    };
    for (const Case& c : cases) {
        CLangFile lang(c.language);
        for (const Step& s : c.steps) EXPECT_EQ(lang.GetText(s.key), QString::fromUtf8(s.want)) << s.key;
    }
}

TEST_F(LangFileTest, BadHeadersSwitchEverythingOff) {
    const QByteArray bodies[] = {"qvt #:ONE \"One\" \"Eins\"", "\xEF\xBB\xBFQVT #:ONE \"One\" \"Eins\"", "QV", ""};
    for (const QByteArray& b : bodies) {
        WriteLanguageFile(b);
        CLangFile lang(1);
        EXPECT_EQ(lang.m_nLanguage, 0) << b.constData();
        EXPECT_EQ(lang.GetText("#:ONE"), "");
    }
}

TEST_F(LangFileTest, ZeroByteHidesLaterKeysFromTheSearch) {
    WriteLanguageFile(QByteArray("QVT #:ONE \"O", 12) + QByteArray(1, '\0') + "ne\" \"x\" #:TWO \"Two\" \"y\"");
    CLangFile lang(1);
    EXPECT_EQ(lang.GetText("#:ONE").toUtf8(), QByteArray("O\0ne", 4)); // the scan runs past the zero
    CLangFile other(1);
    EXPECT_EQ(other.GetText("#:TWO"), "");
}

TEST_F(LangFileTest, SecondPlaceIsTheSystemFolder) {
    QFile::remove(dir() + "/kswlang.txt");
    CLangFile none(1);
    EXPECT_EQ(none.m_nLanguage, 0);
    QDir().mkpath(m_settings.path() + "/sys");
    QFile f(m_settings.path() + "/sys/kswlang.txt");
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("QVT #:ONE \"One\" \"Eins\"");
    f.close();
    CLangFile::SetSystemFolder(m_settings.path() + "/sys");
    CLangFile lang(2);
    EXPECT_EQ(lang.GetText("#:ONE"), "Eins");
}

TEST_F(LangFileTest, SetLanguageFillsTheTableWithoutFallbackToInitialTexts) {
    WriteLanguageFile("QVT #:CAUTION \"Caution\" \"Achtung\" #:SEARCHMESSAGE \"S\" \"S2\" "
                      "#:WAITSEARCHMESSAGE \"Searching...\" \"Suche...\"");
    CMainApp app;
    EXPECT_EQ(app.Msg("#:DBMESSAGE"), "Database error!");
    app.SetRootCaption(1, "All");
    app.SetLanguage(2);
    EXPECT_EQ(app.Msg("#:CAUTION"), "Achtung");
    EXPECT_EQ(app.Msg("#:WAITSEARCHMESSAGE"), "Suche...");
    EXPECT_EQ(app.Msg("#:SEARCHMESSAGE"), "Suche...") << "both keys fill one entry";
    EXPECT_EQ(app.Msg("#:DBMESSAGE"), "") << "a missing key empties its entry";
    EXPECT_EQ(app.RootCaption(1), "All");
}

// The shipped file: every key of the table and of the program exists, in English and German,
// and a shorter key stands before every longer key that begins with it.
TEST_F(LangFileTest, ShippedFileHasEveryTableKeyInBothLanguages) {
    const QByteArray text = ReadFile(QString(KSW_SOURCE_DIR) + "/res/kswlang.txt");
    ASSERT_TRUE(text.startsWith("QVT"));
    for (int i = 0; i < CMainApp::LookupCount(); ++i) {
        const QString key = CMainApp::LookupKeys()[i];
        CLangFile en(1), de(2);
        EXPECT_FALSE(en.GetText(key).isEmpty()) << key.toStdString();
        EXPECT_FALSE(de.GetText(key).isEmpty()) << key.toStdString();
        EXPECT_EQ(de.m_nLanguage, 2) << key.toStdString() << " has no German text";
    }
    const QRegularExpression keyRe("#:([A-Za-z0-9_]+)");
    QStringList keys;
    for (auto it = keyRe.globalMatch(QString::fromUtf8(text)); it.hasNext();) keys << it.next().captured(0);
    for (int i = 0; i < keys.size(); ++i)
        for (int j = 0; j < i; ++j)
            EXPECT_FALSE(keys[j].startsWith(keys[i]) && keys[j] != keys[i])
                << keys[i].toStdString() << " stands after " << keys[j].toStdString();
}

} // namespace
