/*
 * Plays the recording module's part for CCallCapture and compares the WAV file it leaves with the
 * samples that were fed. Start and stop replies go in on a short-lived thread, the capture's
 * reading thread takes 64-byte blocks from the fake host, and the drain runs on the events of the
 * test's own thread. The end of a recording comes back as a window message. A test therefore
 * starts the capture, feeds blocks, lets them settle, stops, waits for the finish message and then
 * opens Wave/Tmp.wav. The disk tests repeat this on a 64 KiB disk that fills up or refuses
 * writing.
 */
#include "device/CallCapture.h"
#include "app/MainMessages.h"
#include "platform/msgbox.h"
#include "platform/paths.h"
#include "tests/app/programfolder.h"
#include "tests/support/smalldisk.h"
#include "tests/support/testutil.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <deque>
#include <gtest/gtest.h>
#include <mutex>
#include <sndfile.h>
#include <thread>

namespace {

// The main window as the capture sees it: records the messages and the plain boxes, feeds queued
// stream blocks. Its foundation logs into the daily log of the program folder in use.
class FakeHost : public QObject, public CMsgTarget, public CCaptureHost {
public:
    // Message boxes go to a handler that notes the text and answers 1, so a box cannot halt the
    // test. The handler set before is kept for the destructor.
    FakeHost() {
        StartDailyLog(foundation);
        previousBoxHandler = SetMessageBoxHandler([this](const QString& text, const QString&, unsigned) {
            std::lock_guard lock(m);
            plainBoxes << text;
            return 1;
        });
    }
    // The installed handler holds a pointer to this host and must not outlive it.
    ~FakeHost() override { SetMessageBoxHandler(previousBoxHandler); }
    // Messages can come from another thread than the test's, hence the lock. The finish message is
    // the one whose wParam is kept, since it tells how the recording ended.
    LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM) override {
        std::lock_guard lock(m);
        messages.push_back(msg);
        if (msg == WM_RECORDING_FINISHED) finishedParam = int(wParam);
        return 0;
    }
    QObject* CaptureWindow() override { return this; }
    // Answers -1 once the stream is lost, 0 when nothing is queued, otherwise the number of bytes
    // copied. The loss is tested first, so blocks still queued at that moment are not handed out.
    // The copy goes by the size of the fed vector, so a fed block must fit the caller's buffer;
    // those from Block have 64 bytes.
    int ReadStream(unsigned char* block) override {
        std::vector<unsigned char> b;
        {
            std::lock_guard lock(m);
            if (lost) return -1;
            if (blocks.empty()) {
                idleReads++;
                return 0;
            }
            b = std::move(blocks.front());
            blocks.pop_front();
        }
        std::copy(b.begin(), b.end(), block);
        return int(b.size());
    }
    void OnStreamLost() override { streamLost = true; }
    void SendCommand(const QString& c) override {
        std::lock_guard lock(m);
        commands << c;
    }
    void SetRecMod(int v) override { recMod = v; }
    void KillRecordStartTimeout() override { timeoutKilled = true; }

    void Feed(std::vector<unsigned char> b) {
        std::lock_guard lock(m);
        blocks.push_back(std::move(b));
    }
    // An empty queue tells that the blocks were taken, not that they went through the ring, which
    // is why Settle also compares the ring's counters.
    bool Drained() {
        std::lock_guard lock(m);
        return blocks.empty();
    }
    // The list is never cleared, so this tells that a message came at some time, not how often.
    bool Got(UINT msg) {
        std::lock_guard lock(m);
        return std::find(messages.begin(), messages.end(), msg) != messages.end();
    }
    // Waits for a log line that starts with `start`, without serving this thread's events.
    bool WaitForLogLine(const QString& start) {
        QDeadlineTimer deadline(10000);
        for (;;) {
            // The log is read before the deadline is tested, so a line written during the last
            // sleep still counts.
            const QStringList lines = DailyLogLines();
            if (std::any_of(lines.begin(), lines.end(),
                            [&](const QString& l) { return l.startsWith(start); }))
                return true;
            if (deadline.hasExpired()) return false;
            // A plain sleep, because serving events here would run the drain and empty the ring
            // that the overrun test needs full.
            QThread::msleep(1);
        }
    }

    CFoundation foundation;
    MessageBoxHandler previousBoxHandler;
    // Guards the messages, commands, boxes, blocks and the two plain counters below; the atomics
    // do without it.
    std::mutex m;
    std::vector<UINT> messages;
    QStringList commands, plainBoxes;
    std::deque<std::vector<unsigned char>> blocks;
    int idleReads = 0;
    // Stays -1 until a finish message arrives, so a missing finish differs from the results 0 and
    // 1 that the tests expect.
    int finishedParam = -1;
    std::atomic<bool> lost{false}, streamLost{false}, timeoutKilled{false};
    // Starts at 1 so that the reset to 0 at the end of a recording can be seen.
    std::atomic<int> recMod{1};
};

// Builds a stream block: the count in byte 0, one filler byte, then up to 62 samples from byte 2
// on. The count is one more than the samples it announces, so 10 stands for 9. It is passed apart
// from the samples so that a test can send a count that does not fit them.
std::vector<unsigned char> Block(int count, std::vector<unsigned char> samples) {
    std::vector<unsigned char> b(64, 0);
    b[0] = static_cast<unsigned char>(count);
    b[1] = 0xEE;
    for (size_t i = 0; i < samples.size() && i + 2 < 64; ++i) b[i + 2] = samples[i];
    return b;
}

// The samples run on from block to block, so a lost or swapped block shows in the comparison. Seed
// 0 begins 3, 10, 17; seed 1 begins with 62 * 7 + 3 = 437, which is 181 as a byte. The pattern
// repeats after 128 seeds.
std::vector<unsigned char> FullBlock(int seed) {
    std::vector<unsigned char> s(62);
    for (int i = 0; i < 62; ++i) s[size_t(i)] = static_cast<unsigned char>((seed * 62 + i) * 7 + 3);
    return Block(0x3F, s);
}

// Gives the bytes the WAV file should hold for a block. It uses the same table that the ALaw tests
// check, so the capture tests are about which samples arrive and in what order.
QByteArray Decode(const std::vector<unsigned char>& block, int samples) {
    QByteArray out;
    for (int i = 0; i < samples; ++i) out += char(ALawToPcm8Table()[block[size_t(i + 2)]]);
    return out;
}

// Feeds the full blocks of seeds first.. first + count - 1 and returns the samples they carry.
QByteArray FeedFullBlocks(FakeHost& host, int first, int count) {
    QByteArray samples;
    for (int i = first; i < first + count; ++i) {
        host.Feed(FullBlock(i));
        samples += Decode(FullBlock(i), 62);
    }
    return samples;
}

class CaptureTest : public ProgramFolder {
protected:
    // Runs f on a thread of its own, as the control-poll thread runs the reply handlers.
    template <typename F> void OnPoll(F f) {
        // The flag lets this thread wait in WaitFor, which goes on serving events, and join after
        // f has returned. A bare join would hold up whatever f posts to this thread.
        std::atomic<bool> done{false};
        std::thread t([&] {
            f();
            done = true;
        });
        ASSERT_TRUE(WaitFor([&] { return done.load(); }));
        t.join();
    }
    void Start(CCallCapture& cap) {
        // Byte 3 is the verdict: 1 is answered with " ACK", 0 with " NAK".
        unsigned char ack[64] = {0x02, 0x31, 0x01, 0x01};
        QString r;
        OnPoll([&] { r = cap.HandleRecordStartReply(ack); });
        EXPECT_EQ(r, " ACK");
    }
    // With accepted = 0 the module refuses, and the capture goes on reading.
    void Stop(CCallCapture& cap, int accepted = 1) {
        unsigned char rep[64] = {0x02, 0x32, 0x01, static_cast<unsigned char>(accepted)};
        OnPoll([&] { cap.HandleRecordStopReply(rep); });
    }
    // The module accepts the stop: true once the capture has finished the recording.
    bool StopAndFinish(FakeHost& host, CCallCapture& cap) {
        Stop(cap);
        // The WAV file may be opened after this message and not before: the stop reply returns
        // while the recording may still be being finished.
        return WaitFor([&] { return host.Got(WM_RECORDING_FINISHED); });
    }
    // A file left at the capture's scratch path by an earlier call.
    void LeaveScratchFile(const QByteArray& bytes) {
        QDir().mkpath(dir() + "/Wave");
        QFile file(dir() + "/Wave/tmpWave.hax");
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    // Waits until the fed blocks are read and drained.
    void Settle(FakeHost& host, CCallCapture& cap) {
        // The queue comes first. While blocks are still waiting in it, the ring's two counters can
        // be equal for a moment with more samples to come.
        ASSERT_TRUE(WaitFor([&] { return host.Drained(); }));
        ASSERT_TRUE(WaitFor([&] { return cap.m_nRawRead.load() == cap.m_nRawWrite.load(); }));
        DeliverPosted();
    }
    // A missing file gives an empty array, so the size and content checks fail instead of the test
    // breaking off here.
    QByteArray Wav() {
        QFile f(dir() + "/Wave/Tmp.wav");
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
};

TEST(ALaw, TableFollowsG711WithFloorShift) {
    // These cases separate rounding down from cutting off. Code 0x55 is level -8: -8 / 256 goes
    // down to -1 and gives 127, where cutting off would give 128. Code 0x00 is -5504: -21.5 goes
    // down to -22 and gives 106.
    const std::pair<int, int> cases[] = {{0xD5, 128}, {0x55, 127}, {0xAA, 254}, {0x2A, 2}, {0x00, 106}};
    for (auto [code, pcm] : cases) EXPECT_EQ(ALawToPcm8Table()[size_t(code)], pcm) << code;
    int lo = 255, hi = 0;
    for (int v : ALawToPcm8Table()) lo = std::min(lo, v), hi = std::max(hi, v);
    // The loudest A-law level is 32256, which is 126 * 256, so the values stay within 128 - 126
    // and 128 + 126.
    EXPECT_EQ(lo, 2);
    EXPECT_EQ(hi, 254);
}

// Every code against G.711's A-law decoder: the level it gives (16-bit scale, sign and all eight
// segments) taken to unsigned 8 bits by its top byte, rounded down. Rows of sixteen codes, 0x00 first.
TEST(ALaw, EveryCodeDecodesToItsG711Level) {
    // Written out as numbers so that the table is not checked against its own formula. The halves
    // mirror each other except for the rounding: 0x00 and 0x80 are -21.5 and 21.5 and give 106 and
    // 149, while 0x20 and 0xA0 are exactly -86 and 86 and give 42 and 214.
    constexpr std::uint8_t kExpected[256] = {
        106, 107, 104, 105, 110, 111, 108, 109,  98,  99,  96,  97, 102, 103, 100, 101,
        117, 117, 116, 116, 119, 119, 118, 118, 113, 113, 112, 112, 115, 115, 114, 114,
         42,  46,  34,  38,  58,  62,  50,  54,  10,  14,   2,   6,  26,  30,  18,  22,
         85,  87,  81,  83,  93,  95,  89,  91,  69,  71,  65,  67,  77,  79,  73,  75,
        126, 126, 126, 126, 126, 126, 126, 126, 126, 126, 126, 126, 126, 126, 126, 126,
        127, 127, 127, 127, 127, 127, 127, 127, 127, 127, 127, 127, 127, 127, 127, 127,
        122, 122, 122, 122, 123, 123, 123, 123, 120, 120, 120, 120, 121, 121, 121, 121,
        125, 125, 125, 125, 125, 125, 125, 125, 124, 124, 124, 124, 124, 124, 124, 124,
        149, 148, 151, 150, 145, 144, 147, 146, 157, 156, 159, 158, 153, 152, 155, 154,
        138, 138, 139, 139, 136, 136, 137, 137, 142, 142, 143, 143, 140, 140, 141, 141,
        214, 210, 222, 218, 198, 194, 206, 202, 246, 242, 254, 250, 230, 226, 238, 234,
        171, 169, 175, 173, 163, 161, 167, 165, 187, 185, 191, 189, 179, 177, 183, 181,
        129, 129, 129, 129, 129, 129, 129, 129, 129, 129, 129, 129, 129, 129, 129, 129,
        128, 128, 128, 128, 128, 128, 128, 128, 128, 128, 128, 128, 128, 128, 128, 128,
        133, 133, 133, 133, 132, 132, 132, 132, 135, 135, 135, 135, 134, 134, 134, 134,
        130, 130, 130, 130, 130, 130, 130, 130, 131, 131, 131, 131, 131, 131, 131, 131,
    };
    // The casts to int make a failure print numbers; bytes would be printed as characters.
    for (int code = 0; code < 256; ++code)
        EXPECT_EQ(int(ALawToPcm8Table()[size_t(code)]), int(kExpected[code])) << "code 0x" << std::hex << code;
}

// The parts before and after the hold must join without a gap. The first part has 40 * 62 + 62 + 9
// = 2551 samples and the last 30 * 62 = 1860, so the file has 44 + 4411 bytes.
TEST_F(CaptureTest, WholeCallWithHoldGivesExactlyTheSamplesOutsideHold) {
    FakeHost host;
    CCallCapture cap(&host, host.foundation);
    // A stale file of an earlier call must not end up in this one.
    LeaveScratchFile("STALE");

    Start(cap);
    EXPECT_TRUE(host.timeoutKilled);
    EXPECT_TRUE(host.Got(WM_RECORD_STARTED));
    EXPECT_TRUE(host.Got(WM_LEVEL_DISPLAY_START));
    EXPECT_TRUE(DailyLogLines().contains("KSW : DeleteFile(HexFileName)"));

    QByteArray expected = FeedFullBlocks(host, 0, 40);
    // Counts: 1 and 0 give nothing, above 63 gives 62, 10 gives 9.
    for (auto b : {Block(1, {0x11}), Block(0, {}), Block(200, std::vector<unsigned char>(62, 0x22)),
                   Block(10, std::vector<unsigned char>(9, 0x33))}) {
        host.Feed(b);
        // The outer max is for the count 0, which would otherwise ask for -1 samples.
        expected += Decode(b, std::max(0, std::min<int>(b[0], 63) - 1));
    }
    // What was fed before the hold must be through before the flag changes, or some of it could be
    // treated as held. The same goes for the held blocks before the flag is cleared.
    Settle(host, cap);
    cap.m_bHold = 1;
    for (int i = 0; i < 20; ++i) host.Feed(FullBlock(100 + i));
    Settle(host, cap);
    cap.m_bHold = 0;
    expected += FeedFullBlocks(host, 200, 30);
    Settle(host, cap);
    ASSERT_TRUE(StopAndFinish(host, cap));
    EXPECT_EQ(host.finishedParam, 0);
    EXPECT_EQ(host.recMod.load(), 0);
    EXPECT_FALSE(QFile::exists(dir() + "/Wave/tmpWave.hax"));

    const QByteArray wav = Wav();
    // At one byte per sample and one channel, the file is the 44-byte header plus one byte for
    // each sample.
    ASSERT_EQ(wav.size(), 44 + expected.size());
    EXPECT_EQ(wav.mid(44), expected);
    EXPECT_EQ(wav.left(4), "RIFF");
    // The header is also read by libsndfile, which wants the info cleared before it opens a file
    // for reading.
    SF_INFO info{};
    SNDFILE* sf = sf_open((dir() + "/Wave/Tmp.wav").toLocal8Bit().constData(), SFM_READ, &info);
    ASSERT_NE(sf, nullptr);
    EXPECT_EQ(info.samplerate, 8000);
    EXPECT_EQ(info.channels, 1);
    EXPECT_EQ(info.frames, expected.size());
    sf_close(sf);
}

TEST_F(CaptureTest, BlocksAcrossTheRingWrapDrainInOrder) {
    FakeHost host;
    CCallCapture cap(&host, host.foundation);
    Start(cap);
    QByteArray expected;
    // Three rounds of the ring, a few blocks at a time.
    for (int round = 0; round < 12; ++round) {
        expected += FeedFullBlocks(host, round * 90, 90);
        // Emptying the ring after each 90 blocks keeps it from filling, so the overrun count must
        // still be 0 after 1080 blocks.
        Settle(host, cap);
    }
    EXPECT_EQ(cap.m_nOverruns.load(), 0);
    ASSERT_TRUE(StopAndFinish(host, cap));
    EXPECT_EQ(Wav().mid(44), expected);
}

TEST_F(CaptureTest, FullRingIsCountedAndLoggedAndLosesNothing) {
    FakeHost host;
    CCallCapture cap(&host, host.foundation);
    Start(cap);
    // The drain runs on this thread's events: while they wait, the ring fills up.
    const QByteArray expected = FeedFullBlocks(host, 0, 400);
    // The reader counts the overrun, then logs it: wait for the line.
    EXPECT_TRUE(host.WaitForLogLine("KSW : Ring overrun"));
    // Read before Settle, since the drain makes room and the ring could then fill a second time. A
    // full ring holds the reader up but drops nothing: all 24,800 samples are in the file.
    EXPECT_EQ(cap.m_nOverruns.load(), 1);
    Settle(host, cap);
    ASSERT_TRUE(StopAndFinish(host, cap));
    EXPECT_EQ(Wav().mid(44), expected);
}

TEST_F(CaptureTest, RefusedStartTouchesNothing) {
    FakeHost host;
    CCallCapture cap(&host, host.foundation);
    LeaveScratchFile("OLD");
    unsigned char nak[64] = {0x02, 0x31, 0x01, 0x00};
    QString r;
    OnPoll([&] { r = cap.HandleRecordStartReply(nak); });
    EXPECT_EQ(r, " NAK");
    EXPECT_TRUE(host.Got(WM_RECORD_REFUSED));
    EXPECT_FALSE(host.Got(WM_RECORD_STARTED));
    // The old scratch file is removed when a recording is accepted, so after a refusal it must
    // still be there.
    EXPECT_TRUE(QFile::exists(dir() + "/Wave/tmpWave.hax"));
}

TEST_F(CaptureTest, RefusedStopKeepsCapturingThenTheRecorderStops) {
    FakeHost host;
    CCallCapture cap(&host, host.foundation);
    Start(cap);
    host.Feed(FullBlock(1));
    Settle(host, cap);
    Stop(cap, 0);
    // A refused stop clears the device flag but leaves the reading loop running, so the second
    // block is recorded too.
    EXPECT_EQ(cap.m_bDeviceRecording.load(), 0);
    EXPECT_EQ(cap.m_bBulkReadRun.load(), 1);
    host.Feed(FullBlock(2));
    Settle(host, cap);
    EXPECT_FALSE(host.Got(WM_RECORD_STOPPED));
    unsigned char ev[64] = {0x02, 0x36};
    OnPoll([&] { cap.HandlePhoneRecordStop(ev); });
    // The recorder's own stop makes the capture send one command and finish without a further stop
    // reply.
    EXPECT_EQ(host.commands, QStringList{"0x16"});
    ASSERT_TRUE(WaitFor([&] { return host.Got(WM_RECORDING_FINISHED); }));
    EXPECT_EQ(Wav().mid(44), Decode(FullBlock(1), 62) + Decode(FullBlock(2), 62));
    // A late second stop does not finish the same capture twice.
    Stop(cap);
    // Gives a second finish message the chance to arrive before they are counted.
    DeliverPosted();
    EXPECT_EQ(std::count(host.messages.begin(), host.messages.end(), WM_RECORDING_FINISHED), 1);
}

TEST_F(CaptureTest, LostStreamEndsTheCapture) {
    FakeHost host;
    CCallCapture cap(&host, host.foundation);
    Start(cap);
    host.Feed(FullBlock(5));
    Settle(host, cap);
    // Set after Settle, because the host reports the loss before it looks at its queue and block 5
    // would stay unread.
    host.lost = true;
    // The finish and the lost flag come from the reading thread one after the other.
    ASSERT_TRUE(WaitFor([&] { return host.Got(WM_RECORDING_FINISHED) && host.streamLost; }));
    EXPECT_EQ(Wav().mid(44), Decode(FullBlock(5), 62));
}

TEST_F(CaptureTest, TemporaryFileFailureFilesNothing) {
    FakeHost host;
    CCallCapture cap(&host, host.foundation);
    // A plain file where the Wave folder should be.
    QFile blocker(dir() + "/Wave");
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    Start(cap);
    // The box is shown from the event loop.
    DeliverPosted();
    EXPECT_EQ(host.plainBoxes.size(), 1);
    host.Feed(FullBlock(1));
    Settle(host, cap);
    ASSERT_TRUE(StopAndFinish(host, cap));
    EXPECT_EQ(host.finishedParam, 1);
    EXPECT_FALSE(cap.LastFinishOk());
}

TEST_F(CaptureTest, EmptyCallGivesAHeaderOnly) {
    FakeHost host;
    CCallCapture cap(&host, host.foundation);
    Start(cap);
    // The reader finds nothing a few times before the call ends.
    ASSERT_TRUE(WaitFor([&] {
        std::lock_guard lock(host.m);
        return host.idleReads >= 3;
    }));
    ASSERT_TRUE(StopAndFinish(host, cap));
    const QByteArray wav = Wav();
    ASSERT_EQ(wav.size(), 44);
    // Bytes 40 to 43 hold the length of the sample data, here zero.
    EXPECT_EQ(wav.mid(40, 4), QByteArray(4, '\0'));
}

TEST(Elapsed, BorrowsFieldByField) {
    // The first case borrows twice: 200 - 500 ms gives 700 and takes a second, 0 - 1 - 30 s gives
    // 29 and takes the minute. The second case crosses midnight, where the hours go from 23 to 0.
    struct Case {
        SYSTEMTIME start, now;
        int h, m, s, ms;
    } cases[] = {
        {{2024, 1, 0, 5, 10, 0, 30, 500}, {2024, 1, 0, 5, 10, 1, 0, 200}, 0, 0, 29, 700},
        {{2024, 1, 0, 5, 23, 59, 59, 900}, {2024, 1, 0, 6, 0, 0, 0, 100}, 0, 0, 0, 200},
        {{2024, 1, 0, 5, 9, 0, 0, 0}, {2024, 1, 0, 5, 11, 30, 15, 250}, 2, 30, 15, 250},
    };
    for (const Case& c : cases) {
        SYSTEMTIME r{};
        GetElapsed(c.start, c.now, &r);
        EXPECT_EQ(r.wHour, c.h);
        EXPECT_EQ(r.wMinute, c.m);
        EXPECT_EQ(r.wSecond, c.s);
        EXPECT_EQ(r.wMilliseconds, c.ms);
    }
}

} // namespace

// ---- full and read-only disks ------------------------------------------------------------

class CaptureDiskTest : public CaptureTest {
protected:
    void SetUp() override {
        CaptureTest::SetUp();
        // The small disk is mounted on the Wave folder, so the program folder of the base class
        // must exist first. Where it cannot be mounted, the test is skipped.
        disk = std::make_unique<CSmallDisk>(dir() + "/Wave", 64 * 1024);
        if (!disk->Mounted()) GTEST_SKIP() << disk->Reason().toStdString();
    }
    void TearDown() override {
        // The disk goes before the folder it is mounted in.
        disk.reset();
        CaptureTest::TearDown();
    }
    // Feeds n full blocks from seed 0 and returns their samples.
    QByteArray FeedBlocks(FakeHost& host, CCallCapture& cap, int n) {
        QByteArray expected;
        // Batches of at most 200 keep the ring from filling: 1500 blocks go in as seven batches of
        // 200 and one of 100.
        for (int first = 0; first < n; first += 200) {
            expected += FeedFullBlocks(host, first, std::min(200, n - first));
            Settle(host, cap);
        }
        return expected;
    }
    std::unique_ptr<CSmallDisk> disk;
};

TEST_F(CaptureDiskTest, DiskFullingDuringTheCallKeepsWhatCameBefore) {
    FakeHost host;
    CCallCapture cap(&host, host.foundation);
    Start(cap);
    const QByteArray expected = FeedBlocks(host, cap, 1500); // 93,000 samples onto 64 KiB
    ASSERT_TRUE(StopAndFinish(host, cap));
    EXPECT_EQ(host.finishedParam, CCallCapture::FINISH_CUT);
    // A cut recording still counts as a good finish; the separate disk-full flag tells that
    // something is missing.
    EXPECT_TRUE(cap.LastFinishOk());
    EXPECT_TRUE(cap.LastFinishDiskFull());
    const QByteArray wav = Wav();
    ASSERT_GT(wav.size(), 44 + 30000);
    ASSERT_LT(wav.size(), 44 + expected.size());
    // What is kept must be the unbroken beginning of the call.
    EXPECT_EQ(wav.mid(44), expected.left(wav.size() - 44));
    // The header tells the length that was kept.
    SF_INFO info{};
    SNDFILE* sf = sf_open((dir() + "/Wave/Tmp.wav").toLocal8Bit().constData(), SFM_READ, &info);
    ASSERT_NE(sf, nullptr);
    EXPECT_EQ(info.frames, wav.size() - 44);
    sf_close(sf);
    EXPECT_FALSE(QFile::exists(dir() + "/Wave/tmpWave.hax"));
    // One line for the whole recording, not one for each block that no longer fits.
    EXPECT_TRUE(DailyLogLines().filter("the recording is cut").size() == 1)
        << DailyLogLines().join("\n").toStdString();
}

TEST_F(CaptureDiskTest, WaveBuiltOnANearlyFullDiskNeedsNoSecondCopy) {
    FakeHost host;
    CCallCapture cap(&host, host.foundation);
    // Fill takes the room to leave. The 37,244 bytes of the WAV file fit into 49,152 once, but not
    // beside a scratch file of the same samples.
    ASSERT_TRUE(disk->Fill(48 * 1024));
    Start(cap);
    const QByteArray expected = FeedBlocks(host, cap, 600); // 37,200 samples: more than half the room
    ASSERT_TRUE(StopAndFinish(host, cap));
    EXPECT_EQ(host.finishedParam, CCallCapture::FINISH_WHOLE);
    EXPECT_EQ(Wav().mid(44), expected);
}

TEST_F(CaptureDiskTest, FullDiskAtTheStartFilesNothingAndSaysWhy) {
    FakeHost host;
    CCallCapture cap(&host, host.foundation);
    ASSERT_TRUE(disk->Fill(0));
    Start(cap);
    DeliverPosted();
    ASSERT_EQ(host.plainBoxes.size(), 1);
    EXPECT_TRUE(host.plainBoxes[0].contains("disk is full")) << host.plainBoxes[0].toStdString();
    // Blocks go on arriving after the failed start and must be drained though there is no file to
    // take them.
    FeedBlocks(host, cap, 10);
    ASSERT_TRUE(StopAndFinish(host, cap));
    EXPECT_EQ(host.finishedParam, CCallCapture::FINISH_FAILED);
    EXPECT_TRUE(cap.LastFinishDiskFull());
    EXPECT_FALSE(QFile::exists(dir() + "/Wave/tmpWave.hax"));
    EXPECT_FALSE(QFile::exists(dir() + "/Wave/Tmp.wav"));
}

TEST_F(CaptureDiskTest, ReadOnlyWaveFolderFailsTheCaptureWithAPlainText) {
    FakeHost host;
    CCallCapture cap(&host, host.foundation);
    ASSERT_TRUE(disk->MakeReadOnly());
    Start(cap);
    DeliverPosted();
    ASSERT_EQ(host.plainBoxes.size(), 1);
    EXPECT_TRUE(host.plainBoxes[0].contains(dir() + "/Wave")) << host.plainBoxes[0].toStdString();
    // No block is fed: the failed start alone must make the finish a failure.
    ASSERT_TRUE(StopAndFinish(host, cap));
    EXPECT_EQ(host.finishedParam, CCallCapture::FINISH_FAILED);
}
