/*
 * Acts out a USB module in memory: bytes written to it are taken as commands, its answers and
 * audio wait in queues, and reads are completed from those queues. Each plug-in gets its own
 * CSimUsbDevice, which passes transfers on to the CSimModule until it is detached. Submit parks a
 * read, and Deliver pairs parked reads with packets whenever a read, a reply or an audio block is
 * added. A stream thread cuts the samples into blocks while a recording runs. The module's m_lock
 * guards the queues and flags; done callbacks and bus calls are made without it, because they may
 * come straight back into Submit.
 */
#include "tests/sim/SimModule.h"
#include "device/ModuleProtocol.h"

#include <algorithm>
#include <chrono>
#include <cstring>

using namespace ksw::proto;

namespace {
// At the line's rate 320 blocks are 320 x 7.75 ms, about 2.5 seconds of audio that a slow reader
// may fall behind.
constexpr std::size_t kMaxQueuedBlocks = 320;              // what the module holds before it drops audio
const auto kBlockPeriod = std::chrono::microseconds(7750); // 62 samples at 8000 per second
} // namespace

// ---- the USB device of one plug-in ----

class CSimUsbDevice : public KUsbBusDevice {
public:
    CSimUsbDevice(CSimModule* module, std::string instance)
        : m_pModule(module), m_strInstance(std::move(instance)) {}

    std::string InstanceId() const override { return m_strInstance; }
    // Fails once the device is gone, or when the test asked for it, so a start can be made to
    // break at this step. The ids go out low byte first: 0x0547 becomes 0x47, 0x05.
    NTSTATUS GetDeviceDescriptor(std::vector<std::uint8_t>& out) override {
        std::lock_guard g(m_lock);
        if (m_bGone || !m_pModule) return STATUS_DEVICE_NOT_CONNECTED;
        const auto& d = m_pModule->m_Descriptors;
        if (d.failDeviceDescriptor) return STATUS_UNSUCCESSFUL;
        out = {18,
               1,
               0x00,
               0x02,
               0xFF,
               0,
               0,
               64,
               static_cast<std::uint8_t>(d.vid & 0xFF),
               static_cast<std::uint8_t>(d.vid >> 8),
               static_cast<std::uint8_t>(d.pid & 0xFF),
               static_cast<std::uint8_t>(d.pid >> 8),
               0x00,
               0x01,
               0,
               0,
               0,
               1};
        return STATUS_SUCCESS;
    }
    NTSTATUS GetConfigDescriptor(std::uint8_t value, ULONG maxBytes,
                                 std::vector<std::uint8_t>& out) override {
        std::lock_guard g(m_lock);
        if (m_bGone || !m_pModule) return STATUS_DEVICE_NOT_CONNECTED;
        if (m_pModule->m_Descriptors.failConfigDescriptor || value != m_pModule->m_Descriptors.configValue)
            return STATUS_UNSUCCESSFUL;
        out = m_pModule->ConfigDescriptor();
        // A caller that asks for 9 bytes gets just the header, whose length field still tells the
        // full size for a second request.
        if (out.size() > maxBytes) out.resize(maxBytes);
        return STATUS_SUCCESS;
    }
    NTSTATUS SelectConfiguration(std::uint8_t, std::uint8_t, std::uint8_t) override {
        std::lock_guard g(m_lock);
        if (m_bGone || !m_pModule) return STATUS_DEVICE_NOT_CONNECTED;
        if (m_pModule->m_Descriptors.refuseConfiguration) return STATUS_UNSUCCESSFUL;
        m_bConfigured = true;
        return STATUS_SUCCESS;
    }
    NTSTATUS Unconfigure() override {
        std::lock_guard g(m_lock);
        m_bConfigured = false;
        return STATUS_SUCCESS;
    }
    std::shared_ptr<KUsbTransfer> Submit(std::uint8_t endpoint, std::uint8_t, std::uint8_t* buffer,
                                         ULONG length, Done done, NTSTATUS* status) override {
        CSimModule* m;
        {
            // The lock covers only the copy of the pointer. The module may run done inside Submit,
            // and a callback that starts the next transfer would block here if the lock were still
            // held.
            std::lock_guard g(m_lock);
            if (m_bGone || !m_pModule) {
                *status = STATUS_DEVICE_NOT_CONNECTED;
                return nullptr;
            }
            m = m_pModule;
        }
        return m->Submit(this, endpoint, buffer, length, std::move(done), status);
    }
    // Tests only the pointer and not m_bGone, so transfers can still be cancelled between MarkGone
    // and Detach.
    void CancelAll() override {
        CSimModule* m;
        {
            std::lock_guard g(m_lock);
            m = m_pModule;
        }
        if (m) m->CancelAll(this);
    }
    // First half of an unplug: new requests are refused from here on, while the module can still
    // be reached for cancelling.
    void MarkGone() {
        std::lock_guard g(m_lock);
        m_bGone = true;
    }
    // Last half of an unplug: a listener may hold the shared device longer than the module lives,
    // so the raw pointer is cut here.
    void Detach() {
        std::lock_guard g(m_lock);
        m_bGone = true;
        m_pModule = nullptr;
    }
    bool IsGone() {
        std::lock_guard g(m_lock);
        return m_bGone;
    }

private:
    std::mutex m_lock;
    CSimModule* m_pModule;
    std::string m_strInstance;
    bool m_bGone = false;
    bool m_bConfigured = false;
};

// ---- bus ----

CSimBus::~CSimBus() {
    Stop();
}

// Reports the modules plugged in before anyone listened. The loop runs over a copy, and the mutex
// is recursive, so that a listener may plug or unplug on this thread from within its callback.
bool CSimBus::Start(Listener* listener) {
    std::lock_guard g(m_lock);
    m_pListener = listener;
    for (auto& d : std::vector(m_present))
        listener->OnArrival(d);
    return true;
}

// Reports each device as removed but keeps it in m_present, so a later Start announces it again.
void CSimBus::Stop() {
    std::lock_guard g(m_lock);
    if (m_pListener)
        for (auto& d : std::vector(m_present))
            m_pListener->OnRemoval(d);
    m_pListener = nullptr;
}

void CSimBus::Arrive(const std::shared_ptr<CSimUsbDevice>& d) {
    std::lock_guard g(m_lock);
    // Recorded before the listener is told; without a listener the device waits in the list for
    // Start.
    m_present.push_back(d);
    if (m_pListener) m_pListener->OnArrival(d);
}

void CSimBus::Leave(const std::shared_ptr<CSimUsbDevice>& d) {
    std::lock_guard g(m_lock);
    std::erase(m_present, d);
    if (m_pListener) m_pListener->OnRemoval(d);
}

// ---- transfers ----

struct CSimModule::Pending : KUsbTransfer {
    CSimModule* module = nullptr;
    CSimUsbDevice* device = nullptr;
    std::uint8_t endpoint = 0;
    // Belongs to whoever submitted the transfer and must stay valid until done has run, since
    // Deliver copies straight into it.
    std::uint8_t* buffer = nullptr;
    ULONG length = 0;
    KUsbBusDevice::Done done;
    void Cancel() override { module->Cancel(this); }
};

CSimModule::CSimModule(CSimBus& bus, std::string port) : m_bus(bus), m_strPort(std::move(port)) {}

CSimModule::~CSimModule() {
    // Unplug returns early when nothing is plugged in, so the stream is stopped separately;
    // destroying a thread that is still joinable would end the program.
    Unplug();
    StopStreaming();
}

// Builds a 9-byte configuration header, a 9-byte interface descriptor and 7 bytes per endpoint.
// The four default endpoints give 18 + 4 x 7 = 46 bytes.
std::vector<std::uint8_t> CSimModule::ConfigDescriptor() const {
    const Descriptors& d = m_Descriptors;
    std::vector<std::uint8_t> out = {9,           2,
                                     0,           0,
                                     1,           d.configValue,
                                     0,           0x80,
                                     50,          9,
                                     4,           d.interfaceNumber,
                                     d.alternate, static_cast<std::uint8_t>(d.endpoints.size()),
                                     0xFF,        0,
                                     0,           0};
    for (auto [addr, type] : d.endpoints)
        out.insert(out.end(), {7, 5, addr, type, 64, 0, 0});
    // Filled in last, when the size is known. Only the low length byte is set, so the whole must
    // stay below 256 bytes, which allows 33 endpoints.
    out[2] = static_cast<std::uint8_t>(out.size());
    return out;
}

void CSimModule::Plug() {
    std::shared_ptr<CSimUsbDevice> d;
    {
        std::lock_guard g(m_lock);
        // A second Plug without an Unplug changes nothing.
        if (m_pDevice) return;
        char id[64];
        std::snprintf(id, sizeof id, "USB#VID_%04X&PID_%04X#sim-%s", m_Descriptors.vid, m_Descriptors.pid,
                      m_strPort.c_str());
        d = m_pDevice = std::make_shared<CSimUsbDevice>(this, id);
        // Answers and audio left from the previous plug-in must not reach the new one. The command
        // log, stalls and failures set by the test are kept.
        m_replies.clear();
        m_blocks.clear();
        // What the line carried while the module was away went by unrecorded.
        m_samples.clear();
        m_bRecording = false;
    }
    // Called without m_lock, because the listener may start transfers from within OnArrival and
    // Submit takes that lock.
    m_bus.Arrive(d);
}

// The order matters: the device is taken out so that Submit refuses new transfers, the stream
// thread is ended, the waiting transfers fail, the bus reports the removal, and only then is the
// device detached.
void CSimModule::Unplug() {
    std::shared_ptr<CSimUsbDevice> d;
    {
        std::lock_guard g(m_lock);
        // Moving the pointer out also decides between two callers: the second one finds it null
        // and leaves.
        d = std::move(m_pDevice);
        m_bRecording = false;
        m_changed.notify_all();
    }
    if (!d) return;
    d->MarkGone();
    StopStreaming();
    // Every running transfer fails as the cable goes.
    std::vector<std::shared_ptr<Pending>> failed;
    {
        std::lock_guard g(m_lock);
        for (auto& [ep, q] : m_pending) {
            // Collected under the lock and completed after it, so that a done callback may call
            // the module again.
            failed.insert(failed.end(), q.begin(), q.end());
            q.clear();
        }
    }
    for (auto& p : failed)
        p->done(STATUS_DEVICE_NOT_CONNECTED, 0);
    m_bus.Leave(d);
    d->Detach();
}

bool CSimModule::IsPlugged() const {
    std::lock_guard g(m_lock);
    return m_pDevice != nullptr;
}

// Null comes back, with *status set, only if the device is not the one plugged in. Otherwise the
// outcome arrives through done, which may run before this returns, so before the caller holds the
// transfer.
std::shared_ptr<KUsbTransfer> CSimModule::Submit(CSimUsbDevice* dev, std::uint8_t ep, std::uint8_t* buffer,
                                                 ULONG length, KUsbBusDevice::Done done, NTSTATUS* status) {
    auto p = std::make_shared<Pending>();
    p->module = this;
    p->device = dev;
    p->endpoint = ep;
    p->buffer = buffer;
    p->length = length;
    p->done = std::move(done);

    NTSTATUS fail = STATUS_SUCCESS;
    std::vector<std::uint8_t> command;
    {
        std::lock_guard g(m_lock);
        // A device kept from an earlier plug-in is refused here even when the module has been
        // plugged in again.
        if (m_pDevice.get() != dev) {
            *status = STATUS_DEVICE_NOT_CONNECTED;
            return nullptr;
        }
        // Transfers that fail at once are counted too.
        ++m_started[ep];
        // A stall goes before a single failure, which stays armed until the endpoint is cleared.
        if (m_stalled[ep]) {
            fail = STATUS_UNSUCCESSFUL;
        } else if (auto it = m_failNext.find(ep); it != m_failNext.end()) {
            fail = it->second;
            m_failNext.erase(it);
        } else if (!(ep & 0x80)) {
            // Bit 0x80 marks a read: 0x06 is a write and lands here, 0x85 is a read and is parked
            // below. The bytes are copied because the caller may reuse its buffer once done has
            // run.
            command.assign(buffer, buffer + length);
            m_commands.push_back(command);
            m_changed.notify_all();
        } else {
            m_pending[ep].push_back(p);
        }
    }
    if (!NT_SUCCESS(fail)) {
        p->done(fail, 0);
        return p;
    }
    if (!(ep & 0x80)) {
        // The write is completed before the command is carried out, so the sender sees its write
        // end before the answer is raised.
        p->done(STATUS_SUCCESS, length);
        OnCommand(command);
    }
    // Data may have been queued before this read came, so it is served at once instead of waiting
    // for the next packet.
    Deliver();
    return p;
}

// Whoever takes a transfer out of its queue completes it. If Deliver or a failure was faster, it
// is not found here and done is not called a second time.
void CSimModule::Cancel(Pending* p) {
    std::shared_ptr<Pending> found;
    {
        std::lock_guard g(m_lock);
        auto& q = m_pending[p->endpoint];
        for (auto it = q.begin(); it != q.end(); ++it) {
            if (it->get() == p) {
                found = *it;
                q.erase(it);
                break;
            }
        }
    }
    if (found) found->done(STATUS_CANCELLED, 0);
}

void CSimModule::CancelAll(CSimUsbDevice* dev) {
    std::vector<std::shared_ptr<Pending>> all;
    {
        std::lock_guard g(m_lock);
        for (auto& [ep, q] : m_pending) {
            for (auto it = q.begin(); it != q.end();) {
                // Transfers of another plug-in stay in the queue.
                if ((*it)->device == dev) {
                    all.push_back(*it);
                    it = q.erase(it);
                } else {
                    ++it;
                }
            }
        }
    }
    for (auto& p : all)
        p->done(STATUS_CANCELLED, 0);
}

// Hands queued replies and audio blocks to the transfers waiting for them.
void CSimModule::Deliver() {
    // Each round takes one transfer and one packet under the lock and completes the pair outside
    // it, until neither endpoint has both. A done callback that submits again may enter this
    // method anew.
    for (;;) {
        std::shared_ptr<Pending> p;
        std::vector<std::uint8_t> data;
        {
            std::lock_guard g(m_lock);
            auto& replies = m_pending[0x85];
            auto& audio = m_pending[0x81];
            // Replies go first, so an event is not held up behind a backlog of audio.
            if (!replies.empty() && !m_replies.empty()) {
                p = replies.front();
                replies.pop_front();
                data.assign(m_replies.front().begin(), m_replies.front().end());
                m_replies.pop_front();
            } else if (!audio.empty() && !m_blocks.empty()) {
                p = audio.front();
                audio.pop_front();
                data = std::move(m_blocks.front());
                m_blocks.pop_front();
            } else {
                return;
            }
        }
        // A read shorter than the packet gets its beginning and the rest is lost; a longer one
        // completes with the packet's size.
        ULONG n = std::min<ULONG>(p->length, static_cast<ULONG>(data.size()));
        std::memcpy(p->buffer, data.data(), n);
        p->done(STATUS_SUCCESS, n);
    }
}

// ---- the module's answers ----

SimPacket CSimModule::MakePacket(std::uint8_t code, const std::vector<std::uint8_t>& payload) {
    SimPacket p{};
    // Three leading bytes, at most 60 of payload and the end mark fill exactly 64 bytes; longer
    // payloads are cut. The payload {1} gives start, code, 1, 1, end and 59 zeros.
    std::size_t n = std::min<std::size_t>(payload.size(), 60);
    p[0] = FRAME_START;
    p[1] = code;
    p[2] = static_cast<std::uint8_t>(n);
    std::copy_n(payload.begin(), n, p.begin() + 3);
    p[3 + n] = FRAME_END;
    return p;
}

void CSimModule::PushReply(const SimPacket& p) {
    {
        std::lock_guard g(m_lock);
        // An unplugged module drops the reply instead of keeping it for the next plug-in.
        if (!m_pDevice) return;
        m_replies.push_back(p);
    }
    Deliver();
}

void CSimModule::QueuePacket(const SimPacket& packet) {
    PushReply(packet);
}

void CSimModule::OnCommand(const std::vector<std::uint8_t>& b) {
    if (b.size() < 4 || b[0] != FRAME_START) return; // not a frame: the module ignores it
    std::uint8_t code = b[1];
    std::uint8_t n = b[2];
    std::uint8_t param = b.size() > 3 ? b[3] : 0;
    bool ack;
    switch (code) {
    // The inner braces end the lock before PushReply, which takes the same non-recursive mutex.
    case CMD_CONNECT: {
        std::lock_guard g(m_lock);
        ack = m_bConnectAck;
    }
        PushReply(MakePacket(EVT_CONNECT_REPLY, {static_cast<std::uint8_t>(ack ? 1 : 0)}));
        break;
    case CMD_RECORD_START: {
        std::lock_guard g(m_lock);
        ack = m_bRecordStartAck;
    }
        PushReply(MakePacket(EVT_RECORD_START_REPLY, {static_cast<std::uint8_t>(ack ? 1 : 0)}));
        // Started after the reply is queued, so the reply comes ahead of the first audio block. A
        // refused start streams nothing.
        if (ack) StartStreaming();
        break;
    case CMD_RECORD_STOP:
        // The stream is stopped before the reply is raised. Blocks already queued can still be
        // read afterwards.
        StopStreaming();
        PushReply(MakePacket(EVT_RECORD_STOP_REPLY, {1}));
        break;
    case CMD_PHONE_RECORD_START_REPLY: // answers to the telephone's requests: nothing comes back
    case CMD_PHONE_RECORD_STOP_REPLY:
        break;
    case CMD_DEBUG_MODE:
    case CMD_CTI_PHONE_DATA:
    case CMD_RX_GAIN:
    case CMD_TX_GAIN:
    case CMD_BULK_LOOP_TEST:
        PushReply(MakePacket(ReplyCode(code), {1}));
        break;
    case CMD_CTI_MODE:
    case CMD_RECORD_DIRECTION:
        // These two echo the requested setting, where the group above answers 1.
        PushReply(MakePacket(ReplyCode(code), {param}));
        break;
    case CMD_TEST_TEL:
        PushReply(MakePacket(EVT_WAVE_LOSS, {0, 0}));
        break;
    case CMD_LOOP_TEST:
        PushReply(
            MakePacket(EVT_LOOP_TEST_ECHO, std::vector<std::uint8_t>(b.begin() + 3, b.begin() + 3 + std::min<int>(n, 60))));
        break;
    case CMD_FIRMWARE_VERSION:
        RaiseFirmwareVersion();
        break;
    default:
        break;
    }
}

void CSimModule::RaiseRecordRequest() {
    PushReply(MakePacket(EVT_PHONE_RECORD_START, {1}));
}
void CSimModule::RaisePhoneStop() {
    {
        std::lock_guard g(m_lock);
        // Set only while a stream runs. The loop then sends the remaining samples and ends itself;
        // without a stream there is nothing to run out.
        if (m_bStreamRun) m_bHungUp = true;
    }
    PushReply(MakePacket(EVT_PHONE_RECORD_STOP, {1}));
}
void CSimModule::RaiseCallerNumber(const std::string& digits) {
    PushReply(MakePacket(EVT_CALLER_NUMBER, std::vector<std::uint8_t>(digits.begin(), digits.end())));
}
void CSimModule::RaiseFirmwareVersion() {
    std::string text;
    {
        std::lock_guard g(m_lock);
        // Copied first, because PushReply takes the lock itself.
        text = m_strFirmware;
    }
    PushReply(MakePacket(EVT_FIRMWARE_VERSION, std::vector<std::uint8_t>(text.begin(), text.end())));
}
void CSimModule::RaiseWaveLoss(std::int8_t high, std::int8_t low) {
    // Negative values travel as two's complement: -3 is sent as 0xFD.
    PushReply(MakePacket(EVT_WAVE_LOSS, {static_cast<std::uint8_t>(high), static_cast<std::uint8_t>(low)}));
}

std::size_t CSimModule::PendingTransfers(std::uint8_t endpoint) const {
    std::lock_guard g(m_lock);
    // Looked up with find, since indexing would add an entry; an endpoint not used so far counts
    // 0.
    auto it = m_pending.find(endpoint);
    return it == m_pending.end() ? 0 : it->second.size();
}

std::uint64_t CSimModule::StartedTransfers(std::uint8_t endpoint) const {
    std::lock_guard g(m_lock);
    auto it = m_started.find(endpoint);
    return it == m_started.end() ? 0 : it->second;
}

void CSimModule::SetConnectAck(bool ack) {
    std::lock_guard g(m_lock);
    m_bConnectAck = ack;
}
void CSimModule::SetRecordStartAck(bool ack) {
    std::lock_guard g(m_lock);
    m_bRecordStartAck = ack;
}
void CSimModule::SetFirmwareVersion(const std::string& text) {
    std::lock_guard g(m_lock);
    m_strFirmware = text;
}
// Switching on also fails the reads already waiting. The flag and the queue change under one lock,
// so no read can slip in between and stay parked. Switching off only clears the flag.
void CSimModule::Stall(std::uint8_t endpoint, bool on) {
    std::vector<std::shared_ptr<Pending>> failed;
    {
        std::lock_guard g(m_lock);
        m_stalled[endpoint] = on;
        if (on) {
            auto& q = m_pending[endpoint];
            failed.assign(q.begin(), q.end());
            q.clear();
        }
    }
    for (auto& p : failed)
        p->done(STATUS_UNSUCCESSFUL, 0);
}
// Hits the oldest waiting transfer at once, or else arms the failure for the next Submit. Arming
// twice before a transfer comes keeps just the later status, so one transfer fails.
void CSimModule::FailNextTransfer(std::uint8_t endpoint, NTSTATUS status) {
    std::shared_ptr<Pending> p;
    {
        std::lock_guard g(m_lock);
        auto& q = m_pending[endpoint];
        if (!q.empty()) {
            p = q.front();
            q.pop_front();
        } else {
            m_failNext[endpoint] = status;
        }
    }
    if (p) p->done(status, 0);
}

std::vector<std::vector<std::uint8_t>> CSimModule::Commands() const {
    std::lock_guard g(m_lock);
    return m_commands;
}
// A write of fewer than two bytes gives code 0, which keeps the positions equal to those in
// Commands().
std::vector<std::uint8_t> CSimModule::CommandCodes() const {
    std::lock_guard g(m_lock);
    std::vector<std::uint8_t> codes;
    for (const auto& c : m_commands)
        codes.push_back(c.size() > 1 ? c[1] : 0);
    return codes;
}
void CSimModule::ClearCommands() {
    std::lock_guard g(m_lock);
    m_commands.clear();
}
bool CSimModule::WaitForCommand(std::uint8_t code, int ms) const {
    std::unique_lock g(m_lock);
    // The condition is tested before waiting, so a command that has already arrived returns true
    // at once.
    return m_changed.wait_for(g, std::chrono::milliseconds(ms), [&] {
        return std::any_of(m_commands.begin(), m_commands.end(),
                           [&](const auto& c) { return c.size() > 1 && c[1] == code; });
    });
}

// ---- audio ----

void CSimModule::StreamAlaw(const std::vector<std::uint8_t>& samples) {
    std::lock_guard g(m_lock);
    // Samples may be queued before the recording starts; they wait here until it does, but a Plug
    // discards them.
    m_samples.insert(m_samples.end(), samples.begin(), samples.end());
}
void CSimModule::SetSilenceWhenIdle(bool on) {
    std::lock_guard g(m_lock);
    m_bSilence = on;
}
bool CSimModule::IsRecording() const {
    std::lock_guard g(m_lock);
    return m_bRecording;
}
bool CSimModule::WaitForRecording(bool recording, int ms) const {
    std::unique_lock g(m_lock);
    return m_changed.wait_for(g, std::chrono::milliseconds(ms), [&] { return m_bRecording == recording; });
}
// Counts blocks as they are queued, including those dropped later for a slow reader, and runs on
// across recordings.
std::uint64_t CSimModule::BlocksSent() const {
    std::lock_guard g(m_lock);
    return m_nBlocks;
}
// Samples already packed into waiting blocks are no longer counted.
std::size_t CSimModule::QueuedSamples() const {
    std::lock_guard g(m_lock);
    return m_samples.size();
}

void CSimModule::StartStreaming() {
    std::lock_guard g(m_lock);
    m_bRecording = true;
    m_bHungUp = false;
    m_changed.notify_all();
    // A repeated start keeps the running thread and only withdraws a hang-up.
    if (m_bStreamRun) return;
    // After a hang-up the loop ends by itself but its thread stays joinable, and assigning over a
    // joinable thread would end the program. It cleared m_bStreamRun as its last work under the
    // lock, so joining here with the lock held does not block.
    if (m_streamer.joinable()) m_streamer.join();
    m_bStreamRun = true;
    m_streamer = std::thread([this] { StreamLoop(); });
}

void CSimModule::SetFastStream(bool fast) {
    std::lock_guard g(m_lock);
    // Read by the loop on each round, so a switch during a call takes effect without a restart.
    m_bFast = fast;
    m_changed.notify_all();
}

void CSimModule::StopStreaming() {
    std::thread t;
    {
        std::lock_guard g(m_lock);
        m_bRecording = false;
        m_bStreamRun = false;
        m_changed.notify_all();
        // Moved out so that the join happens without m_lock, which the loop needs in order to see
        // the flag and leave.
        t = std::move(m_streamer);
    }
    if (t.joinable() && t.get_id() != std::this_thread::get_id()) t.join();
}

// Makes one block per round, holding the lock except while waiting and delivering. At the line's
// rate the deadline moves on by a fixed period, so a late round does not shift those after it.
void CSimModule::StreamLoop() {
    auto next = std::chrono::steady_clock::now();
    std::unique_lock g(m_lock);
    while (m_bStreamRun) {
        if (m_bHungUp && m_samples.empty()) {
            // What the line carried before the hang-up has all been sent.
            m_bHungUp = false;
            m_bRecording = false;
            m_bStreamRun = false;
            m_changed.notify_all();
            break;
        }
        if (m_bFast) {
            // As fast as the reader takes it: only a few blocks wait at a time, none is dropped.
            if (m_blocks.size() >= 8 || (m_samples.empty() && !m_bSilence)) {
                // Nothing signals that a reader has taken a block or that samples were added, so
                // this looks again every millisecond.
                m_changed.wait_for(g, std::chrono::milliseconds(1), [this] { return !m_bStreamRun; });
                // Keeps the deadline current, or a return to the line's rate would send a burst to
                // catch up with the periods spent waiting.
                next = std::chrono::steady_clock::now();
                continue;
            }
        } else {
            next += kBlockPeriod;
            m_changed.wait_until(g, next, [this] { return !m_bStreamRun; });
        }
        if (!m_bStreamRun) break;
        // A hang-up may have come during the wait. Going back to the top ends the stream there,
        // before a block of pure silence is made.
        if (m_bHungUp && m_samples.empty()) continue;
        std::vector<std::uint8_t> block(64, 0);
        std::size_t n = std::min<std::size_t>(62, m_samples.size());
        // With silence off, an empty line lets this period pass without a block.
        if (n == 0 && !m_bSilence) continue;
        for (std::size_t i = 0; i < n; ++i) {
            block[2 + i] = m_samples.front();
            m_samples.pop_front();
        }
        // 100 samples make a full block and one of 38 samples with 24 bytes of silence. With
        // silence off, the second block stays short and its tail is zero.
        if (n < 62 && m_bSilence) {
            std::fill(block.begin() + 2 + n, block.end(), 0xD5);
            n = 62;
        }
        // Counts the sequence byte along with the samples: 63 for a full block, 39 for one with 38
        // samples.
        block[0] = static_cast<std::uint8_t>(n + 1);
        // Wraps from 255 to 0 and is not reset between recordings.
        block[1] = m_nSeq++;
        // The oldest block goes, which a reader can notice as a jump in the sequence bytes.
        if (m_blocks.size() >= kMaxQueuedBlocks) m_blocks.pop_front();
        m_blocks.push_back(std::move(block));
        ++m_nBlocks;
        // Deliver takes the lock and runs callbacks. A stop that arrives meanwhile is seen by the
        // loop condition once the lock is back.
        g.unlock();
        Deliver();
        g.lock();
    }
}
