#include "platform/audio.h"

#include "platform/audioserver.h"
#include "platform/winmsg.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSource>
#include <QCoreApplication>
#include <QIODevice>
#include <QMediaDevices>
#include <QPointer>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <future>
#include <mutex>
#include <optional>
#include <set>
#include <thread>

struct WAVEIN {
    WAVEFORMATEX format;
    WAVEINCALLBACK callback = nullptr;
    DWORD_PTR instance = 0;
    std::unique_ptr<IWaveCapture> capture;

    std::mutex mutex;
    std::condition_variable cv;
    bool started = false;
    bool quit = false;
    bool inCallback = false;
    bool lost = false;          // the input stopped by itself: no start any more
    bool lostToTell = false;    // the callback has not heard of it yet
    std::deque<WAVEHDR*> queue; // waiting to be filled, the front one filling
    std::deque<WAVEHDR*> done;  // filled, waiting for the callback
    std::thread delivery;
    std::thread::id deliveryId;

    // Capture side: fills the queued buffers in order.
    std::size_t Deliver(const char* data, std::size_t bytes) {
        std::lock_guard lock(mutex);
        if (!started) return 0;
        const std::size_t offered = bytes;
        while (bytes > 0 && !queue.empty()) {
            WAVEHDR* h = queue.front();
            const std::size_t n = std::min<std::size_t>(bytes, h->dwBufferLength - h->dwBytesRecorded);
            std::memcpy(h->lpData + h->dwBytesRecorded, data, n);
            h->dwBytesRecorded += DWORD(n);
            data += n;
            bytes -= n;
            if (h->dwBytesRecorded == h->dwBufferLength) ReturnFront();
        }
        cv.notify_all();
        return offered - bytes;
    }

    // Under the lock.
    void ReturnFront() {
        WAVEHDR* h = queue.front();
        queue.pop_front();
        h->dwFlags = (h->dwFlags & ~WHDR_INQUEUE) | WHDR_DONE;
        done.push_back(h);
    }

    void DeliveryLoop() {
        std::unique_lock lock(mutex);
        for (;;) {
            cv.wait(lock, [&] { return quit || !done.empty() || lostToTell; });
            if (done.empty() && !lostToTell && quit) return;
            // What was recorded comes back before the news that nothing more will.
            WAVEHDR* h = nullptr;
            if (!done.empty()) {
                h = done.front();
                done.pop_front();
            } else {
                lostToTell = false;
            }
            inCallback = true;
            lock.unlock();
            if (callback) {
                if (h)
                    callback(this, WIM_DATA, instance, DWORD_PTR(h), 0);
                else
                    callback(this, WIM_LOST, instance, MMSYSERR_NODRIVER, 0);
            }
            lock.lock();
            inCallback = false;
            cv.notify_all();
        }
    }

    // Capture side: the input stopped by itself. A stop the program asked for is no loss.
    void Lost() {
        std::lock_guard lock(mutex);
        if (!started || lost) return;
        started = false;
        lost = true;
        lostToTell = true;
        if (!queue.empty() && queue.front()->dwBytesRecorded > 0) ReturnFront();
        cv.notify_all();
    }

    void StopCapture() {
        {
            std::lock_guard lock(mutex);
            started = false;
        }
        // Outside the lock: the capture thread may be waiting for it inside Deliver.
        if (capture) capture->Stop();
    }
};

namespace {

std::mutex g_mutex;
std::set<HWAVEIN> g_handles;
std::shared_ptr<IWaveInDriver> g_driver;

std::shared_ptr<IWaveInDriver> Driver() {
    std::lock_guard lock(g_mutex);
    if (!g_driver) g_driver = CreateQtWaveInDriver();
    return g_driver;
}

bool Valid(HWAVEIN h) {
    std::lock_guard lock(g_mutex);
    return h && g_handles.count(h);
}

bool FormatIsPcm(const WAVEFORMATEX& f) {
    return f.wFormatTag == WAVE_FORMAT_PCM && f.nChannels >= 1 && f.nSamplesPerSec > 0 &&
           (f.wBitsPerSample == 8 || f.wBitsPerSample == 16) &&
           f.nBlockAlign == f.nChannels * f.wBitsPerSample / 8;
}

} // namespace

MMRESULT waveInOpen(HWAVEIN* phwi, UINT deviceId, const WAVEFORMATEX* format, WAVEINCALLBACK callback,
                    DWORD_PTR instance, DWORD flags) {
    if (!format) return MMSYSERR_INVALPARAM;
    std::shared_ptr<IWaveInDriver> driver = Driver();
    if (!driver || driver->NumDevs() == 0) return MMSYSERR_BADDEVICEID;
    if (deviceId != WAVE_MAPPER && deviceId >= driver->NumDevs()) return MMSYSERR_BADDEVICEID;
    if (!FormatIsPcm(*format) || !driver->IsFormatSupported(deviceId, *format)) return WAVERR_BADFORMAT;
    if (flags & WAVE_FORMAT_QUERY) return MMSYSERR_NOERROR;
    if (!phwi) return MMSYSERR_INVALPARAM;

    auto h = std::make_unique<WAVEIN>();
    h->format = *format;
    h->callback = callback;
    h->instance = instance;
    WAVEIN* raw = h.get();
    h->capture = driver->Open(
        deviceId, *format, [raw](const char* d, std::size_t n) { return raw->Deliver(d, n); },
        [raw] { raw->Lost(); });
    if (!h->capture) return MMSYSERR_NODRIVER;
    h->delivery = std::thread([raw] { raw->DeliveryLoop(); });
    h->deliveryId = h->delivery.get_id();
    {
        std::lock_guard lock(g_mutex);
        g_handles.insert(raw);
    }
    *phwi = h.release();
    if (callback) callback(raw, WIM_OPEN, instance, 0, 0);
    return MMSYSERR_NOERROR;
}

MMRESULT waveInPrepareHeader(HWAVEIN hwi, WAVEHDR* hdr, UINT) {
    if (!Valid(hwi)) return MMSYSERR_INVALHANDLE;
    if (!hdr || !hdr->lpData) return MMSYSERR_INVALPARAM;
    std::lock_guard lock(hwi->mutex);
    hdr->dwFlags |= WHDR_PREPARED;
    return MMSYSERR_NOERROR;
}

MMRESULT waveInUnprepareHeader(HWAVEIN hwi, WAVEHDR* hdr, UINT) {
    if (!Valid(hwi)) return MMSYSERR_INVALHANDLE;
    if (!hdr) return MMSYSERR_INVALPARAM;
    std::lock_guard lock(hwi->mutex);
    if (hdr->dwFlags & WHDR_INQUEUE) return WAVERR_STILLPLAYING;
    hdr->dwFlags &= ~WHDR_PREPARED;
    return MMSYSERR_NOERROR;
}

MMRESULT waveInAddBuffer(HWAVEIN hwi, WAVEHDR* hdr, UINT) {
    if (!Valid(hwi)) return MMSYSERR_INVALHANDLE;
    if (!hdr || !hdr->lpData) return MMSYSERR_INVALPARAM;
    std::lock_guard lock(hwi->mutex);
    if (!(hdr->dwFlags & WHDR_PREPARED)) return WAVERR_UNPREPARED;
    if (hdr->dwFlags & WHDR_INQUEUE) return WAVERR_STILLPLAYING;
    hdr->dwFlags = (hdr->dwFlags & ~WHDR_DONE) | WHDR_INQUEUE;
    hdr->dwBytesRecorded = 0;
    hwi->queue.push_back(hdr);
    return MMSYSERR_NOERROR;
}

MMRESULT waveInStart(HWAVEIN hwi) {
    if (!Valid(hwi)) return MMSYSERR_INVALHANDLE;
    {
        std::lock_guard lock(hwi->mutex);
        if (hwi->lost) return MMSYSERR_NODRIVER;
        if (hwi->started) return MMSYSERR_NOERROR;
        hwi->started = true;
    }
    if (!hwi->capture->Start()) {
        std::lock_guard lock(hwi->mutex);
        hwi->started = false;
        return MMSYSERR_ERROR;
    }
    return MMSYSERR_NOERROR;
}

MMRESULT waveInStop(HWAVEIN hwi) {
    if (!Valid(hwi)) return MMSYSERR_INVALHANDLE;
    hwi->StopCapture();
    std::lock_guard lock(hwi->mutex);
    if (!hwi->queue.empty() && hwi->queue.front()->dwBytesRecorded > 0) hwi->ReturnFront();
    hwi->cv.notify_all();
    return MMSYSERR_NOERROR;
}

MMRESULT waveInReset(HWAVEIN hwi) {
    if (!Valid(hwi)) return MMSYSERR_INVALHANDLE;
    hwi->StopCapture();
    std::unique_lock lock(hwi->mutex);
    const bool fromCallback = std::this_thread::get_id() == hwi->deliveryId;
    // A callback still running may queue a buffer once more: return those too.
    do {
        while (!hwi->queue.empty())
            hwi->ReturnFront();
        hwi->cv.notify_all();
        if (fromCallback) break;
        hwi->cv.wait(lock, [&] { return hwi->done.empty() && !hwi->lostToTell && !hwi->inCallback; });
    } while (!hwi->queue.empty());
    return MMSYSERR_NOERROR;
}

MMRESULT waveInClose(HWAVEIN hwi) {
    if (!Valid(hwi)) return MMSYSERR_INVALHANDLE;
    {
        std::lock_guard lock(hwi->mutex);
        if (!hwi->queue.empty() || !hwi->done.empty()) return WAVERR_STILLPLAYING;
        // Closed before the callback heard of a loss: it hears nothing of it now.
        hwi->lostToTell = false;
    }
    if (std::this_thread::get_id() == hwi->deliveryId) return MMSYSERR_ERROR;
    hwi->StopCapture();
    hwi->capture.reset();
    {
        std::lock_guard lock(hwi->mutex);
        hwi->quit = true;
        hwi->cv.notify_all();
    }
    hwi->delivery.join();
    {
        std::lock_guard lock(g_mutex);
        g_handles.erase(hwi);
    }
    if (hwi->callback) hwi->callback(hwi, WIM_CLOSE, hwi->instance, 0, 0);
    delete hwi;
    return MMSYSERR_NOERROR;
}

UINT waveInGetNumDevs() {
    std::shared_ptr<IWaveInDriver> driver = Driver();
    return driver ? driver->NumDevs() : 0;
}

bool waveInNeedsRestart() {
    std::shared_ptr<IWaveInDriver> driver = Driver();
    return driver && driver->NeedsRestart();
}

int WaveInChooseDefault(const std::vector<std::string>& ids, int flaggedDefault,
                        const std::string& serverDefault) {
    if (ids.empty()) return -1;
    if (!serverDefault.empty())
        for (size_t i = 0; i < ids.size(); ++i)
            if (ids[i] == serverDefault) return int(i);
    if (flaggedDefault >= 0 && size_t(flaggedDefault) < ids.size()) return flaggedDefault;
    // A monitor records what the speakers play, not the line.
    const std::string monitor = ".monitor";
    for (size_t i = 0; i < ids.size(); ++i) {
        const std::string& id = ids[i];
        if (id.size() < monitor.size() ||
            id.compare(id.size() - monitor.size(), monitor.size(), monitor) != 0)
            return int(i);
    }
    return 0;
}

MMRESULT waveOutReset(HWAVEOUT hwo) {
    return hwo ? MMSYSERR_NOERROR : MMSYSERR_INVALHANDLE;
}
MMRESULT waveOutClose(HWAVEOUT hwo) {
    return hwo ? MMSYSERR_NOERROR : MMSYSERR_INVALHANDLE;
}

void WaveInSetDriver(std::shared_ptr<IWaveInDriver> driver) {
    std::lock_guard lock(g_mutex);
    g_driver = std::move(driver);
}

// ---- Sound card through Qt Multimedia ----

namespace {

QAudioFormat ToQt(const WAVEFORMATEX& f) {
    QAudioFormat q;
    q.setSampleRate(int(f.nSamplesPerSec));
    q.setChannelCount(f.nChannels);
    q.setSampleFormat(f.wBitsPerSample == 8 ? QAudioFormat::UInt8 : QAudioFormat::Int16);
    return q;
}

QAudioDevice InputDevice(UINT device) {
    if (!QCoreApplication::instance()) return {};
    const QList<QAudioDevice> inputs = QMediaDevices::audioInputs();
    if (device != WAVE_MAPPER) return device < UINT(inputs.size()) ? inputs[int(device)] : QAudioDevice();
    if (inputs.isEmpty()) return {};
    // Qt's own default is its first input: the server knows which source the user chose.
    std::vector<std::string> ids;
    int flagged = -1;
    for (const QAudioDevice& d : inputs) {
        if (flagged < 0 && d.isDefault()) flagged = int(ids.size());
        ids.push_back(d.id().toStdString());
    }
    const std::optional<AudioServerInfo> server = QueryAudioServer();
    const int chosen = WaveInChooseDefault(ids, flagged, server ? server->defaultSource : std::string());
    return inputs[chosen];
}

// The source lives on a thread of its own with an event loop, where it pushes what it records.
class CQtCapture : public IWaveCapture {
public:
    CQtCapture(QAudioDevice device, QAudioFormat format, IWaveInDriver::DeliverFn deliver,
               IWaveInDriver::LostFn lost)
        : m_device(std::move(device)), m_format(format), m_deliver(std::move(deliver)),
          m_lost(std::move(lost)) {
        m_context = new QObject;
        m_context->moveToThread(&m_thread);
        m_thread.start();
    }
    ~CQtCapture() override {
        Stop();
        m_thread.quit();
        m_thread.wait();
        delete m_context;
    }

    bool Start() override {
        auto started = std::make_shared<std::promise<bool>>();
        std::future<bool> result = started->get_future();
        QueueOnThreadOf(m_context, [this, started] {
            if (!m_source) {
                m_source = new QAudioSource(m_device, m_format);
                // Small chunks: what a source still holds when it dies is lost with it.
                m_source->setBufferSize(m_format.bytesForDuration(100000));
            }
            QIODevice* io = m_source->start();
            if (io) {
                // Qt deletes the stream device when the source stops by itself.
                auto take = [this, io = QPointer<QIODevice>(io)] {
                    if (io && io->isOpen()) m_pending += io->readAll();
                    Offer();
                };
                QObject::connect(io, &QIODevice::readyRead, m_context, take);
                // The sound server or the device went away: the source stops with an error and
                // never delivers again. Idle is only a pause in the stream.
                QObject::connect(
                    m_source, &QAudioSource::stateChanged, m_context, [this, take](QAudio::State s) {
                        const QAudio::Error e = m_source->error();
                        if (s != QAudio::StoppedState && (e == QAudio::NoError || e == QAudio::UnderrunError))
                            return;
                        QObject::disconnect(m_source, nullptr, m_context, nullptr);
                        m_bLostToTell = true;
                        take();
                    });
            }
            started->set_value(io && m_source->error() == QAudio::NoError);
        });
        return result.wait_for(std::chrono::seconds(5)) == std::future_status::ready && result.get();
    }

    void Stop() override {
        if (!m_thread.isRunning()) return;
        RunOnThreadOf(m_context, [this] {
            if (m_source) {
                // Our own stop is no loss.
                QObject::disconnect(m_source, nullptr, m_context, nullptr);
                m_source->stop();
                delete m_source;
                m_source = nullptr;
            }
            // Sound of a stopped capture goes nowhere (a hold drops it).
            m_pending.clear();
            m_bLostToTell = false;
        });
    }

private:
    // On the capture thread: hands the pending bytes to the queued buffers. The source delivers
    // in chunks larger than the buffers in flight; what finds no buffer yet is offered again as
    // soon as the recorder has queued the next one, so nothing recorded is dropped.
    void Offer() {
        if (!m_pending.isEmpty()) {
            const std::size_t n = m_deliver(m_pending.constData(), std::size_t(m_pending.size()));
            m_pending.remove(0, qsizetype(n));
        }
        if (!m_pending.isEmpty()) {
            if (!m_bRetry) {
                m_bRetry = true;
                QTimer::singleShot(2, m_context, [this] {
                    m_bRetry = false;
                    Offer();
                });
            }
            return;
        }
        // The input was lost: told once everything it had recorded is in.
        if (m_bLostToTell) {
            m_bLostToTell = false;
            m_lost();
        }
    }

    QAudioDevice m_device;
    QAudioFormat m_format;
    IWaveInDriver::DeliverFn m_deliver;
    IWaveInDriver::LostFn m_lost;
    QThread m_thread;
    QObject* m_context = nullptr;
    QAudioSource* m_source = nullptr;
    QByteArray m_pending; // recorded, not yet taken by a buffer
    bool m_bRetry = false;
    bool m_bLostToTell = false;
};

class CQtWaveInDriver : public IWaveInDriver {
public:
    UINT NumDevs() override {
        return QCoreApplication::instance() ? UINT(QMediaDevices::audioInputs().size()) : 0;
    }
    bool IsFormatSupported(UINT device, const WAVEFORMATEX& format) override {
        const QAudioDevice d = InputDevice(device);
        return !d.isNull() && d.isFormatSupported(ToQt(format));
    }
    std::unique_ptr<IWaveCapture> Open(UINT device, const WAVEFORMATEX& format, DeliverFn deliver,
                                       LostFn lost) override {
        QAudioDevice d = InputDevice(device);
        if (d.isNull()) return nullptr;
        return std::make_unique<CQtCapture>(d, ToQt(format), std::move(deliver), std::move(lost));
    }
    bool NeedsRestart() override {
        // Qt's sound connection is made once: a server that came up later, or was restarted, stays
        // out of its reach (it lists no inputs, or the old ones that no longer open).
        const std::optional<AudioServerInfo> server = QueryAudioServer();
        return server && server->inputs > 0;
    }
};

} // namespace

std::shared_ptr<IWaveInDriver> CreateQtWaveInDriver() {
    return std::make_shared<CQtWaveInDriver>();
}
