// Thirty minutes of sound-card audio (mono, 8000 Hz, 16 bits: 28.8 MB) recorded through the
// program's recorder and wave-input layer at full speed from a stand-in input, into the file the
// recording is written to as it comes. Reports the process's resident memory before, at its
// highest during and after the recording (target: it stays within 4 MB of where it started, however
// long the call), the frames in the file and the ratio to real time.
#include "device/Wave.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <thread>
#include <unistd.h>

namespace {

constexpr long kFrames = 8000L * 60 * 30;

long ResidentKb() {
    QFile f("/proc/self/statm");
    if (!f.open(QIODevice::ReadOnly)) return -1;
    const QList<QByteArray> fields = f.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toLong() * (sysconf(_SC_PAGESIZE) / 1024) : -1;
}

std::atomic<long> g_peakKb{0};
void NotePeak() {
    const long kb = ResidentKb();
    long peak = g_peakKb;
    while (kb > peak && !g_peakKb.compare_exchange_weak(peak, kb)) {
    }
}

// Delivers the tone as fast as the recorder queues buffers; nothing is dropped.
class CFastCapture : public IWaveCapture {
public:
    CFastCapture(IWaveInDriver::DeliverFn deliver, std::atomic<long>* sent)
        : m_deliver(std::move(deliver)), m_pSent(sent) {}
    ~CFastCapture() override { Stop(); }
    bool Start() override {
        m_bRun = true;
        m_thread = std::thread([this] {
            std::vector<std::int16_t> chunk(2048);
            long sent = 0;
            while (m_bRun && sent < kFrames) {
                const long n = std::min<long>(long(chunk.size()), kFrames - sent);
                for (long i = 0; i < n; ++i)
                    chunk[size_t(i)] =
                        std::int16_t(8000 * std::sin(2 * M_PI * 440 * double(sent + i) / 8000));
                const char* data = reinterpret_cast<const char*>(chunk.data());
                for (std::size_t at = 0, bytes = std::size_t(n) * 2; at < bytes && m_bRun;) {
                    const std::size_t taken = m_deliver(data + at, bytes - at);
                    at += taken;
                    if (taken == 0) std::this_thread::yield();
                }
                sent += n;
                if (sent % (8000L * 60) < n) NotePeak(); // once a minute of audio
            }
            *m_pSent = sent;
        });
        return true;
    }
    void Stop() override {
        m_bRun = false;
        if (m_thread.joinable()) m_thread.join();
    }

private:
    IWaveInDriver::DeliverFn m_deliver;
    std::atomic<long>* m_pSent;
    std::thread m_thread;
    std::atomic<bool> m_bRun{false};
};

class CFastInput : public IWaveInDriver {
public:
    UINT NumDevs() override { return 1; }
    bool IsFormatSupported(UINT, const WAVEFORMATEX&) override { return true; }
    std::unique_ptr<IWaveCapture> Open(UINT, const WAVEFORMATEX&, DeliverFn deliver, LostFn) override {
        return std::make_unique<CFastCapture>(std::move(deliver), &m_sent);
    }
    std::atomic<long> m_sent{0};
};

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    auto input = std::make_shared<CFastInput>();
    WaveInSetDriver(input);
    CWave format;
    format.BuildFormat(1, 8000, 16);
    CAudioRecorder recorder;
    recorder.SetFormat(format.GetFormat());
    recorder.SetSpoolFile(dir.path() + "/tmpSound.hax");
    const long before = ResidentKb();
    g_peakKb = before;
    QElapsedTimer t;
    t.start();
    if (!recorder.Open() || !recorder.Record(4096) || !recorder.IsSpooling()) {
        std::fprintf(stderr, "bench_soundcard: the recorder did not start\n");
        return 1;
    }
    while (input->m_sent.load() < kFrames)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    recorder.Close();
    const bool finished = recorder.FinishSpool();
    const double seconds = t.nsecsElapsed() / 1e9;
    NotePeak();
    const long after = ResidentKb();
    std::printf(
        "sound-card recording of 30 minutes (%ld frames sent, %lu in the file%s), %.1f s, %.0fx real time\n",
        input->m_sent.load(), (unsigned long)recorder.GetSpooledFrames(),
        finished ? "" : ", file NOT finished", seconds, double(kFrames) / 8000.0 / seconds);
    std::printf(
        "resident memory: %ld KB before, %ld KB at most, %ld KB after (grew %ld KB; target below 4096 KB)\n",
        before, g_peakKb.load(), after, g_peakKb.load() - before);
    return finished && g_peakKb.load() - before < 4096 ? 0 : 1;
}
