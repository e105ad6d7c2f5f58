/*
 * Supplies the small driver framework that the recorder driver is built on: trace output, request
 * objects, Plug and Play devices, the driver object, registry reads and fault switches for tests.
 * A program's request enters through a device's endpoint, is checked against the dispatch mask and
 * the device state, is counted, and then goes to a virtual handler. Bus arrivals and removals
 * enter through a listener and run the device's start or removal sequence under m_pnpLock. Removal
 * blocks new requests, cancels running transfers and waits for the count to drain before the
 * device is deleted.
 */
#include "driver/kit/kit.h"

#include "driver/kit/usb.h"
#include "platform/registry.h"

#include <QString>
#include <algorithm>
#include <cstdio>
#include <cstdlib>

// ---- trace ----

namespace {
// Guards the sink and keeps single pieces of text whole. A trace line built from several << calls
// can still be mixed with lines of other threads.
std::mutex g_traceLock;
std::function<void(const std::string&)> g_traceSink;

void Emit(const std::string& text) {
    std::lock_guard g(g_traceLock);
    if (g_traceSink) {
        // Runs with g_traceLock held, so a sink must not trace or call SetSink itself: the lock is
        // not recursive.
        g_traceSink(text);
    } else if (std::getenv("KSW_DRIVER_TRACE")) {
        std::fputs(text.c_str(), stderr);
    }
}
} // namespace

void KTrace::SetSink(std::function<void(const std::string&)> sink) {
    std::lock_guard g(g_traceLock);
    g_traceSink = std::move(sink);
}

KTrace& KTrace::operator<<(const char* s) {
    if (s) Emit(s);
    return *this;
}

KTrace& KTrace::operator<<(std::uint32_t n) {
    char buf[16];
    // The value 31 prints as 31 in decimal mode and as 0x0000001f otherwise.
    if (m_bDecimal)
        std::snprintf(buf, sizeof buf, "%u", n);
    else
        std::snprintf(buf, sizeof buf, "0x%08lx", static_cast<unsigned long>(n));
    Emit(buf);
    return *this;
}

// ---- requests ----

struct KIrp::State {
    // Not owned. It is null for the Plug and Play and power requests that the framework makes
    // itself; the accessors below then return 0 or null.
    CDevifRequest* request = nullptr;
    std::uint8_t major = 0, minor = 0;
    NTSTATUS status = STATUS_SUCCESS;
    ULONG information = 0;
    // Set by the first completion, so that the request underneath is completed once only.
    std::atomic<bool> completed{false};
    std::atomic<bool> pending{false};
};

// Copies of a KIrp share this state, which is why handlers can take it by value and still change
// the status and byte count of the same request.
KIrp::KIrp(CDevifRequest* request) : m_p(std::make_shared<State>()) {
    m_p->request = request;
    m_p->major = request->m_nMajor;
    m_p->minor = request->m_nMinor;
}

KIrp::KIrp(std::uint8_t major, std::uint8_t minor) : m_p(std::make_shared<State>()) {
    m_p->major = major;
    m_p->minor = minor;
}

std::uint8_t KIrp::MajorFunction() const {
    return m_p->major;
}
std::uint8_t KIrp::MinorFunction() const {
    return m_p->minor;
}
NTSTATUS& KIrp::Status() {
    return m_p->status;
}
ULONG& KIrp::Information() {
    return m_p->information;
}
DWORD KIrp::IoctlCode() const {
    return m_p->request ? m_p->request->m_dwIoControlCode : 0;
}
void* KIrp::IoctlBuffer() const {
    return m_p->request ? m_p->request->m_pSystemBuffer : nullptr;
}
ULONG KIrp::IoctlInputBufferSize() const {
    return m_p->request ? m_p->request->m_nInputLength : 0;
}
ULONG KIrp::IoctlOutputBufferSize() const {
    return m_p->request ? m_p->request->m_nOutputLength : 0;
}
ULONG KIrp::ReadSize() const {
    return m_p->request ? m_p->request->m_nLength : 0;
}
ULONG KIrp::WriteSize() const {
    return m_p->request ? m_p->request->m_nLength : 0;
}
std::uint8_t* KIrp::UserBuffer() const {
    return m_p->request ? m_p->request->m_pUserBuffer : nullptr;
}
std::uint64_t KIrp::FileId() const {
    return m_p->request ? m_p->request->m_nFileId : 0;
}

NTSTATUS KIrp::Complete(NTSTATUS status) {
    // The first completion wins. A later call changes nothing and just hands back its own
    // argument, which may differ from the stored status.
    if (m_p->completed.exchange(true)) return status;
    m_p->status = status;
    // The byte count is passed on at this moment, so Information has to be set before Complete.
    if (m_p->request) m_p->request->Complete(status, m_p->information);
    return status;
}

bool KIrp::IsCompleted() const {
    return m_p->completed.load();
}
void KIrp::MarkPending() {
    m_p->pending = true;
}
bool KIrp::IsPending() const {
    return m_p->pending.load();
}

bool KIrp::SetCancelRoutine(std::function<void()> routine) {
    // A request without a program behind it has nobody to cancel it, so setting the routine counts
    // as done.
    return m_p->request ? m_p->request->SetCancelRoutine(std::move(routine)) : true;
}
void KIrp::ClearCancelRoutine() {
    if (m_p->request) m_p->request->ClearCancelRoutine();
}
bool KIrp::IsCancelled() const {
    return m_p->request && m_p->request->IsCancelled();
}

std::string KIrp::Dump() const {
    char buf[160];
    // n is the length of the first line, and the second is written right behind it. Together they
    // need at most 97 characters, well within the buffer.
    int n =
        std::snprintf(buf, sizeof buf, "IRP: Major=0x%x Minor=0x%x Flags=0x%x\n", m_p->major, m_p->minor, 0);
    if (m_p->major == IRP_MJ_READ || m_p->major == IRP_MJ_WRITE)
        std::snprintf(buf + n, sizeof buf - n, " Length=0x%x\n", ReadSize());
    else if (m_p->major == IRP_MJ_DEVICE_CONTROL)
        std::snprintf(buf + n, sizeof buf - n, " Code=0x%x InputSize=0x%x OutputSize=0x%x\n", IoctlCode(),
                      IoctlInputBufferSize(), IoctlOutputBufferSize());
    return buf;
}

// ---- device objects ----

// What devif holds for a device object: requests reach the device while it exists.
struct KPnpDevice::Endpoint : CDevifDevice {
    // Held shared while a request is being dispatched and exclusively when the device detaches, so
    // requests can run side by side but the pointer cannot change under them.
    std::shared_mutex lock;
    KPnpDevice* device = nullptr;

    void DispatchRequest(CDevifRequest& request) override {
        std::shared_lock g(lock);
        if (device) return device->Dispatch(request);
        // Handles may outlive the device. Closing one must still succeed then, while other
        // requests learn that the device is going away.
        bool closing = request.m_nMajor == IRP_MJ_CLOSE || request.m_nMajor == IRP_MJ_CLEANUP;
        request.Complete(closing ? STATUS_SUCCESS : STATUS_DELETE_PENDING, 0);
    }
};

KPnpDevice::KPnpDevice(KUsbBusDevice* pdo, const GUID* interfaceClass)
    : m_endpoint(std::make_shared<Endpoint>()) {
    // The exchange clears the injected status, so it fails one construction and not the next.
    NTSTATUS injected = Faults().constructionStatus.exchange(STATUS_SUCCESS);
    if (!NT_SUCCESS(injected)) {
        m_ConstructorStatus = injected;
        return;
    }
    if (!pdo || !interfaceClass) {
        m_ConstructorStatus = STATUS_INVALID_PARAMETER;
        return;
    }
    m_endpoint->device = this;
    // Registering gives the device its path; the interface is enabled later, when the start
    // request succeeds.
    m_strInterfacePath = DevifRegisterInterface(*interfaceClass, m_endpoint, pdo->InstanceId());
    if (m_strInterfacePath.empty()) m_ConstructorStatus = STATUS_INVALID_PARAMETER;
}

KPnpDevice::~KPnpDevice() {
    {
        // Waits for dispatch calls that are still inside the device; those that come later find
        // the null pointer. The endpoint itself is shared and may live on after the device.
        std::unique_lock g(m_endpoint->lock);
        m_endpoint->device = nullptr;
    }
    if (!m_strInterfacePath.empty()) DevifUnregisterInterface(m_strInterfacePath);
}

void KPnpDevice::IncrementOutstandingRequestCount() {
    ++m_nOutstanding;
}

void KPnpDevice::DecrementOutstandingRequestCount() {
    // Changing the count under the lock that the removal waits with keeps its wake-up from being
    // lost between its test and its wait.
    std::lock_guard g(m_countLock);
    --m_nOutstanding;
    m_countChanged.notify_all();
}

bool KPnpDevice::IsStarted() const {
    std::lock_guard g(m_stateLock);
    return m_state == PnpState::Started;
}

NTSTATUS KPnpDevice::CallLowerDevice(KIrp I) {
    // The bus below takes Plug and Play, power and system requests as they come.
    I.Information() = 0;
    return I.Complete(STATUS_SUCCESS);
}

// Shared by the default handlers: succeeds with no bytes transferred and settles the outstanding
// count. An override has to do the same itself.
static NTSTATUS DefaultComplete(KPnpDevice* d, KIrp I) {
    I.Information() = 0;
    d->DecrementOutstandingRequestCount();
    return I.Complete(STATUS_SUCCESS);
}

NTSTATUS KPnpDevice::Create(KIrp I) {
    return DefaultComplete(this, I);
}
NTSTATUS KPnpDevice::Close(KIrp I) {
    return DefaultComplete(this, I);
}
NTSTATUS KPnpDevice::Read(KIrp I) {
    return DefaultComplete(this, I);
}
NTSTATUS KPnpDevice::Write(KIrp I) {
    return DefaultComplete(this, I);
}
NTSTATUS KPnpDevice::DeviceControl(KIrp I) {
    return DefaultComplete(this, I);
}
NTSTATUS KPnpDevice::CleanUp(KIrp I) {
    return DefaultComplete(this, I);
}
NTSTATUS KPnpDevice::SystemControl(KIrp I) {
    DecrementOutstandingRequestCount();
    return CallLowerDevice(I);
}
NTSTATUS KPnpDevice::OnStartDevice(KIrp) {
    return STATUS_SUCCESS;
}
NTSTATUS KPnpDevice::OnStopDevice(KIrp) {
    return STATUS_SUCCESS;
}
NTSTATUS KPnpDevice::OnRemoveDevice(KIrp) {
    return STATUS_SUCCESS;
}
NTSTATUS KPnpDevice::DefaultPnp(KIrp I) {
    DecrementOutstandingRequestCount();
    return CallLowerDevice(I);
}
NTSTATUS KPnpDevice::DefaultPower(KIrp I) {
    DecrementOutstandingRequestCount();
    return CallLowerDevice(I);
}
NTSTATUS KPnpDevice::OnDevicePowerUp(KIrp) {
    return STATUS_SUCCESS;
}
NTSTATUS KPnpDevice::OnDeviceSleep(KIrp) {
    return STATUS_SUCCESS;
}

void KPnpDevice::Dispatch(CDevifRequest& request) {
    KIrp I(&request);
    // m_pDriver is set in AdoptDevice, so requests that come before adoption are refused here too.
    // The request is not counted yet, so nothing is given back.
    if (!m_pDriver || !m_pDriver->IsDispatched(I.MajorFunction())) {
        // Not registered: the system refuses it without asking the driver.
        I.Complete(STATUS_INVALID_DEVICE_REQUEST);
        return;
    }
    {
        // The state test and the count belong under one lock. Once a removal has changed the state
        // under it, no further read, write, open or control request can be counted.
        std::lock_guard g(m_stateLock);
        // Close and cleanup pass in any state, so that programs can let go of a stopped or removed
        // device.
        bool closing = I.MajorFunction() == IRP_MJ_CLOSE || I.MajorFunction() == IRP_MJ_CLEANUP;
        if (m_state != PnpState::Started && !closing) {
            I.Complete(STATUS_DELETE_PENDING);
            return;
        }
        IncrementOutstandingRequestCount();
    }
    // Called without the state lock, so that a slow transfer does not hold up a stop or a removal.
    DispatchIo(I);
}

NTSTATUS KPnpDevice::DispatchIo(KIrp I) {
    switch (I.MajorFunction()) {
    case IRP_MJ_CREATE:
        return Create(I);
    case IRP_MJ_CLOSE:
        return Close(I);
    case IRP_MJ_READ:
        return Read(I);
    case IRP_MJ_WRITE:
        return Write(I);
    case IRP_MJ_DEVICE_CONTROL:
        return DeviceControl(I);
    case IRP_MJ_CLEANUP:
        return CleanUp(I);
    case IRP_MJ_SYSTEM_CONTROL:
        return SystemControl(I);
    default:
        DecrementOutstandingRequestCount();
        return I.Complete(STATUS_INVALID_DEVICE_REQUEST);
    }
}

// Runs one Plug and Play step. Stop and removal change the state before they call the device's
// handler, so no new work starts while it runs; start changes the state only after the handler has
// succeeded.
NTSTATUS KPnpDevice::Pnp(std::uint8_t minor) {
    KIrp I(IRP_MJ_PNP, minor);
    // This request counts as well, which is why the removal below waits for 1 and not for 0.
    IncrementOutstandingRequestCount();
    NTSTATUS status;
    switch (minor) {
    case IRP_MN_START_DEVICE:
        status = OnStartDevice(I);
        if (NT_SUCCESS(status)) {
            std::lock_guard g(m_stateLock);
            m_state = PnpState::Started;
            DevifSetInterfaceState(m_strInterfacePath, true);
        }
        DecrementOutstandingRequestCount();
        return I.Complete(status);
    case IRP_MN_STOP_DEVICE: {
        std::lock_guard g(m_stateLock);
        m_state = PnpState::Stopped;
        DevifSetInterfaceState(m_strInterfacePath, false);
    }
        status = OnStopDevice(I);
        DecrementOutstandingRequestCount();
        return I.Complete(status);
    case IRP_MN_SURPRISE_REMOVAL: {
        std::lock_guard g(m_stateLock);
        m_state = PnpState::SurpriseRemoved;
        DevifSetInterfaceState(m_strInterfacePath, false);
    }
        // Ends transfers still running on the module. The tests cover a device whose constructor
        // gave up before it set a lower device.
        if (m_pLowerDevice && m_pLowerDevice->Pdo()) m_pLowerDevice->Pdo()->CancelAll();
        DecrementOutstandingRequestCount();
        return I.Complete(STATUS_SUCCESS);
    case IRP_MN_REMOVE_DEVICE: {
        std::lock_guard g(m_stateLock);
        m_state = PnpState::Removed;
        DevifSetInterfaceState(m_strInterfacePath, false);
    }
        // Cancelling comes before the wait; otherwise the wait would last until the running reads
        // ended by themselves.
        if (m_pLowerDevice && m_pLowerDevice->Pdo()) m_pLowerDevice->Pdo()->CancelAll();
        {
            // Wait until this is the only request left.
            std::unique_lock g(m_countLock);
            // With two reads open the count is 3: the reads and this request. It falls to 1 as
            // both give theirs back, and only then are the resources released.
            m_countChanged.wait(g, [this] { return m_nOutstanding.load() <= 1; });
        }
        status = OnRemoveDevice(I);
        DecrementOutstandingRequestCount();
        return I.Complete(status);
    default:
        // DefaultPnp gives back the count and completes the request, so neither is done here.
        return DefaultPnp(I);
    }
}

NTSTATUS KPnpDevice::Power(std::uint8_t minor, DEVICE_POWER_STATE state) {
    KIrp I(IRP_MJ_POWER, minor);
    IncrementOutstandingRequestCount();
    // Only full power and off have handlers of their own; queries and the states between take the
    // default path.
    if (minor == IRP_MN_SET_POWER && (state == PowerDeviceD0 || state == PowerDeviceD3)) {
        NTSTATUS status = state == PowerDeviceD0 ? OnDevicePowerUp(I) : OnDeviceSleep(I);
        // A handler that fails leaves the recorded power state as it was.
        if (NT_SUCCESS(status)) m_PowerState = state;
        DecrementOutstandingRequestCount();
        return I.Complete(status);
    }
    return DefaultPower(I);
}

// ---- driver object ----

KDriver::KDriver() = default;

KDriver::~KDriver() {
    // The bus goes first, so that it no longer reports arrivals while the list is emptied.
    // RemoveLocked erases the entry it is given, which ends the loop.
    DetachBus();
    std::lock_guard g(m_pnpLock);
    while (!m_devices.empty())
        RemoveLocked(m_devices.back().device, false);
}

void KDriver::RegisterDispatch(std::initializer_list<std::uint8_t> majors) {
    // One bit stands for one major function: 3 sets the bit 0x8. Numbers from 32 up do not fit the
    // mask and are skipped.
    for (std::uint8_t m : majors)
        if (m < 32) m_dispatchMask |= 1u << m;
}

bool KDriver::IsDispatched(std::uint8_t major) const {
    return major < 32 && (m_dispatchMask & (1u << major));
}

// Claims a device name before the object exists. It fails when the name belongs to a device or is
// already claimed, or when a test asks for a failure; the claim lasts until AdoptDevice.
bool KDriver::ReserveName(const std::string& name) {
    std::lock_guard g(m_pnpLock);
    if (Faults().failDeviceObjects.load() > 0) {
        --Faults().failDeviceObjects;
        return false;
    }
    for (const Entry& e : m_devices)
        if (e.device->Name() == name) return false;
    if (std::find(m_reserved.begin(), m_reserved.end(), name) != m_reserved.end()) return false;
    m_reserved.push_back(name);
    return true;
}

void KDriver::AdoptDevice(KPnpDevice* device, const std::string& name, DWORD type, const char*,
                          DWORD characteristics, DWORD flags) {
    std::lock_guard g(m_pnpLock);
    std::erase(m_reserved, name);
    device->m_strName = name;
    device->m_dwType = type;
    device->m_dwCharacteristics = characteristics;
    device->m_dwFlags = flags;
    device->m_pDriver = this;
    // m_pending.back() is the module that OnArrival is adding at the moment. The entry ties the
    // two together, so that a later removal finds the device; outside an arrival the link stays
    // null.
    m_devices.push_back(Entry{device, m_pending.empty() ? nullptr : m_pending.back()});
}

// Deletes without the stop and remove steps, so it suits a device that was never started.
// RemoveLocked is the way for the others.
void KDriver::DestroyDevice(KPnpDevice* device) {
    std::lock_guard g(m_pnpLock);
    std::erase_if(m_devices, [&](const Entry& e) { return e.device == device; });
    delete device;
}

NTSTATUS KDriver::Load(const std::string& registryPath) {
    // Filled before DriverEntry runs; Dispatch refuses any major function missing from it.
    RegisterDispatch({IRP_MJ_CREATE, IRP_MJ_CLOSE, IRP_MJ_READ, IRP_MJ_WRITE, IRP_MJ_DEVICE_CONTROL,
                      IRP_MJ_CLEANUP, IRP_MJ_POWER, IRP_MJ_SYSTEM_CONTROL, IRP_MJ_PNP});
    return DriverEntry(registryPath);
}

namespace {
struct BusListener : KUsbBus::Listener {
    KDriver* driver;
    explicit BusListener(KDriver* d) : driver(d) {}
    void OnArrival(const std::shared_ptr<KUsbBusDevice>& d) override { driver->OnArrival(d); }
    void OnRemoval(const std::shared_ptr<KUsbBusDevice>& d) override { driver->OnRemoval(d); }
};
std::mutex g_listenerLock;
// Owns the listeners, since a bus gets only a plain pointer. The pointer stays good when the
// vector grows, because the objects are held by unique_ptr.
std::vector<std::pair<KDriver*, std::unique_ptr<BusListener>>> g_listeners;
} // namespace

void KDriver::AttachBus(KUsbBus* bus) {
    // Drops an earlier bus and its listener, so a driver has one at a time.
    DetachBus();
    BusListener* listener;
    {
        std::lock_guard g(g_listenerLock);
        g_listeners.emplace_back(this, std::make_unique<BusListener>(this));
        listener = g_listeners.back().second.get();
    }
    m_pBus = bus;
    // Started outside g_listenerLock, so callbacks from the bus do not run under it.
    bus->Start(listener);
}

void KDriver::DetachBus() {
    // The bus must stop before its listener is erased below, or it could call a deleted object.
    // Without a bus this does nothing, so repeated calls do no harm.
    if (m_pBus) m_pBus->Stop();
    m_pBus = nullptr;
    std::lock_guard g(g_listenerLock);
    std::erase_if(g_listeners, [this](const auto& p) { return p.first == this; });
}

void KDriver::OnArrival(const std::shared_ptr<KUsbBusDevice>& pdo) {
    // Held through AddDevice, which can reach DestroyDevice and take it again on the same thread,
    // so the lock has to be recursive.
    std::lock_guard g(m_pnpLock);
    // A module reported twice keeps its first device.
    for (const Entry& e : m_devices)
        if (e.pdo == pdo) return;
    m_pending.push_back(pdo);
    NTSTATUS status = AddDevice(pdo.get());
    m_pending.pop_back();
    if (!NT_SUCCESS(status)) return;
    // The start status is not looked at: a device that fails to start stays listed until its
    // module is removed.
    for (const Entry& e : m_devices)
        if (e.pdo == pdo) e.device->Pnp(IRP_MN_START_DEVICE);
}

void KDriver::OnRemoval(const std::shared_ptr<KUsbBusDevice>& pdo) {
    std::lock_guard g(m_pnpLock);
    for (const Entry& e : m_devices) {
        if (e.pdo == pdo) {
            RemoveLocked(e.device, true);
            // The removal erased an entry of the vector being walked, so the loop must not go on.
            return;
        }
    }
}

// The caller holds m_pnpLock. An unplugged module gets the surprise step, a started one on
// shutdown an orderly stop, and an unstarted one neither; the remove step follows in each case and
// waits for open requests before the delete.
void KDriver::RemoveLocked(KPnpDevice* device, bool surprise) {
    if (surprise)
        device->Pnp(IRP_MN_SURPRISE_REMOVAL);
    else if (device->IsStarted())
        device->Pnp(IRP_MN_STOP_DEVICE);
    device->Pnp(IRP_MN_REMOVE_DEVICE);
    std::erase_if(m_devices, [&](const Entry& e) { return e.device == device; });
    delete device;
}

std::vector<std::string> KDriver::DeviceNames() const {
    std::lock_guard g(m_pnpLock);
    std::vector<std::string> names;
    for (const Entry& e : m_devices)
        names.push_back(e.device->Name());
    return names;
}

// The driver keeps ownership, and the pointer is good only until the device is removed.
KPnpDevice* KDriver::FindDevice(const std::string& name) const {
    std::lock_guard g(m_pnpLock);
    for (const Entry& e : m_devices)
        if (e.device->Name() == name) return e.device;
    return nullptr;
}

// ---- registry ----

KRegistryKey::KRegistryKey(const std::string& path, const std::string& subkey)
    : m_path(subkey.empty() ? path : path + "\\" + subkey) {
    m_status = RegistryStore::Instance().KeyExists(HKEY_LOCAL_MACHINE, QString::fromStdString(m_path))
                   ? STATUS_SUCCESS
                   : static_cast<NTSTATUS>(0xC0000034); // object name not found
}

// Takes only a DWORD of at least 4 bytes. On failure the caller's variable is left alone, so a
// default set beforehand survives.
NTSTATUS KRegistryKey::QueryValue(const char* name, std::uint32_t& value) {
    if (!NT_SUCCESS(m_status)) return m_status;
    RegValue v;
    if (!RegistryStore::Instance().QueryValue(HKEY_LOCAL_MACHINE, QString::fromStdString(m_path), name, &v) ||
        v.type != REG_DWORD || v.data.size() < 4)
        return static_cast<NTSTATUS>(0xC0000034);
    std::uint32_t x = 0;
    // Builds the number from little-endian bytes, highest first: 01 02 00 00 gives 0x0201, or 513.
    // The cast keeps a byte such as FF from being sign-extended.
    for (int i = 3; i >= 0; --i)
        x = (x << 8) | static_cast<std::uint8_t>(v.data[i]);
    value = x;
    return STATUS_SUCCESS;
}

// ---- faults ----

KitFaults& Faults() {
    static KitFaults f;
    return f;
}

bool KitAllocate() {
    KitFaults& f = Faults();
    int n = f.failAllocations.load();
    while (n > 0) {
        // A failed exchange reloads n and the loop tests it again, so threads cannot take the
        // counter below zero. With failAllocations at 2, two calls return false and the third
        // returns true.
        if (f.failAllocations.compare_exchange_weak(n, n - 1)) return false;
    }
    return true;
}
