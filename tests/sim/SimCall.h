#pragma once
// One call from a simulated module through the program's own link, capture, drain and finish
// code: the telephone asks to record, the module streams the given A-law audio, the telephone
// hangs up, and Tmp.wav is left in the program folder.
#include "app/MainMessages.h"
#include "device/CallCapture.h"
#include "device/DeviceLink.h"
#include "tests/sim/SimModule.h"

#include <QObject>
#include <QStringList>
#include <atomic>
#include <functional>
#include <mutex>
#include <vector>

class CSimCall : public QObject, public CMsgTarget, public CRecorderHost, public CCaptureHost {
public:
    explicit CSimCall(CSimModule& module);
    ~CSimCall() override;

    // Opens the device and starts the poll thread; true once the module has answered Connect.
    bool Connect(int timeoutMs = 5000);
    // Plays the samples as one call. Samples [holdFrom, holdTo) are streamed while Hold is on.
    // fast: the module streams as fast as the capture takes it, else at the line's rate.
    // True when the call was finished and Tmp.wav made.
    bool PlayCall(const std::vector<std::uint8_t>& alaw, bool fast, long holdFrom = -1, long holdTo = -1,
                  int timeoutMs = 600000);
    // Stops the poll thread and the capture (before the rig goes).
    void Shutdown();

    QStringList Log() const;

    // Main dialog side.
    LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override;

    // CRecorderHost
    QObject* HostWindow() override { return this; }
    void LogIfEnabled(const QString& text) override;
    int GetRegInt(const QString&, int def) override { return def; }
    QString GetRegString(const QString&, const QString& def) override { return def; }
    void SetRegString(const QString&, const QString&) override {}
    QString AppText(const QString& key) override;
    int ShowMessage(int type, const QString& caption, const QString& text) override;
    void ShowSystemWarning(const QString& caption, const QString& text) override;
    bool IsPlaying() override { return false; }
    QString HandleRecordStartReply(const unsigned char* p) override { return m_Capture.HandleRecordStartReply(p); }
    void HandleRecordStopReply(const unsigned char* p) override { m_Capture.HandleRecordStopReply(p); }
    void HandlePhoneRecordStop(const unsigned char* p) override { m_Capture.HandlePhoneRecordStop(p); }
    void FinishCapture() override { m_Capture.FinishCapture(); }

    // CCaptureHost
    QObject* CaptureWindow() override { return this; }
    int ReadStream(unsigned char* block) override { return m_Link.m_Device.ReadStream(block); }
    void OnStreamLost() override;
    void SendCommand(const QString& command) override { m_Link.WriteControlPacket(command); }
    void SetRecMod(int value) override { m_Link.m_setRecMod = value; }
    void KillRecordStartTimeout() override {}
    void ShowPlainMessage(const QString& text) override { ShowSystemWarning(QString(), text); }
    QString MessageText(const QString& key) override { return AppText(key); }

    CSimModule& m_Module;
    CDeviceLink m_Link;
    CCallCapture m_Capture;
    std::atomic<int> m_bFinished{0};
    std::atomic<int> m_nFinishResult{-1};
    std::atomic<int> m_bConnected{0};

private:
    bool WaitDrained(long blocks, int timeoutMs);
    mutable std::mutex m_lock;
    QStringList m_log;
};

// Serves the thread's events until done() holds or the time is up; true when it held.
bool PumpUntil(const std::function<bool()>& done, int timeoutMs);

// Blocks of 62 samples that a part of a call takes.
inline long BlocksFor(long samples) { return (samples + 61) / 62; }
