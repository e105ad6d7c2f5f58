/*
 * Keeps a registry-like tree in memory and mirrors it to one text file. Calls that read or change
 * keys take m_mutex and go through LoadLocked, which rereads the file when its time or size has
 * changed. Entries are found by their full path in lower case. A change is made in m_keys first
 * and then written out whole by SaveLocked; a failed write takes the change to the value or key
 * back again. Values are held as raw bytes with a type, and Parse reads the forms that Serialise
 * writes.
 */
#include "platform/registry.h"

#include "platform/safefile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>
#include <utility>

namespace {

QString Lower(const QString& s) {
    return s.toLower();
}

// Forward slashes become backslashes and the outer ones go, so "/Software/App/" gives
// "Software\App". Doubled separators inside the path stay as they are.
QString NormalisePath(QString path) {
    path.replace('/', '\\');
    while (path.startsWith('\\'))
        path.remove(0, 1);
    while (path.endsWith('\\'))
        path.chop(1);
    return path;
}

// Puts a backslash before each quote and backslash, which Parse strips again.
QByteArray EscapeString(const QByteArray& s) {
    QByteArray out;
    for (char c : s) {
        if (c == '\\' || c == '"') out += '\\';
        out += c;
    }
    return out;
}

QByteArray HexBytes(const QByteArray& data) {
    QByteArray out;
    for (int i = 0; i < data.size(); ++i) {
        if (i) out += ',';
        // Where char is signed, a byte such as 0xF0 would be widened to a negative number without
        // the cast. Bytes 1 and 255 come out as "01,ff".
        out += QByteArray::number(static_cast<unsigned char>(data[i]), 16).rightJustified(2, '0');
    }
    return out;
}

bool ParseHexBytes(const QByteArray& text, QByteArray* out) {
    out->clear();
    const QList<QByteArray> parts = text.split(',');
    for (QByteArray p : parts) {
        p = p.trimmed();
        // An empty text splits into one empty part and means no bytes at all, while an empty part
        // among others, as in "01,,02", makes the text invalid.
        if (p.isEmpty()) {
            if (parts.size() == 1) return true;
            return false;
        }
        bool ok = false;
        const uint v = p.toUInt(&ok, 16);
        if (!ok || v > 255) return false;
        out->append(static_cast<char>(v));
    }
    return true;
}

} // namespace

RegistryStore& RegistryStore::Instance() {
    static RegistryStore store(DefaultFolder() + "/registry.reg");
    // The folder follows the environment, so a test or tool can move it between uses.
    const QString path = DefaultFolder() + "/registry.reg";
    std::lock_guard lock(store.m_mutex);
    // Clearing m_loaded makes the next access read the file at the new path; otherwise LoadLocked
    // would compare that file with the time and size of the old one.
    if (path != store.m_path) {
        store.m_path = path;
        store.m_loaded = false;
    }
    return store;
}

QString RegistryStore::DefaultFolder() {
    const QByteArray env = qgetenv("KSW_REGISTRY_DIR");
    // A variable that is set but empty counts as not set.
    if (!env.isEmpty()) return QString::fromLocal8Bit(env);
    const QByteArray xdg = qgetenv("XDG_CONFIG_HOME");
    if (!xdg.isEmpty()) return QString::fromLocal8Bit(xdg) + "/KSW";
    return QDir::homePath() + "/.config/KSW";
}

RegistryStore::RegistryStore(QString filePath) : m_path(std::move(filePath)) {}

QString RegistryStore::RootName(HKEY root) {
    switch (root) {
    case HKEY_CLASSES_ROOT:
        return "HKEY_CLASSES_ROOT";
    case HKEY_CURRENT_USER:
        return "HKEY_CURRENT_USER";
    case HKEY_LOCAL_MACHINE:
        return "HKEY_LOCAL_MACHINE";
    case HKEY_USERS:
        return "HKEY_USERS";
    case HKEY_CURRENT_CONFIG:
        return "HKEY_CURRENT_CONFIG";
    default:
        // FullPath passes this on as an empty path, which matches no stored key.
        return QString();
    }
}

// The current-user root with "/A/B/" gives "HKEY_CURRENT_USER\A\B", and an empty path gives the
// root's name alone. The casing is kept because this is the spelling written to the file; lookups
// lower it themselves.
QString RegistryStore::FullPath(HKEY root, const QString& path) {
    const QString rootName = RootName(root);
    if (rootName.isEmpty()) return QString();
    const QString rel = NormalisePath(path);
    return rel.isEmpty() ? rootName : rootName + "\\" + rel;
}

RegistryStore::Refused RegistryStore::TakeRefused() {
    std::lock_guard lock(m_mutex);
    // Loading first lets a refusal be reported even when no other call has read the file yet.
    LoadLocked();
    return std::exchange(m_refused, Refused{});
}

void RegistryStore::Reload() {
    std::lock_guard lock(m_mutex);
    m_loaded = false;
}

// The caller must hold m_mutex. Returns at once when the remembered time and size still match the
// file, and otherwise drops all keys and reads anew. A size of -1 stands for "no file", so a
// missing file that stays missing costs no further read.
void RegistryStore::LoadLocked() {
    const QFileInfo fi(m_path);
    if (m_loaded) {
        // Pick up changes made by another process since the last read.
        if (!fi.exists() && m_size < 0) return;
        if (fi.exists() && fi.lastModified() == m_mtime && fi.size() == m_size) return;
    }
    // Cleared before the read, so that a file that cannot be read leaves an empty store and not
    // the keys of an earlier state.
    m_keys.clear();
    m_loaded = true;
    m_mtime = fi.exists() ? fi.lastModified() : QDateTime();
    m_size = fi.exists() ? fi.size() : -1;
    // Opened without waiting and read only when it is a regular file of a sane size: a pipe or a
    // link to a device in its place never holds the program.
    QByteArray text;
    const EFileRead read = ReadRegularFile(m_path, kMaxFileBytes, &text);
    if (read == EFileRead::Missing || read == EFileRead::Failed) return;
    // Parse fills its output line by line; a local map keeps a bad line halfway from leaving half
    // the keys in m_keys.
    Keys parsed;
    if (read == EFileRead::Ok && Parse(text, &parsed)) {
        m_keys = std::move(parsed);
        return;
    }
    // A folder in its place is the user's: it stays, and nothing can be saved until it goes.
    if (fi.isDir()) {
        m_refused = {read, QString()};
        return;
    }
    // Unreadable: keep it aside under another name, start empty.
    const QString aside = m_path + ".corrupt-" + QDateTime::currentDateTime().toString("yyyyMMddhhmmss");
    const bool moved = QFile::rename(m_path, aside);
    // A file that was read but did not parse is moved aside without a record here; only one that
    // was refused unread is reported.
    if (read != EFileRead::Ok) m_refused = {read, moved ? aside : QString()};
    // After the move this is the state of a missing file. If the move failed, no existing file has
    // this size, so the next call tries again.
    m_size = -1;
    m_mtime = QDateTime();
}

// Returns false at the first line it does not understand, while a blank text counts as an empty
// store. Each value line belongs to the last key heading before it, and of two values with the
// same name under one key the later wins.
bool RegistryStore::Parse(const QByteArray& text, Keys* out) const {
    QList<QByteArray> lines = text.split('\n');
    int i = 0;
    // Skip blank lines before the header.
    while (i < lines.size() && lines[i].trimmed().isEmpty())
        ++i;
    if (i >= lines.size()) return text.trimmed().isEmpty();
    if (lines[i].trimmed() != "REGEDIT4") return false;
    ++i;
    Values* current = nullptr;
    for (; i < lines.size(); ++i) {
        QByteArray line = lines[i];
        if (line.endsWith('\r')) line.chop(1);
        // Continuation lines of long hex values end in a backslash.
        while (line.endsWith('\\') && i + 1 < lines.size() && !line.trimmed().startsWith('"')) {
            line.chop(1);
            QByteArray next = lines[++i];
            if (next.endsWith('\r')) next.chop(1);
            line += next.trimmed();
        }
        // No setting of the program comes near this: a value beyond it is junk, left unread (and
        // so gone at the next write) rather than carried through every write.
        if (line.size() > kMaxLineBytes) continue;
        const QByteArray t = line.trimmed();
        if (t.isEmpty() || t.startsWith(';')) continue;
        if (t.startsWith('[')) {
            if (!t.endsWith(']')) return false;
            const QString path = NormalisePath(QString::fromUtf8(t.mid(1, t.size() - 2)));
            if (path.isEmpty()) return false;
            // A key that appears twice goes on filling its first entry; the spelling of the last
            // heading is kept.
            auto& entry = (*out)[Lower(path)];
            entry.first = path;
            // Map nodes do not move, so this pointer stays valid while more keys are inserted.
            current = &entry.second;
            continue;
        }
        if (!current) return false;
        QString name;
        int pos = 0;
        // The sign @ stands for the value with the empty name; Serialise writes it the same way.
        if (t.startsWith('@')) {
            pos = 1;
        } else if (t.startsWith('"')) {
            // The name is scanned by character because it may itself hold an equals sign or an
            // escaped quote: "a\"b" gives a"b.
            QByteArray raw;
            pos = 1;
            bool closed = false;
            while (pos < t.size()) {
                const char c = t[pos++];
                if (c == '\\' && pos < t.size()) {
                    raw += t[pos++];
                } else if (c == '"') {
                    closed = true;
                    break;
                } else {
                    raw += c;
                }
            }
            if (!closed) return false;
            name = QString::fromUtf8(raw);
        } else {
            return false;
        }
        if (pos >= t.size() || t[pos] != '=') return false;
        const QByteArray rhs = t.mid(pos + 1);
        RegValue v;
        if (rhs.startsWith('"')) {
            // A lone quote both starts and ends with a quote, so the length has to be checked as
            // well.
            if (rhs.size() < 2 || !rhs.endsWith('"')) return false;
            QByteArray raw;
            for (int k = 1; k < rhs.size() - 1; ++k) {
                char c = rhs[k];
                // The bound keeps the closing quote from being taken for an escaped character.
                if (c == '\\' && k + 1 < rhs.size() - 1) c = rhs[++k];
                raw += c;
            }
            v.type = REG_SZ;
            // The file leaves out the terminating zero of a string, so it is put back here.
            v.data = raw + '\0';
        } else if (rhs.startsWith("dword:")) {
            bool ok = false;
            const QByteArray hex = rhs.mid(6);
            const quint32 d = hex.toUInt(&ok, 16);
            if (!ok || hex.size() != 8) return false;
            v.type = REG_DWORD;
            // Stored low byte first on any machine: dword:00000001 becomes the bytes 01 00 00 00.
            v.data = QByteArray(4, '\0');
            for (int b = 0; b < 4; ++b)
                v.data[b] = static_cast<char>((d >> (8 * b)) & 0xFF);
        } else if (rhs.startsWith("hex:")) {
            v.type = REG_BINARY;
            if (!ParseHexBytes(rhs.mid(4), &v.data)) return false;
        } else if (rhs.startsWith("hex(")) {
            // The type stands in hex between the brackets: "hex(7):41,00" is type 7 with two bytes
            // of data.
            const int close = rhs.indexOf("):");
            if (close < 0) return false;
            bool ok = false;
            const uint type = rhs.mid(4, close - 4).toUInt(&ok, 16);
            if (!ok) return false;
            v.type = static_cast<RegType>(type);
            if (!ParseHexBytes(rhs.mid(close + 2), &v.data)) return false;
        } else {
            return false;
        }
        (*current)[Lower(name)] = {name, v};
    }
    return true;
}

// Keys and values come out in the order of their lower-case names, so equal content gives the same
// order each time. The spelling written is the one kept beside the map key.
QByteArray RegistryStore::Serialise() const {
    QByteArray out = "REGEDIT4\r\n";
    for (const auto& [lower, entry] : m_keys) {
        out += "\r\n[" + entry.first.toUtf8() + "]\r\n";
        for (const auto& [lname, nv] : entry.second) {
            const auto& [name, v] = nv;
            out += name.isEmpty() ? QByteArray("@") : "\"" + EscapeString(name.toUtf8()) + "\"";
            out += '=';
            QByteArray body = v.data;
            // In the quoted form a line break would split the line, and a missing final zero would
            // be added on reading. REG_SZ data with such bytes goes out as hex(1) instead, so that
            // it reads back unchanged.
            const bool plainText = v.type == REG_SZ && body.endsWith('\0') &&
                                   body.indexOf('\0') == body.size() - 1 && !body.contains('\n') &&
                                   !body.contains('\r');
            if (plainText) {
                body.chop(1);
                out += "\"" + EscapeString(body) + "\"";
            } else if (v.type == REG_DWORD && body.size() == 4) {
                quint32 d = 0;
                for (int b = 0; b < 4; ++b)
                    d |= quint32(static_cast<unsigned char>(body[b])) << (8 * b);
                // Bytes 78 56 34 12 give dword:12345678. The padding is needed, as Parse accepts
                // exactly eight digits.
                out += "dword:" + QByteArray::number(d, 16).rightJustified(8, '0');
            } else if (v.type == REG_BINARY) {
                out += "hex:" + HexBytes(body);
            } else {
                // Also takes a REG_DWORD that is not four bytes long, as hex(4).
                out += "hex(" + QByteArray::number(uint(v.type), 16) + "):" + HexBytes(body);
            }
            out += "\r\n";
        }
    }
    return out;
}

// The caller must hold m_mutex and have called LoadLocked, because the whole file is replaced by
// what m_keys holds.
bool RegistryStore::SaveLocked() {
    const QFileInfo fi(m_path);
    QDir().mkpath(fi.absolutePath());
    QSaveFile f(m_path);
    if (!f.open(QIODevice::WriteOnly)) return false;
    // QSaveFile remembers a failed write and then fails in commit, so the result is tested there.
    f.write(Serialise());
    if (!f.commit()) return false;
    // The new time and size are noted so that the store's own write is not taken for a change by
    // another process and read back.
    const QFileInfo after(m_path);
    m_mtime = after.lastModified();
    m_size = after.size();
    return true;
}

// Takes no lock itself: CreateKey calls it while holding m_mutex, which cannot be locked twice.
bool RegistryStore::CanWrite() {
    const QFileInfo fi(m_path);
    if (fi.exists()) return fi.isWritable();
    // Without a file, the nearest existing folder above it decides, since SaveLocked creates the
    // folders in between. A folder that is its own parent ends the walk.
    QFileInfo dir(fi.absolutePath());
    while (!dir.exists()) {
        const QString parent = dir.absolutePath();
        if (parent == dir.absoluteFilePath()) return false;
        dir = QFileInfo(parent);
    }
    return dir.isWritable();
}

bool RegistryStore::KeyExists(HKEY root, const QString& path) {
    const QString full = FullPath(root, path);
    if (full.isEmpty()) return false;
    // A root exists even when nothing is stored under it.
    if (NormalisePath(path).isEmpty()) return true;
    std::lock_guard lock(m_mutex);
    LoadLocked();
    // CreateKey adds no entries for parent keys, so a key also exists when only something below it
    // is stored: "a\b" makes "a" exist. The backslash added to the prefix keeps "app" from
    // matching "apple".
    const QString lower = Lower(full);
    for (const auto& [k, v] : m_keys)
        if (k == lower || k.startsWith(lower + "\\")) return true;
    return false;
}

bool RegistryStore::CreateKey(HKEY root, const QString& path) {
    const QString full = FullPath(root, path);
    if (full.isEmpty()) return false;
    std::lock_guard lock(m_mutex);
    LoadLocked();
    // Tested before the lookup, so that opening an existing key for writing also fails when the
    // file cannot be written.
    if (!CanWrite()) return false;
    if (NormalisePath(path).isEmpty()) return true;
    auto it = m_keys.find(Lower(full));
    if (it != m_keys.end()) return true;
    m_keys[Lower(full)] = {full, {}};
    if (!SaveLocked()) {
        m_keys.erase(Lower(full));
        return false;
    }
    return true;
}

// A missing key or value gives false and leaves *out untouched. A null out asks only whether the
// value exists.
bool RegistryStore::QueryValue(HKEY root, const QString& path, const QString& name, RegValue* out) {
    const QString full = FullPath(root, path);
    if (full.isEmpty()) return false;
    std::lock_guard lock(m_mutex);
    LoadLocked();
    auto it = m_keys.find(Lower(full));
    if (it == m_keys.end()) return false;
    auto vit = it->second.second.find(Lower(name));
    if (vit == it->second.second.end()) return false;
    if (out) *out = vit->second.second;
    return true;
}

bool RegistryStore::SetValue(HKEY root, const QString& path, const QString& name, const RegValue& value) {
    const QString full = FullPath(root, path);
    if (full.isEmpty()) return false;
    std::lock_guard lock(m_mutex);
    LoadLocked();
    auto it = m_keys.find(Lower(full));
    // Other keys must have been created before. A root is entered here on demand, because
    // CreateKey reports success for it without storing anything.
    if (it == m_keys.end() && NormalisePath(path).isEmpty()) {
        m_keys[Lower(full)] = {full, {}};
        it = m_keys.find(Lower(full));
    }
    if (it == m_keys.end()) return false;
    auto& values = it->second.second;
    auto old = values.find(Lower(name));
    const bool had = old != values.end();
    const auto previous = had ? old->second : std::pair<QString, RegValue>{};
    // An existing value keeps its first spelling: setting "SIZE" over "Size" changes the data and
    // leaves the name "Size".
    values[Lower(name)] = {had ? old->second.first : name, value};
    if (!SaveLocked()) {
        if (had)
            values[Lower(name)] = previous;
        else
            values.erase(Lower(name));
        return false;
    }
    return true;
}

bool RegistryStore::DeleteValue(HKEY root, const QString& path, const QString& name) {
    const QString full = FullPath(root, path);
    std::lock_guard lock(m_mutex);
    LoadLocked();
    auto it = m_keys.find(Lower(full));
    if (it == m_keys.end()) return false;
    auto vit = it->second.second.find(Lower(name));
    if (vit == it->second.second.end()) return false;
    // A copy of the whole map entry, taken before the erase, so that a failed save can insert it
    // again.
    const auto previous = *vit;
    it->second.second.erase(vit);
    if (!SaveLocked()) {
        it->second.second.insert(previous);
        return false;
    }
    return true;
}

// Removes the key with everything below it; an empty path removes all that is stored under the
// root.
bool RegistryStore::DeleteKey(HKEY root, const QString& path) {
    const QString full = FullPath(root, path);
    std::lock_guard lock(m_mutex);
    LoadLocked();
    const QString lower = Lower(full);
    Keys kept;
    bool removed = false;
    for (auto& [k, v] : m_keys) {
        if (k == lower || k.startsWith(lower + "\\"))
            removed = true;
        else
            kept[k] = v;
    }
    if (!removed) return false;
    // After the swap, kept holds the old map untouched, and a second swap is all it takes to undo
    // the deletion.
    std::swap(kept, m_keys);
    if (!SaveLocked()) {
        std::swap(kept, m_keys);
        return false;
    }
    return true;
}
