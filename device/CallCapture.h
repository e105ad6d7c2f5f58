#pragma once
// A device recording from the accepted Record Start to Tmp.wav: the bulk-read thread fills a ring
// of raw 64-byte blocks, the main thread drains it every 100 ms (A-law to 8-bit PCM) into
// tmpWave.hax, and the finish thread turns that into Tmp.wav.
//
// Threads: the control-poll thread calls the reply and event handlers; the bulk-read thread alone
// writes the ring and m_nRawWrite; the drain runs on the main thread only and alone writes
// m_nRawRead; one finish thread a recording.
#include "app/Foundation.h"
#include "device/WaveFileWriter.h"
#include "platform/winmsg.h"

#include <QObject>
#include <QString>
#include <array>
#include <atomic>
#include <cstdint>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

class CDeviceLink;
class QTimer;

// What the capture needs of the main window and the device link. The log and the texts come from
// the foundation.
class CCaptureHost {
public:
    virtual ~CCaptureHost() = default;
    // The main window: receives the capture's messages (sent, so the sender waits); the capture's
    // box is shown on its thread.
    virtual QObject* CaptureWindow() = 0;
    // The window ends (main thread): a box that comes due now is dropped.
    virtual bool IsEnding() { return false; }
    // One 64-byte audio block from the device: byte count, 0 on a failed read, -1 when not open.
    virtual int ReadStream(unsigned char* block) = 0;
    // The device handle is gone during a capture.
    virtual void OnStreamLost() = 0;
    // Sends a command text through the control-packet writer ("0x16").
    virtual void SendCommand(const QString& command) = 0;
    // The recording mode flag of the transport (cleared when a recording ends).
    virtual void SetRecMod(int value) = 0;
    // The record-start time-out of the transport is no longer needed.
    virtual void KillRecordStartTimeout() = 0;
};

// 8-bit unsigned PCM of each A-law byte.
const std::array<std::uint8_t, 256>& ALawToPcm8Table();

class CCallCapture : public QObject {
    Q_OBJECT
public:
    static constexpr int kBlock = 64;
    static constexpr int kRingSize = 20480;
    static constexpr int kSamplesPerBlock = 62;

    // Lives on the main thread; the host and the foundation outlive it.
    CCallCapture(CCaptureHost* host, CFoundation& foundation, QObject* parent = nullptr);
    // The program's capture: it reads and commands the recorder through the link itself, and
    // reports to the window the link reports to. The link outlives it.
    CCallCapture(CDeviceLink& link, CFoundation& foundation, QObject* parent = nullptr);
    ~CCallCapture() override;

    // Control-poll thread: reply 0x31. Returns " ACK" or " NAK" for the poll thread's log line.
    QString HandleRecordStartReply(const unsigned char* packet);
    // Control-poll thread: reply 0x32 and event 0x36.
    void HandleRecordStopReply(const unsigned char* packet);
    void HandlePhoneRecordStop(const unsigned char* packet);
    // Ends a capture (any thread but the main thread's drain).
    void FinishCapture();
    // Control-poll thread, when the recorder has stopped: keeps reading until the blocks it sent
    // before the stop are in (the stream has gone quiet), so they belong to the call that ends
    // and never to the next one.
    void DrainStream();
    // How long the stream must stay quiet, and the longest a drain takes.
    static constexpr int kDrainQuietMs = 100;
    static constexpr int kDrainLimitMs = 2500;
    // Blocks this young at an accepted start were sent for it.
    static constexpr int kStartGraceMs = 200;

    // Main thread: the drain step (the 100 ms tick).
    void ConvertRawDataToRealData();
    void AppendRecordedData(const std::uint8_t* samples, int count);

    // Waits for the finish thread of the last recording, if any (shutdown, next recording).
    void WaitForFinish();
    // Before destruction: the owner closes the device first, so that a pending stream read ends.
    void Shutdown();

    QString TempFilePath() const;  // <program>/Wave/tmpWave.hax
    QString WaveFilePath() const;  // <program>/Wave/Tmp.wav

    // Capture state.
    std::array<std::uint8_t, kRingSize> m_RawRing{};
    std::atomic<int> m_nRawWrite{0};
    std::atomic<int> m_nRawRead{0};
    std::atomic<int> m_nBulkBytesRead{0};
    std::atomic<int> m_bDeviceRecording{0};
    std::atomic<int> m_bBulkReadRun{0};
    std::atomic<int> m_nConvertTimer{0};
    std::atomic<int> m_bHold{0};
    std::atomic<int> m_bLongRecording{0};
    // Times the ring was full because the drain fell behind (counted and logged); the reader
    // then waits for the drain instead of overwriting blocks.
    std::atomic<int> m_nOverruns{0};
    CWaveFileWriter m_WaveWriter;

    // Timer id of the drain tick.
    static constexpr int TIMER_CONVERT_RAW = 0x120B;

    // wParam of WM_RECORDING_FINISHED: the recording is whole in Tmp.wav; nothing could be
    // captured (nothing to file); or Tmp.wav holds the call up to where the disk filled.
    enum FinishResult { FINISH_WHOLE = 0, FINISH_FAILED = 1, FINISH_CUT = 2 };
    // Result of the last finish: false when the temporary file failed and nothing may be filed.
    bool LastFinishOk() const { return m_bFinishOk; }
    int LastFinishResult() const { return m_nFinishResult; }
    // The last failure was a full disk.
    bool LastFinishDiskFull() const { return m_bDiskFull; }
    // Where a capture that could not become Tmp.wav was kept (empty when none was).
    QString KeptPath() const;
    // A capture runs (from the accepted start to FinishCapture).
    bool IsCapturing() const { return m_bCapturing; }

    // One bulk-read cycle: full blocks back to back until a partial block, an empty read or a
    // full ring.
    void ReadBulkAudio();

private:
    void StartBulkReadThread();
    void BulkReadThread();
    void FinishRecordingThread();
    // Writes the header into the room left for it at the front of the temporary file, which
    // then becomes Tmp.wav by a rename: no second copy of the call is ever needed.
    bool Makewave(const QString& tempPath);
    // Runs f on the main thread and waits (the caller is a worker).
    void OnMainThread(const std::function<void()>& f);
    void Log(const QString& text) { m_Foundation.LogIfEnabled(text); }

    // The host made for a link (none when one was given).
    std::unique_ptr<CCaptureHost> m_pOwnHost;
    CCaptureHost* m_pHost;
    CFoundation& m_Foundation;
    QTimer* m_pConvertTimer;
    // One reader for the life of the object: a stream read has no time-out, so a reader can only
    // end when a block arrives or the device is closed; a second one must never start beside it.
    std::thread m_bulkThread;
    std::condition_variable m_bulkWake;
    std::mutex m_bulkLock;
    std::thread m_finishThread;
    std::atomic<bool> m_bCapturing{false};
    std::atomic<bool> m_bRingFull{false};
    std::mutex m_threadLock;      // guards the thread objects
    std::mutex m_writerLock;      // the drain and the finish never use the writer at once
    std::atomic<bool> m_bTempFailed{false};
    std::atomic<bool> m_bShuttingDown{false};
    std::atomic<bool> m_bFinishOk{true};
    std::atomic<int> m_nFinishResult{FINISH_WHOLE};
    // A write failed during the capture: what came before it is kept, nothing after.
    std::atomic<bool> m_bCut{false};
    std::atomic<bool> m_bDiskFull{false};
    mutable std::mutex m_keptLock;
    QString m_strKeptPath;
    std::atomic<int> m_nBulkTotal{0};
    std::atomic<int> m_bDraining{0};
    // Steady-clock time of the last block stored in the ring (ns).
    std::atomic<std::int64_t> m_nLastBlockNs{0};
    // Arrival of the block in each ring slot (ns), written before the slot is published.
    std::array<std::int64_t, kRingSize / kBlock> m_SlotTimeNs{};
};

// Elapsed time between two broken-down times, field by field with borrows.
struct SYSTEMTIME {
    std::int16_t wYear, wMonth, wDayOfWeek, wDay, wHour, wMinute, wSecond, wMilliseconds;
};
void GetElapsed(const SYSTEMTIME& start, const SYSTEMTIME& now, SYSTEMTIME* result);
