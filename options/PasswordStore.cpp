/*
 * Moves the program password and its flags between the g_ globals and the store file. LoadGlobals
 * reads through Load and Parse and fills the globals; SaveGlobals gathers them and has Save lay
 * them over the file's existing bytes. Globals and newly written records hold the password only as
 * a hash, made by HashPassword and checked by Verify. An unreadable store sets
 * g_bPasswordStoreDamaged, which blocks SaveGlobals until a later LoadGlobals succeeds.
 * RecheckDamaged relies on the folder that LoadGlobals remembered.
 */
#include "options/PasswordStore.h"

#include "app/Foundation.h"
#include "app/LangFile.h"
#include "mainwnd/PasswordGate.h"
#include "options/OptionsCommon.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// An upper bound for the bytes looked at behind an old tag; the longest old password takes 24 of
// them (12 characters, 12 fillers).
constexpr int kOldReadLimit = 127;
constexpr char kHashPrefix[] = "$argon2id$";
// The folder of the store the program read last (a damaged one is read again from there).
QString g_storeDir;

bool SodiumReady() {
    // sodium_init returns 1 when it has already run and a negative value on failure. The static
    // keeps the first answer for the whole run.
    static const bool ready = sodium_init() >= 0;
    return ready;
}

// The UTF-8 bytes of a text, wiped when they go.
class CSecretBytes {
public:
    explicit CSecretBytes(const QString& text) : m_bytes(text.toUtf8()) {}
    // The wipe hits the real buffer only while no other QByteArray shares it; otherwise data()
    // would detach and zero a fresh copy. That is why copying is deleted.
    ~CSecretBytes() { sodium_memzero(m_bytes.data(), size_t(m_bytes.size())); }
    CSecretBytes(const CSecretBytes&) = delete;
    CSecretBytes& operator=(const CSecretBytes&) = delete;
    const char* data() const { return m_bytes.constData(); }
    unsigned long long size() const { return static_cast<unsigned long long>(m_bytes.size()); }

private:
    QByteArray m_bytes;
};

// The Windows-1252 characters of 0x80..0x9F; the rest is Latin-1. Unassigned bytes stay as they are.
constexpr char16_t kCp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

// A single write may take only part of the data, say 2000 of 2549 bytes; the loop then goes on
// with the other 549. On false, errno still tells the reason to Save.
bool WriteAll(int fd, const QByteArray& data) {
    const char* p = data.constData();
    qsizetype left = data.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, size_t(left));
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        p += n;
        left -= n;
    }
    return true;
}
} // namespace

QString CPasswordStore::FilePath(const QString& programDir) {
    return programDir + "/Recording.dll";
}

QString CPasswordStore::DecodeCp1252(const QByteArray& bytes) {
    QString out;
    out.reserve(bytes.size());
    for (char c : bytes) {
        // Where char is signed, bytes from 0x80 up would be negative and miss the range test. Byte
        // 0x80 takes entry 0, the euro sign; 0xE9 is outside the table and stays U+00E9.
        const auto b = static_cast<unsigned char>(c);
        out += (b >= 0x80 && b < 0xA0) ? QChar(kCp1252High[b - 0x80]) : QChar(b);
    }
    return out;
}

// An empty result covers both an empty password and a failure, so callers must rule out the first
// before they take it for the second.
QByteArray CPasswordStore::HashPassword(const QString& password) {
    if (!SodiumReady() || password.isEmpty()) return {};
    CSecretBytes secret(password);
    char out[crypto_pwhash_STRBYTES] = {};
    // The salt and these cost limits become part of the text, so Verify still accepts older hashes
    // if the limits change.
    if (crypto_pwhash_str(out, secret.data(), secret.size(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                          crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0)
        return {};
    const QByteArray hash(out);
    // The tag byte, the text and its terminating zero must fit the record.
    return hash.size() + 2 <= kRecordSize ? hash : QByteArray();
}

bool CPasswordStore::Verify(const QByteArray& hash, const QString& entry) {
    if (hash.isEmpty() || entry.isEmpty() || !SodiumReady()) return false;
    CSecretBytes secret(entry);
    return crypto_pwhash_str_verify(hash.constData(), secret.data(), secret.size()) == 0;
}

// Byte 0 is the tag, bytes 1 to 98 hold the hash and byte 99 stays zero, so Parse finds an end to
// the text.
QByteArray CPasswordStore::MakeRecord(const QByteArray& hash) {
    QByteArray record(kRecordSize, '\0');
    if (hash.isEmpty()) {
        record[0] = char(kTagNoPassword);
    } else {
        record[0] = char(kTagHashed);
        std::memcpy(record.data() + 1, hash.constData(),
                    size_t(std::min<qsizetype>(hash.size(), kRecordSize - 2)));
    }
    return record;
}

CPasswordStore::State CPasswordStore::Parse(const QByteArray& bytes) {
    State s;
    // Gives -1 past the end of the bytes, which keeps a cut-off file apart from one that holds a
    // zero there.
    auto byteAt = [&](qint64 pos) -> int {
        return pos < bytes.size() ? static_cast<unsigned char>(bytes[qsizetype(pos)]) : -1;
    };
    const int tag = byteAt(kRecordOffset);
    if (tag < 0) {
        s.record = Record::Corrupt;
    } else if (tag == kTagNoPassword) {
        s.record = Record::NoPassword;
    } else if (tag == kTagHashed) {
        const QByteArray area = bytes.mid(qsizetype(kRecordOffset) + 1, kRecordSize - 1);
        // No terminating zero gives -1 and an empty text gives 0; the test for end > 0 turns both
        // into a damaged record.
        const qsizetype end = area.indexOf('\0');
        const QByteArray hash = area.left(end);
        if (end > 0 && hash.startsWith(kHashPrefix)) {
            s.hash = hash;
            s.record = Record::Hashed;
        } else {
            s.record = Record::Corrupt;
        }
    } else if (tag % 2 == 0 && tag <= 2 * kMaxPasswordLength &&
               !bytes.mid(qsizetype(kRecordOffset) + 1).startsWith(kHashPrefix)) {
        // The old layout: characters at the even positions, each followed by a filler byte. (A
        // hashed record behind a damaged tag is not one.)
        QByteArray area = bytes.mid(qsizetype(kRecordOffset) + 1, kOldReadLimit);
        const qsizetype zero = area.indexOf('\0');
        if (zero >= 0) area.truncate(zero);
        // Characters and fillers are never zero: a record that ends early is damaged.
        if (area.size() < tag) s.record = Record::Corrupt;
        // For "ab" the tag is 4 and the area holds a, filler, b, filler: positions 0 and 2 are
        // taken. A tag of 0 takes nothing and counts as an old record without a password.
        QByteArray chars;
        for (qsizetype i = 0; i < area.size() && i < tag; i += 2)
            chars += area[i];
        const QString password = DecodeCp1252(chars);
        sodium_memzero(chars.data(), size_t(chars.size()));
        sodium_memzero(area.data(), size_t(area.size()));
        if (s.record != Record::Corrupt) s.record = Record::OldLayout;
        // "zilk" was the old layout's mark for no password.
        if (s.record == Record::OldLayout && !password.isEmpty() && password != QLatin1String("zilk")) {
            // A failed hash must count as damage: as an old record with an empty hash, LoadGlobals
            // would write it back as having no password.
            s.hash = HashPassword(password);
            if (s.hash.isEmpty()) s.record = Record::Corrupt;
        }
    } else {
        s.record = Record::Corrupt;
    }
    // The order is that of the flag bytes in the file (2148, 2248 and so on to 2548) and must
    // match the array in Save.
    int* flags[kFlagCount] = {&s.use, &s.settings, &s.del, &s.edit, &s.exit};
    for (int i = 0; i < kFlagCount; ++i) {
        const int flag = byteAt(kFlagOffset + i * kFlagStep);
        // Any byte but "1" reads as 0; only a store cut short before its last flag is damaged.
        *flags[i] = flag == '1' ? 1 : 0;
        if (flag < 0) s.record = Record::Corrupt;
    }
    // The settings flag is not taken from the file: where a store exists, it is 1.
    s.settings = 1;
    // A good hash may already be set when a missing flag byte turns the record into a damaged one.
    if (s.record == Record::Corrupt) s.hash.clear();
    return s;
}

CPasswordStore::State CPasswordStore::Load(const QString& path) {
    State damaged;
    damaged.record = Record::Corrupt;
    struct stat st {};
    const QByteArray name = QFile::encodeName(path);
    // Only a missing file means no password yet. Any other error, such as a folder without access,
    // must not look like that.
    if (::stat(name.constData(), &st) != 0) return errno == ENOENT ? State{} : damaged;
    // Checked before the open, which could block on a pipe.
    if (!S_ISREG(st.st_mode)) return damaged;
    const int fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return damaged;
    // The hash is the owner's alone.
    if ((st.st_mode & 077) != 0) ::fchmod(fd, st.st_mode & 0700);
    // The record and flags end at byte 2549, so a longer file is not read further.
    QByteArray bytes(qsizetype(kMinFileSize), '\0');
    qsizetype got = 0;
    while (got < bytes.size()) {
        const ssize_t n = ::read(fd, bytes.data() + got, size_t(bytes.size() - got));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            got = -1;
            break;
        }
        if (n == 0) break;
        got += n;
    }
    ::close(fd);
    if (got < 0) return damaged;
    // Without this cut the unread rest would be zeros, and a file of 1000 bytes would pass as an
    // old record without a password.
    bytes.truncate(got);
    State s = Parse(bytes);
    sodium_memzero(bytes.data(), size_t(bytes.size()));
    return s;
}

// Takes the hash and four flags from the state; its record kind and settings flag are ignored.
bool CPasswordStore::Save(const QString& path, const State& state, QString* error) {
    auto fail = [error](const QString& why) {
        if (error) *error = why;
        return false;
    };
    QByteArray bytes;
    QFile old(path);
    if (old.exists()) {
        if (!old.open(QIODevice::ReadOnly)) return fail("cannot read " + path);
        bytes = old.readAll();
        old.close();
    }
    // A new or short file is filled up with zeros to 2549 bytes, so the fixed offsets below lie
    // inside it.
    if (bytes.size() < kMinFileSize) bytes.append(QByteArray(qsizetype(kMinFileSize) - bytes.size(), '\0'));
    const QByteArray record = MakeRecord(state.hash);
    // All 100 bytes are replaced, so nothing of an old clear-text record remains behind a shorter
    // one.
    std::memcpy(bytes.data() + kRecordOffset, record.constData(), size_t(record.size()));
    const int flags[kFlagCount] = {state.use, 1, state.del, state.edit, state.exit};
    for (int i = 0; i < kFlagCount; ++i)
        bytes[qsizetype(kFlagOffset + i * kFlagStep)] = flags[i] ? '1' : '0';

    const QFileInfo info(path);
    // In the store's own folder, because rename cannot cross file systems. mkstemp replaces the
    // X's in place, so temp then names the real file.
    QByteArray temp = QFile::encodeName(info.absolutePath() + "/." + info.fileName() + ".XXXXXX");
    const int fd = ::mkstemp(temp.data());
    if (fd < 0) return fail(QString("cannot create a file beside %1: %2").arg(path, strerror(errno)));
    // The data is flushed before the rename, so a crash should not leave the store's name on a
    // half-written file.
    bool ok = ::fchmod(fd, S_IRUSR | S_IWUSR) == 0 && WriteAll(fd, bytes) && ::fsync(fd) == 0;
    // close may overwrite errno, so the reason of an earlier failure is kept first.
    const int savedErrno = errno;
    // close stands first in the condition so that it runs after a failed write too.
    ok = ::close(fd) == 0 && ok;
    if (ok && ::rename(temp.constData(), QFile::encodeName(path).constData()) == 0) return true;
    const QString why = strerror(ok ? errno : savedErrno);
    ::unlink(temp.constData());
    return fail(QString("cannot write %1: %2").arg(path, why));
}

void CPasswordStore::LoadGlobals(const QString& programDir) {
    g_storeDir = programDir;
    const QString path = FilePath(programDir);
    const State s = Load(path);
    // Set before anything else uses it: the rewrite of an old store below goes through
    // SaveGlobals, which refuses while this is true.
    g_bPasswordStoreDamaged = s.record == Record::Corrupt;
    if (g_bPasswordStoreDamaged) {
        // Nothing is known of the password: editing, deleting and the options stay locked. The
        // exit does not: a close writes nothing over the store, so letting it through costs nothing.
        g_strPassword.clear();
        g_bUsePassword = g_bPwSettings = g_bPwDelete = g_bPwEdit = 1;
        g_bPwExit = 0;
        return;
    }
    g_strPassword = s.hash;
    g_bUsePassword = s.use;
    g_bPwSettings = s.record == Record::Missing ? 0 : s.settings;
    g_bPwDelete = s.del;
    g_bPwEdit = s.edit;
    g_bPwExit = s.exit;
    // A clear-text password of the old layout does not stay on disk until the next close.
    if (s.record == Record::OldLayout) SaveGlobals(programDir);
}

bool CPasswordStore::SaveGlobals(const QString& programDir) {
    // The user decides what becomes of a damaged store (the README says how to reset it).
    if (g_bPasswordStoreDamaged) return false;
    State s;
    s.hash = g_strPassword;
    s.use = g_bUsePassword;
    s.del = g_bPwDelete;
    s.edit = g_bPwEdit;
    s.exit = g_bPwExit;
    // Keeps the global equal to the byte that Save writes for this flag.
    g_bPwSettings = 1;
    return Save(FilePath(programDir), s);
}

QString CPasswordStore::DamagedText(const QString& programDir, int language) {
    return CLangFile(language).GetText("#:PASSWORDSTOREDAMAGEDMESSAGE") + "\n" +
           QDir::toNativeSeparators(FilePath(programDir));
}

BOOL CPasswordStore::RecheckDamaged(const CFoundation& foundation, CUserNotice& notice) {
    // A good store is not read again. A damaged one is, and a successful reading replaces the
    // password and all flags with those of the file.
    if (!g_bPasswordStoreDamaged) return TRUE;
    if (!g_storeDir.isEmpty()) LoadGlobals(g_storeDir);
    if (!g_bPasswordStoreDamaged) return TRUE;
    ShowCaution(notice, DamagedText(g_storeDir, foundation.LanguageNumber()));
    return FALSE;
}
