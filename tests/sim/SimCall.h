#pragma once
// One call from a simulated module through the program's own link, capture, drain and finish
// code: the telephone asks to record, the module streams the given A-law audio, the telephone
// hangs up, and Tmp.wav is left in the program folder. Its foundation serves the program folder
// in use; boxes are written to the error stream and answered OK.
#include "app/Foundation.h"
#include "app/MainMessages.h"
#include "device/CallCapture.h"
#include "device/DeviceLink.h"
#include "platform/msgbox.h"
#include "tests/sim/SimModule.h"

#include <QObject>
#include <QStringList>
#include <atomic>
#include <functional>
#include <mutex>
#include <vector>

class CSimCall : public QObject,
                 public CMsgTarget,
                 public CUserNotice,
                 public CRecorderHost {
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

    // Main dialog side.
    LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override;

    // CUserNotice
    BOOL ShowMessage(int type, const QString& caption, const QString& text) override;
    void ShowWaitPopup(const QString&) override {}
    void CloseWaitPopup() override {}

    // CRecorderHost
    QObject* HostWindow() override { return this; }
    bool IsPlaying() override { return false; }
    QString HandleRecordStartReply(const unsigned char* p) override { return m_Capture.HandleRecordStartReply(p); }
    void HandleRecordStopReply(const unsigned char* p) override { m_Capture.HandleRecordStopReply(p); }
    void HandlePhoneRecordStop(const unsigned char* p) override { m_Capture.HandlePhoneRecordStop(p); }
    void FinishCapture() override { m_Capture.FinishCapture(); }

    CSimModule& m_Module;
    CFoundation m_Foundation;
    CDeviceLink m_Link;
    CCallCapture m_Capture;
    std::atomic<int> m_bFinished{0};
    std::atomic<int> m_nFinishResult{-1};
    std::atomic<int> m_bConnected{0};

private:
    bool WaitDrained(long blocks, int timeoutMs);
    MessageBoxHandler m_previousBoxHandler;
};

// Serves the thread's events until done() holds or the time is up; true when it held.
bool PumpUntil(const std::function<bool()>& done, int timeoutMs);

// Blocks of 62 samples that a part of a call takes.
inline long BlocksFor(long samples) { return (samples + 61) / 62; }
