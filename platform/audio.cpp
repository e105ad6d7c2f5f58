#include "platform/audio.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSource>
#include <QCoreApplication>
#include <QIODevice>
#include <QMediaDevices>
#include <QThread>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <future>
#include <mutex>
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
            cv.wait(lock, [&] { return quit || !done.empty(); });
            if (done.empty() && quit) return;
            WAVEHDR* h = done.front();
            done.pop_front();
            inCallback = true;
            lock.unlock();
            if (callback) callback(this, WIM_DATA, instance, DWORD_PTR(h), 0);
            lock.lock();
            inCallback = false;
            cv.notify_all();
        }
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
    h->capture =
        driver->Open(deviceId, *format, [raw](const char* d, std::size_t n) { return raw->Deliver(d, n); });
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
        hwi->cv.wait(lock, [&] { return hwi->done.empty() && !hwi->inCallback; });
    } while (!hwi->queue.empty());
    return MMSYSERR_NOERROR;
}

MMRESULT waveInClose(HWAVEIN hwi) {
    if (!Valid(hwi)) return MMSYSERR_INVALHANDLE;
    {
        std::lock_guard lock(hwi->mutex);
        if (!hwi->queue.empty() || !hwi->done.empty()) return WAVERR_STILLPLAYING;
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
    if (device == WAVE_MAPPER) return QMediaDevices::defaultAudioInput();
    const QList<QAudioDevice> inputs = QMediaDevices::audioInputs();
    return device < UINT(inputs.size()) ? inputs[int(device)] : QAudioDevice();
}

// The source lives on a thread of its own with an event loop, where it pushes what it records.
class CQtCapture : public IWaveCapture {
public:
    CQtCapture(QAudioDevice device, QAudioFormat format, IWaveInDriver::DeliverFn deliver)
        : m_device(std::move(device)), m_format(format), m_deliver(std::move(deliver)) {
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
        QMetaObject::invokeMethod(m_context, [this, started] {
            if (!m_source) m_source = new QAudioSource(m_device, m_format);
            QIODevice* io = m_source->start();
            if (io)
                QObject::connect(io, &QIODevice::readyRead, m_context, [this, io] {
                    const QByteArray bytes = io->readAll();
                    if (!bytes.isEmpty()) m_deliver(bytes.constData(), std::size_t(bytes.size()));
                });
            started->set_value(io && m_source->error() == QAudio::NoError);
        });
        return result.wait_for(std::chrono::seconds(5)) == std::future_status::ready && result.get();
    }

    void Stop() override {
        if (!m_thread.isRunning()) return;
        QMetaObject::invokeMethod(
            m_context,
            [this] {
                if (m_source) {
                    m_source->stop();
                    delete m_source;
                    m_source = nullptr;
                }
            },
            Qt::BlockingQueuedConnection);
    }

private:
    QAudioDevice m_device;
    QAudioFormat m_format;
    IWaveInDriver::DeliverFn m_deliver;
    QThread m_thread;
    QObject* m_context = nullptr;
    QAudioSource* m_source = nullptr;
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
    std::unique_ptr<IWaveCapture> Open(UINT device, const WAVEFORMATEX& format, DeliverFn deliver) override {
        QAudioDevice d = InputDevice(device);
        if (d.isNull()) return nullptr;
        return std::make_unique<CQtCapture>(d, ToQt(format), std::move(deliver));
    }
};

} // namespace

std::shared_ptr<IWaveInDriver> CreateQtWaveInDriver() {
    return std::make_shared<CQtWaveInDriver>();
}
