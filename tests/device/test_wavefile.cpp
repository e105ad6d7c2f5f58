// The temporary recording file writer and the Microsoft ADPCM conversion.
#include "device/WaveFileWriter.h"
#include "tests/support/nolinkfs.h"
#include "tests/support/smalldisk.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>
#include <map>
#include <vector>

namespace {

// A file that cannot be opened reads as empty, so comparing with expected bytes also fails when
// the file is missing.
QByteArray ReadAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Little-endian read of four bytes from offset at; the caller keeps at + 3 inside the array. Each
// byte goes through quint8 first, because a plain char may be signed and a byte such as 0x80 would
// then set all the higher bits.
quint32 U32(const QByteArray& b, int at) {
    return quint32(quint8(b[at])) | quint32(quint8(b[at + 1])) << 8 | quint32(quint8(b[at + 2])) << 16 |
           quint32(quint8(b[at + 3])) << 24;
}
quint16 U16(const QByteArray& b, int at) {
    return quint16(quint8(b[at]) | quint8(b[at + 1]) << 8);
}

// RIFF chunks of a file: id -> (offset of the body, size).
std::map<QByteArray, std::pair<int, quint32>> Chunks(const QByteArray& b) {
    // If an id occurs twice, the later chunk replaces the earlier one.
    std::map<QByteArray, std::pair<int, quint32>> out;
    // The first 12 bytes are "RIFF", the size and "WAVE". A tail shorter than the 8 bytes of an id
    // and a size ends the walk.
    for (int at = 12; at + 8 <= b.size();) {
        const quint32 size = U32(b, at + 4);
        out[b.mid(at, 4)] = {at + 8, size};
        // RIFF pads a chunk body to an even length without counting the pad byte in its size: a
        // body of 10403 bytes moves on by 8 + 10403 + 1.
        at += 8 + int(size) + int(size & 1);
    }
    return out;
}

// 8-bit unsigned PCM, 8000 Hz mono: a 440 Hz tone.
QByteArray Tone8(int frames) {
    // 128 is silence in unsigned 8-bit sound. An amplitude of 90 keeps the samples between 38 and
    // 218, so nothing wraps. The phase starts at zero, so a shorter tone is the beginning of a
    // longer one.
    QByteArray s(frames, '\0');
    for (int i = 0; i < frames; ++i)
        s[i] = char(128 + int(std::lround(90 * std::sin(2 * M_PI * 440 * i / 8000.0))));
    return s;
}

// Writes a finished mono file through the writer under test. The header takes a frame count, not
// bytes: 16000 bytes at 16 bits are 8000 frames. The writer appends to an existing file, so a name
// must be new or removed first, or a second header lands behind the old samples.
void WritePcm(const QString& dir, const QString& name, const QByteArray& samples, WORD bits) {
    CWaveFileWriter w;
    w.Open(dir, name);
    w.SetFormat(1, 8000, bits);
    w.WriteHeader(DWORD(samples.size() / (bits / 8)));
    w.Write(samples.constData(), unsigned(samples.size()));
    w.Close();
}

// Google Test builds a new fixture for each test, so every test starts with an empty folder, which
// is deleted with its contents afterwards.
class WaveFileTest : public ::testing::Test {
protected:
    QTemporaryDir m_dir;
    QString Path(const QString& name) const { return m_dir.path() + "/" + name; }
};

TEST_F(WaveFileTest, SetFormatDerivesRateAndBlockAlign) {
    struct Case {
        WORD ch;
        DWORD rate;
        WORD bits;
        DWORD bytesPerSec;
        WORD align;
    };
    // Block align is channels * bits / 8 and the byte rate is that times the sample rate: 2 * 16 /
    // 8 = 4, and 44100 * 4 = 176400.
    for (const Case& c :
         {Case{1, 8000, 8, 8000, 1}, Case{1, 8000, 16, 16000, 2}, Case{2, 44100, 16, 176400, 4}}) {
        CWaveFileWriter w;
        w.SetFormat(c.ch, c.rate, c.bits);
        EXPECT_EQ(w.m_wFormatTag, 1);
        EXPECT_EQ(w.m_nAvgBytesPerSec, c.bytesPerSec);
        EXPECT_EQ(w.m_nBlockAlign, c.align);
        EXPECT_EQ(w.m_wBitsPerSample, c.bits);
    }
    // Before SetFormat the tag already says PCM, while the channel count is still 0 and no file is
    // held.
    CWaveFileWriter fresh;
    EXPECT_EQ(fresh.m_wFormatTag, 1);
    EXPECT_EQ(fresh.m_nChannels, 0);
    EXPECT_EQ(fresh.GetFile(), nullptr);
}

TEST_F(WaveFileTest, HeaderIsTheCanonical44Bytes) {
    // No samples are written here, so the sizes in the header can come only from the argument. At
    // 8 bits mono a frame is one byte, so the frame count is also the data size.
    for (DWORD frames : {0u, 100u}) {
        const QString name = QString("h%1.wav").arg(frames);
        CWaveFileWriter w;
        ASSERT_TRUE(w.Open(m_dir.path(), name));
        w.SetFormat(1, 8000, 8);
        w.WriteHeader(frames);
        w.Close();
        QByteArray expect("RIFF");
        // Appends the low n bytes of v, lowest first: put(8000, 4) gives 40 1F 00 00.
        auto put = [&](quint32 v, int n) {
            for (int i = 0; i < n; ++i)
                expect.append(char((v >> (8 * i)) & 0xFF));
        };
        // The RIFF size leaves out its own first 8 bytes: 44 - 8 = 36 header bytes plus the data,
        // so 136 for 100 frames.
        put(frames + 36, 4);
        expect.append("WAVEfmt ");
        // The format body has 16 bytes: tag 1, one channel, the rate, 8000 bytes per second, a
        // block of 1 byte, 8 bits.
        put(16, 4);
        put(1, 2);
        put(1, 2);
        put(8000, 4);
        put(8000, 4);
        put(1, 2);
        put(8, 2);
        expect.append("data");
        put(frames, 4);
        EXPECT_EQ(ReadAll(Path(name)), expect) << frames;
    }
}

TEST_F(WaveFileTest, OpenAppendsCreatesFoldersAndFailsOnFirstWrite) {
    const QString deep = m_dir.path() + "/a/b/Wave";
    {
        // The scope makes the destructor close the file before the second writer opens the same
        // one.
        CWaveFileWriter w;
        w.Open(deep, "tmpWave.hax");
        w.Write("abc", 3);
    } // the destructor closes
    {
        CWaveFileWriter w;
        w.Open(deep, "tmpWave.hax");
        ASSERT_NE(w.GetFile(), nullptr);
        w.Write("de", 2);
        EXPECT_TRUE(w.Close());
        EXPECT_EQ(w.GetFile(), nullptr);
        // Closing again with nothing held still succeeds.
        EXPECT_TRUE(w.Close());
    }
    // The second Open kept the "abc" of the first, so it neither truncates nor starts at the
    // front.
    EXPECT_EQ(ReadAll(deep + "/tmpWave.hax"), QByteArray("abcde"));

    // A folder path that is a file: Open still says TRUE, the writes raise the file error.
    QFile blocker(Path("blocker"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    CWaveFileWriter w;
    EXPECT_TRUE(w.Open(Path("blocker"), "x.wav"));
    // The open error is not used up by the first throw: WriteHeader below raises it as well.
    EXPECT_THROW(w.Write("a", 1), CFileException);
    EXPECT_THROW(w.WriteHeader(0), CFileException);
    // Close succeeds after the failed writes and drops the pending error, which is why the next
    // Write does not throw.
    EXPECT_TRUE(w.Close());
    w.Write("a", 1); // nothing held: nothing happens
}

bool HaveSox() {
    return !QStandardPaths::findExecutable("sox").isEmpty();
}

// Returns an empty string when the tool exits with 0, otherwise its error output, so a comparison
// with QString() shows the tool's complaint when it fails.
QString RunTool(const QString& prog, const QStringList& args, QByteArray* out = nullptr) {
    QProcess p;
    p.start(prog, args);
    p.waitForFinished(30000);
    if (out) *out = p.readAllStandardOutput();
    return p.exitCode() == 0 ? QString() : QString::fromLocal8Bit(p.readAllStandardError());
}

TEST_F(WaveFileTest, AdpcmOutputIsStandardAndKeepsTheAudio) {
    struct Case {
        WORD bits;
        int frames;
    };
    // A mono MS ADPCM block holds an even number of frames, so the odd 10403 leaves the last block
    // partly filled.
    for (const Case& c : {Case{8, 10403}, Case{16, 8000}}) {
        SCOPED_TRACE(c.bits);
        QByteArray pcm = Tone8(c.frames);
        if (c.bits == 16) {
            QByteArray wide;
            for (char b : pcm) {
                // Moves the middle from 128 to 0 and scales to 16 bits: 218 becomes 90 * 256 =
                // 23040, and 38 becomes -23040. Both cases thus carry the same tone and share one
                // reference below.
                const qint16 v = qint16((quint8(b) - 128) << 8);
                wide.append(char(v & 0xFF)).append(char((v >> 8) & 0xFF));
            }
            pcm = wide;
        }
        // The bit depth in the names keeps the second round from appending to the first round's
        // source.
        const QString src = Path(QString("Tmp%1.wav").arg(c.bits));
        const QString dst = Path(QString("call%1.wav").arg(c.bits));
        WritePcm(m_dir.path(), QFileInfo(src).fileName(), pcm, c.bits);
        QString err;
        ASSERT_TRUE(ConvertWaveToAdpcm(src, dst, &err)) << err.toStdString();
        // Hidden files are listed too, so a leftover .part file with a leading dot would be found.
        EXPECT_EQ(QDir(m_dir.path()).entryList(QDir::Files | QDir::Hidden).filter(".part").size(), 0);

        // Header: format tag 2 (MS ADPCM) at 8000 Hz mono, a fact chunk with the true length.
        const QByteArray file = ReadAll(dst);
        const auto chunks = Chunks(file);
        // Checked before the at() calls below, which throw on a missing id.
        ASSERT_TRUE(chunks.count("fmt ") && chunks.count("fact") && chunks.count("data"));
        const int fmt = chunks.at("fmt ").first;
        EXPECT_EQ(U16(file, fmt), 2);
        EXPECT_EQ(U16(file, fmt + 2), 1);
        EXPECT_EQ(U32(file, fmt + 4), 8000u);
        // The data chunk counts whole blocks, so the fact chunk is where the unpadded length, such
        // as 10403, is kept.
        EXPECT_EQ(U32(file, chunks.at("fact").first), quint32(c.frames));

        // libsndfile reads it back: whole blocks of frames, the tone unchanged within codec error.
        SF_INFO info{};
        SNDFILE* sf = sf_open(QFile::encodeName(dst).constData(), SFM_READ, &info);
        ASSERT_NE(sf, nullptr);
        EXPECT_EQ(info.format, SF_FORMAT_WAV | SF_FORMAT_MS_ADPCM);
        EXPECT_EQ(info.samplerate, 8000);
        EXPECT_GE(info.frames, c.frames);
        std::vector<short> dec(size_t(info.frames));
        EXPECT_EQ(sf_readf_short(sf, dec.data(), info.frames), info.frames);
        sf_close(sf);
        const QByteArray tone = Tone8(c.frames);
        double sig = 0, noise = 0;
        for (int i = 0; i < c.frames; ++i) {
            // Rebuilds the 16-bit value of the source sample, with the same factor of 256 as the
            // widening above.
            const double ref = (quint8(tone[i]) - 128) * 256.0;
            sig += ref * ref;
            // Only the source's own frames are compared; padding at the end of the last block does
            // not count.
            noise += (dec[size_t(i)] - ref) * (dec[size_t(i)] - ref);
        }
        // 20 dB means the tone has 100 times the energy of the error. Alignment is covered too: a
        // shift by a single frame would leave only about 9 dB at 440 Hz.
        EXPECT_GT(10 * std::log10(sig / noise), 20.0);

        // sox reads it as MS ADPCM and decodes the whole file.
        if (HaveSox()) {
            QByteArray out;
            EXPECT_EQ(RunTool("soxi", {"-e", dst}, &out), QString());
            EXPECT_TRUE(out.contains("ADPCM")) << out.constData();
            EXPECT_EQ(RunTool("sox", {dst, "-t", "raw", Path("dec.raw")}), QString());
            // Raw output has no header, so its size measures the frames directly: at least 20806
            // bytes for 10403 frames.
            EXPECT_GE(QFileInfo(Path("dec.raw")).size(), qint64(c.frames) * 2);
        }
    }
    // Skipping comes last so that the libsndfile checks have run even without sox.
    if (!HaveSox()) GTEST_SKIP() << "sox is not installed";
}

TEST_F(WaveFileTest, FailedConversionFilesNothingAndKeepsTheInput) {
    // A valid input, so the last two cases below can fail only because of their output path.
    WritePcm(m_dir.path(), "Tmp.wav", Tone8(800), 8);
    WritePcm(m_dir.path(), "Empty.wav", QByteArray(), 8);
    QFile junk(Path("junk.wav"));
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    // The length is given because the text contains zero bytes. The file has a RIFF start but
    // neither a format nor a data chunk.
    junk.write("RIFF\x10\0\0\0WAVEjunk", 16);
    junk.close();
    QFile existing(Path("taken.wav"));
    ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
    existing.write("keep me");
    existing.close();
    const QByteArray input = ReadAll(Path("Tmp.wav"));

    struct Case {
        QString in, out;
        bool outExistsAfter;
    };
    // In order: no input, an input without frames, an input that is no usable wave file, an output
    // folder that does not exist, and an output name already taken.
    for (const Case& c :
         {Case{Path("missing.wav"), Path("o1.wav"), false}, Case{Path("Empty.wav"), Path("o2.wav"), false},
          Case{Path("junk.wav"), Path("o3.wav"), false},
          Case{Path("Tmp.wav"), Path("nofolder/o4.wav"), false},
          Case{Path("Tmp.wav"), Path("taken.wav"), true}}) {
        // Declared inside the loop, so a message from an earlier case cannot satisfy the check for
        // this one.
        QString err;
        EXPECT_FALSE(ConvertWaveToAdpcm(c.in, c.out, &err)) << c.in.toStdString();
        EXPECT_FALSE(err.isEmpty());
        EXPECT_EQ(QFileInfo::exists(c.out), c.outExistsAfter) << c.out.toStdString();
    }
    EXPECT_EQ(ReadAll(Path("taken.wav")), QByteArray("keep me"));
    EXPECT_EQ(ReadAll(Path("Tmp.wav")), input);
    EXPECT_EQ(QDir(m_dir.path()).entryList(QDir::Files | QDir::Hidden).filter(".part").size(), 0);
}

// A conversion onto a disk that fills up half-way fails whole: no output, nothing half-made.
// So does a store onto it; a store that fits is whole, and no store replaces a file.
TEST_F(WaveFileTest, FullDiskConversionAndStoreFailWhole) {
    CSmallDisk disk(Path("small"), 64 * 1024);
    if (!disk.Mounted()) GTEST_SKIP() << disk.Reason().toStdString();
    WritePcm(m_dir.path(), "Tmp.wav", Tone8(3 * 8000), 8);
    const QByteArray input = ReadAll(Path("Tmp.wav"));
    // For the calls below to fail, the room left must be smaller than either result: 24000 frames
    // at 4 bits are about 12000 bytes, and the plain copy is 24044.
    ASSERT_TRUE(disk.Fill(6 * 1024));
    QString err;
    EXPECT_FALSE(ConvertWaveToAdpcm(Path("Tmp.wav"), Path("small/out.wav"), &err));
    EXPECT_FALSE(err.isEmpty());
    EXPECT_FALSE(StoreFileNoReplace(Path("Tmp.wav"), Path("small/copy.wav"), true, &err));
    // Matches any name containing out or copy, so a temporary named after its target is caught
    // while other files on the disk are ignored.
    EXPECT_TRUE(QDir(Path("small"))
                    .entryList(QDir::Files | QDir::Hidden)
                    .filter(QRegularExpression("out|copy"))
                    .isEmpty());
    EXPECT_EQ(ReadAll(Path("Tmp.wav")), input) << "a failed move keeps the source";

    // The same two calls now succeed, which shows that the lack of room was the only cause.
    disk.Unfill();
    EXPECT_TRUE(ConvertWaveToAdpcm(Path("Tmp.wav"), Path("small/out.wav"), &err)) << err.toStdString();
    EXPECT_TRUE(StoreFileNoReplace(Path("Tmp.wav"), Path("small/copy.wav"), true, &err)) << err.toStdString();
    EXPECT_EQ(ReadAll(Path("small/copy.wav")), input);
    EXPECT_FALSE(QFile::exists(Path("Tmp.wav"))) << "moved across file systems";
    // The move took the source away, so this starts a new file. Its 144 bytes differ from the
    // stored 24044, so a replacement would show.
    WritePcm(m_dir.path(), "Tmp.wav", Tone8(100), 8);
    EXPECT_FALSE(StoreFileNoReplace(Path("Tmp.wav"), Path("small/copy.wav"), true, &err));
    EXPECT_EQ(ReadAll(Path("small/copy.wav")), input);
}

// A recording folder on a FAT stick (no hard links; with or without the no-replace rename): a
// recording is stored and converted into it whole, nothing is replaced, no temporary file stays.
TEST_F(WaveFileTest, StoreAndConversionIntoAFolderWithoutLinks) {
    // Each round uses its own folder, because the closing check expects exactly two files in it.
    for (const bool noRenameNoReplace : {false, true}) {
        SCOPED_TRACE(noRenameNoReplace ? "without the no-replace rename" : "with the no-replace rename");
        const QString fat = Path(noRenameNoReplace ? "fat2" : "fat1");
        ASSERT_TRUE(QDir().mkpath(fat));
        CNoLinkFolder stick(fat, noRenameNoReplace);
        // The previous round ends with a refused move that leaves Tmp.wav behind, and WritePcm
        // would append to it.
        QFile::remove(Path("Tmp.wav"));
        WritePcm(m_dir.path(), "Tmp.wav", Tone8(3 * 8000), 8);
        const QByteArray input = ReadAll(Path("Tmp.wav"));

        QString err;
        EXPECT_TRUE(ConvertWaveToAdpcm(Path("Tmp.wav"), fat + "/small.wav", &err)) << err.toStdString();
        SF_INFO info{};
        SNDFILE* f = sf_open(QFile::encodeName(fat + "/small.wav").constData(), SFM_READ, &info);
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(info.format & SF_FORMAT_SUBMASK, SF_FORMAT_MS_ADPCM);
        // An exact match, unlike the lower bound in the ADPCM test above: these 24000 frames come
        // back without padding.
        EXPECT_EQ(info.frames, 3 * 8000);
        sf_close(f);

        EXPECT_TRUE(StoreFileNoReplace(Path("Tmp.wav"), fat + "/call.wav", true, &err)) << err.toStdString();
        EXPECT_EQ(ReadAll(fat + "/call.wav"), input);
        EXPECT_FALSE(QFile::exists(Path("Tmp.wav"))) << "moved";

        // Neither replaces a file already there.
        WritePcm(m_dir.path(), "Tmp.wav", Tone8(100), 8);
        const QByteArray converted = ReadAll(fat + "/small.wav");
        EXPECT_FALSE(StoreFileNoReplace(Path("Tmp.wav"), fat + "/call.wav", true, &err));
        EXPECT_FALSE(ConvertWaveToAdpcm(Path("Tmp.wav"), fat + "/small.wav", &err));
        EXPECT_EQ(ReadAll(fat + "/call.wav"), input);
        EXPECT_EQ(ReadAll(fat + "/small.wav"), converted);
        EXPECT_TRUE(QFile::exists(Path("Tmp.wav"))) << "a refused move keeps the source";
        // The list is sorted by name and includes hidden files, so any leftover temporary breaks
        // the equality.
        EXPECT_EQ(QDir(fat).entryList(QDir::Files | QDir::Hidden), (QStringList{"call.wav", "small.wav"}));
    }
}

// A temporary recording an ended program left becomes a wave file of all it holds, kept beside it
// as Unfiled_<its date and time>.wav and never over another file; one without sound goes.
TEST_F(WaveFileTest, LeftRecordingIsKeptWholeUnderAnUnfiledName) {
    // 44-byte headers: RIFF size, format tag, channels, rate, bytes per second, block align, bits,
    // data size.
    auto header = [](quint32 data, quint16 align, quint16 bits) {
        // The explicit length keeps the zero bytes. The rate is fixed at 8000 (40 1F); the sizes,
        // byte rate, block align and bits start at zero and are filled in below.
        QByteArray h("RIFF\0\0\0\0WAVEfmt \x10\0\0\0\x01\0\x01\0\x40\x1f\0\0\0\0\0\0\0\0\0\0data\0\0\0\0",
                     44);
        for (int i = 0; i < 4; ++i) {
            // Lowest byte first: 4000 data bytes give 4036 = 0x0FC4, stored as C4 0F 00 00.
            h[4 + i] = char(((data + 36) >> (8 * i)) & 0xFF);
            h[28 + i] = char(((8000u * align) >> (8 * i)) & 0xFF);
            h[40 + i] = char((data >> (8 * i)) & 0xFF);
        }
        // One byte is enough for aligns of 1 or 2 and for 8 or 16 bits; the upper bytes stay zero.
        h[32] = char(align);
        h[34] = char(bits);
        return h;
    };
    // Only bytes are compared, so the 8-bit tone serves as 16-bit data.
    const QByteArray sound16 = Tone8(2000) + Tone8(2000); // 2000 frames of 16 bits
    const QByteArray sound8 = Tone8(3001);
    // The kept sizes follow from the bytes really there, not from the old header. A partial frame
    // is cut: 4001 bytes at 2 per frame keep 4000. Without a header, the bytes are taken as 8-bit
    // mono at 8000 Hz. An odd data length gets no pad byte.
    const struct {
        const char* what;
        QByteArray left; // the temporary as the program left it
        QByteArray kept; // the kept file; empty: nothing kept
    } cases[] = {
        {"sound card, sizes never written", header(0, 2, 16) + sound16, header(4000, 2, 16) + sound16},
        {"sound card, cut in a frame", header(0, 2, 16) + sound16 + "x", header(4000, 2, 16) + sound16},
        {"module, with the header's room", header(0, 1, 8) + sound8, header(3001, 1, 8) + sound8},
        {"module, without a header", sound8, header(3001, 1, 8) + sound8},
        {"a finished recording", header(3001, 1, 8) + sound8, header(3001, 1, 8) + sound8},
        {"header only", header(0, 2, 16), {}},
        {"empty", {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Files kept by the previous case would change the number in the new name and the count of
        // files.
        QDir(Path("Wave")).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(Path("Wave")));
        const QString temp = Path("Wave/tmpWave.hax");
        {
            QFile f(temp);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(c.left);
        }
        // The expected name needs the same time that KeepLeftRecording uses: the creation time
        // where the file system records one, else the last change.
        const QDateTime made = QFileInfo(temp).birthTime().isValid() ? QFileInfo(temp).birthTime()
                                                                     : QFileInfo(temp).lastModified();
        // A file of that name is there already: it is not touched.
        const QString taken = Path("Wave/Unfiled_" + made.toString("yyyyMMddHHmmss") + ".wav");
        {
            // Taking the plain name forces the _2 suffix expected below.
            QFile f(taken);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write("the user's");
        }
        QString why;
        const QString kept = KeepLeftRecording(temp, &why);
        // A recording without sound gives an empty path but no error text, so the two outcomes
        // stay distinct.
        EXPECT_TRUE(why.isEmpty()) << why.toStdString();
        EXPECT_FALSE(QFileInfo::exists(temp));
        EXPECT_EQ(ReadAll(taken), "the user's");
        if (c.kept.isEmpty()) {
            EXPECT_TRUE(kept.isEmpty());
            // The one file left is the user's own.
            EXPECT_EQ(QDir(Path("Wave")).entryList(QDir::Files).size(), 1);
            continue;
        }
        EXPECT_EQ(kept, Path("Wave/Unfiled_" + made.toString("yyyyMMddHHmmss") + "_2.wav"));
        EXPECT_EQ(ReadAll(kept), c.kept);
    }
    // A temporary that does not exist also gives an empty path, and the error argument may be
    // omitted.
    EXPECT_TRUE(KeepLeftRecording(Path("Wave/none.hax")).isEmpty());
}

} // namespace
