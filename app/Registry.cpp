/*
 * Reads and writes typed values under a current registry key, and converts dates between QDateTime
 * and the OLE form, a count of days since 30 December 1899 with the time of day as fraction.
 * SetRootKey and SetKey or CreateKey choose the place; the Read and Write methods then work there
 * through the store. Reads fall back to the caller's default, while writes return FALSE if the key
 * does not exist, so it has to be created first. Numbers and dates are kept as fixed byte layouts
 * that each Read and Write pair must share.
 */
#include "app/Registry.h"

#include <QDateTime>
#include <cmath>
#include <cstring>

namespace {
const QDateTime kOleEpoch(QDate(1899, 12, 30), QTime(0, 0));
}

// The local clock reading is stored, without a time zone: 1 January 1900, 12:00 becomes 2.5. An
// invalid time is marked in the status.
COleDateTime COleDateTime::FromDateTime(const QDateTime& t) {
    COleDateTime v;
    if (!t.isValid()) {
        v.m_status = invalid;
        return v;
    }
    const QDateTime local = t.toLocalTime();
    const qint64 days = kOleEpoch.date().daysTo(local.date());
    const double frac = local.time().msecsSinceStartOfDay() / 86400000.0;
    v.m_dt = static_cast<double>(days) + frac;
    return v;
}

// Gives the time itself if it exists, else the end of the gap: where clocks jump from 02:00 to
// 03:00, 02:30 becomes 03:00. An invalid date or time comes back invalid.
QDateTime LocalDateTime(const QDate& date, const QTime& time) {
    QDateTime t(date, time);
    if (t.isValid() || !date.isValid() || !time.isValid()) return t;
    // Changes fall on whole minutes: the first whole minute after the time that exists ends the
    // gap. No change skips more than a day.
    const qint64 start = time.msecsSinceStartOfDay() / 60000 * 60000;
    for (int minutes = 1; !t.isValid() && minutes <= 24 * 60; ++minutes) {
        // Past midnight ms exceeds a day's 86400000, and the quotient moves the date on.
        const qint64 ms = start + qint64(minutes) * 60000;
        t = QDateTime(date.addDays(ms / 86400000), QTime::fromMSecsSinceStartOfDay(int(ms % 86400000)));
    }
    return t;
}

QDateTime COleDateTime::ToDateTime() const {
    // Outside the OLE range, years 100 to 9999, there is no date. The test must precede the cast,
    // which is undefined for NaN or huge values.
    if (m_status != valid || !std::isfinite(m_dt) || m_dt < -657434.0 || m_dt >= 2958466.0)
        return QDateTime();
    const qint64 days = static_cast<qint64>(m_dt);
    const double frac = m_dt - static_cast<double>(days);
    // Rounded to the nearest millisecond, as a fraction is seldom exact in binary: 2.75 gives
    // 64800000, 18:00.
    const int msecs = static_cast<int>(frac * 86400000.0 + 0.5);
    // The value is a wall-clock time: on a daylight-saving day the clock reading is kept, not the
    // elapsed time since midnight.
    if (msecs >= 0 && msecs < 86400000)
        return LocalDateTime(kOleEpoch.date().addDays(days), QTime::fromMSecsSinceStartOfDay(msecs));
    // A fraction that rounds up to 86400000 is no time of day; added to midnight it carries into
    // the next day.
    return QDateTime(kOleEpoch.date().addDays(days), QTime(0, 0)).addMSecs(msecs);
}

CRegistry::CRegistry() : m_store(&RegistryStore::Instance()) {}
// The store is not owned and must outlive this object.
CRegistry::CRegistry(RegistryStore* store) : m_store(store) {}

CRegistry::~CRegistry() {
    m_strCurrentKey.clear();
    m_hRootKey = HKEY_CURRENT_USER;
}

// The current key path is kept, so later calls look for the same path under the new root.
BOOL CRegistry::SetRootKey(HKEY root) {
    if (root != HKEY_CLASSES_ROOT && root != HKEY_CURRENT_USER && root != HKEY_LOCAL_MACHINE &&
        root != HKEY_USERS)
        return FALSE;
    m_hRootKey = root;
    return TRUE;
}

// An empty path selects the root itself. Without create the key must exist and the store be
// writable, even if only reads follow. On failure the previous key stays current.
BOOL CRegistry::SetKey(const QString& path, BOOL create) {
    if (path.isEmpty()) {
        m_strCurrentKey.clear();
        return TRUE;
    }
    bool ok;
    if (create)
        ok = m_store->CreateKey(m_hRootKey, path);
    else
        ok = m_store->KeyExists(m_hRootKey, path) && m_store->CanWrite();
    if (!ok) return FALSE;
    m_strCurrentKey = path;
    return TRUE;
}

BOOL CRegistry::CreateKey(const QString& path) {
    if (!m_store->CreateKey(m_hRootKey, path)) return FALSE;
    m_strCurrentKey = path;
    return TRUE;
}

// False if key or value is missing or the data is longer than maxBytes; nothing is cut to fit, and
// *data is then unchanged. The value's type is not compared.
bool CRegistry::Query(const QString& name, int maxBytes, QByteArray* data) {
    if (!m_store->KeyExists(m_hRootKey, m_strCurrentKey)) return false;
    RegValue v;
    if (!m_store->QueryValue(m_hRootKey, m_strCurrentKey, name, &v)) return false;
    if (v.data.size() > maxBytes) return false;
    *data = v.data;
    return true;
}

QString CRegistry::ReadString(const QString& name, const QString& def) {
    QByteArray data;
    if (!Query(name, 255, &data)) return def;
    // The text ends at the first NUL; data stored without one is taken whole.
    const qsizetype zero = data.indexOf('\0');
    if (zero >= 0) data.truncate(zero);
    return QString::fromUtf8(data);
}

int CRegistry::ReadInt(const QString& name, int def) {
    QByteArray data;
    // A value shorter than a number gives the default rather than undefined bytes.
    if (!Query(name, 4, &data) || data.size() != 4) return def;
    quint32 v = 0;
    // Lowest byte first, whatever the machine's order: 2C 01 00 00 gives 300.
    for (int i = 0; i < 4; ++i) v |= quint32(static_cast<unsigned char>(data[i])) << (8 * i);
    return static_cast<int>(v);
}

COleDateTime CRegistry::ReadDateTime(const QString& name, const COleDateTime& def) {
    QByteArray data;
    if (!Query(name, 12, &data) || data.size() != 12) return def;
    COleDateTime v;
    // Eight bytes of date, then four of status, copied singly because the structure itself may
    // hold padding.
    std::memcpy(&v.m_dt, data.constData(), 8);
    std::int32_t status = 0;
    std::memcpy(&status, data.constData() + 8, 4);
    v.m_status = static_cast<COleDateTime::Status>(status);
    return v;
}

BOOL CRegistry::WriteString(const QString& name, const QString& value) {
    const QByteArray bytes = value.toUtf8();
    // 254 bytes and the closing NUL make the 255 that ReadString accepts; a longer text would be
    // written but never read back. UTF-8 bytes count, so 127 times "é" just fits.
    if (bytes.size() > 254) return FALSE;
    if (!m_store->KeyExists(m_hRootKey, m_strCurrentKey)) return FALSE;
    return m_store->SetValue(m_hRootKey, m_strCurrentKey, name, {REG_SZ, bytes + '\0'}) ? TRUE : FALSE;
}

BOOL CRegistry::WriteInt(const QString& name, int value) {
    if (!m_store->KeyExists(m_hRootKey, m_strCurrentKey)) return FALSE;
    QByteArray data(4, '\0');
    // Unsigned, so that negative numbers keep their bit pattern and ReadInt gets them back.
    const auto v = static_cast<quint32>(value);
    for (int i = 0; i < 4; ++i) data[i] = static_cast<char>((v >> (8 * i)) & 0xFF);
    return m_store->SetValue(m_hRootKey, m_strCurrentKey, name, {REG_DWORD, data}) ? TRUE : FALSE;
}

BOOL CRegistry::WriteDateTime(const QString& name, const COleDateTime& value) {
    if (!m_store->KeyExists(m_hRootKey, m_strCurrentKey)) return FALSE;
    QByteArray data(12, '\0');
    std::memcpy(data.data(), &value.m_dt, 8);
    const std::int32_t status = value.m_status;
    std::memcpy(data.data() + 8, &status, 4);
    return m_store->SetValue(m_hRootKey, m_strCurrentKey, name, {REG_BINARY, data}) ? TRUE : FALSE;
}
