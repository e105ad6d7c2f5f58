/*
 * Builds the table of settings with their types and defaults, and reads single values through a
 * CRegistry object. The header's constants, the hot keys and the column widths go into one list,
 * which SettingsTable and FindSetting share. ReadSetting does not consult that list: it passes the
 * constant's own default and needs OpenSettingsKey to have selected the key first. ParseGain and
 * FormatGain turn line gains from text into numbers and back.
 */
#include "app/Settings.h"

#include "app/Common.h"
#include "app/Registry.h"

#include <array>
#include <vector>

namespace {
// HotKeySettings hands the rows out in this order as the slots, so a new action must not shift the
// others. A row too many does not compile; a missing one does, and leaves null names at the end.
constexpr std::array<HotKeySetting, kHotKeyCount> kHotKeys = {{
    {"REC", "KEY_REC", "CTRL+R"},
    {"PLAY", "KEY_PLAY", "CTRL+P"},
    {"STOP", "KEY_STOP", "CTRL+S"},
    {"RESUME", "KEY_RESUME", "CTRL+M"},
    {"PAUSE", "KEY_PAUSE", "CTRL+H"},
    {"REWIND", "KEY_REWIND", "ALT+R"},
    {"F.FORWARD", "KEY_F.FORWARD", "ALT+F"},
    {"VOLUMEUP", "KEY_VOLUMEUP", "ALT+U"},
    {"VOLUMEDOWN", "KEY_VOLUMEDOWN", "ALT+D"},
    {"BACKUP", "KEY_BACKUP", "ALT+B"},
    {"MAIL", "KEY_MAIL", "CTRL+E"},
    {"SEARCH", "KEY_SEARCH", "ALT+S"},
    {"LIST", "KEY_LIST", "ALT+L"},
    {"OPTION", "KEY_OPTION", "ALT+O"},
    {"DISKINFO", "KEY_DISKINFO", "CTRL+D"},
}};

SettingDef Text(const TextSetting& s, bool writeBack = false) {
    return {s.name, SettingType::Text, QString::fromUtf8(s.def), 0, writeBack};
}
SettingDef Number(const NumberSetting& s, bool writeBack = false) {
    return {s.name, SettingType::Number, QString(), s.def, writeBack};
}

std::vector<SettingDef> BuildTable() {
    using namespace Setting;
    // Text rows carry 0 as their number and number rows an empty text; the DateTime rows have no
    // default of their own.
    std::vector<SettingDef> t = {
        Text(ModeWaveUsb, true),
        Number(BeepTone),
        Number(SelectWave),
        Text(Tx),
        Text(Rx),
        Text(VolumeInit),
        Text(RecYn),
        Number(TrayStart),
        Number(SpecMode),
        Text(Coin),
        Text(PriceUnit),
        Text(NationCode),
        {WaveDir, SettingType::Text, DefaultWaveDir(), 0, false},
        {BackupDir, SettingType::Text, DefaultBackupDir(), 0, false},
        Text(BackupDirUsed),
        Text(BackupDirId),
        Number(LogFile),
        Text(Language),
        Number(SimpleMode, true),
        Number(EmailClient),
        Number(StartType),
        Text(DebugAccessCode),
        // Button states around a language switch: a missing value reads as disabled.
        Text({"rec_status", "wave"}),
        Text({"play_status", "wave"}),
        Text({"Stop_status", "wave"}),
        Text({"Hold_status", "wave"}),
        // The schedule timer's defaults; the automatic-backup dialog passes its own.
        Number({"Backup_Type", 0}),
        Number({"Backup_period", 7}),
        {"Next_Backup", SettingType::DateTime, QString(), 0, false},
        {"Next_Month_Backup", SettingType::DateTime, QString(), 0, false},
    };
    for (const HotKeySetting& h : kHotKeys)
        t.push_back({h.setting, SettingType::Text, QString::fromUtf8(h.def), 0, true});
    const std::pair<const char*, int> widths[] = {
        {"ADDR_FNAME_STR", 80},     {"ADDR_LNAME_STR", 80},     {"ADDR_TELNO_STR", 100},
        {"ADDR_MOBILENO_STR", 100}, {"ADDR_JOB_TITLE", 80},     {"ADDR_EMAIL_STR", 130},
        {"ADDR_COMPANY_STR", 100},  {"ADDR_ADDRMEMO_STR", 100}, {"CALL_SEQ_STR", 0},
        {"CALL_ISSUE_STR", 20},     {"CALL_NAME_STR", 80},      {"CALL_LNAME_STR", 80},
        {"CALL_PHONE_NUM", 100},    {"CALL_DATE_STR", 140},     {"CALL_REC_LENGTH", 70},
        {"CALL_SUBJECT_STR", 150},  {"CALL_MEMO_STR", 100},
    };
    for (const auto& [name, width] : widths)
        t.push_back({name, SettingType::Number, QString(), width, false});
    return t;
}
} // namespace

// The first call fixes the folder defaults. Later calls return the same rows, so pointers into
// them stay good until the program ends.
std::span<const SettingDef> SettingsTable() {
    // Built on first use: the folder defaults need the program folder.
    static const std::vector<SettingDef> table = BuildTable();
    return table;
}

// Case does not matter, so "tx" finds TX; an unknown name gives null.
const SettingDef* FindSetting(const QString& name) {
    for (const SettingDef& d : SettingsTable())
        if (name.compare(QLatin1String(d.name), Qt::CaseInsensitive) == 0) return &d;
    return nullptr;
}

QString DefaultWaveDir() {
    return CCommon::GetProgramDir() + "/Wave";
}
QString DefaultBackupDir() {
    return CCommon::GetProgramDir() + "/Backup";
}

std::span<const HotKeySetting, kHotKeyCount> HotKeySettings() {
    return kHotKeys;
}

QStringList GainTexts() {
    QStringList list;
    // A gain's index in the list is the gain plus 10: -10 is at 0, 0 at 10 and +6 at 16.
    for (int g = -10; g <= 20; ++g)
        list << FormatGain(g);
    return list;
}

// "+6dB" is cut to "+6" and gives 6; "dB" alone leaves nothing and gives 0.
int ParseGain(const QString& text) {
    // atoi on the rest: leading blanks, a sign, digits; anything else ends the number.
    const QString t = text.toUpper().remove("DB").trimmed();
    int i = 0, sign = 1;
    long long v = 0;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) sign = t[i++] == '-' ? -1 : 1;
    // The limit ends the loop once v reaches 100000, so the result fits an int: "1234567" gives
    // 123456.
    while (i < t.size() && t[i] >= '0' && t[i] <= '9' && v < 100000)
        v = v * 10 + (t[i++].unicode() - '0');
    return sign * int(v);
}

QString FormatGain(int gain) {
    if (gain > 0) return QString::asprintf("+%ddB", gain);
    // The format supplies the minus, so the value is negated first: -10 gives "-10dB".
    if (gain < 0) return QString::asprintf("-%ddB", -gain);
    return QStringLiteral("0dB");
}

// The object stays on this key afterwards, which ReadSetting relies on, as it passes only a value
// name.
bool OpenSettingsKey(CRegistry& reg) {
    reg.SetRootKey(HKEY_LOCAL_MACHINE);
    return reg.SetKey(QStringLiteral("SOFTWARE\\KSW"), TRUE);
}

QString ReadSetting(CRegistry& reg, const TextSetting& s) {
    return reg.ReadString(QString::fromUtf8(s.name), QString::fromUtf8(s.def));
}

int ReadSetting(CRegistry& reg, const NumberSetting& s) {
    return reg.ReadInt(QString::fromUtf8(s.name), s.def);
}
