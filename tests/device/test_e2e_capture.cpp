// The whole device road of one call on the simulated module: record request, Record Start,
// audio with a Hold in the middle, hang-up, Tmp.wav.
#include "device/CallCapture.h"
#include "device/WaveFileWriter.h"
#include "platform/paths.h"
#include "tests/app/programfolder.h"
#include "tests/sim/SimCall.h"
#include "tests/sim/SimRig.h"

#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>
#include <sndfile.h>

namespace {

std::vector<std::uint8_t> Tone(long samples) {
    // A-law of a 440 Hz tone with a slow sweep: every code value changes over the call.
    std::vector<std::uint8_t> out(static_cast<size_t>(samples));
    for (long i = 0; i < samples; ++i) {
        const double v = std::sin(2 * M_PI * 440 * i / 8000.0) * (0.2 + 0.7 * (i % 8000) / 8000.0);
        // Encode through the decoding table: the code whose decoded value is nearest.
        const int target = int(128 + v * 120);
        int best = 0xD5, bestErr = 1000;
        for (int c = 0; c < 256; ++c) {
            const int err = std::abs(int(ALawToPcm8Table()[size_t(c)]) - target);
            if (err < bestErr) best = c, bestErr = err;
        }
        out[size_t(i)] = static_cast<std::uint8_t>(best);
    }
    return out;
}

QByteArray Decoded(const std::vector<std::uint8_t>& alaw, long from, long to) {
    QByteArray out;
    for (long i = from; i < to; ++i) out += char(ALawToPcm8Table()[alaw[size_t(i)]]);
    return out;
}

// The program folder's daily log tells what happened when a call does not come through.
class EndToEnd : public ProgramFolder {
protected:
    QByteArray ReadWav() {
        QFile f(dir() + "/Wave/Tmp.wav");
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
};

TEST_F(EndToEnd, CallWithHoldAtTheLineRate) {
    const long seconds = 3;
    const std::vector<std::uint8_t> alaw = Tone(8000 * seconds);
    const long holdFrom = 9000, holdTo = 13000;
    CSimRig rig;
    CSimCall call(rig.Module());
    StartDailyLog(call.m_Foundation);
    ASSERT_TRUE(call.Connect());
    ASSERT_TRUE(call.PlayCall(alaw, false, holdFrom, holdTo)) << DailyLogLines().join("\n").toStdString();
    // The module was asked to record, and told that the telephone's stop was taken.
    const auto codes = rig.Module().CommandCodes();
    EXPECT_NE(std::find(codes.begin(), codes.end(), 0x11), codes.end());
    EXPECT_NE(std::find(codes.begin(), codes.end(), 0x16), codes.end());
    call.Shutdown();

    const QByteArray expected = Decoded(alaw, 0, holdFrom) + Decoded(alaw, holdTo, long(alaw.size()));
    const QByteArray wav = ReadWav();
    ASSERT_EQ(wav.size(), 44 + expected.size());
    EXPECT_TRUE(wav.mid(44) == expected);
    const struct {
        int offset, size;
        quint32 value;
    } header[] = {{4, 4, quint32(expected.size() + 36)}, {16, 4, 16}, {20, 2, 1}, {22, 2, 1},
                  {24, 4, 8000},                          {28, 4, 8000}, {32, 2, 1}, {34, 2, 8},
                  {40, 4, quint32(expected.size())}};
    EXPECT_EQ(wav.left(4), "RIFF");
    EXPECT_EQ(wav.mid(8, 8), "WAVEfmt ");
    EXPECT_EQ(wav.mid(36, 4), "data");
    for (const auto& h : header) {
        quint32 v = 0;
        for (int i = 0; i < h.size; ++i) v |= quint32(quint8(wav[h.offset + i])) << (8 * i);
        EXPECT_EQ(v, h.value) << "offset " << h.offset;
    }
    EXPECT_FALSE(QFile::exists(dir() + "/Wave/tmpWave.hax"));
}

// The telephone hangs up while the module still streams what it carried before: those samples
// end the call they were spoken in, and the next call starts with its own first sample.
TEST_F(EndToEnd, HangUpWhileStreamingKeepsTheLastSamplesInTheirCall) {
    const std::vector<std::uint8_t> first = Tone(8000 * 2);
    std::vector<std::uint8_t> second = Tone(8000);
    std::reverse(second.begin(), second.end());
    CSimRig rig;
    CSimModule& m = rig.Module();
    CSimCall call(m);
    StartDailyLog(call.m_Foundation);
    ASSERT_TRUE(call.Connect());
    m.SetSilenceWhenIdle(false);
    m.SetFastStream(false);
    m.StreamAlaw(first);
    m.RaiseRecordRequest();
    ASSERT_TRUE(PumpUntil([&] { return m.IsRecording(); }, 10000));
    // About 70 ms of the call are still on their way when the telephone hangs up.
    ASSERT_TRUE(PumpUntil([&] { return m.QueuedSamples() <= 560; }, 20000));
    call.m_bFinished = 0;
    m.RaisePhoneStop();
    ASSERT_TRUE(PumpUntil([&] { return call.m_bFinished.load() == 1; }, 20000));
    EXPECT_EQ(call.m_nFinishResult.load(), 0);
    const QByteArray one = ReadWav();
    ASSERT_EQ(one.size(), 44 + long(first.size()));
    EXPECT_TRUE(one.mid(44) == Decoded(first, 0, long(first.size())));

    ASSERT_TRUE(call.PlayCall(second, false)) << DailyLogLines().join("\n").toStdString();
    call.Shutdown();
    const QByteArray two = ReadWav();
    ASSERT_EQ(two.size(), 44 + long(second.size()));
    EXPECT_TRUE(two.mid(44) == Decoded(second, 0, long(second.size())));
}

TEST_F(EndToEnd, FastCallConvertedToAdpcmDecodesAgain) {
    const std::vector<std::uint8_t> alaw = Tone(8000 * 20);
    CSimRig rig;
    CSimCall call(rig.Module());
    StartDailyLog(call.m_Foundation);
    ASSERT_TRUE(call.Connect());
    ASSERT_TRUE(call.PlayCall(alaw, true));
    call.Shutdown();
    const QByteArray pcm = Decoded(alaw, 0, long(alaw.size()));
    ASSERT_EQ(ReadWav().mid(44), pcm);

    const QString adpcm = dir() + "/Wave/call.wav";
    QString error;
    ASSERT_TRUE(ConvertWaveToAdpcm(dir() + "/Wave/Tmp.wav", adpcm, &error)) << error.toStdString();
    SF_INFO info{};
    SNDFILE* sf = sf_open(adpcm.toLocal8Bit().constData(), SFM_READ, &info);
    ASSERT_NE(sf, nullptr);
    EXPECT_EQ(info.format & SF_FORMAT_SUBMASK, SF_FORMAT_MS_ADPCM);
    EXPECT_EQ(info.samplerate, 8000);
    std::vector<short> decoded(size_t(info.frames));
    sf_read_short(sf, decoded.data(), info.frames);
    sf_close(sf);
    ASSERT_GE(long(decoded.size()), long(pcm.size())) << "whole blocks, at least the samples sent";
    double signal = 0, noise = 0;
    for (int i = 0; i < pcm.size(); ++i) {
        const double want = (quint8(pcm[i]) - 128) * 256.0;
        signal += want * want;
        noise += (decoded[size_t(i)] - want) * (decoded[size_t(i)] - want);
    }
    EXPECT_GT(10 * std::log10(signal / std::max(noise, 1.0)), 20.0);
    // The fact chunk holds the true length.
    QFile f(adpcm);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    const int fact = bytes.indexOf("fact");
    ASSERT_GT(fact, 0);
    quint32 frames = 0;
    for (int i = 0; i < 4; ++i) frames |= quint32(quint8(bytes[fact + 8 + i])) << (8 * i);
    EXPECT_EQ(frames, quint32(pcm.size()));
}

} // namespace
