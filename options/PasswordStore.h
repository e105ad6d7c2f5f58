#pragma once
// The password store file Recording.dll: the password record at 2048 and five flag bytes 100
// bytes apart from 2148. The password is kept only as a salted Argon2id hash text
// (crypto_pwhash_str) behind a tag byte that the old clear-text layout cannot have (its first
// byte is twice the password length: even, at most 24). The old layout is still read.
#include "platform/winmsg.h"

#include <QByteArray>
#include <QString>

class CFoundation;
class CUserNotice;

class CPasswordStore {
public:
    static constexpr qint64 kRecordOffset = 2048;
    static constexpr int kRecordSize = 100;
    static constexpr qint64 kFlagOffset = 2148;
    static constexpr int kFlagStep = 100;
    static constexpr int kFlagCount = 5;
    static constexpr qint64 kMinFileSize = kFlagOffset + (kFlagCount - 1) * kFlagStep + 1;
    static constexpr unsigned char kTagHashed = 0xA5;
    static constexpr unsigned char kTagNoPassword = 0xA3;
    static constexpr int kMaxPasswordLength = 12;

    // Corrupt: the file is there but cannot be read whole as a store (cut short, a damaged record,
    // not a regular file, no read access). A flag byte other than "1" reads as 0.
    enum class Record { Missing, Hashed, NoPassword, OldLayout, Corrupt };

    struct State {
        QByteArray hash; // empty: no password set
        int use = 0, settings = 0, del = 0, edit = 0, exit = 0;
        Record record = Record::Missing;
    };

    static QString FilePath(const QString& programDir);

    // Reads a store. A missing file gives no password and every flag 0; an old-layout password is
    // hashed here (new salt); a store that is there but cannot be read is Corrupt. A store that
    // others may read is made the owner's alone.
    static State Load(const QString& path);
    // Writes the record and the flag bytes, keeping every other byte of an existing file; a missing
    // file is created. Temporary file + rename, mode 0600. False (with the reason) on failure.
    static bool Save(const QString& path, const State& state, QString* error = nullptr);

    // The record of a whole file's bytes (tests and Load).
    static State Parse(const QByteArray& bytes);
    static QByteArray MakeRecord(const QByteArray& hash);

    // A salted Argon2id hash text of the password; empty when hashing failed.
    static QByteArray HashPassword(const QString& password);
    // Whether the entry matches the hash text, in constant time; an empty entry never matches.
    static bool Verify(const QByteArray& hash, const QString& entry);
    // Old-layout bytes are Windows-1252 text.
    static QString DecodeCp1252(const QByteArray& bytes);

    // The program's state (g_strPassword and the flags) from / to the store of the program folder.
    // A damaged store sets g_bPasswordStoreDamaged and every flag but the exit's, and is never
    // written.
    static void LoadGlobals(const QString& programDir);
    static bool SaveGlobals(const QString& programDir);
    // Reads a damaged store again; while it stays damaged, says so (with how to reset it, in the
    // language of foundation) through notice. TRUE once it reads.
    static BOOL RecheckDamaged(const CFoundation& foundation, CUserNotice& notice);
    // What the user reads about a damaged store, in language 1 (English) or 2.
    static QString DamagedText(const QString& programDir, int language);
};
