// One hour of module audio (28.8 MB of A-law in 64-byte blocks) through the capture's ring, drain,
// A-law decoding and temporary file, then Tmp.wav as the finish makes it (the header written into
// the room left for it, the file renamed). Reports the ratio to real time and the blocks
// lost (target: at least 10,000x real time on one core, none lost).
#include "bench/support/benchcapture.h"
#include "device/CallCapture.h"
#include "platform/paths.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>
#include <cstdio>

namespace {

// One hour of blocks, as fast as they are asked for.
class SourceHost : public CBenchModule {
public:
    explicit SourceHost(long blocks) : m_left(blocks) {}
    int ReadStream(unsigned char* block) override {
        if (m_left == 0) return 0;
        --m_left;
        return Block(block);
    }
    long m_left;
};

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    SetModuleDir(dir.path());
    const long samples = 8000L * 3600;         // one hour
    const long blocks = (samples + 61) / 62;   // 62 samples a full block
    SourceHost host(blocks);
    CCallCapture cap(&host, host.m_Foundation);
    const QString temp = dir.path() + "/Wave/tmpWave.hax";
    const QString wav = dir.path() + "/Wave/Tmp.wav";
    StartBenchRecording(cap, dir.path());

    QElapsedTimer t;
    t.start();
    // The reader's cycles and the drain's ticks, interleaved on one core.
    while (host.m_left > 0 || cap.m_nRawRead.load() != cap.m_nRawWrite.load()) {
        cap.ReadBulkAudio();
        cap.ConvertRawDataToRealData();
    }
    cap.m_WaveWriter.Close();
    const double captureMs = t.nsecsElapsed() / 1e6;

    // Tmp.wav from the temporary file, as the finish step makes it: no second copy of the call.
    t.restart();
    const qint64 size = QFileInfo(temp).size() - 44;
    cap.m_WaveWriter.Open(dir.path() + "/Wave", "tmpWave.hax");
    if (!cap.m_WaveWriter.GetFile()->seek(0)) return 1;
    cap.m_WaveWriter.WriteHeader(static_cast<DWORD>(size));
    cap.m_WaveWriter.Close();
    if (!QFile::rename(temp, wav)) return 1;
    const double wavMs = t.nsecsElapsed() / 1e6;

    const long written = long(QFileInfo(wav).size()) - 44;
    const long expected = blocks * 62;
    const double total = captureMs + wavMs;
    std::printf("capture: 1 h of audio (%ld blocks, %.1f MB A-law)\n", blocks, blocks * 64 / 1e6);
    std::printf("  ring+drain+decode+temp file: %.1f ms\n", captureMs);
    std::printf("  Tmp.wav:                     %.1f ms (header into its room, rename)\n", wavMs);
    std::printf("  ratio to real time: %.0fx (target >= 10000x)\n", 3600e3 / total);
    std::printf("  samples written %ld of %ld, lost %ld, ring-full waits %d\n", written, expected, expected - written,
                cap.m_nOverruns.load());
    cap.m_bBulkReadRun = 0;
    return written == expected && 3600e3 / total >= 10000 ? 0 : 1;
}
