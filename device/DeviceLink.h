#pragma once
// The control link to the recorder: the command texts turned into control packets, the gains,
// the opening at start and the control-poll thread with its reply and event handlers. Held by the
// main window; takes settings and the log from the foundation, shows boxes through the user notice
// and reaches the window only through its host.
#include "app/Foundation.h"
#include "app/UserNotice.h"
#include "device/HexConverter.h"
#include "device/RecorderDevice.h"
#include "device/RecorderHost.h"

#include <QString>
#include <atomic>
#include <functional>
#include <mutex>
#include <thread>

class CDeviceLink {
public:
    // The host, the foundation and the notice outlive the link.
    CDeviceLink(CRecorderHost* host, CFoundation& foundation, CUserNotice& notice);
    virtual ~CDeviceLink();
    CDeviceLink(const CDeviceLink&) = delete;
    CDeviceLink& operator=(const CDeviceLink&) = delete;

    // Control packets.
    void WriteControlPacket(QString text);
    void SendGains();
    static QString FormatGainByte(int gain);
    // Builds the packet and its log name and text as written; false when the text is refused.
    bool BuildControlPacket(const QString& text, unsigned char* packet, QString* logName, QString* logText);

    // Start-up.
    int OpenRecorderDevice();
    void LoadStartSettings();

    // The control-poll thread.
    void StartControlPollThread();
    // Stops and joins it (from the host window's thread, messages it sends meanwhile are served).
    void StopControlPollThread();
    void PollControlChannel();

    // Handlers of the small replies and events (control-poll thread).
    QString HandleConnectReply(const unsigned char* packet);
    QString HandlePhoneRecordStart(const unsigned char* packet);
    void HandleCallerNumber(const unsigned char* packet);
    void HandleWaveLoss(const unsigned char* packet);
    void HandleFirmwareVersion(const unsigned char* packet);

    // A warning box without owner, OK only (any thread). Queued for the window's thread: the
    // caller goes on meanwhile.
    void ShowSystemWarning(const QString& caption, const QString& text);

    // Handlers of the link's messages on the main window (main thread).
    LRESULT OnDeviceState(WPARAM wParam, LPARAM lParam);
    LRESULT OnFirmwareVersion(WPARAM wParam, LPARAM lParam);

    // The window the link reports to.
    CRecorderHost* Host() const { return m_pHost; }

    CRecorderDevice m_Device;
    CHexConverter m_HexConverter;

    // Link state, shared by the main thread and the poll thread.
    std::atomic<int> m_bPollRun{1};
    std::atomic<int> m_bDeviceLost{0};
    std::atomic<int> m_nLinkFailures{0};
    std::atomic<int> m_bHadLinkFailure{0};
    // 1 while a device recording is requested or running (the transport and the capture set it).
    std::atomic<int> m_setRecMod{0};
    std::atomic<int> m_nRxGain{6};
    std::atomic<int> m_nTxGain{-1};
    std::atomic<int> m_nWaveLoss{0};
    int m_nWaveLossLogged = 0; // poll thread only
    int m_nSelectWave = 0;     // main thread only
    // Main thread only.
    QString m_strOnline;
    QString m_strRecordMode;
    QString m_strFirmwareVersion = "";

private:
    void ControlPollThread();
    void LogReceived(const QString& name, const QString& dump);
    void ReportPollFault(const char* logLine, const char* what);
    void LogLine(const QString& line);
    LRESULT Send(UINT msg, WPARAM wParam, LPARAM lParam);
    // Shows the box on the window's thread later, unless the window ends meanwhile.
    void QueueBox(std::function<void()> box);

    CRecorderHost* m_pHost;
    CFoundation& m_Foundation;
    CUserNotice& m_Notice;
    std::thread m_pollThread;
};
