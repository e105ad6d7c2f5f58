// The settings table: names, defaults, write-backs, the gain texts.
#include "app/Settings.h"
#include "device/DeviceLink.h"
#include "tests/mainwnd/mainfixture.h"

#include "platform/registry.h"

// Leading spaces are skipped, the case of the unit does not matter, and whatever follows the
// number is ignored, so "12" gives 12 and "-3dBm" gives -3. A text that does not start with a
// number gives 0, as the empty one does.
TEST(SettingsTable, GainParsing) {
    struct {
        const char* text;
        int gain;
    } cases[] = {{"-1dB", -1},  {"+6dB", 6}, {"0dB", 0}, {"+20dB", 20}, {"-10db", -10},
                 {"  +7DB", 7}, {"x5dB", 0}, {"", 0},    {"12", 12},    {"-3dBm", -3}};
    for (const auto& c : cases)
        EXPECT_EQ(ParseGain(c.text), c.gain) << c.text;
}

TEST(SettingsTable, GainTextsRoundTrip) {
    // The list runs from -10 to +20 in steps of one, so the text at index i stands for the gain i
    // - 10: index 16 is "+6dB". Zero has no sign.
    const QStringList texts = GainTexts();
    ASSERT_EQ(texts.size(), 31);
    EXPECT_EQ(texts[0], "-10dB");
    EXPECT_EQ(texts[9], "-1dB");
    EXPECT_EQ(texts[10], "0dB");
    EXPECT_EQ(texts[16], "+6dB");
    EXPECT_EQ(texts[30], "+20dB");
    for (int i = 0; i < texts.size(); ++i)
        EXPECT_EQ(FormatGain(ParseGain(texts[i])), texts[i]);
}

TEST(SettingsTable, NamesAreUniqueAndFound) {
    QStringList names;
    // Names are compared without regard to case because FindSetting looks them up that way. Two
    // names that differ only in case could not both be found.
    for (const SettingDef& d : SettingsTable()) {
        EXPECT_FALSE(names.contains(QString(d.name), Qt::CaseInsensitive)) << d.name;
        names << d.name;
        ASSERT_NE(FindSetting(QString(d.name).toLower()), nullptr) << d.name;
    }
    EXPECT_EQ(FindSetting("nothing"), nullptr);
    // Defaults the readers rely on.
    struct {
        // A null text marks a row whose number is checked; otherwise the number is ignored.
        const char* name;
        const char* text;
        int number;
    } cases[] = {{"mode_wave_usb", "usb", 0},
                 {"beeptone", nullptr, 1},
                 {"TX", "-1dB", 0},
                 {"RX", "+6dB", 0},
                 {"COIN", "$", 0},
                 {"EMAIL_CLIENT", nullptr, 1},
                 {"START_TYPE", nullptr, 1},
                 {"KEY_MAIL", "CTRL+E", 0},
                 {"CALL_DATE_STR", nullptr, 140},
                 {"DEBUG_ACCESS_CODE", "7081", 0}};
    for (const auto& c : cases) {
        const SettingDef* d = FindSetting(c.name);
        ASSERT_NE(d, nullptr) << c.name;
        if (c.text)
            EXPECT_EQ(d->textDefault, c.text) << c.name;
        else
            EXPECT_EQ(d->numberDefault, c.number) << c.name;
    }
}

class SettingsStartTest : public MainWindowTest {};

// A fresh system: the readers get the defaults, and the values written back at start exist after it.
TEST_F(SettingsStartTest, FreshSystemGetsDefaultsAndWriteBacks) {
    CTestDlg* d = Open();
    CRegistry reg;
    ASSERT_TRUE(OpenSettingsKey(reg));
    for (const SettingDef& def : SettingsTable()) {
        if (!def.writtenBackAtStart) continue;
        SCOPED_TRACE(def.name);
        // The fallbacks differ from the defaults, so a value that was never written fails here
        // instead of passing as its default.
        if (def.type == SettingType::Number)
            EXPECT_EQ(reg.ReadInt(def.name, -12345), def.numberDefault);
        else
            EXPECT_EQ(reg.ReadString(def.name, "<missing>"), def.textDefault);
    }
    // This setting is not among those written at start, so the fallback comes back. Closing the
    // window stores it, as the end of the test checks.
    EXPECT_EQ(reg.ReadInt("EMAIL_CLIENT", -1), -1);
    // The gains come from the default texts "-1dB" and "+6dB", parsed into numbers.
    EXPECT_EQ(d->m_pLink->m_nTxGain, -1);
    EXPECT_EQ(d->m_pLink->m_nRxGain, 6);
    EXPECT_EQ(d->GetSetting(Setting::Coin), "$");
    EXPECT_EQ(d->GetWaveDir(), DefaultWaveDir());
    d->OnClose();
    ASSERT_TRUE(d->IsEnded());
    EXPECT_EQ(reg.ReadInt("EMAIL_CLIENT", -1), 1);
    EXPECT_EQ(reg.ReadInt("START_TYPE", -1), 1);
}

// Over-long texts are refused by the writer and the old value stays; non-ASCII texts that fit are kept.
TEST_F(SettingsStartTest, LongAndNonAsciiTexts) {
    CRegistry reg;
    ASSERT_TRUE(OpenSettingsKey(reg));
    ASSERT_TRUE(reg.WriteString("WAVEDIR", "/old"));
    // The limit counts UTF-8 bytes, not characters, and 254 still fit. A slash and 253 letters
    // make 254 bytes and are stored; one letter more is refused. Each "ä" takes two bytes, so a
    // slash and 127 of them make 255 and are refused at only 128 characters.
    struct {
        QString value;
        bool stored;
    } cases[] = {
        {"/tmp/Aufnahmen/Grüße €", true},         {"/" + QString(253, 'a'), true},
        {"/" + QString(254, 'a'), false},         {"/" + QString(126, QChar(0xE4)), true}, // 253 bytes
        {"/" + QString(127, QChar(0xE4)), false},                                          // 255 bytes
    };
    for (const auto& c : cases) {
        // Starting from "/old" each time shows that a refused write leaves the old value, and not
        // one stored by an earlier row.
        ASSERT_TRUE(reg.WriteString("WAVEDIR", "/old"));
        EXPECT_EQ(reg.WriteString("WAVEDIR", c.value) != FALSE, c.stored) << c.value.size();
        EXPECT_EQ(reg.ReadString("WAVEDIR", ""), c.stored ? c.value : "/old");
    }
}
