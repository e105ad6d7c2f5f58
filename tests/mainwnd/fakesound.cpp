/*
 * Plays the sound card's part with a thread for each running output or capture. An output thread
 * asks the render callback for blocks of the mix and adds to two static counters, so their totals
 * run on across instances. A capture thread makes a tone and hands it to the deliver callback,
 * steered as it runs by the atomics of the CFakeWaveIn that opened it. The capture holds a plain
 * pointer to that object, which must outlive it.
 */
#include "tests/mainwnd/fakesound.h"

#include <chrono>
#include <cmath>

bool CFakeSoundOutput::Start(int rate, RenderFn render) {
    // Assigning to a std::thread that is still joinable ends the program, so an earlier run is
    // joined first.
    Stop();
    m_bRun = true;
    m_thread = std::thread([this, rate, render] {
        // Rate 8000 at speed 4 gives 8000 * 4 / 100 = 320 frames a pass.
        const int frames = std::max(1, rate * m_nSpeed / 100); // 10 ms of real time
        std::vector<std::int16_t> buf(size_t(frames), 0);
        while (m_bRun) {
            render(buf.data(), frames);
            // Samples within 64 of zero count as silence.
            long loud = 0;
            for (std::int16_t s : buf)
                if (std::abs(int(s)) > 64) ++loud;
            s_nFrames += frames;
            s_nLoudFrames += loud;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    });
    return true;
}

void CFakeSoundOutput::Stop() {
    m_bRun = false;
    if (m_thread.joinable()) m_thread.join();
}

void InstallFakeSoundOutput(int speed, bool available) {
    SoundSetOutputFactory([speed, available](int) -> std::unique_ptr<ISoundOutput> {
        if (!available) return nullptr;
        return std::make_unique<CFakeSoundOutput>(speed);
    });
}

void RemoveFakeSoundOutput() {
    SoundSetOutputFactory({});
}

namespace {
class CFakeCapture : public IWaveCapture {
public:
    CFakeCapture(const WAVEFORMATEX& f, IWaveInDriver::DeliverFn deliver, IWaveInDriver::LostFn lost,
                 CFakeWaveIn* in)
        : m_format(f), m_deliver(std::move(deliver)), m_lost(std::move(lost)), m_pIn(in) {}
    ~CFakeCapture() override { Stop(); }
    bool Start() override {
        if (m_pIn->m_bBroken) return false;
        if (m_bRun) return true;
        m_bRun = true;
        m_thread = std::thread([this] {
            // 20 ms of a 440 Hz tone at a time.
            const int frames = int(m_format.nSamplesPerSec) / 50;
            const int bytesPerFrame = std::max<int>(1, m_format.nBlockAlign);
            std::vector<char> buf(size_t(frames * bytesPerFrame));
            while (m_bRun) {
                if (m_pIn->m_bBroken) {
                    ++m_pIn->m_nLost;
                    m_lost();
                    return;
                }
                for (int i = 0; i < frames; ++i) {
                    // The phase runs on from block to block, so the tone has no jump at the seams.
                    const double v = std::sin(2 * M_PI * 440 * double(m_nPhase++) / m_format.nSamplesPerSec);
                    if (m_format.wBitsPerSample == 16) {
                        const auto s = std::int16_t(v * 8000);
                        std::memcpy(&buf[size_t(i * 2)], &s, 2);
                    } else {
                        // 8-bit samples are unsigned around 128; these swing between 68 and 188.
                        buf[size_t(i)] = char(128 + int(v * 60));
                    }
                }
                const long limit = m_pIn->m_nLimit;
                // With a limit of 1000, 960 bytes delivered and a block of 320, room is 40. At
                // zero or below nothing is delivered, but the thread keeps running.
                const long room =
                    limit < 0 ? long(buf.size()) : std::min(long(buf.size()), limit - m_pIn->m_nDelivered);
                const int speed = m_pIn->m_nSpeed;
                if (speed > 1) {
                    for (long at = 0; at < room && m_bRun && !m_pIn->m_bBroken;) {
                        // The callback returns how many bytes it took; the rest is offered again
                        // until taken, stopped or broken.
                        const long n = long(m_deliver(buf.data() + at, size_t(room - at)));
                        m_pIn->m_nDelivered += n;
                        at += n;
                        if (at < room) std::this_thread::sleep_for(std::chrono::microseconds(200));
                    }
                    std::this_thread::sleep_for(std::chrono::microseconds(20000 / speed));
                    continue;
                }
                // At the real rate, bytes the callback does not take are dropped.
                if (room > 0) m_pIn->m_nDelivered += long(m_deliver(buf.data(), size_t(room)));
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        });
        return true;
    }
    void Stop() override {
        m_bRun = false;
        if (m_thread.joinable()) m_thread.join();
    }

private:
    WAVEFORMATEX m_format;
    IWaveInDriver::DeliverFn m_deliver;
    IWaveInDriver::LostFn m_lost;
    CFakeWaveIn* m_pIn;
    std::thread m_thread;
    std::atomic<bool> m_bRun{false};
    long m_nPhase = 0;
};
} // namespace

std::unique_ptr<IWaveCapture> CFakeWaveIn::Open(UINT, const WAVEFORMATEX& format, DeliverFn deliver,
                                                LostFn lost) {
    // A broken input still opens here; it is the capture's Start that fails.
    if (!m_bPresent) return nullptr;
    return std::make_unique<CFakeCapture>(format, std::move(deliver), std::move(lost), this);
}
