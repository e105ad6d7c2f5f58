// The playback layer: lengths and positions of PCM and MS ADPCM files, mixing into an injected
// output, pause, seek, end of stream, spectrum, and behaviour without an output device.
#include "platform/sound.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

// Output driven by the test: nothing plays until Pull() asks the mixer for frames.
class CFakeOutput : public ISoundOutput {
public:
    bool Start(int rate, RenderFn render) override {
        if (m_failStart) return false;
        m_rate = rate;
        m_render = std::move(render);
        return true;
    }
    void Stop() override { m_render = nullptr; }
    std::vector<std::int16_t> Pull(int frames) {
        std::vector<std::int16_t> out(size_t(frames), 0);
        if (m_render) m_render(out.data(), frames);
        return out;
    }
    bool m_failStart = false;
    int m_rate = 0;
    RenderFn m_render;
};

// Writes a mono 8000 Hz file of the given libsndfile subformat from samples in -1..1.
QString WriteWave(const QString& path, int subformat, const std::vector<float>& samples) {
    SF_INFO info{};
    info.samplerate = 8000;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | subformat;
    SNDFILE* f = sf_open(QFile::encodeName(path).constData(), SFM_WRITE, &info);
    EXPECT_NE(f, nullptr) << sf_strerror(nullptr);
    if (!f) return path;
    sf_writef_float(f, samples.data(), sf_count_t(samples.size()));
    sf_close(f);
    return path;
}

std::vector<float> Sine(int frames, double hz, double amp = 0.7) {
    std::vector<float> s(static_cast<size_t>(frames));
    for (int i = 0; i < frames; ++i)
        s[size_t(i)] = float(amp * std::sin(2 * M_PI * hz * i / 8000.0));
    return s;
}

class SoundTest : public ::testing::Test {
protected:
    void SetUp() override {
        SoundSetOutputFactory([this](int) {
            auto out = std::make_unique<CFakeOutput>();
            out->m_failStart = m_failStart;
            m_out = out.get();
            return out;
        });
        Init();
    }
    void TearDown() override {
        FSOUND_Close();
        SoundSetOutputFactory({});
    }
    bool Init() {
        return FSOUND_SetOutput(FSOUND_OUTPUT_DSOUND) && FSOUND_SetDriver(0) &&
               FSOUND_SetMixer(FSOUND_MIXER_QUALITY_AUTODETECT) && FSOUND_Init(22050, 32, 0) &&
               FSOUND_DSP_SetActive(FSOUND_DSP_GetFFTUnit(), 1);
    }
    QString Path(const char* name) const { return m_dir.path() + "/" + name; }
    static constexpr unsigned kMode = FSOUND_16BITS | FSOUND_MONO | FSOUND_SIGNED | FSOUND_MPEGACCURATE;

    QTemporaryDir m_dir;
    CFakeOutput* m_out = nullptr;
    bool m_failStart = false;
};

TEST_F(SoundTest, LengthsOfPcmAndAdpcmFiles) {
    ASSERT_NE(m_out, nullptr);
    EXPECT_EQ(kMode, 0x20130u);
    struct Case {
        const char* name;
        int sub;
        int frames;
        int lengthMs;
        int lengthBytes; // -1: compressed, checked against the data chunk below
    };
    for (const Case& c : {Case{"u8.wav", SF_FORMAT_PCM_U8, 600000, 75000, 600000},
                          Case{"s16.wav", SF_FORMAT_PCM_16, 20000, 2500, 40000},
                          Case{"adpcm.wav", SF_FORMAT_MS_ADPCM, 10403, 1300, -1}}) {
        SCOPED_TRACE(c.name);
        const QString path = WriteWave(Path(c.name), c.sub, Sine(c.frames, 440));
        FSOUND_STREAM* s = FSOUND_Stream_Open(path, kMode, 0, 0);
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(FSOUND_Stream_GetOpenState(s), 0);
        EXPECT_EQ(FSOUND_Stream_GetLengthMs(s), c.lengthMs);
        EXPECT_EQ(FSOUND_Stream_GetTime(s), 0);
        EXPECT_EQ(FSOUND_Stream_GetPosition(s), 0u);
        if (c.lengthBytes >= 0) {
            EXPECT_EQ(FSOUND_Stream_GetLength(s), c.lengthBytes);
        } else {
            // 256-byte blocks of 500 samples: 21 blocks for 10403 samples.
            EXPECT_EQ(FSOUND_Stream_GetLength(s), 21 * 256);
        }
        EXPECT_TRUE(FSOUND_Stream_Close(s));
        EXPECT_EQ(FSOUND_Stream_GetOpenState(s), FSOUND_OPENSTATE_INVALID);
    }
}

TEST_F(SoundTest, PlaysPausesSeeksAndEnds) {
    // Two seconds of a constant level: the output shows the level times the volume.
    const QString path = WriteWave(Path("dc.wav"), SF_FORMAT_PCM_U8, std::vector<float>(16000, 0.5f));
    FSOUND_STREAM* s = FSOUND_Stream_Open(path, kMode, 0, 0);
    ASSERT_NE(s, nullptr);
    const int ch = FSOUND_Stream_Play(FSOUND_FREE, s);
    ASSERT_GE(ch, 0);
    EXPECT_TRUE(FSOUND_SetVolume(ch, 255));
    EXPECT_TRUE(FSOUND_SetPan(ch, FSOUND_STEREOPAN));
    EXPECT_TRUE(FSOUND_IsPlaying(ch));
    EXPECT_EQ(m_out->m_rate, 22050);

    std::vector<std::int16_t> out = m_out->Pull(22050); // one second at the mix rate
    EXPECT_NEAR(out[100], 0.5 * 32767, 400);
    EXPECT_NEAR(FSOUND_Stream_GetTime(s), 1000, 1);
    EXPECT_NEAR(double(FSOUND_Stream_GetPosition(s)), 8000, 1);

    EXPECT_TRUE(FSOUND_SetVolume(ch, 125));
    out = m_out->Pull(10);
    EXPECT_NEAR(out[5], 0.5 * 32767 * 125 / 255, 400);

    // Paused: silence, the position stands, the channel still counts as playing.
    EXPECT_TRUE(FSOUND_SetPaused(ch, 1));
    EXPECT_TRUE(FSOUND_GetPaused(ch));
    const unsigned before = FSOUND_Stream_GetPosition(s);
    out = m_out->Pull(2205);
    EXPECT_EQ(out[1000], 0);
    EXPECT_EQ(FSOUND_Stream_GetPosition(s), before);
    EXPECT_TRUE(FSOUND_IsPlaying(ch));
    EXPECT_TRUE(FSOUND_SetPaused(ch, 0));
    EXPECT_FALSE(FSOUND_GetPaused(ch));

    // Byte positions: 8-bit PCM at 8000 Hz, 4000 bytes are half a second; past the end clamps.
    EXPECT_TRUE(FSOUND_Stream_SetPosition(s, 4000));
    EXPECT_EQ(FSOUND_Stream_GetTime(s), 500);
    EXPECT_TRUE(FSOUND_Stream_SetPosition(s, 15000));
    m_out->Pull(22050); // runs past the end
    EXPECT_FALSE(FSOUND_IsPlaying(ch));
    EXPECT_FALSE(FSOUND_GetPaused(ch));
    EXPECT_EQ(FSOUND_Stream_GetTime(s), 2000);
    EXPECT_EQ(m_out->Pull(10)[5], 0);

    // Calls on a channel that no longer plays do nothing.
    EXPECT_FALSE(FSOUND_SetPaused(ch, 1));
    EXPECT_FALSE(FSOUND_SetVolume(ch, 100));
    EXPECT_FALSE(FSOUND_SetVolume(-1, 100));

    // Play again from the start, then stop everything.
    const int ch2 = FSOUND_Stream_Play(FSOUND_FREE, s);
    ASSERT_GE(ch2, 0);
    m_out->Pull(100);
    EXPECT_TRUE(FSOUND_StopSound(FSOUND_ALL));
    EXPECT_FALSE(FSOUND_IsPlaying(ch2));
    EXPECT_TRUE(FSOUND_Stream_Stop(s));
    EXPECT_TRUE(FSOUND_Stream_Close(s));
    EXPECT_FALSE(FSOUND_Stream_Close(s));
    EXPECT_EQ(FSOUND_Stream_Play(FSOUND_FREE, s), -1);
}

TEST_F(SoundTest, AdpcmPlaysToItsTrueLength) {
    const QString path = WriteWave(Path("a.wav"), SF_FORMAT_MS_ADPCM, Sine(10403, 300));
    FSOUND_STREAM* s = FSOUND_Stream_Open(path, kMode, 0, 0);
    ASSERT_NE(s, nullptr);
    const int ch = FSOUND_Stream_Play(FSOUND_FREE, s);
    ASSERT_GE(ch, 0);
    m_out->Pull(22050);
    EXPECT_TRUE(FSOUND_IsPlaying(ch));
    EXPECT_NEAR(FSOUND_Stream_GetTime(s), 1000, 1);
    m_out->Pull(22050);
    EXPECT_FALSE(FSOUND_IsPlaying(ch));
    EXPECT_EQ(FSOUND_Stream_GetTime(s), 1300);
    EXPECT_EQ(FSOUND_Stream_GetPosition(s), unsigned(FSOUND_Stream_GetLength(s)));
}

// Amplitude of the sine at hz in 16-bit samples at the given rate, over a stretch holding whole
// periods of it; the fitted sine is subtracted from *rest when given.
double SineAmplitude(const std::vector<std::int16_t>& x, int rate, double hz,
                     std::vector<double>* rest = nullptr) {
    double c = 0, s = 0;
    const double w = 2 * M_PI * hz / rate;
    for (size_t i = 0; i < x.size(); ++i) {
        c += x[i] * std::cos(w * double(i));
        s += x[i] * std::sin(w * double(i));
    }
    c *= 2.0 / double(x.size());
    s *= 2.0 / double(x.size());
    if (rest)
        for (size_t i = 0; i < x.size(); ++i)
            (*rest)[i] -= c * std::cos(w * double(i)) + s * std::sin(w * double(i));
    return std::hypot(c, s) / 32767.0;
}

double Db(double ratio) {
    return 20 * std::log10(ratio);
}

// An 8 kHz recording played at the 22050 Hz mix rate keeps the level of every tone of the voice
// band and adds nothing: no mirror of the tone about 4 kHz, no other tone, no noise above -60 dB.
TEST_F(SoundTest, RateConversionKeepsTheToneAndAddsNothing) {
    for (const double hz : {300.0, 1000.0, 3000.0}) {
        SCOPED_TRACE(hz);
        const std::string name = "tone" + std::to_string(int(hz)) + ".wav";
        const QString path = WriteWave(Path(name.c_str()), SF_FORMAT_PCM_16, Sine(24000, hz, 0.5));
        FSOUND_STREAM* s = FSOUND_Stream_Open(path, kMode, 0, 0);
        ASSERT_NE(s, nullptr);
        const int ch = FSOUND_Stream_Play(FSOUND_FREE, s);
        ASSERT_GE(ch, 0);
        FSOUND_SetVolume(ch, 255);
        m_out->Pull(11025); // past the start
        // One second: whole periods of every tone here and of its mirror.
        const std::vector<std::int16_t> out = m_out->Pull(22050);
        std::vector<double> rest(out.begin(), out.end());
        const double tone = SineAmplitude(out, 22050, hz, &rest);
        EXPECT_NEAR(Db(tone / 0.5), 0.0, 0.5) << "level of the tone";
        EXPECT_LT(Db(SineAmplitude(out, 22050, 8000 - hz) / tone), -60.0) << "its mirror";
        double restEnergy = 0;
        for (double r : rest)
            restEnergy += r * r;
        const double restRms = std::sqrt(restEnergy / double(rest.size())) / 32767.0;
        EXPECT_LT(Db(restRms / (tone / std::sqrt(2.0))), -60.0) << "everything else";
        FSOUND_StopSound(FSOUND_ALL);
        FSOUND_Stream_Close(s);
    }
}

TEST_F(SoundTest, SpectrumShowsTheTone) {
    // A tone on bin 46 of the 22050 Hz mix (990.5 Hz), played from 8000 Hz at its level: a sine of
    // amplitude a shows 32 * a, and at most 1.
    const struct {
        double amp;
        float shown;
    } cases[] = {
        {0.01, 0.32f}, // -40 dBFS
        {0.025, 0.8f}, // -32 dBFS
        {0.9, 1.0f},   // loud: clipped at the top
    };
    const double hz = 46 * 22050.0 / 1024;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.amp);
        const std::string name = "tone" + std::to_string(c.amp) + ".wav";
        const QString path = WriteWave(Path(name.c_str()), SF_FORMAT_PCM_16, Sine(16000, hz, c.amp));
        FSOUND_STREAM* s = FSOUND_Stream_Open(path, kMode, 0, 0);
        ASSERT_NE(s, nullptr);
        ASSERT_GE(FSOUND_Stream_Play(FSOUND_FREE, s), 0);
        m_out->Pull(11025);
        const float* bins = FSOUND_DSP_GetSpectrum();
        int peak = 0;
        for (int k = 0; k < FSOUND_SPECTRUM_BINS; ++k) {
            EXPECT_GE(bins[k], 0.0f);
            EXPECT_LE(bins[k], 1.0f);
            if (bins[k] > bins[peak]) peak = k;
        }
        if (c.shown < 1.0f) { // clipped, its neighbours reach 1 too
            EXPECT_EQ(peak, 46);
        }
        EXPECT_NEAR(bins[46], c.shown, 0.01f);
        EXPECT_LT(bins[200], 0.01f); // 4.3 kHz: nothing there
        FSOUND_StopSound(FSOUND_ALL);
        FSOUND_Stream_Close(s);
    }

    // With the FFT unit off the array is all zero.
    FSOUND_DSP_SetActive(FSOUND_DSP_GetFFTUnit(), 0);
    const float* bins = FSOUND_DSP_GetSpectrum();
    for (int k = 0; k < FSOUND_SPECTRUM_BINS; ++k)
        ASSERT_EQ(bins[k], 0.0f);
}

TEST_F(SoundTest, WithoutOutputNothingOpensAndNothingBlocks) {
    const QString path = WriteWave(Path("x.wav"), SF_FORMAT_PCM_U8, Sine(800, 440));
    FSOUND_STREAM* s = FSOUND_Stream_Open(path, kMode, 0, 0);
    ASSERT_NE(s, nullptr);
    EXPECT_FALSE(FSOUND_Init(22050, 32, 0)); // already running
    FSOUND_Close();                          // frees the stream too
    EXPECT_EQ(FSOUND_Stream_GetOpenState(s), FSOUND_OPENSTATE_INVALID);
    EXPECT_EQ(FSOUND_Stream_Open(path, kMode, 0, 0), nullptr);

    // An output that cannot start, and a machine with no output device at all.
    m_failStart = true;
    EXPECT_FALSE(Init());
    SoundSetOutputFactory([](int) { return std::unique_ptr<ISoundOutput>(); });
    EXPECT_FALSE(FSOUND_Init(22050, 32, 0));
    EXPECT_EQ(FSOUND_Stream_Open(path, kMode, 0, 0), nullptr);
    EXPECT_EQ(FSOUND_Stream_Play(FSOUND_FREE, nullptr), -1);
    EXPECT_FALSE(FSOUND_IsPlaying(0));
    EXPECT_EQ(FSOUND_Stream_GetLengthMs(nullptr), 0);
    for (float v : std::vector<float>(FSOUND_DSP_GetSpectrum(), FSOUND_DSP_GetSpectrum() + 512))
        ASSERT_EQ(v, 0.0f);

    // The real sound card: either it starts or it says no at once.
    SoundSetOutputFactory({});
    if (FSOUND_Init(22050, 32, 0)) FSOUND_Close();
}

TEST_F(SoundTest, RefusesWhatItCannotDecode) {
    QFile junk(Path("junk.wav"));
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    junk.write("RIFF\x04\0\0\0WAVE", 12);
    junk.close();
    for (const QString& p : {Path("junk.wav"), Path("missing.wav"), m_dir.path()})
        EXPECT_EQ(FSOUND_Stream_Open(p, kMode, 0, 0), nullptr) << p.toStdString();
    const QString ok = WriteWave(Path("ok.wav"), SF_FORMAT_PCM_U8, Sine(800, 440));
    EXPECT_EQ(FSOUND_Stream_Open(ok, kMode, 10, 0), nullptr);
}

} // namespace
