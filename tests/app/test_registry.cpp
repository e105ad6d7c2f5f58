/*
 * Checks the settings kept in a .reg file: CRegistry writes typed values into a RegistryStore,
 * which saves them, and the tests read them back through the same store or a second one on the
 * same path. A CRegistry holds only a root and a current key, so SetRootKey and SetKey come before
 * its values are used, while the content belongs to the store that several of them can share.
 * Other tests put a damaged, huge or unsuitable file in place and check what is read, what is
 * moved aside and what the next write leaves.
 */
#include "app/Registry.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <thread>
#include <vector>

namespace {

class RegistryTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        store = std::make_unique<RegistryStore>(path());
    }
    QString path() const { return dir.path() + "/registry.reg"; }
    // The returned object points at the present store, so a test that replaces store must call
    // Open again. TRUE lets SetKey create a missing key; with FALSE a missing key is refused.
    CRegistry Open() {
        CRegistry r(store.get());
        r.SetRootKey(HKEY_LOCAL_MACHINE);
        EXPECT_TRUE(r.SetKey("SOFTWARE\\KSW", TRUE));
        return r;
    }
    // Declared before store, so it is destroyed after it: the folder outlasts the store that uses
    // it.
    QTemporaryDir dir;
    std::unique_ptr<RegistryStore> store;
};

TEST_F(RegistryTest, TypedValuesSurviveAReload) {
    {
        CRegistry r = Open();
        EXPECT_TRUE(r.WriteString("Language", "Deutsch \"quoted\" \\ back"));
        EXPECT_TRUE(r.WriteInt("LOGFILE", -7));
        COleDateTime when = COleDateTime::FromDateTime(QDateTime(QDate(2024, 3, 2), QTime(9, 5, 7)));
        EXPECT_TRUE(r.WriteDateTime("Next_Backup", when));
    }
    // A second store on the same path knows nothing of the first one's memory, so these values
    // must have reached the file without any explicit save.
    RegistryStore again(path());
    CRegistry r(&again);
    r.SetRootKey(HKEY_LOCAL_MACHINE);
    ASSERT_TRUE(r.SetKey("SOFTWARE\\KSW", FALSE));
    EXPECT_EQ(r.ReadString("language", "x"), "Deutsch \"quoted\" \\ back"); // names ignore case
    EXPECT_EQ(r.ReadInt("LOGFILE", 0), -7);
    const COleDateTime when = r.ReadDateTime("Next_Backup", COleDateTime());
    EXPECT_EQ(when.ToDateTime(), QDateTime(QDate(2024, 3, 2), QTime(9, 5, 7)));
    EXPECT_EQ(when.m_status, COleDateTime::valid);
}

TEST_F(RegistryTest, TextLimitIs254Bytes) {
    CRegistry r = Open();
    const QString max(254, 'x');
    EXPECT_TRUE(r.WriteString("T", max));
    EXPECT_EQ(r.ReadString("T", "d"), max);
    // A refused write must leave the old value alone, which the next read shows.
    EXPECT_FALSE(r.WriteString("T", QString(255, 'y')));
    EXPECT_EQ(r.ReadString("T", "d"), max);
    // 127 two-byte characters are 254 bytes; one more is refused.
    EXPECT_TRUE(r.WriteString("U", QString(127, QChar(0xE4))));
    EXPECT_FALSE(r.WriteString("U", QString(128, QChar(0xE4))));
}

TEST_F(RegistryTest, ReadsOfTheWrongKindGiveDefaultsOrBytes) {
    CRegistry r = Open();
    ASSERT_TRUE(r.WriteInt("N", 0x00434241)); // bytes A B C 0
    // Reading a number as text takes its bytes up to the zero, lowest byte first.
    EXPECT_EQ(r.ReadString("N", "d"), "ABC");
    ASSERT_TRUE(r.WriteString("S", "1234"));   // 5 bytes with its zero
    EXPECT_EQ(r.ReadInt("S", 42), 42);
    ASSERT_TRUE(r.WriteString("S3", "12"));   // 3 bytes: too short for a number
    EXPECT_EQ(r.ReadInt("S3", 42), 42);
    // Thirteen bytes are not accepted as a date. The default gets an m_dt of 5 so that it can be
    // told from a newly built date.
    ASSERT_TRUE(store->SetValue(HKEY_LOCAL_MACHINE, "SOFTWARE\\KSW", "D", {REG_BINARY, QByteArray(13, '\1')}));
    COleDateTime def;
    def.m_dt = 5;
    EXPECT_EQ(r.ReadDateTime("D", def), def);
    // A text of 255 bytes stored by another tool cannot be read.
    ASSERT_TRUE(store->SetValue(HKEY_LOCAL_MACHINE, "SOFTWARE\\KSW", "Long", {REG_SZ, QByteArray(255, 'z') + '\0'}));
    // The value went straight into the store because WriteString would have refused its length;
    // the read has to keep to the limit by itself.
    EXPECT_EQ(r.ReadString("Long", "def"), "def");
    EXPECT_EQ(r.ReadString("Missing", "def"), "def");
}

TEST_F(RegistryTest, RootsAndKeys) {
    CRegistry r(store.get());
    EXPECT_FALSE(r.SetRootKey(HKEY_CURRENT_CONFIG));
    // A refused root leaves the former one in place, here the one a new object starts with.
    EXPECT_EQ(r.m_hRootKey, HKEY_CURRENT_USER);
    EXPECT_TRUE(r.SetRootKey(HKEY_LOCAL_MACHINE));
    EXPECT_FALSE(r.SetKey("SOFTWARE\\Nope", FALSE));
    EXPECT_TRUE(r.m_strCurrentKey.isEmpty());
    EXPECT_TRUE(r.SetKey("SOFTWARE\\KSW", TRUE));
    // The key is removed while r still has it as its current key, so the write below meets a key
    // that no longer exists.
    ASSERT_TRUE(store->DeleteKey(HKEY_LOCAL_MACHINE, "SOFTWARE\\KSW"));
    EXPECT_FALSE(r.WriteString("x", "y")) << "a write never creates its key";
    EXPECT_FALSE(store->KeyExists(HKEY_LOCAL_MACHINE, "SOFTWARE\\KSW"));
    // An empty key is accepted even without permission to create, and reads then give their
    // defaults.
    EXPECT_TRUE(r.SetKey("", FALSE));
    EXPECT_TRUE(r.m_strCurrentKey.isEmpty());
    EXPECT_EQ(r.ReadString("Language", "English"), "English");
}

TEST_F(RegistryTest, CorruptFileReadsEmptyAndIsKeptAside) {
    {
        QFile f(path());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // The last name has no closing quote. That one line makes the whole file count as corrupt,
        // so the well-formed Language is not used either but survives in the copy set aside. SetUp
        // made the store before this file existed, so the test needs the file to be looked at
        // later than in the constructor.
        f.write("REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\KSW]\r\n\"Language\"=\"Deutsch\"\r\n\"Broken\r\n");
    }
    CRegistry r = Open();
    EXPECT_EQ(r.ReadString("Language", "English"), "English");
    EXPECT_TRUE(r.WriteString("New", "v"));
    const QStringList aside = QDir(dir.path()).entryList({"registry.reg.corrupt-*"});
    ASSERT_EQ(aside.size(), 1);
    QFile kept(dir.path() + "/" + aside[0]);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_TRUE(kept.readAll().contains("\"Language\"=\"Deutsch\""));
}

// A 20 MiB value (text, or 1 MB of bytes) is not read: the rest reads as before,
// and the next write leaves it out.
TEST_F(RegistryTest, HugeValuesAreLeftUnread) {
    {
        QFile f(path());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // One million "00," and a final "00" make 1,000,001 bytes of value, written as about 3 MB
        // of text.
        const QByteArray hex = "\"Blob\"=hex:" + QByteArray("00,").repeated(1000000) + "00";
        // WAVEDIR comes after both huge values, so reading it proves that the parser finds its
        // place again behind them.
        f.write("REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\KSW]\r\n\"Language\"=\"Deutsch\"\r\n\"Huge\"=\"" +
                QByteArray(20 * 1024 * 1024, 'x') + "\"\r\n" + hex + "\r\n\"WAVEDIR\"=\"/calls\"\r\n");
    }
    CRegistry r = Open();
    EXPECT_EQ(r.ReadString("Language", "English"), "Deutsch");
    EXPECT_EQ(r.ReadString("WAVEDIR", ""), "/calls");
    EXPECT_EQ(r.ReadString("Huge", "none"), "none");
    EXPECT_EQ(r.ReadString("Blob", "none"), "none");
    EXPECT_TRUE(r.WriteString("New", "v"));
    QFile written(path());
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    const QByteArray bytes = written.readAll();
    // A write saves the whole file anew from what was read, so more than 20 MB shrink to a few
    // lines.
    EXPECT_LT(bytes.size(), 4096);
    EXPECT_TRUE(bytes.contains("\"Language\"=\"Deutsch\""));
    EXPECT_TRUE(bytes.contains("\"New\"=\"v\""));
    EXPECT_TRUE(QDir(dir.path()).entryList({"registry.reg.corrupt-*"}).isEmpty()) << "nothing moved aside";
}

// A FIFO, a link to a device or a file too large to be settings in the settings file's place is
// never read nor waited on: it is moved aside, the settings start empty, the next write makes a
// regular file, and the reason is given once.
TEST_F(RegistryTest, WhatIsNoSettingsFileIsMovedAsideUnread) {
    const struct {
        const char* name;
        std::function<bool(const QString&)> make;
        EFileRead why;
    } cases[] = {
        {"fifo", [](const QString& p) { return mkfifo(QFile::encodeName(p).constData(), 0600) == 0; },
         EFileRead::NotRegular},
        {"link to /dev/zero", [](const QString& p) { return QFile::link("/dev/zero", p); },
         EFileRead::NotRegular},
        {"too large",
         [](const QString& p) {
             // resize sets the length without writing any content; one byte above the limit is
             // enough to be refused.
             QFile f(p);
             return f.open(QIODevice::WriteOnly) && f.resize(RegistryStore::kMaxFileBytes + 1);
         },
         EFileRead::TooLarge},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears what the previous case left, including its moved-aside entry. QDir::System is
        // needed because a FIFO or a link to a device is not listed as a plain file.
        for (const QString& name : QDir(dir.path()).entryList(QDir::Files | QDir::System))
            QFile::remove(dir.path() + "/" + name);
        ASSERT_TRUE(c.make(path()));
        // A new store for each case, since the old one still holds the settings and the state of
        // the case before.
        store = std::make_unique<RegistryStore>(path());
        CRegistry r = Open();
        EXPECT_EQ(r.ReadString("Language", "English"), "English");
        EXPECT_TRUE(r.WriteString("New", "v"));
        const RegistryStore::Refused refused = store->TakeRefused();
        EXPECT_EQ(refused.why, c.why);
        EXPECT_TRUE(refused.aside.startsWith(path() + ".corrupt-")) << refused.aside.toStdString();
        EXPECT_TRUE(QFileInfo(refused.aside).exists() || QFileInfo(refused.aside).isSymLink());
        // If the link were still there, the write would have gone through it to the device instead
        // of making a file.
        EXPECT_TRUE(QFileInfo(path()).isFile() && !QFileInfo(path()).isSymLink());
        // Taking the refusal clears it, so the same event is not reported twice.
        EXPECT_EQ(store->TakeRefused().why, EFileRead::Ok);
        store->Reload();
        EXPECT_EQ(Open().ReadString("New", ""), "v");
    }
}

// A folder in the settings file's place is the user's: it stays, and nothing is saved over it.
TEST_F(RegistryTest, AFolderInPlaceOfTheSettingsFileStays) {
    ASSERT_TRUE(QDir().mkpath(path()));
    store = std::make_unique<RegistryStore>(path());
    // Built by hand because Open expects SetKey to succeed, while here creating the key must fail:
    // it could not be saved.
    CRegistry r(store.get());
    r.SetRootKey(HKEY_LOCAL_MACHINE);
    EXPECT_FALSE(r.SetKey("SOFTWARE\\KSW", TRUE));
    const RegistryStore::Refused refused = store->TakeRefused();
    EXPECT_EQ(refused.why, EFileRead::NotRegular);
    EXPECT_TRUE(refused.aside.isEmpty()) << refused.aside.toStdString();
    EXPECT_TRUE(QFileInfo(path()).isDir());
    EXPECT_TRUE(QDir(dir.path()).entryList({"registry.reg.corrupt-*"}, QDir::AllEntries).isEmpty());
}

TEST_F(RegistryTest, UnwritableStoreRefusesKeysAndKeepsContent) {
    {
        CRegistry r = Open();
        ASSERT_TRUE(r.WriteString("Language", "Deutsch"));
    }
    // A store whose file lies in a folder that is a plain file cannot be written.
    QFile blocker(dir.path() + "/blocker");
    // A plain file used as a parent folder blocks the write for root too, which permission bits
    // would not do.
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    RegistryStore blocked(dir.path() + "/blocker/registry.reg");
    CRegistry r(&blocked);
    r.SetRootKey(HKEY_LOCAL_MACHINE);
    EXPECT_FALSE(r.SetKey("SOFTWARE\\KSW", TRUE));
    // This store shares nothing with the one that holds "Deutsch", so the default comes back.
    EXPECT_EQ(r.ReadString("Language", "English"), "English");
}

// Four threads, each with its own CRegistry on the one store, write 25 names each, none of them
// used twice. If two saves overlapped and one overwrote the other's addition, some of the 100
// values would be missing from the file.
TEST_F(RegistryTest, ConcurrentWritersLoseNothing) {
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([this, t] {
            CRegistry r(store.get());
            r.SetRootKey(HKEY_LOCAL_MACHINE);
            r.SetKey("SOFTWARE\\KSW", TRUE);
            for (int i = 0; i < 25; ++i) r.WriteInt(QString("T%1_%2").arg(t).arg(i), i);
        });
    for (auto& th : threads) th.join();
    RegistryStore again(path());
    CRegistry r(&again);
    r.SetRootKey(HKEY_LOCAL_MACHINE);
    r.SetKey("SOFTWARE\\KSW", FALSE);
    // The default of -1 lies outside the stored 0 to 24, so a lost value cannot pass for a written
    // one.
    for (int t = 0; t < 4; ++t)
        for (int i = 0; i < 25; ++i) EXPECT_EQ(r.ReadInt(QString("T%1_%2").arg(t).arg(i), -1), i);
}

} // namespace
