#pragma once
// The program's settings access: a root, a current key path, typed reads with a default, writes.
#include "platform/registry.h"
#include "platform/winmsg.h"

#include <QString>

// Date and time as 12 bytes: automation date (days since 30 Dec 1899) and a status.
struct COleDateTime {
    enum Status : std::int32_t { valid = 0, invalid = 1, null = 2 };
    double m_dt = 0;
    Status m_status = valid;

    static COleDateTime FromDateTime(const QDateTime& t);
    // Invalid outside the old store's range (years 100 to 9999) and for NaN or an infinity.
    QDateTime ToDateTime() const;
    static COleDateTime GetCurrentTime() { return FromDateTime(QDateTime::currentDateTime()); }
    bool operator==(const COleDateTime&) const = default;
};

// The local date and time of a clock reading; a reading that does not exist (the hour a
// daylight-saving change skips) moves to the first one after it that does.
QDateTime LocalDateTime(const QDate& date, const QTime& time);

class CRegistry {
public:
    CRegistry();
    ~CRegistry();
    // Tests may give their own store; the default is the program's store.
    explicit CRegistry(RegistryStore* store);

    BOOL SetRootKey(HKEY root);
    BOOL SetKey(const QString& path, BOOL create);
    BOOL CreateKey(const QString& path);

    QString ReadString(const QString& name, const QString& def);
    int ReadInt(const QString& name, int def);
    COleDateTime ReadDateTime(const QString& name, const COleDateTime& def);

    BOOL WriteString(const QString& name, const QString& value);
    BOOL WriteInt(const QString& name, int value);
    BOOL WriteDateTime(const QString& name, const COleDateTime& value);

    HKEY m_hRootKey = HKEY_CURRENT_USER;
    QString m_strCurrentKey;

private:
    bool Query(const QString& name, int maxBytes, QByteArray* data);
    RegistryStore* m_store;
};
