#pragma once
// Settings kept as typed values under key paths, in one REGEDIT4 text file.
// Every change is written at once, atomically (temporary file + rename); the store is safe
// between threads. A file that cannot be parsed reads as empty and is moved aside, never
// overwritten.
#include "platform/safefile.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <cstdint>
#include <map>
#include <mutex>

enum class HKEY : std::uintptr_t {
    None = 0,
    ClassesRoot = 0x80000000,
    CurrentUser = 0x80000001,
    LocalMachine = 0x80000002,
    Users = 0x80000003,
    CurrentConfig = 0x80000005,
};
constexpr HKEY HKEY_CLASSES_ROOT = HKEY::ClassesRoot;
constexpr HKEY HKEY_CURRENT_USER = HKEY::CurrentUser;
constexpr HKEY HKEY_LOCAL_MACHINE = HKEY::LocalMachine;
constexpr HKEY HKEY_USERS = HKEY::Users;
constexpr HKEY HKEY_CURRENT_CONFIG = HKEY::CurrentConfig;

enum RegType : std::uint32_t { REG_SZ = 1, REG_BINARY = 3, REG_DWORD = 4 };

struct RegValue {
    RegType type = REG_SZ;
    QByteArray data; // as stored: REG_SZ includes its terminating zero
};

class RegistryStore {
public:
    // The file is <folder>/registry.reg, folder from $KSW_REGISTRY_DIR, else $XDG_CONFIG_HOME/KSW,
    // else ~/.config/KSW.
    static RegistryStore& Instance();
    static QString DefaultFolder();

    explicit RegistryStore(QString filePath);

    QString FilePath() const { return m_path; }
    // A value line longer than this (with its name) is ignored when the file is read.
    static constexpr qsizetype kMaxLineBytes = 64 * 1024;
    // A file larger than this is no settings file of the program: it is not read but kept aside.
    static constexpr qint64 kMaxFileBytes = qint64(64) << 20;

    // A file in the settings file's place that was not read (no regular file, or too large) and
    // was moved aside: why, and where it lies now (empty when it could not be moved). Given once.
    struct Refused {
        EFileRead why = EFileRead::Ok;
        QString aside;
    };
    Refused TakeRefused();

    // Opening a key for writing fails when the file cannot be written (an account without rights).
    bool KeyExists(HKEY root, const QString& path);
    bool CreateKey(HKEY root, const QString& path);
    bool CanWrite();
    bool QueryValue(HKEY root, const QString& path, const QString& name, RegValue* out);
    bool SetValue(HKEY root, const QString& path, const QString& name, const RegValue& value);
    bool DeleteValue(HKEY root, const QString& path, const QString& name);
    bool DeleteKey(HKEY root, const QString& path);

    // Forgets what was read, so the next call reads the file again (tests, other processes).
    void Reload();

    static QString RootName(HKEY root);

private:
    // Names of keys and values compare without regard to case, as the registry's do.
    using Values = std::map<QString, std::pair<QString, RegValue>>; // lower-case name -> (name, value)
    using Keys = std::map<QString, std::pair<QString, Values>>;      // lower-case path -> (path, values)

    void LoadLocked();
    bool SaveLocked();
    static QString FullPath(HKEY root, const QString& path);
    bool Parse(const QByteArray& text, Keys* out) const;
    QByteArray Serialise() const;

    std::mutex m_mutex;
    QString m_path;
    bool m_loaded = false;
    QDateTime m_mtime;
    qint64 m_size = -1;
    Keys m_keys;
    Refused m_refused;
};
