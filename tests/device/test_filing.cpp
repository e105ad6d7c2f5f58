// Filing a finished recording without a window: the file under its call record's name, the record
// brought in line with it, and what happens when it cannot be filed.
#include "app/Foundation.h"
#include "app/MTDao.h"
#include "device/CallFiler.h"

#include "tests/app/programfolder.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

namespace {

// A PCM wave file, mono 8000 Hz 8-bit, of the given samples.
QByteArray Wave(const QByteArray& samples) {
    // Writes the low n bytes of v, least significant first, as a wave header wants them: le(8000,
    // 4) gives 40 1F 00 00.
    auto le = [](quint32 v, int n) {
        QByteArray b;
        for (int i = 0; i < n; ++i)
            b += char((v >> (8 * i)) & 0xFF);
        return b;
    };
    // The first size field counts what follows it, 36 header bytes and the samples, so 24000
    // samples give 24036 there and a file of 24044 bytes. One byte per sample makes the byte rate
    // equal to the sample rate.
    return "RIFF" + le(36 + quint32(samples.size()), 4) + "WAVEfmt " + le(16, 4) + le(1, 2) + le(1, 2) +
           le(8000, 4) + le(8000, 4) + le(1, 2) + le(8, 2) + "data" + le(quint32(samples.size()), 4) +
           samples;
}

class FilingTest : public ProgramFolder {
protected:
    void SetUp() override {
        ProgramFolder::SetUp();
        MakeDatabase();
        ASSERT_TRUE(foundation.OpenDatabase());
        QDir().mkpath(dir() + "/Wave");
        QDir().mkpath(waves());
        // Stands in for the measuring of a stored file. It notes each path it is asked about, so a
        // test can tell whether and where a length was measured, and it reads lengthMs at the time
        // of the call, so a test may change the answer between two filings.
        filer.m_fnLengthMs = [this](const QString& path) {
            measured << path;
            return lengthMs;
        };
    }
    QString waves() const { return dir() + "/Calls"; }
    QString source() const { return dir() + "/Wave/Tmp.wav"; }
    // The call record of a recording of the clock's length 00:00:03, and Tmp.wav.
    void Record(int seq, const QString& name, const QByteArray& audio) {
        CCallRecord call;
        call.listSeq = seq;
        call.firstName = "Tom";
        call.lastName = " Kay";
        call.cfgCode = "00";
        call.waveName = name;
        call.writeDate = "2024-03-05 14:07:09";
        call.length = "00:00:03";
        // File() is given no call record, so it files the call inserted last. A test therefore has
        // to go through here before each File().
        filer.Insert(call);
        QFile f(source());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(audio);
    }
    QString Stored(int seq, const QString& column) {
        return foundation.GetQueryString(
            QString("select %1 from userlist_tbl where list_seq=%2").arg(column).arg(seq));
    }
    long Records() { return foundation.GetQueryLong("select count(*) from userlist_tbl"); }

    // Must stay declared before filer, which is constructed from it.
    CFoundation foundation;
    CCallFiler filer{foundation};
    // 65.4 seconds, stored as 00:01:05 with the fraction dropped. It differs from the clock's
    // 00:00:03 on purpose: the stored text shows which of the two lengths was kept.
    int lengthMs = 65400;
    QStringList measured;
    // Three seconds of silence: 24000 samples at 8000 Hz, each at the middle level 0x80 of
    // unsigned 8-bit sound.
    const QByteArray audio = Wave(QByteArray(24000, char(0x80)));
};

} // namespace

TEST_F(FilingTest, TheRecordingGoesUnderItsRecordsNameAndTheRecordKeepsItsLength) {
    Record(1, "Tom Kay_20240305140709.wav", audio);
    const CCallFiler::Result r = filer.File(source(), waves(), "00:00:03", false, true);
    ASSERT_TRUE(r.filed);
    EXPECT_EQ(r.path, waves() + "/Tom Kay_20240305140709.wav");
    EXPECT_EQ(ReadFile(r.path), audio);
    EXPECT_FALSE(QFile::exists(source()));
    // Measured once, and at the new path: the recording is in its final place when its length is
    // taken.
    EXPECT_EQ(measured, QStringList{r.path});
    EXPECT_EQ(Stored(1, "rec_length"), "00:01:05");
    EXPECT_EQ(Stored(1, "wave_name"), "Tom Kay_20240305140709.wav");
    // The row the list shows for it.
    EXPECT_EQ(r.call.listSeq, 1);
    EXPECT_EQ(r.call.length, "00:01:05");
    EXPECT_EQ(r.call.waveName, "Tom Kay_20240305140709.wav");
    EXPECT_TRUE(r.noticeKey.isEmpty());
    EXPECT_EQ(filer.Pending().listSeq, 0) << "no call is being filed any more";

    // A second call of the same name and second: the first file stays, the new call names its own.
    Record(2, "Tom Kay_20240305140709.wav", Wave(QByteArray(800, char(0x7F))));
    lengthMs = -1; // the engine cannot read it: the clock's length stands
    const CCallFiler::Result second = filer.File(source(), waves(), "00:00:03", false, true);
    ASSERT_TRUE(second.filed);
    EXPECT_EQ(second.path, waves() + "/Tom Kay_20240305140709_2.wav");
    // The second recording has 800 samples against 24000 here, so an overwritten first file would
    // show at once.
    EXPECT_EQ(ReadFile(r.path), audio);
    EXPECT_EQ(Stored(2, "wave_name"), "Tom Kay_20240305140709_2.wav");
    EXPECT_EQ(Stored(2, "rec_length"), "00:00:03");
    EXPECT_EQ(Stored(1, "wave_name"), "Tom Kay_20240305140709.wav");
}

TEST_F(FilingTest, CompressedOnRequestMeasuredOnlyWhenAsked) {
    Record(1, "Ann_20240305140709.wav", audio);
    const CCallFiler::Result r = filer.File(source(), waves(), "00:00:03", true, false);
    ASSERT_TRUE(r.filed);
    const QByteArray stored = ReadFile(r.path);
    ASSERT_GE(stored.size(), 22);
    EXPECT_EQ(stored.mid(0, 4), "RIFF");
    // The format tag at offset 20 is stored low byte first. The length 2 has to be given because
    // the text holds a zero byte, where a plain literal would end.
    EXPECT_EQ(stored.mid(20, 2), QByteArray("\x02\x00", 2)) << "Microsoft ADPCM";
    EXPECT_TRUE(measured.isEmpty());
    EXPECT_EQ(Stored(1, "rec_length"), "00:00:03");
    EXPECT_FALSE(QFile::exists(source()));
}

// Each case inserts number 5 afresh and must leave the table, the measuring and the target folder
// untouched. The kept file is compared by the start of its name only; a name that leads out of the
// folder is not reused in it.
TEST_F(FilingTest, WhatCannotBeFiledLeavesNoRecordAndIsKept) {
    struct Case {
        const char* name;
        const char* fileName; // the record's
        bool withSource;
        bool folderMissing;
        const char* kept; // beside Tmp.wav; "" none
    } const cases[] = {
        {"no wave folder", "Tom Kay_20240305140709.wav", true, true, "Unfiled_Tom Kay_20240305140709.wav"},
        {"a name that leaves the folder", "../Tom.wav", true, false, "Unfiled_Call_"},
        {"no recording", "Tom Kay_20240305140709.wav", false, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Record(5, c.fileName, audio);
        // Record() has just written Tmp.wav, so the case without a recording has to take it away
        // again.
        if (!c.withSource) QFile::remove(source());
        const QString folder = c.folderMissing ? dir() + "/gone" : waves();
        const CCallFiler::Result r = filer.File(source(), folder, "00:00:03", false, true);
        EXPECT_FALSE(r.filed);
        EXPECT_EQ(Records(), 0) << "no record names a recording that was not stored";
        EXPECT_TRUE(measured.isEmpty());
        if (*c.kept) {
            EXPECT_TRUE(r.keptPath.startsWith(dir() + "/Wave/" + c.kept)) << r.keptPath.toStdString();
            EXPECT_EQ(ReadFile(r.keptPath), audio);
            // Cleared away so that the next case does not meet a kept file of this one.
            QFile::remove(r.keptPath);
        } else {
            EXPECT_TRUE(r.keptPath.isEmpty());
        }
        // This is where "../Tom.wav" would land when joined to the Calls folder.
        EXPECT_FALSE(QFile::exists(dir() + "/Tom.wav"));
        EXPECT_EQ(QDir(waves()).entryList(QDir::Files), QStringList());
    }
}

TEST_F(FilingTest, ALengthTheDatabaseRefusesIsSaid) {
    Record(1, "Tom Kay_20240305140709.wav", audio);
    // Only updates are refused. The row is already in, so the filing itself goes through and the
    // change of length fails; the database's own text must come back in lengthError.
    foundation.m_pDB->Execute("create trigger refuse before update on userlist_tbl begin "
                              "select raise(abort, 'no change'); end");
    const CCallFiler::Result r = filer.File(source(), waves(), "00:00:03", false, true);
    EXPECT_TRUE(r.filed) << "the recording is stored";
    EXPECT_TRUE(r.lengthError.contains("no change")) << r.lengthError.toStdString();
    EXPECT_EQ(Stored(1, "rec_length"), "00:00:03");
}

TEST_F(FilingTest, AFailedInsertLeavesNoCallBeingFiled) {
    Record(1, "a.wav", audio);
    CCallRecord again;
    again.listSeq = 2;
    foundation.m_pDB->Execute("create trigger refuse before insert on userlist_tbl begin "
                              "select raise(abort, 'no insert'); end");
    EXPECT_THROW(filer.Insert(again), CDaoException);
    // Number 1 was inserted but never filed, yet after the failed insert it is not pending either.
    // If it were, the drop that follows could take the wrong call's record.
    EXPECT_EQ(filer.Pending().listSeq, 0);
    // Nothing to drop: the call filed before stays.
    EXPECT_TRUE(filer.DropPending());
    EXPECT_EQ(Records(), 1);
}
