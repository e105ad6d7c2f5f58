// The password store Recording.dll: records of every kind, flags, saving.
#include "app/Foundation.h"
#include "options/PasswordStore.h"
#include "tests/app/programfolder.h"
#include "tests/options/optionsfixture.h"
#include "tests/support/recordingnotice.h"
#include "tests/support/smalldisk.h"

#include <QFile>
#include <sys/stat.h>

namespace {
using Store = CPasswordStore;

// A store file as installed: 2048 bytes of its own, the record, flag bytes and filler between.
QByteArray Installed(const QByteArray& record, const char flags[5] = "10110") {
    QByteArray b(2600, '\x5A');
    for (int i = 0; i < 2048; ++i)
        b[i] = char(i * 7);
    b.replace(Store::kRecordOffset, record.size(), record);
    for (int i = 0; i < 5; ++i)
        b[Store::kFlagOffset + i * Store::kFlagStep] = flags[i];
    return b;
}

// The old layout: count byte, then each character followed by a filler byte.
QByteArray OldRecord(const QByteArray& password) {
    QByteArray r(100, '\0');
    r[0] = char(password.size() * 2);
    for (int i = 0; i < password.size(); ++i) {
        r[1 + 2 * i] = password[i];
        r[2 + 2 * i] = char(0x90 + i);
    }
    return r;
}

void Write(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}
} // namespace

class PasswordStoreTest : public ProgramFolder {
protected:
    QString path() const { return Store::FilePath(dir()); }
    PasswordStateGuard guard;
};

TEST_F(PasswordStoreTest, RecordsOfEveryKind) {
    QByteArray hashedRecord = Store::MakeRecord(Store::HashPassword("s3cret"));
    QByteArray corruptHash(100, '\0');
    corruptHash[0] = char(Store::kTagHashed);
    corruptHash.replace(1, 5, "$abc$");
    QByteArray oddCount(100, '\0');
    oddCount[0] = 7;
    QByteArray tooLong = OldRecord("abc");
    tooLong[0] = 26;
    struct {
        const char* what;
        QByteArray file; // empty: no file
        Store::Record record;
        const char* matches; // a password that must match, nullptr: no password set
        const char* notMatches;
    } cases[] = {
        {"missing", {}, Store::Record::Missing, nullptr, nullptr},
        {"hashed", Installed(hashedRecord), Store::Record::Hashed, "s3cret", "S3CRET"},
        {"no password", Installed(Store::MakeRecord({})), Store::Record::NoPassword, nullptr, nullptr},
        {"old layout", Installed(OldRecord("abc")), Store::Record::OldLayout, "abc", "ABC"},
        {"old marker", Installed(OldRecord("zilk")), Store::Record::OldLayout, nullptr, nullptr},
        {"old empty", Installed(OldRecord("")), Store::Record::OldLayout, nullptr, nullptr},
        {"old twelve", Installed(OldRecord("abcdefghijkl")), Store::Record::OldLayout, "abcdefghijkl",
         "abcdefghijk"},
        // ä, €, ß in Windows-1252
        {"old non-ASCII", Installed(OldRecord("\xE4\x80\xDF")), Store::Record::OldLayout, "ä€ß", "aeß"},
        {"corrupt hash", Installed(corruptHash), Store::Record::Corrupt, nullptr, nullptr},
        {"odd count", Installed(oddCount), Store::Record::Corrupt, nullptr, nullptr},
        {"count over 24", Installed(tooLong), Store::Record::Corrupt, nullptr, nullptr},
        {"short file", QByteArray(100, '\0'), Store::Record::Corrupt, nullptr, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QFile::remove(path());
        if (!c.file.isEmpty()) Write(path(), c.file);
        const Store::State s = Store::Load(path());
        EXPECT_EQ(s.record, c.record);
        EXPECT_EQ(s.hash.isEmpty(), c.matches == nullptr);
        if (c.matches) {
            EXPECT_TRUE(Store::Verify(s.hash, QString::fromUtf8(c.matches)));
            EXPECT_FALSE(Store::Verify(s.hash, QString::fromUtf8(c.notMatches)));
            EXPECT_FALSE(Store::Verify(s.hash, ""));
        }
        const bool installed = c.file.size() > 2548;
        EXPECT_EQ(s.use, installed ? 1 : 0);
        EXPECT_EQ(s.del, installed ? 1 : 0);
        EXPECT_EQ(s.edit, installed ? 1 : 0);
        EXPECT_EQ(s.exit, 0);
    }
}

// "zilk" typed as a password is a password like any other.
TEST_F(PasswordStoreTest, ZilkIsAnOrdinaryPassword) {
    Store::State s;
    s.hash = Store::HashPassword("zilk");
    s.use = s.exit = 1;
    ASSERT_TRUE(Store::Save(path(), s));
    const Store::State back = Store::Load(path());
    EXPECT_EQ(back.record, Store::Record::Hashed);
    EXPECT_TRUE(Store::Verify(back.hash, "zilk"));
    EXPECT_FALSE(ReadFile(path()).contains("zilk"));
}

// Saving keeps every other byte, writes the flags ("1" for settings whatever it was), mode 0600.
TEST_F(PasswordStoreTest, SaveKeepsOtherBytes) {
    const QByteArray before = Installed(OldRecord("abc"), "10000");
    Write(path(), before);
    Store::State s;
    s.hash = Store::HashPassword("abc");
    s.use = 1;
    s.del = 0;
    s.edit = 1;
    s.exit = 1;
    ASSERT_TRUE(Store::Save(path(), s));
    const QByteArray after = ReadFile(path());
    ASSERT_EQ(after.size(), before.size());
    for (qsizetype i = 0; i < after.size(); ++i) {
        if (i >= Store::kRecordOffset && i < Store::kRecordOffset + Store::kRecordSize) continue;
        if (i >= Store::kFlagOffset && (i - Store::kFlagOffset) % Store::kFlagStep == 0 && i < 2549) continue;
        ASSERT_EQ(after[i], before[i]) << i;
    }
    EXPECT_EQ(after.mid(Store::kFlagOffset, 1) + after.mid(2248, 1) + after.mid(2348, 1) +
                  after.mid(2448, 1) + after.mid(2548, 1),
              "11011");
    EXPECT_EQ(static_cast<unsigned char>(after[Store::kRecordOffset]), Store::kTagHashed);
    struct stat st {};
    ASSERT_EQ(stat(QFile::encodeName(path()).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // Nothing is left beside it.
    EXPECT_EQ(QDir(dir()).entryList({".Recording*"}, QDir::Hidden | QDir::Files).size(), 0);
}

TEST_F(PasswordStoreTest, SaveCreatesAMissingFile) {
    Store::State s;
    ASSERT_TRUE(Store::Save(path(), s));
    const QByteArray b = ReadFile(path());
    EXPECT_GE(b.size(), Store::kMinFileSize);
    EXPECT_EQ(Store::Load(path()).record, Store::Record::NoPassword);
}

// Saves a store where it cannot be written: 0 when the save failed and said why.
struct RefusedSave {
    QString path;
    CPasswordStore::State state;
};
int SaveIsRefused(void* arg) {
    auto* job = static_cast<RefusedSave*>(arg);
    QString why;
    if (Store::Save(job->path, job->state, &why)) return 1;
    return why.isEmpty() ? 2 : 0;
}

TEST_F(PasswordStoreTest, SaveThatCannotWriteFailsAndKeepsTheFile) {
    const QByteArray before = Installed(Store::MakeRecord({}));
    Write(path(), before);
    Store::State s;
    s.hash = Store::HashPassword("x");
    // A folder without write permission: root may write anywhere, so as root the save runs as
    // the user "nobody".
    ASSERT_EQ(chmod(QFile::encodeName(dir()).constData(), 0555), 0);
    RefusedSave job{path(), s};
    QString reason;
    const int refused = geteuid() == 0 ? RunAsNobody(SaveIsRefused, &job, &reason) : SaveIsRefused(&job);
    chmod(QFile::encodeName(dir()).constData(), 0700);
    ASSERT_GE(refused, 0) << reason.toStdString();
    EXPECT_EQ(refused, 0) << "1: the save went through; 2: it failed without a reason";
    EXPECT_EQ(ReadFile(path()), before);
    // A folder that is a file.
    QString why;
    EXPECT_FALSE(Store::Save(path() + "/Recording.dll", s, &why));
    EXPECT_FALSE(why.isEmpty());
    EXPECT_EQ(ReadFile(path()), before);
}

// An old-layout password: accepted after start, and its clear text leaves the disk at once; the
// flag bytes stay.
TEST_F(PasswordStoreTest, OldLayoutIsRewrittenHashed) {
    Write(path(), Installed(OldRecord("qwe"), "11101"));
    Store::LoadGlobals(dir());
    EXPECT_TRUE(Store::Verify(g_strPassword, "qwe"));
    EXPECT_EQ(g_bUsePassword, 1);
    EXPECT_EQ(g_bPwSettings, 1);
    EXPECT_EQ(g_bPwDelete, 1);
    EXPECT_EQ(g_bPwEdit, 0);
    EXPECT_EQ(g_bPwExit, 1);
    const QByteArray after = ReadFile(path());
    EXPECT_EQ(static_cast<unsigned char>(after[Store::kRecordOffset]), Store::kTagHashed);
    EXPECT_FALSE(after.contains(OldRecord("qwe").left(6)));
    ASSERT_TRUE(Store::SaveGlobals(dir()));
    const Store::State s = Store::Load(path());
    EXPECT_EQ(s.record, Store::Record::Hashed);
    EXPECT_EQ(QString("%1%2%3%4%5").arg(s.use).arg(s.settings).arg(s.del).arg(s.edit).arg(s.exit), "11101");
}

TEST_F(PasswordStoreTest, MissingFileGivesNothingProtected) {
    g_bUsePassword = g_bPwExit = 1;
    g_strPassword = "x";
    Store::LoadGlobals(dir());
    EXPECT_TRUE(g_strPassword.isEmpty());
    EXPECT_EQ(g_bUsePassword + g_bPwSettings + g_bPwDelete + g_bPwEdit + g_bPwExit, 0);
}

TEST_F(PasswordStoreTest, EachHashHasItsOwnSalt) {
    const QByteArray a = Store::HashPassword("same"), b = Store::HashPassword("same");
    EXPECT_NE(a, b);
    EXPECT_TRUE(a.startsWith("$argon2id$"));
    EXPECT_LE(a.size() + 2, Store::kRecordSize);
    EXPECT_TRUE(Store::Verify(b, "same"));
}

// A flag byte other than "1" reads as 0, whatever it holds; the store is read as it stands.
TEST_F(PasswordStoreTest, FlagByteOtherThanOneReadsAsZero) {
    const QByteArray record = Store::MakeRecord(Store::HashPassword("s3cret"));
    const struct {
        const char* what;
        char byte;
        int flag;
    } cases[] = {{"1", '1', 1}, {"0", '0', 0}, {"x", 'x', 0}, {"0xFF", '\xFF', 0}, {"zero byte", '\0', 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QByteArray bytes = Installed(record, "11111");
        bytes[2448] = c.byte; // the edit flag
        Write(path(), bytes);
        const Store::State s = Store::Load(path());
        EXPECT_EQ(s.record, Store::Record::Hashed);
        EXPECT_EQ(s.hash, record.mid(1, record.indexOf('\0', 1) - 1));
        EXPECT_EQ(s.edit, c.flag);
        EXPECT_EQ(s.use, 1);
        EXPECT_EQ(s.del, 1);
        EXPECT_EQ(s.exit, 1);
        Store::LoadGlobals(dir());
        EXPECT_FALSE(g_bPasswordStoreDamaged);
        EXPECT_EQ(g_bPwEdit, c.flag);
    }
}

// A store that is there but cannot be read whole is not "no password": the edit, delete and
// settings gates stay shut, the user is told how to reset it, and the program never writes over
// it; leaving the program asks nothing. Removing it (as the README says) opens the gates again.
TEST_F(PasswordStoreTest, DamagedStoreKeepsTheGatesShutButTheExit) {
    const QByteArray good = Installed(Store::MakeRecord(Store::HashPassword("s3cret")), "10110");
    QByteArray cut = good.left(2300);
    QByteArray flipped = good;
    flipped[Store::kRecordOffset] = char(Store::kTagHashed ^ 0x01);
    QByteArray tag04 = good; // read as the old layout, this gave the password "$r"
    tag04[Store::kRecordOffset] = 0x04;
    QByteArray noise(2600, '\0'); // the same bytes every run
    quint32 x = 2463534242u;
    for (char& c : noise) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        c = char(x);
    }
    QByteArray oldCut = Installed(OldRecord("abcd"));
    oldCut[Store::kRecordOffset + 5] = '\0';
    struct {
        const char* what;
        QByteArray bytes;
        bool folder;
    } cases[] = {
        {"cut short", cut, false},
        {"empty", QByteArray(), false},
        {"random bytes", noise, false},
        {"tag bit flipped", flipped, false},
        {"tag byte 0x04", tag04, false},
        {"old record cut", oldCut, false},
        {"cut before the exit flag", good.left(2548), false},
        {"a folder", {}, true},
    };
    // The services alone, without a window.
    CFoundation foundation;
    CRecordingNotice notice;
    foundation.m_strLanguage = "English";
    PasswordServices().recheckDamaged = [&](QWidget*) { return Store::RecheckDamaged(foundation, notice); };
    int asked = 0;
    PasswordServices().askPassword = [&](QWidget*) {
        ++asked;
        return TRUE;
    };
    const QString expected =
        "The password store cannot be read: it is damaged. Editing, deleting and the options "
        "stay locked, and the program does not write over the store. To reset the "
        "password, remove this file:\n" +
        path();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QDir(path()).removeRecursively();
        QFile::remove(path());
        if (c.folder) {
            ASSERT_TRUE(QDir().mkpath(path()));
        } else {
            Write(path(), c.bytes);
        }
        Store::LoadGlobals(dir());
        EXPECT_TRUE(g_bPasswordStoreDamaged);
        EXPECT_EQ(Store::Load(path()).record, Store::Record::Corrupt);
        notice.boxes.clear();
        for (EPasswordGate op : {EPasswordGate::Edit, EPasswordGate::Delete, EPasswordGate::Settings})
            EXPECT_FALSE(CheckPasswordGate(op, nullptr)) << int(op);
        EXPECT_FALSE(CheckPasswordGate(true, nullptr));
        ASSERT_EQ(notice.boxes.size(), 4u);
        EXPECT_TRUE(CheckPasswordGate(EPasswordGate::Exit, nullptr)) << "the exit stays open";
        EXPECT_EQ(notice.boxes.size(), 4u) << "nothing said at the exit";
        EXPECT_EQ(asked, 0) << "no password to ask for";
        EXPECT_EQ(notice.boxes[0].text, expected);
        EXPECT_EQ(notice.boxes[0].caption, "Caution");
        // Neither a close nor a change writes over it.
        EXPECT_FALSE(Store::SaveGlobals(dir()));
        if (!c.folder) {
            EXPECT_EQ(ReadFile(path()), c.bytes);
        }
        EXPECT_TRUE(QDir(dir()).entryList({".Recording*"}, QDir::Hidden | QDir::Files).isEmpty());
    }
    // German.
    foundation.m_strLanguage = "Deutsch";
    notice.boxes.clear();
    EXPECT_FALSE(CheckPasswordGate(EPasswordGate::Edit, nullptr));
    ASSERT_EQ(notice.boxes.size(), 1u);
    EXPECT_EQ(notice.boxes[0].text,
              "Der Passwortspeicher kann nicht gelesen werden: Er ist beschädigt. Bearbeiten, "
              "Löschen und die Optionen bleiben gesperrt, und das Programm überschreibt den "
              "Speicher nicht. Um das Passwort zurückzusetzen, diese Datei entfernen:\n" +
                  path());
    // Reset by removing it: the next gate reads again and finds no password.
    QDir(path()).removeRecursively();
    notice.boxes.clear();
    EXPECT_TRUE(CheckPasswordGate(EPasswordGate::Delete, nullptr));
    EXPECT_FALSE(g_bPasswordStoreDamaged);
    EXPECT_TRUE(notice.boxes.empty());
    EXPECT_EQ(g_bUsePassword, 0);
    // Mended (the good store put back): its password is asked again.
    Write(path(), good);
    Store::LoadGlobals(dir());
    EXPECT_FALSE(g_bPasswordStoreDamaged);
    EXPECT_TRUE(Store::Verify(g_strPassword, "s3cret"));
}

// A store others may read is the owner's alone once read.
TEST_F(PasswordStoreTest, StoreReadableByOthersIsClosed) {
    Write(path(), Installed(Store::MakeRecord(Store::HashPassword("pw"))));
    for (mode_t mode : {0644, 0666, 0640}) {
        ASSERT_EQ(chmod(QFile::encodeName(path()).constData(), mode), 0);
        EXPECT_EQ(Store::Load(path()).record, Store::Record::Hashed);
        struct stat st {};
        ASSERT_EQ(stat(QFile::encodeName(path()).constData(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u) << std::oct << mode;
    }
}
