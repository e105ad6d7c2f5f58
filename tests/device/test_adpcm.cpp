// The MS ADPCM encoder: what it writes is read back by libsndfile frame for frame, and it keeps
// the audio at least as well as libsndfile's own encoder, on every kind of signal.
#include "device/AdpcmEncoder.h"
#include "device/WaveFileWriter.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>
#include <functional>
#include <random>
#include <vector>

namespace {

using Signal = std::function<short(int frame, int channel)>;

// Takes interleaved samples, so a frame is one sample for each channel. True means that every
// frame was written and the file closed without error.
bool WriteWave(const QString& path, const std::vector<short>& v, int channels, int rate, int format) {
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = channels;
    info.format = format;
    SNDFILE* f = sf_open(QFile::encodeName(path).constData(), SFM_WRITE, &info);
    if (!f) return false;
    const sf_count_t frames = sf_count_t(v.size()) / channels;
    const bool ok = sf_writef_short(f, v.data(), frames) == frames;
    // sf_close stands first so that it runs even after a short write; with ok in front, the handle
    // would stay open.
    return sf_close(f) == 0 && ok;
}

// Returns interleaved samples and fills info from the file; the result is empty if the file can't
// be opened.
std::vector<short> ReadWave(const QString& path, SF_INFO* info) {
    SNDFILE* f = sf_open(QFile::encodeName(path).constData(), SFM_READ, info);
    std::vector<short> v;
    if (!f) return v;
    v.resize(size_t(info->frames) * info->channels);
    // The buffer is first sized by the frame count in info, then cut to the frames really read.
    v.resize(size_t(sf_readf_short(f, v.data(), info->frames)) * info->channels);
    sf_close(f);
    return v;
}

// Signal-to-noise ratio in dB, higher being better: an error of 10 on samples of 1000 gives 10 *
// log10(1000000 / 100) = 40. dec must be at least as long as ref, since the loop indexes both by
// ref's length.
double SnrDb(const std::vector<short>& ref, const std::vector<short>& dec) {
    double sig = 0, noise = 0;
    for (size_t i = 0; i < ref.size(); ++i) {
        sig += double(ref[i]) * ref[i];
        noise += double(ref[i] - dec[i]) * (ref[i] - dec[i]);
    }
    // Tested before the silent case, because an exact copy of silence has neither signal nor noise
    // and log10(0) would give infinity. With a silent reference and some noise there is no ratio,
    // so the noise power alone lowers the result.
    if (noise == 0) return 200;
    return sig == 0 ? -10 * std::log10(noise) : 10 * std::log10(sig / noise);
}

} // namespace

TEST(MsAdpcmEncoder, BlockLayoutFollowsTheRate) {
    // A mono block has a 7-byte header that holds two samples, then two samples a byte: 2 + (256 -
    // 7) * 2 = 500. Stereo doubles the header and shares the bytes between two channels, so 512
    // bytes again give 500.
    const struct {
        int channels, rate, align, samples;
    } cases[] = {{1, 8000, 256, 500}, {2, 8000, 512, 500}, {1, 16000, 512, 1012}, {1, 44100, 1024, 2036}};
    for (const auto& c : cases) {
        CMsAdpcmEncoder e(c.channels, c.rate);
        EXPECT_EQ(e.BlockAlign(), c.align) << c.rate;
        EXPECT_EQ(e.SamplesPerBlock(), c.samples) << c.rate;
    }
}

TEST(MsAdpcmEncoder, ReadBackWholeAndNoWorseThanLibsndfile) {
    // A constant seed repeats the same noise on every run, and the stored table makes at(i) depend
    // on the frame number alone, not on the order of calls.
    std::mt19937 rng(11);
    std::normal_distribution<double> gauss(0, 1);
    std::vector<double> noise(40000);
    for (double& v : noise)
        v = gauss(rng);
    auto at = [&](int i) { return noise[size_t(i) % noise.size()]; };

    const struct Case {
        const char* name;
        int channels;
        int frames;
        Signal signal;
    } cases[] = {
        {"silence", 1, 1000, [](int, int) { return short(0); }},
        {"one frame", 1, 1, [](int, int) { return short(1234); }},
        {"one block and one", 1, 501, [](int i, int) { return short(8000 * std::sin(i * 0.3)); }},
        {"tone", 1, 8000, [](int i, int) { return short(12000 * std::sin(2 * M_PI * 440 * i / 8000.0)); }},
        {"sweep", 1, 16000,
         [](int i, int) {
             // t is in seconds at 8000 Hz. The frequency is the derivative of the phase, 100 +
             // 1800 * t, so over two seconds it climbs from 100 to 3700 Hz and stays below the
             // 4000 Hz limit of this rate.
             const double t = i / 8000.0;
             return short(16000 * std::sin(2 * M_PI * (100 * t + 900 * t * t)));
         }},
        {"full-scale square", 1, 4000, [](int i, int) { return short((i / 20) % 2 ? 32767 : -32768); }},
        {"quiet noise", 1, 8000, [&](int i, int) { return short(std::clamp(60 * at(i), -32768.0, 32767.0)); }},
        {"loud noise", 1, 8000, [&](int i, int) { return short(std::clamp(9000 * at(i), -32768.0, 32767.0)); }},
        {"steps", 1, 3000, [](int i, int) { return short(((i / 37) % 5 - 2) * 9000); }},
        {"stereo", 2, 7000,
         [&](int i, int ch) {
             // The two channels carry different signals, so swapped or mixed channels would ruin
             // the ratio. The clamp comes before the cast because converting a double outside the
             // range of short is undefined.
             return ch ? short(9000 * std::sin(i * 0.05)) : short(std::clamp(3000 * at(i), -32768.0, 32767.0));
         }},
    };
    QTemporaryDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<short> pcm(size_t(c.frames) * c.channels);
        for (int i = 0; i < c.frames; ++i)
            for (int ch = 0; ch < c.channels; ++ch)
                pcm[size_t(i) * c.channels + ch] = c.signal(i, ch);
        // Both ADPCM files come from the same samples: ours by converting the PCM file, theirs
        // written directly by libsndfile.
        const QString src = dir.filePath(QString(c.name) + ".wav");
        const QString ours = dir.filePath(QString(c.name) + "-ours.wav");
        const QString theirs = dir.filePath(QString(c.name) + "-sndfile.wav");
        ASSERT_TRUE(WriteWave(src, pcm, c.channels, 8000, SF_FORMAT_WAV | SF_FORMAT_PCM_16));
        QString err;
        ASSERT_TRUE(ConvertWaveToAdpcm(src, ours, &err)) << err.toStdString();
        ASSERT_TRUE(WriteWave(theirs, pcm, c.channels, 8000, SF_FORMAT_WAV | SF_FORMAT_MS_ADPCM));

        SF_INFO info{};
        const std::vector<short> dec = ReadWave(ours, &info);
        EXPECT_EQ(info.format, SF_FORMAT_WAV | SF_FORMAT_MS_ADPCM);
        EXPECT_EQ(info.channels, c.channels);
        // libsndfile counts whole blocks (the fact chunk holds the true length).
        const int perBlock = CMsAdpcmEncoder(c.channels, 8000).SamplesPerBlock();
        // Rounds up to whole blocks: 501 frames become (501 + 499) / 500 * 500 = 1000. It is an
        // ASSERT because the copy into ours16 below reads pcm.size() samples from dec.
        ASSERT_EQ(info.frames, (c.frames + perBlock - 1) / perBlock * perBlock);
        // This overwrites info, so the checks on our file's format, channels and frames have to
        // come before it.
        std::vector<short> ref = ReadWave(theirs, &info);
        ASSERT_GE(ref.size(), pcm.size());
        // Drops the padding of the last block, which would otherwise take part in no comparison of
        // equal lengths.
        ref.resize(pcm.size());
        std::vector<short> ours16(dec.begin(), dec.begin() + qsizetype(pcm.size()));
        // The first two samples of a block are stored whole.
        EXPECT_EQ(dec[0], pcm[0]);
        const double snrOurs = SnrDb(pcm, ours16), snrTheirs = SnrDb(pcm, ref);
        // The 0.01 dB allows for a negligible difference. If both files decode exactly, each side
        // is 200 and the check holds.
        EXPECT_GE(snrOurs + 0.01, snrTheirs) << "ours " << snrOurs << " dB, libsndfile " << snrTheirs << " dB";
    }
}

// The format's own tables: a decoder uses these whatever the file says, so an encoder that steps
// otherwise drifts from what every player hears.
TEST(MsAdpcmEncoder, TablesAreTheFormatsOwn) {
    const std::vector<int> adaptation(std::begin(CMsAdpcmEncoder::kAdaptation), std::end(CMsAdpcmEncoder::kAdaptation));
    // Indexed by the raw 4-bit code, in units of 1/256. Small codes shrink the step (230 / 256 is
    // about 0.9), while code 8, which means -8, triples it (768 / 256).
    EXPECT_EQ(adaptation, (std::vector<int>{230, 230, 230, 230, 307, 409, 512, 614, 768, 614, 512, 409, 307, 230, 230, 230}));
    const std::vector<int> coef1(std::begin(CMsAdpcmEncoder::kCoef1), std::end(CMsAdpcmEncoder::kCoef1));
    const std::vector<int> coef2(std::begin(CMsAdpcmEncoder::kCoef2), std::end(CMsAdpcmEncoder::kCoef2));
    // Entries with the same index form a predictor pair, also in units of 1/256. The second pair,
    // 512 and -256, predicts twice the last sample minus the one before it, a straight line.
    EXPECT_EQ(coef1, (std::vector<int>{256, 512, 0, 192, 240, 460, 392}));
    EXPECT_EQ(coef2, (std::vector<int>{0, -256, 0, 64, 0, -208, -232}));
    // The header of a 8 kHz mono file: format 2, 256-byte blocks of 500 samples, the seven pairs.
    const QByteArray h = CMsAdpcmEncoder(1, 8000).FileHeader(1000);
    // Skips the 12 bytes of RIFF, size and WAVE, then takes the 8-byte chunk head and its 50-byte
    // (0x32) body. Numbers are little-endian: 40 1f is 8000, f4 01 is 500, and 00 10 00 00 is 8000
    // * 256 / 500 = 4096 bytes a second.
    EXPECT_EQ(h.mid(12, 58).toHex(' '),
              "66 6d 74 20 32 00 00 00 02 00 01 00 40 1f 00 00 00 10 00 00 00 01 04 00 20 00 f4 01 07 00 "
              "00 01 00 00 00 02 00 ff 00 00 00 00 c0 00 40 00 f0 00 00 00 cc 01 30 ff 88 01 18 ff");
}

namespace {

// Decodes with sox, an MS ADPCM decoder of its own; the samples as 16-bit mono.
std::vector<short> ReadWithSox(const QString& path) {
    QProcess sox;
    sox.start("sox", {path, "-t", "raw", "-e", "signed-integer", "-b", "16", "-L", "-"});
    // A sox that can't start, runs over 30 seconds or reports an error gives an empty result,
    // which fails the caller's size check.
    if (!sox.waitForFinished(30000) || sox.exitCode() != 0) return {};
    const QByteArray raw = sox.readAllStandardOutput();
    std::vector<short> v(size_t(raw.size()) / 2);
    // Low byte first, as -L asks. Without the unsigned casts a low byte of 0x80 could be
    // sign-extended and overwrite the high byte: 80 00 would give -128, not 128.
    for (size_t i = 0; i < v.size(); ++i)
        v[i] = short(std::uint8_t(raw[int(2 * i)]) | (std::uint8_t(raw[int(2 * i + 1)]) << 8));
    return v;
}

} // namespace

// What players hear: the file read back by two decoders that are not ours, sample for sample the
// same, and as close to the recorded sound as this encoder gets it (figures of this encoder, with
// a little room; a step table off by one value costs more than the room).
TEST(MsAdpcmEncoder, OtherDecodersHearTheRecordingAsRecorded) {
    std::uint32_t seed = 12345;
    // Each call moves the shared seed on by four steps, so the values depend on the order of
    // calls; the loop below asks for each frame once, in order.
    auto noise = [&seed] {
        double sum = 0;
        for (int k = 0; k < 4; ++k) {
            seed = seed * 1664525u + 1013904223u;
            // The top 24 bits scaled to -0.5 up to 0.5. Four of them have a variance of 4 / 12,
            // hence the deviation of 0.58.
            sum += double(seed >> 8) / double(1u << 24) - 0.5;
        }
        return sum; // about normal, deviation 0.58
    };
    const struct {
        const char* name;
        double minSnrDb;
        Signal signal;
    } cases[] = {
        {"tone", 38.0, [](int i, int) { return short(12000 * std::sin(2 * M_PI * 440 * i / 8000.0)); }},
        {"bursts", 18.0,
         [](int i, int) { return short((i % 400 < 200 ? 20000 : 300) * std::sin(2 * M_PI * 1000 * i / 8000.0)); }},
        {"steps", 19.3, [](int i, int) { return short(((i / 37) % 5 - 2) * 9000); }},
        {"noise", 16.8, [&](int, int) { return short(std::clamp(10000 * noise(), -32768.0, 32767.0)); }},
    };
    QTemporaryDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Two seconds at 8000 Hz, exactly 32 blocks of 500 samples.
        std::vector<short> pcm(16000);
        for (int i = 0; i < 16000; ++i)
            pcm[size_t(i)] = c.signal(i, 0);
        const QString src = dir.filePath(QString(c.name) + ".wav"), ours = dir.filePath(QString(c.name) + "-adpcm.wav");
        ASSERT_TRUE(WriteWave(src, pcm, 1, 8000, SF_FORMAT_WAV | SF_FORMAT_PCM_16));
        ASSERT_TRUE(ConvertWaveToAdpcm(src, ours));
        SF_INFO info{};
        std::vector<short> bySndfile = ReadWave(ours, &info);
        std::vector<short> bySox = ReadWithSox(ours);
        // Checked before the resize, which would fill a short result with zeros and hide the
        // missing samples.
        ASSERT_GE(bySndfile.size(), pcm.size());
        ASSERT_GE(bySox.size(), pcm.size());
        bySndfile.resize(pcm.size());
        bySox.resize(pcm.size());
        // Decoding is integer arithmetic, so two decoders can be held to exact equality, and the
        // ratio is then needed for only one of them.
        EXPECT_EQ(bySndfile, bySox);
        EXPECT_GE(SnrDb(pcm, bySndfile), c.minSnrDb);
    }
}
