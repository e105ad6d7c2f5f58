/*
 * Keeps a table of opened USB devices in step with what libusb reports and tells a listener which
 * ones come and go. Hot-plug callbacks only queue events; a worker thread takes them in order, or
 * compares device lists when there is no hot-plug, and does the opening and the listener calls. A
 * second thread runs libusb's event loop, from which transfer completions are delivered. m_lock
 * guards the queue, the table and the last error, and is released before the listener is called;
 * each device has a lock of its own for its running transfers. Stop ends the worker first and then
 * removes the devices that are left.
 */
#include "driver/kit/libusbbus.h"

#include <libusb.h>

#include <cstdio>
#include <set>

namespace {

// A short transfer still counts as completed, so the byte count must be read beside the status.
// Timeouts, overflows and general transfer errors share the default.
NTSTATUS StatusFromTransfer(int s) {
    switch (s) {
    case LIBUSB_TRANSFER_COMPLETED:
        return STATUS_SUCCESS;
    case LIBUSB_TRANSFER_CANCELLED:
        return STATUS_CANCELLED;
    case LIBUSB_TRANSFER_NO_DEVICE:
        return STATUS_DEVICE_NOT_CONNECTED;
    case LIBUSB_TRANSFER_STALL:
        return STATUS_UNSUCCESSFUL;
    default:
        return STATUS_DEVICE_DATA_ERROR;
    }
}

// For calls that fail at once, as opposed to transfers that end badly later. Busy and access
// errors fall under the default, so their cause is lost to the caller.
NTSTATUS StatusFromError(int e) {
    switch (e) {
    case LIBUSB_ERROR_NO_DEVICE:
        return STATUS_DEVICE_NOT_CONNECTED;
    case LIBUSB_ERROR_NO_MEM:
        return STATUS_INSUFFICIENT_RESOURCES;
    case LIBUSB_ERROR_INVALID_PARAM:
        return STATUS_INVALID_PARAMETER;
    default:
        return STATUS_UNSUCCESSFUL;
    }
}

// The raw configuration descriptor, rebuilt from libusb's parsed form.
std::vector<std::uint8_t> RawConfig(const libusb_config_descriptor* c) {
    // Bytes 2 and 3 hold the total length, which is known only after everything is appended; they
    // stay 0 until the end.
    std::vector<std::uint8_t> d = {9,
                                   LIBUSB_DT_CONFIG,
                                   0,
                                   0,
                                   c->bNumInterfaces,
                                   c->bConfigurationValue,
                                   c->iConfiguration,
                                   c->bmAttributes,
                                   c->MaxPower};
    d.insert(d.end(), c->extra, c->extra + c->extra_length);
    // Descriptors follow in wire order: each alternate setting, its extra bytes, then its
    // endpoints with theirs. A parser can therefore tell which interface an endpoint belongs to by
    // position alone.
    for (int i = 0; i < c->bNumInterfaces; ++i) {
        const libusb_interface& itf = c->interface[i];
        for (int a = 0; a < itf.num_altsetting; ++a) {
            const libusb_interface_descriptor& s = itf.altsetting[a];
            d.insert(d.end(),
                     {9, LIBUSB_DT_INTERFACE, s.bInterfaceNumber, s.bAlternateSetting, s.bNumEndpoints,
                      s.bInterfaceClass, s.bInterfaceSubClass, s.bInterfaceProtocol, s.iInterface});
            d.insert(d.end(), s.extra, s.extra + s.extra_length);
            for (int e = 0; e < s.bNumEndpoints; ++e) {
                const libusb_endpoint_descriptor& ep = s.endpoint[e];
                // 16-bit fields go low byte first: a packet size of 512 (0x0200) becomes 0x00,
                // 0x02.
                d.insert(d.end(), {7, LIBUSB_DT_ENDPOINT, ep.bEndpointAddress, ep.bmAttributes,
                                   static_cast<std::uint8_t>(ep.wMaxPacketSize & 0xFF),
                                   static_cast<std::uint8_t>(ep.wMaxPacketSize >> 8), ep.bInterval});
                d.insert(d.end(), ep.extra, ep.extra + ep.extra_length);
            }
        }
    }
    // One interface with two endpoints and no extra bytes gives 9 + 9 + 2 * 7 = 32, stored as
    // 0x20, 0x00.
    d[2] = static_cast<std::uint8_t>(d.size() & 0xFF);
    d[3] = static_cast<std::uint8_t>(d.size() >> 8);
    return d;
}

// Looks the configuration up by its bConfigurationValue, not by index. On failure *out is left as
// it was.
bool ConfigOf(libusb_device* dev, std::uint8_t value, std::vector<std::uint8_t>* out) {
    libusb_config_descriptor* c = nullptr;
    if (libusb_get_config_descriptor_by_value(dev, value, &c) != LIBUSB_SUCCESS || !c) return false;
    *out = RawConfig(c);
    libusb_free_config_descriptor(c);
    return true;
}

// One asynchronous transfer, shared by the submitter, the device's running set and, through self,
// libusb. The lock orders cancellation against completion, because xfer is freed as soon as the
// transfer ends.
struct Transfer : KUsbTransfer {
    std::mutex lock;
    libusb_transfer* xfer = nullptr;
    bool finished = false;
    KUsbBusDevice::Done done;
    std::shared_ptr<Transfer> self; // kept alive until libusb hands the transfer back

    void Cancel() override {
        std::lock_guard g(lock);
        // Only asks for cancellation; the end is still reported through Callback, with whatever
        // status libusb gives.
        if (!finished && xfer) libusb_cancel_transfer(xfer);
    }
    static void LIBUSB_CALL Callback(libusb_transfer* x) {
        auto* t = static_cast<Transfer*>(x->user_data);
        NTSTATUS status = StatusFromTransfer(x->status);
        ULONG n = static_cast<ULONG>(x->actual_length);
        KUsbBusDevice::Done done;
        // Declared outside the locked block so that the object, and the mutex in it, outlives the
        // guard even when self was the last reference.
        std::shared_ptr<Transfer> keep;
        {
            std::lock_guard g(t->lock);
            t->finished = true;
            t->xfer = nullptr;
            // Moving done and self out breaks the self-reference, and lets done run after the lock
            // is released, so it may take the device's lock.
            done = std::move(t->done);
            keep = std::move(t->self);
        }
        libusb_free_transfer(x);
        if (done) done(status, n);
    }
};

} // namespace

// An opened device. It owns one libusb reference and the handle, and both go when the last shared
// pointer does, which may be after the bus has dropped it from its table.
struct KLibusbBus::Device : KUsbBusDevice {
    libusb_device* dev = nullptr;
    libusb_device_handle* handle = nullptr;
    std::string instance;
    std::mutex lock;
    // Transfers submitted and not yet completed; guarded by lock.
    std::set<std::shared_ptr<Transfer>> running;
    // Number of the claimed interface, or -1 for none, since 0 is a valid interface number.
    int claimed = -1;

    ~Device() override {
        if (handle) {
            if (claimed >= 0) libusb_release_interface(handle, claimed);
            libusb_close(handle);
        }
        libusb_unref_device(dev);
    }
    std::string InstanceId() const override { return instance; }
    NTSTATUS GetDeviceDescriptor(std::vector<std::uint8_t>& out) override {
        libusb_device_descriptor d;
        if (libusb_get_device_descriptor(dev, &d) != LIBUSB_SUCCESS) return STATUS_UNSUCCESSFUL;
        // Rebuilds the 18 wire bytes, because libusb hands out the 16-bit fields in host order: a
        // vendor id of 0x1234 is written as 0x34, 0x12.
        out = {d.bLength,
               d.bDescriptorType,
               static_cast<std::uint8_t>(d.bcdUSB & 0xFF),
               static_cast<std::uint8_t>(d.bcdUSB >> 8),
               d.bDeviceClass,
               d.bDeviceSubClass,
               d.bDeviceProtocol,
               d.bMaxPacketSize0,
               static_cast<std::uint8_t>(d.idVendor & 0xFF),
               static_cast<std::uint8_t>(d.idVendor >> 8),
               static_cast<std::uint8_t>(d.idProduct & 0xFF),
               static_cast<std::uint8_t>(d.idProduct >> 8),
               static_cast<std::uint8_t>(d.bcdDevice & 0xFF),
               static_cast<std::uint8_t>(d.bcdDevice >> 8),
               d.iManufacturer,
               d.iProduct,
               d.iSerialNumber,
               d.bNumConfigurations};
        return STATUS_SUCCESS;
    }
    NTSTATUS GetConfigDescriptor(std::uint8_t value, ULONG maxBytes,
                                 std::vector<std::uint8_t>& out) override {
        if (!ConfigOf(dev, value, &out)) return STATUS_UNSUCCESSFUL;
        // The total length inside the descriptor is not changed by the cut. A caller can ask for 9
        // bytes, read for example 32 from bytes 2 and 3, and then ask for all 32.
        if (out.size() > maxBytes) out.resize(maxBytes);
        return STATUS_SUCCESS;
    }
    NTSTATUS SelectConfiguration(std::uint8_t value, std::uint8_t itf, std::uint8_t alt) override {
        int current = 0;
        if (libusb_get_configuration(handle, &current) != LIBUSB_SUCCESS) return STATUS_UNSUCCESSFUL;
        // Setting the configuration that is already active would make the device reset its state,
        // so that is skipped.
        if (current != value) {
            int r = libusb_set_configuration(handle, value);
            if (r != LIBUSB_SUCCESS) return StatusFromError(r);
        }
        // The result is ignored because not every platform supports this; if a kernel driver still
        // holds the interface, the claim below fails.
        libusb_set_auto_detach_kernel_driver(handle, 1);
        int r = libusb_claim_interface(handle, itf);
        if (r != LIBUSB_SUCCESS) return StatusFromError(r);
        // Recorded before the alternate setting is tried, so that if that step fails the interface
        // is still released by Unconfigure or the destructor.
        claimed = itf;
        if (alt != 0 && (r = libusb_set_interface_alt_setting(handle, itf, alt)) != LIBUSB_SUCCESS)
            return StatusFromError(r);
        return STATUS_SUCCESS;
    }
    // Releases the interface but leaves the device's configuration active. A second call does
    // nothing.
    NTSTATUS Unconfigure() override {
        if (claimed >= 0) libusb_release_interface(handle, claimed);
        claimed = -1;
        return STATUS_SUCCESS;
    }
    // Returns the running transfer, or null with *status set. On success *status is not written,
    // and the outcome comes through done; when null is returned, done is never called. The buffer
    // must stay valid until done runs.
    std::shared_ptr<KUsbTransfer> Submit(std::uint8_t endpoint, std::uint8_t type, std::uint8_t* buffer,
                                         ULONG length, Done done, NTSTATUS* status) override {
        auto t = std::make_shared<Transfer>();
        t->xfer = libusb_alloc_transfer(0);
        if (!t->xfer) {
            *status = STATUS_INSUFFICIENT_RESOURCES;
            return nullptr;
        }
        // A weak pointer, because done is stored in the transfer itself and a shared one would
        // keep it alive in a cycle.
        std::weak_ptr<Transfer> wt = t;
        t->done = [this, wt, done = std::move(done)](NTSTATUS s, ULONG n) {
            {
                // Leaves the running set before the caller's done is called, so a new submission
                // made there does not meet the old one in the set.
                std::lock_guard g(lock);
                if (auto p = wt.lock()) running.erase(p);
            }
            done(s, n);
        };
        // Any type other than interrupt is sent as bulk. The last argument, 0, means no timeout:
        // the transfer waits until data, an error or a cancel ends it.
        if (type == USB_ENDPOINT_TYPE_INTERRUPT)
            libusb_fill_interrupt_transfer(t->xfer, handle, endpoint, buffer, static_cast<int>(length),
                                           &Transfer::Callback, t.get(), 0);
        else
            libusb_fill_bulk_transfer(t->xfer, handle, endpoint, buffer, static_cast<int>(length),
                                      &Transfer::Callback, t.get(), 0);
        t->self = t;
        {
            std::lock_guard g(lock);
            // Inserted before submission, because the completion may come on the event thread
            // before this method returns and must find the entry to erase.
            running.insert(t);
        }
        // Held across the submission so that Callback, which needs the same lock, cannot clear
        // xfer while this code still uses it.
        std::lock_guard g(t->lock);
        int r = libusb_submit_transfer(t->xfer);
        if (r != LIBUSB_SUCCESS) {
            libusb_free_transfer(t->xfer);
            t->xfer = nullptr;
            t->finished = true;
            // libusb never took the transfer, so no callback will drop these references; they are
            // undone here.
            t->self.reset();
            std::lock_guard g2(lock);
            running.erase(t);
            *status = StatusFromError(r);
            return nullptr;
        }
        return t;
    }
    void CancelAll() override {
        std::vector<std::shared_ptr<Transfer>> all;
        {
            std::lock_guard g(lock);
            // Works on a copy. Submit can take the device's lock while holding a transfer's, so
            // cancelling under the device's lock would take the two in the opposite order and
            // could deadlock.
            all.assign(running.begin(), running.end());
        }
        for (auto& t : all)
            t->Cancel();
    }
};

// Runs inside libusb, so it only queues the event. The added reference keeps the pointer valid
// until the worker, or Stop, has dealt with it. Returning 0 keeps the callback registered.
int HotplugCallback(libusb_context*, libusb_device* dev, int event, void* user) {
    static_cast<KLibusbBus*>(user)->Post(event == LIBUSB_HOTPLUG_EVENT_DEVICE_ARRIVED,
                                         libusb_ref_device(dev));
    return 0;
}

// Matches libusb's calling convention and event type, which lets the class header declare its
// friend with a plain int and do without libusb.h.
static int LIBUSB_CALL HotplugTrampoline(libusb_context* c, libusb_device* d, libusb_hotplug_event e,
                                         void* u) {
    return HotplugCallback(c, d, static_cast<int>(e), u);
}

KLibusbBus::KLibusbBus(Match match) : m_match(std::move(match)) {}

KLibusbBus::~KLibusbBus() {
    Stop();
}

// Takes m_lock, which is not recursive, so callers must not hold it. Only the latest error is
// kept.
void KLibusbBus::SetError(const std::string& e) {
    std::lock_guard g(m_lock);
    m_strError = e;
}

std::string KLibusbBus::LastError() const {
    std::lock_guard g(m_lock);
    return m_strError;
}

int KLibusbBus::DeviceCount() const {
    std::lock_guard g(m_lock);
    return static_cast<int>(m_devices.size());
}

bool KLibusbBus::WaitForFirstLook(int ms) const {
    std::unique_lock g(m_lock);
    return m_looked.wait_for(g, std::chrono::milliseconds(ms), [this] { return m_bFirstLookDone || !m_bRun; });
}

bool KLibusbBus::Start(Listener* listener) {
    if (m_bRun) return true;
    m_pListener = listener;
    int r = libusb_init(&m_ctx);
    if (r != LIBUSB_SUCCESS) {
        // The bus stays stopped with no threads, and true is still returned: callers see an empty
        // bus and the reason in LastError.
        m_ctx = nullptr;
        SetError(std::string("libusb: ") + libusb_error_name(r));
        return true;
    }
    m_bHotplug = libusb_has_capability(LIBUSB_CAP_HAS_HOTPLUG);
    if (m_bHotplug) {
        r = libusb_hotplug_register_callback(
            m_ctx,
            static_cast<libusb_hotplug_event>(LIBUSB_HOTPLUG_EVENT_DEVICE_ARRIVED |
                                              LIBUSB_HOTPLUG_EVENT_DEVICE_LEFT),
            LIBUSB_HOTPLUG_ENUMERATE, LIBUSB_HOTPLUG_MATCH_ANY, LIBUSB_HOTPLUG_MATCH_ANY,
            LIBUSB_HOTPLUG_MATCH_ANY, &HotplugTrampoline, this, &m_hotplugHandle);
        if (r != LIBUSB_SUCCESS) {
            // A failed registration is not fatal; the worker falls back to scanning.
            m_bHotplug = false;
            SetError(std::string("libusb hot-plug: ") + libusb_error_name(r));
        }
    }
    // Arrivals reported during the registration wait in the queue for the worker.
    m_bRun = true;
    // The wait is limited to 100 ms, so the loop looks at m_bRun again even when no USB event
    // comes.
    m_eventThread = std::thread([this] {
        while (m_bRun) {
            timeval tv{0, 100000};
            libusb_handle_events_timeout_completed(m_ctx, &tv, nullptr);
        }
    });
    m_worker = std::thread([this] { Worker(); });
    return true;
}

void KLibusbBus::Stop() {
    if (!m_bRun) {
        if (m_ctx) libusb_exit(m_ctx);
        m_ctx = nullptr;
        return;
    }
    if (m_bHotplug) libusb_hotplug_deregister_callback(m_ctx, m_hotplugHandle);
    {
        std::lock_guard g(m_lock);
        // Changed under the lock so that the worker cannot test its condition, miss the
        // notification and then sleep out its full second.
        m_bRun = false;
        m_wake.notify_all();
    }
    m_worker.join();
    // Devices still present leave with the bus.
    std::vector<libusb_device*> left;
    {
        std::lock_guard g(m_lock);
        // The worker has ended, so the table no longer grows. The keys are copied because Leave
        // takes m_lock and erases from the table.
        for (auto& [dev, d] : m_devices)
            left.push_back(dev);
        for (Event& e : m_events)
            libusb_unref_device(e.dev);
        m_events.clear();
    }
    for (libusb_device* dev : left)
        Leave(dev);
    // Wakes the event thread at once instead of at the end of its wait (the program's exit
    // waited for it).
    libusb_interrupt_event_handler(m_ctx);
    m_eventThread.join();
    libusb_exit(m_ctx);
    m_ctx = nullptr;
}

void KLibusbBus::Post(bool arrived, libusb_device* dev) {
    std::lock_guard g(m_lock);
    m_events.push_back(Event{arrived, dev});
    m_wake.notify_all();
}

void KLibusbBus::Worker() {
    std::unique_lock g(m_lock);
    if (!m_bHotplug) {
        g.unlock();
        Rescan();
        g.lock();
    }
    while (m_bRun) {
        if (m_events.empty() && !m_bFirstLookDone) {
            // The start's arrivals (or the first scan) are all handled.
            m_bFirstLookDone = true;
            m_looked.notify_all();
        }
        // With hot-plug the one-second limit merely repeats the loop; without it, each expiry
        // triggers a scan.
        m_wake.wait_for(g, std::chrono::seconds(1), [this] { return !m_bRun || !m_events.empty(); });
        if (!m_bRun) break;
        if (m_events.empty()) {
            if (!m_bHotplug) {
                g.unlock();
                Rescan();
                g.lock();
            }
            continue;
        }
        Event e = m_events.front();
        m_events.pop_front();
        // Arrive and Leave take m_lock themselves and call the listener, so the lock must be free
        // here.
        g.unlock();
        if (e.arrived)
            Arrive(e.dev);
        else
            Leave(e.dev);
        libusb_unref_device(e.dev);
        g.lock();
    }
}

// Compares libusb's list with the table by pointer. This works because each table entry holds a
// reference, so its address cannot be reused for another device. If the list cannot be read, the
// known devices stay.
void KLibusbBus::Rescan() {
    libusb_device** list = nullptr;
    ssize_t n = libusb_get_device_list(m_ctx, &list);
    if (n < 0) {
        SetError(std::string("libusb: ") + libusb_error_name(static_cast<int>(n)));
        return;
    }
    std::set<libusb_device*> present(list, list + n);
    std::vector<libusb_device*> gone;
    {
        std::lock_guard g(m_lock);
        for (auto& [dev, d] : m_devices)
            if (!present.count(dev)) gone.push_back(dev);
    }
    for (libusb_device* dev : gone)
        Leave(dev);
    for (ssize_t i = 0; i < n; ++i) {
        bool known;
        {
            std::lock_guard g(m_lock);
            known = m_devices.count(list[i]) > 0;
        }
        // Devices that were refused or could not be opened are not in the table, so they are tried
        // again at every scan.
        if (!known) Arrive(list[i]);
    }
    // The 1 also drops the list's own references; devices that were kept hold theirs from Arrive.
    libusb_free_device_list(list, 1);
}

void KLibusbBus::Arrive(libusb_device* dev) {
    libusb_device_descriptor dd;
    std::vector<std::uint8_t> config;
    // A device without a readable configuration 1 is ignored, even when no match function is set.
    if (libusb_get_device_descriptor(dev, &dd) != LIBUSB_SUCCESS || !ConfigOf(dev, 1, &config)) return;
    if (m_match && !m_match(dd.idVendor, dd.idProduct, config)) return;
    {
        std::lock_guard g(m_lock);
        if (m_devices.count(dev)) return;
    }
    auto d = std::make_shared<Device>();
    d->dev = libusb_ref_device(dev);
    char id[96];
    std::uint8_t ports[8];
    int np = libusb_get_port_numbers(dev, ports, sizeof ports);
    std::string path = std::to_string(libusb_get_bus_number(dev)) + "-";
    // Ports 2 and 3 on bus 1 give "1-2.3", so the id can read USB#VID_1234&PID_ABCD#1-2.3. It
    // names the socket, so the same device in another port gets another id. A root hub or an error
    // (np of 0 or less) adds no ports.
    for (int i = 0; i < np; ++i)
        path += (i ? "." : "") + std::to_string(ports[i]);
    std::snprintf(id, sizeof id, "USB#VID_%04X&PID_%04X#%s", dd.idVendor, dd.idProduct, path.c_str());
    d->instance = id;
    int r = libusb_open(dev, &d->handle);
    if (r != LIBUSB_SUCCESS) {
        // With a null handle the Device destructor closes nothing and only returns its reference.
        d->handle = nullptr;
        SetError(std::string("cannot open ") + id + ": " + libusb_error_name(r) +
                 (r == LIBUSB_ERROR_ACCESS ? " (no access to the device: install the udev rule)" : ""));
        std::fprintf(stderr, "%s\n", LastError().c_str());
        return;
    }
    {
        std::lock_guard g(m_lock);
        // Entered before the listener hears of it, so DeviceCount already includes the device
        // during OnArrival.
        m_devices[dev] = d;
    }
    if (m_pListener) m_pListener->OnArrival(d);
}

void KLibusbBus::Leave(libusb_device* dev) {
    std::shared_ptr<Device> d;
    {
        std::lock_guard g(m_lock);
        auto it = m_devices.find(dev);
        // Departures are also reported for devices that were never accepted; those end here
        // without a listener call.
        if (it == m_devices.end()) return;
        d = it->second;
        m_devices.erase(it);
    }
    // Cancellation is requested before the listener is told, but completions may still arrive
    // during or after OnRemoval.
    d->CancelAll();
    if (m_pListener) m_pListener->OnRemoval(d);
}
