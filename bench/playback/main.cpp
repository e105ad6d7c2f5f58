// Cost of playing one hour of an MS ADPCM recording: decoding, rate conversion to the 22050 Hz mix
// and the spectrum the level display asks for (every 80 ms and every 50 ms), as a share of one
// core over the hour of real time. Target: under 0.5 %.
#include "device/WaveFileWriter.h"
#include "platform/sound.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <cmath>
#include <cstdio>
#include <ctime>
#include <vector>

namespace {

class CBenchOutput : public ISoundOutput {
public:
    bool Start(int rate, RenderFn render) override {
        m_rate = rate;
        m_render = std::move(render);
        return true;
    }
    void Stop() override { m_render = nullptr; }
    int m_rate = 0;
    RenderFn m_render;
};

double CpuSeconds() {
    timespec ts;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    constexpr int kSeconds = 3600;
    {
        QByteArray pcm(kSeconds * 8000, '\0');
        for (int i = 0; i < pcm.size(); ++i)
            pcm[i] = char(128 + int(60 * std::sin(2 * M_PI * 440 * i / 8000.0) + 20 * std::sin(i * 0.37)));
        CWaveFileWriter w;
        w.Open(dir.path(), "Tmp.wav");
        w.SetFormat(1, 8000, 8);
        w.WriteHeader(DWORD(pcm.size()));
        w.Write(pcm.constData(), unsigned(pcm.size()));
    }
    QString err;
    if (!ConvertWaveToAdpcm(dir.path() + "/Tmp.wav", dir.path() + "/call.wav", &err)) {
        std::printf("bench_playback: conversion failed: %s\n", qPrintable(err));
        return 1;
    }

    CBenchOutput* out = nullptr;
    SoundSetOutputFactory([&](int) {
        auto o = std::make_unique<CBenchOutput>();
        out = o.get();
        return o;
    });
    if (!FSOUND_Init(22050, 32, 0)) return 1;
    FSOUND_DSP_SetActive(FSOUND_DSP_GetFFTUnit(), 1);

    const double cpu0 = CpuSeconds();
    FSOUND_STREAM* s = FSOUND_Stream_Open(dir.path() + "/call.wav", 0x20130, 0, 0);
    const int ch = s ? FSOUND_Stream_Play(FSOUND_FREE, s) : -1;
    if (ch < 0) {
        std::printf("bench_playback: cannot play\n");
        return 1;
    }
    FSOUND_SetVolume(ch, 250);
    // The sink asks for about 10 ms at a time; the display's two timers ask for the spectrum.
    constexpr int kBlock = 220;
    std::vector<std::int16_t> buf(kBlock);
    long long frames = 0, spectra = 0, next80 = 0, next50 = 0;
    float sink = 0;
    while (FSOUND_IsPlaying(ch)) {
        out->m_render(buf.data(), kBlock);
        frames += kBlock;
        const long long ms = frames * 1000 / 22050;
        for (; next80 <= ms; next80 += 80, ++spectra)
            sink += FSOUND_DSP_GetSpectrum()[10];
        for (; next50 <= ms; next50 += 50, ++spectra)
            sink += FSOUND_DSP_GetSpectrum()[10];
    }
    const int lengthMs = FSOUND_Stream_GetLengthMs(s);
    FSOUND_Stream_Close(s);
    const double cpu = CpuSeconds() - cpu0;
    FSOUND_Close();

    const double played = double(frames) / 22050.0;
    std::printf("bench_playback: %.0f s of MS ADPCM (length %d ms) mixed to 22050 Hz, %lld spectra\n", played,
                lengthMs, spectra);
    std::printf("  cpu %.3f s = %.4f %% of one core over the playing time (target < 0.5 %%) %s\n", cpu,
                100.0 * cpu / played, 100.0 * cpu / played < 0.5 ? "OK" : "OVER");
    return sink < 0 ? 2 : 100.0 * cpu / played < 0.5 ? 0 : 1;
}
