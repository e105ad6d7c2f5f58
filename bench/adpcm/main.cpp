// One hour of 8 kHz 8-bit PCM (28.8 MB, as a device recording leaves it in Tmp.wav) converted to
// Microsoft ADPCM by our converter and by sox in the same run. Target: no slower than sox.
#include "device/WaveFileWriter.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <cmath>
#include <cstdio>
#include <random>

namespace {

// Speech-like test signal: a few drifting tones under noise, with pauses.
QByteArray OneHourOfPcm() {
    constexpr int kFrames = 3600 * 8000;
    QByteArray s(kFrames, '\0');
    std::mt19937 rng(7);
    std::normal_distribution<double> noise(0.0, 6.0);
    for (int i = 0; i < kFrames; ++i) {
        const double t = i / 8000.0;
        const bool talking = std::fmod(t, 7.0) < 5.0;
        double v = noise(rng);
        if (talking)
            v += 40 * std::sin(2 * M_PI * (300 + 50 * std::sin(t)) * t) + 20 * std::sin(2 * M_PI * 1200 * t);
        s[i] = char(std::clamp(int(std::lround(128 + v)), 0, 255));
    }
    return s;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    const QByteArray pcm = OneHourOfPcm();
    {
        CWaveFileWriter w;
        w.Open(dir.path(), "Tmp.wav");
        w.SetFormat(1, 8000, 8);
        w.WriteHeader(DWORD(pcm.size()));
        w.Write(pcm.constData(), unsigned(pcm.size()));
    }
    const QString src = dir.path() + "/Tmp.wav";
    std::printf("bench_adpcm: input %.1f MB (one hour, 8000 Hz, 8-bit mono PCM)\n",
                QFileInfo(src).size() / 1e6);

    QElapsedTimer t;
    t.start();
    QString err;
    if (!ConvertWaveToAdpcm(src, dir.path() + "/ours.wav", &err)) {
        std::printf("bench_adpcm: our conversion failed: %s\n", qPrintable(err));
        return 1;
    }
    const double ours = t.nsecsElapsed() / 1e9;
    std::printf("  ours (libsndfile): %.3f s, output %.2f MB\n", ours,
                QFileInfo(dir.path() + "/ours.wav").size() / 1e6);

    if (QStandardPaths::findExecutable("sox").isEmpty()) {
        std::printf("  sox: not installed, no comparison\n");
        return 0;
    }
    QProcess sox;
    t.restart();
    sox.start("sox", {src, "-e", "ms-adpcm", dir.path() + "/sox.wav"});
    sox.waitForFinished(-1);
    const double theirs = t.nsecsElapsed() / 1e9;
    if (sox.exitCode() != 0) {
        std::printf("  sox failed: %s\n", sox.readAllStandardError().constData());
        return 1;
    }
    std::printf("  sox:               %.3f s, output %.2f MB\n", theirs,
                QFileInfo(dir.path() + "/sox.wav").size() / 1e6);
    std::printf("  ours / sox time: %.2f (target <= 1.00) %s\n", ours / theirs,
                ours <= theirs ? "OK" : "SLOWER");
    return 0;
}
