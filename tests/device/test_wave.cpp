// Sound-card recording classes: the wave file format of CWave and the recorder over an injected
// input device.
#include "device/Wave.h"
#include "tests/support/testutil.h"

#include <QBuffer>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

// Input device driven by the test: Push() hands bytes over as a sound card would, waiting while
// no buffer is queued (the recorder queues the next one from its callback).
class CFakeCapture;
class CFakeInput : public IWaveInDriver {
public:
    UINT NumDevs() override { return m_devices; }
    bool IsFormatSupported(UINT, const WAVEFORMATEX& f) override {
        return f.nChannels == 1 && f.nSamplesPerSec == 8000 && f.wBitsPerSample == 16;
    }
    std::unique_ptr<IWaveCapture> Open(UINT, const WAVEFORMATEX&, DeliverFn deliver, LostFn lost) override;

    // Returns the bytes taken before the capture stopped or nothing was taken for a while.
    size_t Push(const QByteArray& bytes);
    // The input stops by itself (its server went away) or reports an error: the same to the
    // capture.
    void Lose() {
        std::lock_guard lock(m_mutex);
        if (m_lost) m_lost();
    }

    UINT m_devices = 1;
    std::mutex m_mutex;
    DeliverFn m_deliver;
    LostFn m_lost;
    bool m_running = false;
    int m_starts = 0;
};

class CFakeCapture : public IWaveCapture {
public:
    explicit CFakeCapture(CFakeInput* in) : m_in(in) {}
    ~CFakeCapture() override {
        std::lock_guard lock(m_in->m_mutex);
        m_in->m_deliver = nullptr;
        m_in->m_lost = nullptr;
    }
    bool Start() override {
        std::lock_guard lock(m_in->m_mutex);
        m_in->m_running = true;
        ++m_in->m_starts;
        return true;
    }
    void Stop() override {
        std::lock_guard lock(m_in->m_mutex);
        m_in->m_running = false;
    }
    CFakeInput* m_in;
};

std::unique_ptr<IWaveCapture> CFakeInput::Open(UINT, const WAVEFORMATEX&, DeliverFn deliver, LostFn lost) {
    std::lock_guard lock(m_mutex);
    m_deliver = std::move(deliver);
    m_lost = std::move(lost);
    return std::make_unique<CFakeCapture>(this);
}

size_t CFakeInput::Push(const QByteArray& bytes) {
    size_t done = 0;
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (done < size_t(bytes.size()) && std::chrono::steady_clock::now() < give_up) {
        {
            std::lock_guard lock(m_mutex);
            if (!m_running || !m_deliver) break;
            done += m_deliver(bytes.constData() + done, size_t(bytes.size()) - done);
        }
        if (done < size_t(bytes.size())) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return done;
}

QByteArray Pattern(int bytes, int seed) {
    QByteArray b(bytes, '\0');
    for (int i = 0; i < bytes; ++i)
        b[i] = char((i * 7 + seed) & 0xFF);
    return b;
}

class WaveTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_input = std::make_shared<CFakeInput>();
        WaveInSetDriver(m_input);
    }
    void TearDown() override { WaveInSetDriver(nullptr); }
    QString Path(const char* name) const { return m_dir.path() + "/" + name; }

    QTemporaryDir m_dir;
    std::shared_ptr<CFakeInput> m_input;
};

TEST_F(WaveTest, FormatAndCopies) {
    CWave fresh;
    EXPECT_EQ(fresh.GetFormat().wFormatTag, 1);
    EXPECT_EQ(fresh.GetFormat().nChannels, 0);
    EXPECT_EQ(fresh.GetNumSamples(), 0u);
    struct Case {
        WORD bits;
        DWORD bytesPerSec;
        WORD align;
    };
    for (const Case& c : {Case{16, 16000, 2}, Case{8, 8000, 1}}) {
        CWave w;
        w.BuildFormat(1, 8000, c.bits);
        EXPECT_EQ(w.GetFormat().nAvgBytesPerSec, c.bytesPerSec);
        EXPECT_EQ(w.GetFormat().nBlockAlign, c.align);
        EXPECT_EQ(w.GetNumSamples(), 0u);
    }
    CWave w;
    w.BuildFormat(1, 8000, 16);
    const QByteArray data = Pattern(200, 3);
    w.CopyBuffer(data.constData(), 100);
    CWave copy(w);
    CWave assigned;
    assigned = w;
    CWave& self = w;
    w = self;
    for (const CWave* x : {&w, &copy, &assigned}) {
        ASSERT_EQ(x->GetNumSamples(), 100u);
        EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(x->GetBuffer()), 200), data);
        EXPECT_EQ(x->GetFormat().nBlockAlign, 2);
    }
    EXPECT_NE(copy.GetBuffer(), w.GetBuffer());
}

TEST_F(WaveTest, SaveWritesTheHeaderAndLoadReadsItBack) {
    CWave empty;
    empty.BuildFormat(1, 8000, 16);
    empty.Save(Path("empty.wav"));
    QFile f(Path("empty.wav"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray head = f.readAll();
    ASSERT_EQ(head.size(), 44);
    EXPECT_EQ(head.left(4), "RIFF");
    EXPECT_EQ(quint8(head[4]), 36);
    EXPECT_EQ(head.mid(8, 8), "WAVEfmt ");
    EXPECT_EQ(quint8(head[28]) | quint8(head[29]) << 8, 16000); // bytes per second
    EXPECT_EQ(quint8(head[32]), 2);                             // block align
    EXPECT_EQ(head.mid(36, 4), "data");
    EXPECT_EQ(head.mid(40, 4), QByteArray(4, '\0'));
    f.seek(0);
    CWave loaded;
    loaded.Load(f);
    EXPECT_EQ(loaded.GetNumSamples(), 0u);
    EXPECT_EQ(loaded.GetFormat().nSamplesPerSec, 8000u);

    CWave w;
    w.BuildFormat(1, 8000, 16);
    const QByteArray data = Pattern(3000, 9);
    w.CopyBuffer(data.constData(), 1500);
    w.Save(Path("w.wav"));
    QFile g(Path("w.wav"));
    ASSERT_TRUE(g.open(QIODevice::ReadOnly));
    CWave back;
    back.Load(g);
    ASSERT_EQ(back.GetNumSamples(), 1500u);
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(back.GetBuffer()), 3000), data);

    EXPECT_THROW(w.Save(m_dir.path() + "/no/such/folder/x.wav"), CFileException);
}

TEST_F(WaveTest, LoadRefusesOtherLayoutsAndZeroFillsShortFiles) {
    CWave w;
    w.BuildFormat(1, 8000, 16);
    const QByteArray samples = Pattern(400, 1);
    w.CopyBuffer(samples.constData(), 200);
    QBuffer good;
    good.open(QIODevice::ReadWrite);
    w.Save(good);
    const QByteArray file = good.data();

    QByteArray longFmt = file; // "WAVEfmt " in place but an 18-byte format chunk
    longFmt[16] = 18;
    longFmt.insert(36, QByteArray(2, '\0'));
    QByteArray noAlign = file;
    noAlign[32] = 0;
    for (const QByteArray& bad :
         {longFmt, noAlign, QByteArray("RIFX") + file.mid(4), file.left(20), QByteArray()}) {
        QBuffer b;
        b.setData(bad);
        b.open(QIODevice::ReadOnly);
        CWave x;
        try {
            x.Load(b);
            ADD_FAILURE() << "accepted " << bad.left(16).toHex().constData();
        } catch (const CFileException& e) {
            EXPECT_EQ(e.m_cause, CFileException::invalidFile);
        }
    }
    // A file cut after 100 sample bytes: 200 frames, the missing ones zero.
    QBuffer shortFile;
    shortFile.setData(file.left(44 + 100));
    shortFile.open(QIODevice::ReadOnly);
    CWave s;
    s.Load(shortFile);
    ASSERT_EQ(s.GetNumSamples(), 200u);
    const QByteArray got(reinterpret_cast<const char*>(s.GetBuffer()), 400);
    EXPECT_EQ(got.left(100), samples.left(100));
    EXPECT_EQ(got.mid(100), QByteArray(300, '\0'));
}

TEST_F(WaveTest, RecorderJoinsTheBuffersInOrder) {
    CAudioRecorder never;
    EXPECT_TRUE(never.Pause());
    EXPECT_TRUE(never.Continue());
    EXPECT_TRUE(never.Stop());
    EXPECT_TRUE(never.Close());

    CWave format;
    format.BuildFormat(1, 8000, 16);
    CAudioDevice device(WAVE_MAPPER);
    ASSERT_TRUE(device.IsInputFormat(format));
    CAudioRecorder rec;
    rec.SetFormat(format.GetFormat());
    rec.SetDevice(device);
    ASSERT_TRUE(rec.Open());
    ASSERT_TRUE(rec.Record(4096));

    // Three full buffers and part of a fourth, then a hold: sound during the hold is lost.
    const QByteArray sound = Pattern(3 * 4096 + 1000, 5);
    ASSERT_EQ(m_input->Push(sound), size_t(sound.size()));
    ASSERT_TRUE(rec.Pause());
    EXPECT_EQ(m_input->Push(Pattern(500, 77)), 0u);
    ASSERT_TRUE(rec.Continue());
    const QByteArray more = Pattern(600, 11);
    ASSERT_EQ(m_input->Push(more), size_t(more.size()));
    ASSERT_TRUE(rec.Close());
    EXPECT_FALSE(rec.IsOpen());
    EXPECT_TRUE(rec.Close());

    const CWave got = rec.GetWave();
    ASSERT_EQ(got.GetNumSamples(), DWORD((sound.size() + more.size()) / 2));
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(got.GetBuffer()), sound.size() + more.size()),
              sound + more);
    EXPECT_EQ(got.GetFormat().nBlockAlign, 2);

    // A second recording starts from nothing.
    ASSERT_TRUE(rec.Open());
    ASSERT_TRUE(rec.Record(4096));
    ASSERT_EQ(m_input->Push(Pattern(4096, 1)), 4096u);
    ASSERT_TRUE(rec.Close());
    EXPECT_EQ(rec.GetWave().GetNumSamples(), 2048u);
}

// Recorded into a file as it comes: while recording, the file holds the header (sizes 0) and every
// buffer that came back, so an ended program leaves them; at the finish the sizes are written. A
// spool that cannot be made leaves the recording in memory.
TEST_F(WaveTest, RecorderWritesItsFileAsTheBuffersComeBack) {
    CWave format;
    format.BuildFormat(1, 8000, 16);
    CAudioRecorder rec;
    rec.SetFormat(format.GetFormat());
    rec.SetSpoolFile(Path("tmpSound.hax"));
    ASSERT_TRUE(rec.Open());
    ASSERT_TRUE(rec.Record(4096));
    ASSERT_TRUE(rec.IsSpooling());
    const QByteArray header0 =
        QByteArray("RIFF\x24\0\0\0WAVEfmt \x10\0\0\0\x01\0\x01\0\x40\x1f\0\0\x80\x3e\0\0\x02\0\x10\0"
                   "data\0\0\0\0",
                   44);
    const QByteArray sound = Pattern(2 * 4096 + 1000, 3);
    ASSERT_EQ(m_input->Push(sound), size_t(sound.size()));
    // Two buffers came back: they are in the file now.
    auto fileBytes = [this] {
        QFile f(Path("tmpSound.hax"));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };
    ASSERT_TRUE(WaitFor([&] { return fileBytes().size() == 44 + 2 * 4096; }, 5000));
    EXPECT_EQ(fileBytes(), header0 + sound.left(2 * 4096));
    ASSERT_TRUE(rec.Close());
    EXPECT_EQ(rec.GetSpooledFrames(), DWORD(sound.size() / 2));
    ASSERT_TRUE(rec.FinishSpool());
    EXPECT_FALSE(rec.IsSpooling());
    // Sizes: 36 + 9192 = 0x240C, 9192 = 0x23E8.
    QByteArray header = header0;
    header[4] = char(0x0C);
    header[5] = char(0x24);
    header[40] = char(0xE8);
    header[41] = char(0x23);
    EXPECT_EQ(fileBytes(), header + sound);
    EXPECT_EQ(rec.GetWave().GetNumSamples(), 0u) << "nothing kept in memory";

    // A folder that is not there: the recording stays in memory.
    rec.SetSpoolFile(Path("missing/tmpSound.hax"));
    ASSERT_TRUE(rec.Open());
    ASSERT_TRUE(rec.Record(4096));
    EXPECT_FALSE(rec.IsSpooling());
    ASSERT_EQ(m_input->Push(Pattern(4096, 1)), 4096u);
    ASSERT_TRUE(rec.Close());
    EXPECT_EQ(rec.GetWave().GetNumSamples(), 2048u);
}

// The input goes away during a recording: what came before is kept to the last byte, the owner is
// told once, the handle takes no new start, and a new recording opens the input afresh.
TEST_F(WaveTest, LostInputEndsTheRecordingWithWhatCameBefore) {
    CWave format;
    format.BuildFormat(1, 8000, 16);
    CAudioRecorder rec;
    std::mutex lock;
    std::condition_variable told;
    int losses = 0;
    rec.SetLostHandler([&] {
        std::lock_guard g(lock);
        ++losses;
        told.notify_all();
    });
    rec.SetFormat(format.GetFormat());
    ASSERT_TRUE(rec.Open());
    ASSERT_TRUE(rec.Record(4096));
    const QByteArray sound = Pattern(4096 + 1000, 3);
    ASSERT_EQ(m_input->Push(sound), size_t(sound.size()));
    m_input->Lose();
    {
        std::unique_lock g(lock);
        ASSERT_TRUE(told.wait_for(g, std::chrono::seconds(10), [&] { return losses == 1; }));
    }
    EXPECT_TRUE(rec.IsInputLost());
    EXPECT_EQ(rec.GetLastResult(), MMSYSERR_NODRIVER);
    m_input->Lose(); // a second report of the same loss tells nobody
    EXPECT_FALSE(rec.Continue()) << "a lost input takes no start";
    ASSERT_TRUE(rec.Close());
    const CWave got = rec.GetWave();
    ASSERT_EQ(got.GetNumSamples(), DWORD(sound.size() / 2));
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(got.GetBuffer()), sound.size()), sound);

    // The input is back: the next recording opens it afresh and records.
    ASSERT_TRUE(rec.Open());
    ASSERT_TRUE(rec.Record(4096));
    EXPECT_FALSE(rec.IsInputLost());
    ASSERT_EQ(m_input->Push(Pattern(2000, 1)), 2000u);
    // The program's own hold is no loss: an input that stops while held tells nobody.
    ASSERT_TRUE(rec.Pause());
    m_input->Lose();
    ASSERT_TRUE(rec.Continue());
    ASSERT_TRUE(rec.Close());
    EXPECT_EQ(rec.GetWave().GetNumSamples(), 1000u);
    EXPECT_FALSE(rec.IsInputLost());
    std::lock_guard g(lock);
    EXPECT_EQ(losses, 1);
}

TEST_F(WaveTest, NoSoundCardGivesFailuresNotHangs) {
    CWave format;
    format.BuildFormat(2, 44100, 16);
    EXPECT_FALSE(CAudioDevice().IsInputFormat(format)); // format the device refuses
    format.BuildFormat(1, 8000, 16);

    m_input->m_devices = 0;
    EXPECT_FALSE(CAudioDevice().IsInputFormat(format));
    CAudioRecorder rec;
    rec.SetFormat(format.GetFormat());
    EXPECT_FALSE(rec.Open());
    EXPECT_EQ(rec.GetLastResult(), MMSYSERR_BADDEVICEID);
    EXPECT_FALSE(rec.Record(4096));
    EXPECT_TRUE(rec.Close());
    EXPECT_EQ(rec.GetWave().GetNumSamples(), 0u);

    CAudioPlayer player;
    EXPECT_TRUE(player.Close());

    // The machine's own sound card answers at once, whatever it has.
    WaveInSetDriver(nullptr);
    CAudioRecorder real;
    real.SetFormat(format.GetFormat());
    if (CAudioDevice().IsInputFormat(format)) {
        EXPECT_TRUE(real.Open());
    } else {
        EXPECT_FALSE(real.Open());
    }
    EXPECT_TRUE(real.Close());
}

} // namespace
