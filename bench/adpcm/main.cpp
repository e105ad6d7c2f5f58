// Microsoft ADPCM quality and speed, ours against sox's encoder, on synthetic speech (espeak-ng or
// flite) recorded as the device leaves it: 8 kHz 8-bit mono PCM.
// Targets: signal-to-noise against the 8-bit PCM at least sox's; one hour converted in no more
// time than sox takes. Exits 1 when either is missed or a tool is missing.
#include "device/WaveFileWriter.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

namespace {

bool Run(const QString& program, const QStringList& args) {
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(-1) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        std::printf("bench_adpcm: %s failed: %s\n", qPrintable(program), p.readAllStandardError().constData());
        return false;
    }
    return true;
}

std::vector<short> ReadAll(const QString& path) {
    SF_INFO info{};
    SNDFILE* f = sf_open(QFile::encodeName(path).constData(), SFM_READ, &info);
    std::vector<short> v;
    if (!f) return v;
    v.resize(size_t(info.frames) * info.channels);
    v.resize(size_t(sf_readf_short(f, v.data(), info.frames)) * info.channels);
    sf_close(f);
    return v;
}

// Signal-to-noise of the decoded file against the 8-bit source, in dB.
double Snr(const std::vector<short>& ref, const QString& decodedPath) {
    const std::vector<short> dec = ReadAll(decodedPath);
    if (dec.size() < ref.size() || ref.empty()) return -1e9;
    double sig = 0, noise = 0;
    for (size_t i = 0; i < ref.size(); ++i) {
        sig += double(ref[i]) * ref[i];
        noise += double(ref[i] - dec[i]) * (ref[i] - dec[i]);
    }
    return noise == 0 ? 200.0 : 10 * std::log10(sig / noise);
}

// The spoken sentences as 8 kHz 8-bit mono PCM.
bool MakeSpeech(const QString& dir, const QString& out) {
    const QString text = "The quarterly figures arrive on Thursday. Please call me back before noon, "
                         "my number is four five six, seven eight nine. Thank you and goodbye.";
    const QString raw = dir + "/speech-raw.wav";
    if (!QStandardPaths::findExecutable("espeak-ng").isEmpty()) {
        if (!Run("espeak-ng", {"-v", "en", "-s", "140", "-w", raw, text})) return false;
    } else if (!QStandardPaths::findExecutable("flite").isEmpty()) {
        if (!Run("flite", {"-t", text, "-o", raw})) return false;
    } else {
        std::printf("bench_adpcm: neither espeak-ng nor flite is installed\n");
        return false;
    }
    // Normalised as a telephone line delivers it; no dither, the 8-bit steps are the source.
    return Run("sox", {raw, "-D", "-r", "8000", "-c", "1", "-b", "8", "-e", "unsigned-integer", out, "gain", "-n", "-1"});
}

// One hour of the speech, back to back, as one 8-bit file.
bool MakeHour(const QString& speech, const QString& out) {
    QFile in(speech);
    if (!in.open(QIODevice::ReadOnly)) return false;
    const std::vector<short> s = ReadAll(speech);
    QByteArray pcm;
    pcm.reserve(3600 * 8000);
    while (pcm.size() < 3600 * 8000)
        for (short v : s)
            pcm.append(char((v >> 8) + 128));
    pcm.truncate(3600 * 8000);
    CWaveFileWriter w;
    const QFileInfo fi(out);
    w.Open(fi.absolutePath(), fi.fileName());
    w.SetFormat(1, 8000, 8);
    w.WriteHeader(DWORD(pcm.size()));
    w.Write(pcm.constData(), unsigned(pcm.size()));
    return w.Close();
}

double TimeOurs(const QString& in, const QString& out) {
    QElapsedTimer t;
    t.start();
    QString err;
    if (!ConvertWaveToAdpcm(in, out, &err)) {
        std::printf("bench_adpcm: our conversion failed: %s\n", qPrintable(err));
        return -1;
    }
    return t.nsecsElapsed() / 1e9;
}

double TimeSox(const QString& in, const QString& out) {
    QElapsedTimer t;
    t.start();
    if (!Run("sox", {in, "-e", "ms-adpcm", out})) return -1;
    return t.nsecsElapsed() / 1e9;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (QStandardPaths::findExecutable("sox").isEmpty()) {
        std::printf("bench_adpcm: sox is not installed (scripts/install-deps)\n");
        return 1;
    }
    QTemporaryDir dir;
    const QString speech = dir.path() + "/speech.wav";
    if (!MakeSpeech(dir.path(), speech)) return 1;
    const std::vector<short> ref = ReadAll(speech);

    if (TimeOurs(speech, dir.path() + "/speech-ours.wav") < 0) return 1;
    if (TimeSox(speech, dir.path() + "/speech-sox.wav") < 0) return 1;
    const double snrOurs = Snr(ref, dir.path() + "/speech-ours.wav");
    const double snrSox = Snr(ref, dir.path() + "/speech-sox.wav");

    const QString hour = dir.path() + "/hour.wav";
    if (!MakeHour(speech, hour)) return 1;
    // Best of three runs each, taken in turns, so a busy moment of the machine hurts neither.
    double ours = 1e9, sox = 1e9;
    for (int run = 0; run < 3; ++run) {
        QFile::remove(dir.path() + "/hour-ours.wav");
        QFile::remove(dir.path() + "/hour-sox.wav");
        const double a = TimeOurs(hour, dir.path() + "/hour-ours.wav");
        const double b = TimeSox(hour, dir.path() + "/hour-sox.wav");
        if (a < 0 || b < 0) return 1;
        ours = std::min(ours, a);
        sox = std::min(sox, b);
    }

    std::printf("bench_adpcm: speech %.1f s, 8000 Hz 8-bit mono; one hour of it for the time\n", ref.size() / 8000.0);
    std::printf("  ours: SNR %5.2f dB, one hour in %.3f s\n", snrOurs, ours);
    std::printf("  sox:  SNR %5.2f dB, one hour in %.3f s\n", snrSox, sox);
    const bool quality = snrOurs >= snrSox;
    const bool speed = ours <= sox;
    std::printf("  SNR ours - sox: %+.2f dB (target >= 0) %s\n", snrOurs - snrSox, quality ? "OK" : "MISSED");
    std::printf("  time ours / sox: %.2f (target <= 1.00) %s\n", ours / sox, speed ? "OK" : "MISSED");
    return quality && speed ? 0 : 1;
}
