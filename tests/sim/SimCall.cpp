/*
 * Runs recorder calls against a simulated module without a real window: CSimCall takes the
 * messages a window would get and turns them into flags, while the calling thread pumps Qt events
 * until those flags or the capture counters show progress. Connect must succeed before PlayCall,
 * which streams A-law data in up to three parts, waits for each to be drained, then raises the
 * phone stop and waits for the finish message. Message boxes go to stderr and are answered at
 * once, so a run never waits for a user.
 */
#include "tests/sim/SimCall.h"
#include "device/HexConverter.h"
#include "device/ModuleProtocol.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <cstdio>

// The condition is tested before the clock, so one that already holds succeeds even with a zero
// timeout. Events are processed on the calling thread, so handlers may run inside this call.
bool PumpUntil(const std::function<bool()>& done, int timeoutMs) {
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > timeoutMs) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(1);
    }
    return true;
}

namespace {
bool Pump(const std::function<bool()>& done, int timeoutMs) { return PumpUntil(done, timeoutMs); }

int PrintBox(const QString& what, const QString& caption, const QString& text) {
    std::fprintf(stderr, "simcall: %s: %s: %s\n", qPrintable(what), qPrintable(caption), qPrintable(text));
    return IDOK;
}
} // namespace

CSimCall::CSimCall(CSimModule& module)
    : m_Module(module), m_Link(this, m_Foundation, *this), m_Capture(m_Link, m_Foundation) {
    // The earlier handler is kept so that the destructor can put it back after shutdown.
    m_previousBoxHandler = SetMessageBoxHandler(
        [](const QString& text, const QString& caption, unsigned) { return PrintBox("warning", caption, text); });
}

CSimCall::~CSimCall() {
    Shutdown();
    SetMessageBoxHandler(m_previousBoxHandler);
}

void CSimCall::Shutdown() {
    m_Link.StopControlPollThread();
    // A pending stream read ends with the handle.
    m_Link.m_Device.Close();
    m_Capture.Shutdown();
}

BOOL CSimCall::ShowMessage(int type, const QString& caption, const QString& text) {
    PrintBox("box " + QString::number(type), caption, text);
    return TRUE;
}

LRESULT CSimCall::WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
    case WM_DEVICE_STATE:
        if (lParam == 0) m_bConnected = 1;
        return m_Link.OnDeviceState(wParam, lParam);
    case WM_FIRMWARE_VERSION: return m_Link.OnFirmwareVersion(wParam, lParam);
    case WM_PHONE_RECORD_REQUEST:
        // The Record command of the window: the recording mode, then Record Start.
        m_Link.m_setRecMod = 1;
        m_Link.WriteControlPacket(CommandText(ksw::proto::CMD_RECORD_START));
        return 0;
    case WM_RECORDING_FINISHED:
        // The result is stored before the flag, since PlayCall reads it as soon as it sees the
        // flag.
        m_nFinishResult = static_cast<int>(wParam);
        m_bFinished = 1;
        return 0;
    default: return 0;
    }
}

bool CSimCall::Connect(int timeoutMs) {
    m_Link.OpenRecorderDevice();
    m_Link.StartControlPollThread();
    return Pump([this] { return m_bConnected.load() == 1; }, timeoutMs);
}

bool CSimCall::WaitDrained(long blocks, int timeoutMs) {
    return Pump(
        [&] {
            // Both tests are needed: equal read and write counters also hold before data arrives,
            // and the byte count alone can be reached with data still unprocessed. For 100 blocks,
            // at least 6400 bytes must have been read.
            return m_Capture.m_nBulkBytesRead.load() >= blocks * 64 &&
                   m_Capture.m_nRawRead.load() == m_Capture.m_nRawWrite.load();
        },
        timeoutMs);
}

// Each wait gets its own timeoutMs: with 5000 and three parts, the four such waits plus the fixed
// 10 s for the recording start allow about 30 s.
bool CSimCall::PlayCall(const std::vector<std::uint8_t>& alaw, bool fast, long holdFrom, long holdTo,
                        int timeoutMs) {
    const long total = static_cast<long>(alaw.size());
    // An invalid hold range means no hold. With 1000 bytes, a range of 400 to 5000 is clamped to
    // 400 to 1000, giving parts of 400 and 600 bytes and no third.
    if (holdFrom < 0 || holdTo < holdFrom) holdFrom = holdTo = total;
    holdFrom = std::min(holdFrom, total);
    holdTo = std::min(holdTo, total);
    m_bFinished = 0;
    m_Module.SetSilenceWhenIdle(false);
    m_Module.SetFastStream(fast);
    auto part = [&](long from, long to) {
        return std::vector<std::uint8_t>(alaw.begin() + from, alaw.begin() + to);
    };
    // The first part waits in the module until the recording starts.
    m_Module.StreamAlaw(part(0, holdFrom));
    m_Module.RaiseRecordRequest();
    if (!Pump([this] { return m_Module.IsRecording(); }, 10000)) return false;
    long blocks = BlocksFor(holdFrom);
    if (!WaitDrained(blocks, timeoutMs)) return false;
    if (holdTo > holdFrom) {
        m_Capture.m_bHold = 1;
        m_Module.StreamAlaw(part(holdFrom, holdTo));
        // The count accumulates over the parts because WaitDrained compares it with a running
        // total of bytes.
        blocks += BlocksFor(holdTo - holdFrom);
        if (!WaitDrained(blocks, timeoutMs)) return false;
        m_Capture.m_bHold = 0;
    }
    if (total > holdTo) {
        m_Module.StreamAlaw(part(holdTo, total));
        blocks += BlocksFor(total - holdTo);
        if (!WaitDrained(blocks, timeoutMs)) return false;
    }
    // The telephone hangs up.
    m_Module.RaisePhoneStop();
    if (!Pump([this] { return m_bFinished.load() == 1; }, timeoutMs)) return false;
    return m_nFinishResult == 0;
}
