// Microsoft ADPCM quality and speed, ours against sox's encoder, on synthetic speech of several
// voices (espeak-ng and flite) at several levels, from quiet to clipped, recorded as the device leaves it:
// 8 kHz 8-bit mono PCM.
// Targets: signal-to-noise against the 8-bit PCM at least sox's on every voice and level (the
// worst case is reported); one hour converted in no more time than sox takes. Exits 1 when either
// is missed or a tool is missing.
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

// One voice of one synthesiser at one level.
struct Voice {
    QString name;      // as the report shows it
    QString program;   // espeak-ng or flite
    QString voice;     // the synthesiser's voice name
    QStringList level; // sox effects that set the level
};

const QString kText = "The quarterly figures arrive on Thursday. Please call me back before noon, "
                      "my number is four five six, seven eight nine. Thank you and goodbye.";

// The spoken sentences as 8 kHz 8-bit mono PCM, as a telephone line delivers it; no dither, the
// 8-bit steps are the source.
bool MakeSpeech(const QString& dir, const Voice& v, const QString& out) {
    const QString raw = dir + "/speech-raw.wav";
    QFile::remove(raw);
    if (v.program == QLatin1String("espeak-ng")) {
        if (!Run("espeak-ng", {"-v", v.voice, "-s", "140", "-w", raw, kText})) return false;
    } else if (!Run("flite", {"-voice", v.voice, "-t", kText, "-o", raw})) {
        return false;
    }
    return Run("sox",
               QStringList{raw, "-D", "-r", "8000", "-c", "1", "-b", "8", "-e", "unsigned-integer", out} +
                   v.level);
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
    for (const char* tool : {"sox", "espeak-ng", "flite"})
        if (QStandardPaths::findExecutable(tool).isEmpty()) {
            std::printf("bench_adpcm: %s is not installed (scripts/install-deps)\n", tool);
            return 1;
        }
    QTemporaryDir dir;
    // Quiet and loud speech of several voices: a louder voice fills more of the 8 bits and leaves
    // the encoder less room.
    std::vector<Voice> voices;
    // As the synthesiser speaks; peaks at -1 dB and -12 dB; and 6 dB over full scale, clipped as
    // an overdriven line is.
    const std::pair<QString, QStringList> levels[] = {{"as spoken", {}},
                                                      {"-1 dB", {"gain", "-n", "-1"}},
                                                      {"-12 dB", {"gain", "-n", "-12"}},
                                                      {"+6 dB clipped", {"gain", "-n", "6"}}};
    for (const auto& [level, effects] : levels) {
        voices.push_back({"espeak-ng en " + level, "espeak-ng", "en", effects});
        voices.push_back({"espeak-ng en-us+f3 " + level, "espeak-ng", "en-us+f3", effects});
        voices.push_back({"espeak-ng de+m3 " + level, "espeak-ng", "de+m3", effects});
        voices.push_back({"flite kal " + level, "flite", "kal", effects});
        voices.push_back({"flite slt " + level, "flite", "slt", effects});
        voices.push_back({"flite awb " + level, "flite", "awb", effects});
        voices.push_back({"flite rms " + level, "flite", "rms", effects});
    }
    std::printf("bench_adpcm: SNR of MS ADPCM against the 8 kHz 8-bit speech, ours and sox's\n");
    double worst = 1e9;
    QString worstName;
    QString speech;
    for (const Voice& v : voices) {
        const QString in = dir.path() + "/speech-" + QString::number(&v - voices.data()) + ".wav";
        if (!MakeSpeech(dir.path(), v, in)) return 1;
        if (speech.isEmpty()) speech = in;
        const std::vector<short> ref = ReadAll(in);
        const QString ours = dir.path() + "/ours.wav", sox = dir.path() + "/sox.wav";
        QFile::remove(ours);
        QFile::remove(sox);
        if (TimeOurs(in, ours) < 0 || TimeSox(in, sox) < 0) return 1;
        const double a = Snr(ref, ours), b = Snr(ref, sox);
        std::printf("  %-30s %5.1f s  ours %5.2f dB  sox %5.2f dB  %+.2f dB\n", qPrintable(v.name),
                    ref.size() / 8000.0, a, b, a - b);
        if (a - b < worst) {
            worst = a - b;
            worstName = v.name;
        }
    }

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
    std::printf("  one hour of the first speech: ours %.3f s, sox %.3f s\n", ours, sox);
    const bool quality = worst >= 0;
    const bool speed = ours <= sox;
    std::printf("  worst SNR ours - sox: %+.2f dB (%s) (target >= 0) %s\n", worst, qPrintable(worstName),
                quality ? "OK" : "MISSED");
    std::printf("  time ours / sox: %.2f (target <= 1.00) %s\n", ours / sox, speed ? "OK" : "MISSED");
    return quality && speed ? 0 : 1;
}
