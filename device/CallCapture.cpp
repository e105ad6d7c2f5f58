#include "device/CallCapture.h"

#include "device/DeviceLink.h"
#include "device/HexConverter.h"
#include "device/ModuleProtocol.h"

#include "app/MainApp.h"
#include "app/MainMessages.h"
#include "platform/msgbox.h"
#include "platform/paths.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QMetaObject>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <vector>

namespace {
std::int64_t NowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}
} // namespace

const std::array<std::uint8_t, 256>& ALawToPcm8Table() {
    static const std::array<std::uint8_t, 256> table = [] {
        std::array<std::uint8_t, 256> t{};
        for (int c = 0; c < 256; ++c) {
            const int a = c ^ 0x55;
            const int m = a & 0x0F;
            const int e = (a >> 4) & 7;
            const int mag = e == 0 ? m * 16 + 8 : (m * 16 + 0x108) << (e - 1);
            const int linear = (a & 0x80) ? mag : -mag;
            // Arithmetic shift: rounds towards minus infinity.
            t[size_t(c)] = static_cast<std::uint8_t>((linear >> 8) + 128);
        }
        return t;
    }();
    return table;
}

CCallCapture::CCallCapture(CCaptureHost* host, CFoundation& foundation, QObject* parent)
    : QObject(parent), m_pHost(host), m_Foundation(foundation), m_pConvertTimer(new QTimer(this)) {
    m_pConvertTimer->setInterval(100);
    connect(m_pConvertTimer, &QTimer::timeout, this, &CCallCapture::ConvertRawDataToRealData);
}

namespace {

// The capture's host over the device link: the recorder is read and commanded through the link,
// the window is the one the link reports to.
class CLinkCaptureHost : public CCaptureHost {
public:
    explicit CLinkCaptureHost(CDeviceLink& link) : m_Link(link) {}
    QObject* CaptureWindow() override { return m_Link.Host()->HostWindow(); }
    bool IsEnding() override { return m_Link.Host()->IsEnding(); }
    int ReadStream(unsigned char* block) override { return m_Link.m_Device.ReadStream(block); }
    void OnStreamLost() override {
        m_Link.m_bDeviceLost = 1;
        m_Link.m_Device.Close();
    }
    void SendCommand(const QString& command) override { m_Link.WriteControlPacket(command); }
    void SetRecMod(int value) override { m_Link.m_setRecMod = value; }
    void KillRecordStartTimeout() override { m_Link.Host()->KillRecordStartTimeout(); }

private:
    CDeviceLink& m_Link;
};

} // namespace

CCallCapture::CCallCapture(CDeviceLink& link, CFoundation& foundation, QObject* parent)
    : CCallCapture(nullptr, foundation, parent) {
    m_pOwnHost = std::make_unique<CLinkCaptureHost>(link);
    m_pHost = m_pOwnHost.get();
}

CCallCapture::~CCallCapture() { Shutdown(); }

void CCallCapture::Shutdown() {
    {
        std::lock_guard lock(m_bulkLock);
        m_bShuttingDown = true;
        m_bBulkReadRun = 0;
        m_bDeviceRecording = 0;
    }
    m_bulkWake.notify_all();
    std::thread bulk, finish;
    {
        std::lock_guard lock(m_threadLock);
        bulk = std::move(m_bulkThread);
        finish = std::move(m_finishThread);
    }
    // The finish thread's messages are dropped once shutting down, so neither join waits on us.
    if (bulk.joinable()) bulk.join();
    if (finish.joinable()) finish.join();
}

QString CCallCapture::TempFilePath() const { return ModuleDir() + "/Wave/tmpWave.hax"; }
QString CCallCapture::WaveFilePath() const { return ModuleDir() + "/Wave/Tmp.wav"; }

void CCallCapture::OnMainThread(const std::function<void()>& f) {
    if (QThread::currentThread() == thread()) {
        f();
        return;
    }
    if (m_bShuttingDown) return;
    RunOnThreadOf(this, f);
}

void CCallCapture::WaitForFinish() {
    std::thread finish;
    {
        std::lock_guard lock(m_threadLock);
        finish = std::move(m_finishThread);
    }
    if (finish.joinable()) finish.join();
}

QString CCallCapture::HandleRecordStartReply(const unsigned char* packet) {
    QObject* wnd = m_pHost->CaptureWindow();
    if (packet[3] == 0) {
        SendMessage(wnd, WM_RECORD_REFUSED, 0, 0);
        return " NAK";
    }
    // The files of the previous recording are still the finish thread's until it is done.
    WaitForFinish();

    m_pHost->KillRecordStartTimeout();
    Log("KSW : Set TimeOut Clear");
    SendMessage(wnd, WM_RECORD_STARTED, 0, 0);
    m_bDeviceRecording = 1;
    m_bTempFailed = false;
    m_nOverruns = 0;
    // What the ring still holds belongs to no call, except the blocks the recorder sent since it
    // took this Record Start (it streams before its answer is read): this call starts with those.
    OnMainThread([this] {
        const int write = m_nRawWrite.load(std::memory_order_acquire);
        const std::int64_t since = NowNs() - std::int64_t(kStartGraceMs) * 1000000;
        int read = m_nRawRead.load(std::memory_order_relaxed);
        while (read != write && m_SlotTimeNs[size_t(read / kBlock)] < since)
            read = (read + kBlock) % kRingSize;
        m_nRawRead.store(read, std::memory_order_release);
    });

    const QString temp = TempFilePath();
    QString failText;
    m_bCut = false;
    m_bDiskFull = false;
    {
        std::lock_guard lock(m_writerLock);
        if (!QFileInfo::exists(temp)) {
            Log("KSW : m_Common.FileExist(HexFileName)");
        } else if (QFile::remove(temp)) {
            Log("KSW : DeleteFile(HexFileName)");
        } else {
            Log("KSW :DeleteFile(HexFileName) error!!");
            if (m_WaveWriter.GetFile()) {
                m_WaveWriter.Close();
                if (QFile::remove(temp)) Log("KSW :DeleteFile(HexFileName) Recovered!!");
            }
        }
        Log("KSW : 1");
        if (QFileInfo::exists(temp)) {
            Log("KSW : 2");
            QFile::remove(temp);
        }
        Log("KSW : 3");
        if (QFileInfo::exists(temp)) {
            // Never mix an old call into this one: this recording fails instead.
            Log("KSW : File was corrupted, you need to restart KSW!!");
            m_bTempFailed = true;
            failText = "File was corrupted, you need to restart KSW!!";
        } else {
            m_WaveWriter.Open(ModuleDir() + "/Wave", "tmpWave.hax");
            if (!m_WaveWriter.GetFile() || !m_WaveWriter.GetFile()->isOpen()) {
                Log("KSW : tmpWave.hax cannot be created");
                m_bTempFailed = true;
                failText = "The recording cannot be written to " + QFileInfo(temp).absolutePath();
            } else {
                // Room for the header at the front; the finish fills it in.
                m_WaveWriter.SetFormat(1, 8000, 8);
                try {
                    m_WaveWriter.WriteHeader(0);
                } catch (const CFileException& e) {
                    m_bDiskFull = e.m_cause == CFileException::diskFull;
                    Log("KSW : tmpWave.hax cannot be written");
                    m_WaveWriter.Close();
                    QFile::remove(temp);
                    m_bTempFailed = true;
                    failText = m_bDiskFull ? QString("The disk is full: the recording cannot be written to ")
                                           : QString("The recording cannot be written to ");
                    failText += QFileInfo(temp).absolutePath();
                }
            }
        }
    }
    {
        std::lock_guard lock(m_keptLock);
        m_strKeptPath.clear();
    }
    // A plain box without owner, posted: the poll thread goes on while it is up.
    if (m_bTempFailed) {
        CCaptureHost* host = m_pHost;
        QueueOnThreadOf(host->CaptureWindow(), [host, failText] {
            if (!host->IsEnding()) AfxMessageBox(failText, QString(), MB_OK);
        });
    }

    m_bCapturing = true;
    m_bBulkReadRun = 1;
    Log("KSW : 4");
    OnMainThread([this] {
        m_pConvertTimer->start();
        m_nConvertTimer = TIMER_CONVERT_RAW;
    });
    StartBulkReadThread();
    Log("KSW : 5");
    SendMessage(wnd, WM_LEVEL_DISPLAY_START, 0, 0);
    Log("KSW : 6");
    return " ACK";
}

void CCallCapture::HandleRecordStopReply(const unsigned char* packet) {
    m_bDeviceRecording = 0;
    if (packet[3] != 0) {
        m_pHost->SetRecMod(0);
        DrainStream();
        FinishCapture();
    }
}

void CCallCapture::HandlePhoneRecordStop(const unsigned char*) {
    m_bDeviceRecording = 0;
    m_pHost->SetRecMod(0);
    m_pHost->SendCommand(CommandText(ksw::proto::CMD_PHONE_RECORD_STOP_REPLY));
    DrainStream();
    FinishCapture();
}

void CCallCapture::DrainStream() {
    if (!m_bCapturing || m_bShuttingDown) return;
    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    m_bDraining = 1;
    m_bulkWake.notify_all();
    for (;;) {
        const auto now = Clock::now();
        const auto last = std::max(start, Clock::time_point(std::chrono::nanoseconds(m_nLastBlockNs.load())));
        if (now - last >= std::chrono::milliseconds(kDrainQuietMs) ||
            now - start >= std::chrono::milliseconds(kDrainLimitMs) || !m_bCapturing || m_bShuttingDown)
            break;
        std::unique_lock lock(m_bulkLock);
        m_bulkWake.wait_for(lock, std::chrono::milliseconds(5), [this] { return bool(m_bShuttingDown); });
    }
    m_bDraining = 0;
}

void CCallCapture::FinishCapture() {
    // Only a running capture finishes, and only once (a stop reply and a lost stream may meet).
    if (!m_bCapturing.exchange(false)) return;
    // The last drain runs on the main thread after the tick has stopped, so it never overlaps one.
    OnMainThread([this] {
        if (m_nConvertTimer != 0) {
            m_pConvertTimer->stop();
            m_nConvertTimer = 0;
            ConvertRawDataToRealData();
        }
    });
    SendMessage(m_pHost->CaptureWindow(), WM_RECORD_STOPPED, 0, 0);
    m_bBulkReadRun = 0;
    std::lock_guard lock(m_threadLock);
    if (m_finishThread.joinable()) return; // joined before the next capture starts
    m_finishThread = std::thread(&CCallCapture::FinishRecordingThread, this);
}

void CCallCapture::StartBulkReadThread() {
    m_nBulkTotal = 0;
    {
        std::lock_guard lock(m_threadLock);
        if (!m_bulkThread.joinable()) m_bulkThread = std::thread(&CCallCapture::BulkReadThread, this);
    }
    m_bulkWake.notify_all();
}

void CCallCapture::BulkReadThread() {
    for (;;) {
        {
            std::unique_lock lock(m_bulkLock);
            m_bulkWake.wait(lock, [this] { return m_bShuttingDown || m_bBulkReadRun; });
            if (m_bShuttingDown) return;
        }
        ReadBulkAudio();
        if (m_bShuttingDown) return;
        std::unique_lock lock(m_bulkLock);
        m_bulkWake.wait_for(lock, std::chrono::milliseconds(20), [this] { return bool(m_bShuttingDown); });
    }
}

void CCallCapture::ReadBulkAudio() {
    for (;;) {
        const int write = m_nRawWrite.load(std::memory_order_relaxed);
        const int read = m_nRawRead.load(std::memory_order_acquire);
        int used = write - read;
        if (used < 0) used += kRingSize;
        // One slot stays free so that a full ring is never taken for an empty one. When the drain
        // has fallen that far behind, stop reading until it catches up; each such wait is counted.
        if (used + kBlock > kRingSize - kBlock) {
            if (!m_bRingFull.exchange(true)) {
                const int n = ++m_nOverruns;
                Log(QString("KSW : Ring overrun, the drain is behind (%1)").arg(n));
            }
            return;
        }
        m_bRingFull = false;
        unsigned char block[kBlock] = {};
        const int n = m_pHost->ReadStream(block);
        if (n < 0) {
            FinishCapture();
            m_pHost->OnStreamLost();
            m_bBulkReadRun = 0;
            return;
        }
        m_nBulkBytesRead = m_nBulkTotal += n;
        if (n == 0) return;
        if (m_bShuttingDown) return;
        // A short read never claims more samples than it brought.
        if (n < kBlock) block[0] = static_cast<unsigned char>(std::min<int>(block[0], std::max(n - 1, 0)));
        const std::uint8_t count = block[0];
        // Each read takes one whole slot, so the slots stay aligned whatever a read brings.
        std::copy(block, block + kBlock, m_RawRing.begin() + write);
        // A block read after the capture ended waits there: the next start keeps it only when it
        // came after that start.
        m_nLastBlockNs = NowNs();
        m_SlotTimeNs[size_t(write / kBlock)] = m_nLastBlockNs;
        // Bytes first, then the position the drain reads.
        m_nRawWrite.store((write + kBlock) % kRingSize, std::memory_order_release);
        // After a stop the blocks already sent are read back to back as well.
        if ((m_bDeviceRecording != 1 && !m_bDraining) || count != 0x3F || !m_bBulkReadRun) return;
    }
}

void CCallCapture::ConvertRawDataToRealData() {
    const int write = m_nRawWrite.load(std::memory_order_acquire);
    int read = m_nRawRead.load(std::memory_order_relaxed);
    int avail = write - read;
    if (avail < 0) avail += kRingSize;
    const int blocks = avail / kBlock;
    if (blocks == 0) return;
    std::vector<std::uint8_t> samples;
    samples.reserve(size_t(blocks) * kSamplesPerBlock);
    const auto& table = ALawToPcm8Table();
    for (int b = 0; b < blocks; ++b) {
        const int n = std::min<int>(m_RawRing[size_t(read)], 63);
        for (int i = 2; i <= n; ++i) samples.push_back(table[m_RawRing[size_t(read + i)]]);
        read = (read + kBlock) % kRingSize;
    }
    m_nRawRead.store(read, std::memory_order_release);
    AppendRecordedData(samples.data(), static_cast<int>(samples.size()));
}

void CCallCapture::AppendRecordedData(const std::uint8_t* samples, int count) {
    if (m_bHold || count <= 0 || m_bTempFailed || m_bCut) return;
    std::lock_guard lock(m_writerLock);
    try {
        m_WaveWriter.Write(samples, static_cast<unsigned>(count));
    } catch (const CFileException& e) {
        // What reached the file stays; the recording ends there (a full disk takes nothing more).
        m_bDiskFull = e.m_cause == CFileException::diskFull;
        m_bCut = true;
        Log(m_bDiskFull
                ? QString("KSW : tmpWave.hax write failed, the disk is full: the recording is cut here")
                : QString("KSW : tmpWave.hax write failed: the recording is cut here"));
    }
}

QString CCallCapture::KeptPath() const {
    std::lock_guard lock(m_keptLock);
    return m_strKeptPath;
}

void CCallCapture::FinishRecordingThread() {
    QObject* wnd = m_pHost->CaptureWindow();
    {
        std::lock_guard lock(m_writerLock);
        m_WaveWriter.Close();
    }
    const QString waitText = theApp.Msg("#:WAVESAVEMESSAGE");
    const bool longRecording = m_bLongRecording == 1;
    if (longRecording && !m_bShuttingDown) SendMessage(wnd, WM_SHOW_WAIT_POPUP, 0, reinterpret_cast<LPARAM>(&waitText));
    const QString temp = TempFilePath();
    const QString wav = WaveFilePath();
    bool ok = false;
    if (m_bTempFailed) {
        QFile::remove(temp);
    } else if (!Makewave(temp)) {
        Log("KSW : Makewave is corrupted!!");
    } else if (QFileInfo::exists(wav) && !QFile::remove(wav)) {
        Log("KSW : Tmp.wav cannot be replaced");
    } else if (!QFile::rename(temp, wav)) {
        Log("KSW : tmpWave.hax cannot become Tmp.wav");
    } else {
        ok = true;
    }
    if (!ok && QFileInfo::exists(temp)) {
        // The call is kept under a name that no later capture touches.
        const QString kept = QFileInfo(temp).absolutePath() + "/Unfiled_" +
                             QDateTime::currentDateTime().toString("yyyyMMddHHmmsszzz") + ".wav";
        std::lock_guard lock(m_keptLock);
        m_strKeptPath = QFile::rename(temp, kept) ? kept : temp;
        Log("KSW : The recording is kept in " + m_strKeptPath);
    }
    m_bFinishOk = ok;
    m_nFinishResult = !ok ? FINISH_FAILED : m_bCut ? FINISH_CUT : FINISH_WHOLE;
    if (longRecording && !m_bShuttingDown) SendMessage(wnd, WM_CLOSE_WAIT_POPUP, 0, 0);
    if (!m_bShuttingDown) SendMessage(wnd, WM_RECORDING_FINISHED, WPARAM(m_nFinishResult.load()), 0);
}

bool CCallCapture::Makewave(const QString& tempPath) {
    std::lock_guard lock(m_writerLock);
    const qint64 size = QFileInfo(tempPath).size() - 44;
    if (size < 0) return false;
    m_WaveWriter.Open(ModuleDir() + "/Wave", QFileInfo(tempPath).fileName());
    if (!m_WaveWriter.GetFile() || !m_WaveWriter.GetFile()->isOpen() || !m_WaveWriter.GetFile()->seek(0)) {
        m_WaveWriter.Close();
        return false;
    }
    m_WaveWriter.SetFormat(1, 8000, 8);
    bool ok = true;
    try {
        // The header overwrites its own room: no new space is taken.
        m_WaveWriter.WriteHeader(static_cast<DWORD>(size));
    } catch (const CFileException&) {
        ok = false;
    }
    m_WaveWriter.Close();
    return ok;
}

void GetElapsed(const SYSTEMTIME& start, const SYSTEMTIME& now, SYSTEMTIME* r) {
    *r = now;
    auto borrow = [](std::int16_t& field, std::int16_t startField, int base, std::int16_t& next) {
        if (field < startField) {
            field = static_cast<std::int16_t>(field + base);
            --next;
        }
        field = static_cast<std::int16_t>(field - startField);
    };
    borrow(r->wMilliseconds, start.wMilliseconds, 1000, r->wSecond);
    borrow(r->wSecond, start.wSecond, 60, r->wMinute);
    borrow(r->wMinute, start.wMinute, 60, r->wHour);
    borrow(r->wHour, start.wHour, 24, r->wDay);
    r->wDay = static_cast<std::int16_t>(r->wDay - start.wDay);
    r->wMonth = static_cast<std::int16_t>(r->wMonth - start.wMonth);
    r->wYear = static_cast<std::int16_t>(r->wYear - start.wYear);
}
