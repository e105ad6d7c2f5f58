#pragma once
// Sound output and input stand-ins for the main window's tests: no sound card is touched.
#include "platform/audio.h"
#include "platform/sound.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

// Pulls the mix on a thread of its own, `speed` times faster than real time, and counts the
// frames and the non-silent ones.
class CFakeSoundOutput : public ISoundOutput {
public:
    explicit CFakeSoundOutput(int speed) : m_nSpeed(speed) {}
    ~CFakeSoundOutput() override { Stop(); }
    bool Start(int rate, RenderFn render) override;
    void Stop() override;

    static inline std::atomic<long> s_nFrames{0};
    static inline std::atomic<long> s_nLoudFrames{0};

private:
    int m_nSpeed;
    std::thread m_thread;
    std::atomic<bool> m_bRun{false};
};

// Installs the fake output for every FSOUND_Init (speed: times real time); Remove restores the
// default. `available` false gives a machine without sound output.
void InstallFakeSoundOutput(int speed = 4, bool available = true);
void RemoveFakeSoundOutput();

// A sound-card input that takes every format and delivers a tone (or silence) at the real rate,
// from a thread of its own. It can stop by itself and come back, as a sound server that dies and
// is started again.
class CFakeWaveIn : public IWaveInDriver {
public:
    UINT NumDevs() override { return m_bPresent ? 1 : 0; }
    bool NeedsRestart() override { return m_bServerLate; }
    bool IsFormatSupported(UINT, const WAVEFORMATEX&) override { return m_bPresent && m_bAccept; }
    std::unique_ptr<IWaveCapture> Open(UINT, const WAVEFORMATEX& format, DeliverFn deliver,
                                       LostFn lost) override;
    // The running capture stops by itself (after what it had delivered); until Restore() every
    // new capture fails to start, as an input whose server has gone.
    void Lose() { m_bBroken = true; }
    void Restore() { m_bBroken = false; }
    std::atomic<bool> m_bAccept{true};
    // No input device at all.
    std::atomic<bool> m_bPresent{true};
    // The sound system has inputs that only a new start of the program reaches.
    std::atomic<bool> m_bServerLate{false};
    std::atomic<bool> m_bBroken{false};
    std::atomic<long> m_nDelivered{0};
    // Bytes taken over all captures after which the input goes quiet (-1: never).
    std::atomic<long> m_nLimit{-1};
    // Captures that told of their loss.
    std::atomic<int> m_nLost{0};
    // Times the real rate; above 1 what finds no buffer queued is offered again, so nothing of
    // the tone is lost however fast it comes.
    std::atomic<int> m_nSpeed{1};
};
