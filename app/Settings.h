#pragma once
// The one table of the program's settings under HKEY_LOCAL_MACHINE\SOFTWARE\KSW: each value's
// name, type, the default its readers pass and whether its start-up reader writes it back.
// Readers name a value by its constant here instead of repeating the name and the default.
#include <QString>
#include <QStringList>
#include <span>

class CRegistry;

enum class SettingType { Text, Number, DateTime };

struct TextSetting {
    const char* name;
    const char* def;
};
struct NumberSetting {
    const char* name;
    int def;
};

namespace Setting {
inline constexpr TextSetting ModeWaveUsb{"mode_wave_usb", "usb"};
inline constexpr NumberSetting BeepTone{"beeptone", 1};
inline constexpr NumberSetting SelectWave{"SELECTWAVE", 0};
inline constexpr TextSetting Tx{"TX", "-1dB"};
inline constexpr TextSetting Rx{"RX", "+6dB"};
inline constexpr TextSetting VolumeInit{"VOLUME_INITVALUE", "255"};
inline constexpr TextSetting RecYn{"RECYN", "0"};
inline constexpr NumberSetting TrayStart{"traystart", 0};
inline constexpr NumberSetting SpecMode{"SPECMODE", 0};
inline constexpr TextSetting Coin{"COIN", "$"};
inline constexpr TextSetting PriceUnit{"PRICEUNIT", "0"};
inline constexpr TextSetting NationCode{"NATIONCODE", ""};
// Folder defaults follow the program folder: DefaultWaveDir(), DefaultBackupDir().
inline constexpr const char* WaveDir = "WAVEDIR";
inline constexpr const char* BackupDir = "BACKUPDIR";
// The backup folder the backups went to and the id of its mark (empty before the first backup).
inline constexpr TextSetting BackupDirUsed{"BACKUPDIR_USED", ""};
inline constexpr TextSetting BackupDirId{"BACKUPDIR_ID", ""};
inline constexpr NumberSetting LogFile{"LOGFILE", 0};
inline constexpr TextSetting Language{"Language", "English"};
inline constexpr NumberSetting SimpleMode{"Is_Simple_mode", 0};
inline constexpr NumberSetting EmailClient{"EMAIL_CLIENT", 1};
inline constexpr NumberSetting StartType{"START_TYPE", 1};
// The access code of the debug page's service functions.
inline constexpr TextSetting DebugAccessCode{"DEBUG_ACCESS_CODE", "7081"};
} // namespace Setting

// One row of the table (tests and the options read it as a whole).
struct SettingDef {
    const char* name;
    SettingType type;
    QString textDefault; // Text: the default; folders: formed from the program folder
    int numberDefault;   // Number
    bool writtenBackAtStart;
};
std::span<const SettingDef> SettingsTable();
const SettingDef* FindSetting(const QString& name);

QString DefaultWaveDir();
QString DefaultBackupDir();

// The fifteen hot-key actions in slot order: name (without "KEY_"), setting and default text.
struct HotKeySetting {
    const char* name;
    const char* setting;
    const char* def;
};
inline constexpr int kHotKeyCount = 15;
std::span<const HotKeySetting, kHotKeyCount> HotKeySettings();

// Line gains: the 31 texts "-10dB" ... "0dB" ... "+20dB" in list order.
QStringList GainTexts();
// Upper-cased, every "DB" removed, the leading signed integer (none gives 0).
int ParseGain(const QString& text);
// "+%ddB" for a positive gain, "-%ddB" for a negative one, "0dB" for zero.
QString FormatGain(int gain);

// Selects HKEY_LOCAL_MACHINE\SOFTWARE\KSW (created when missing); false when it cannot be opened.
bool OpenSettingsKey(CRegistry& reg);
QString ReadSetting(CRegistry& reg, const TextSetting& s);
int ReadSetting(CRegistry& reg, const NumberSetting& s);
