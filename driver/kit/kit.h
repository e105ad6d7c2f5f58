#pragma once
// The driver kit: driver and device objects, requests, outstanding-request counting, the Plug and
// Play life of a device and a trace sink. A device object is offered to programs through
// platform/devif under its interface class while it is started.
#include "platform/devif.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <vector>

class KUsbBus;
class KUsbBusDevice;
class KUsbLowerDevice;

// Plug and Play minor functions.
constexpr std::uint8_t IRP_MN_START_DEVICE = 0x00;
constexpr std::uint8_t IRP_MN_QUERY_REMOVE_DEVICE = 0x01;
constexpr std::uint8_t IRP_MN_REMOVE_DEVICE = 0x02;
constexpr std::uint8_t IRP_MN_STOP_DEVICE = 0x04;
constexpr std::uint8_t IRP_MN_QUERY_CAPABILITIES = 0x09;
constexpr std::uint8_t IRP_MN_SURPRISE_REMOVAL = 0x17;
// Power minor functions.
constexpr std::uint8_t IRP_MN_SET_POWER = 0x02;
constexpr std::uint8_t IRP_MN_QUERY_POWER = 0x03;

constexpr DWORD DO_DIRECT_IO = 0x0010;
constexpr DWORD DO_POWER_PAGABLE = 0x2000;
constexpr NTSTATUS STATUS_MORE_PROCESSING_REQUIRED = static_cast<NTSTATUS>(0xC0000016);

enum DEVICE_POWER_STATE {
    PowerDeviceUnspecified = 0,
    PowerDeviceD0,
    PowerDeviceD1,
    PowerDeviceD2,
    PowerDeviceD3
};

// ---- trace ----

// Debug output. Numbers print as 0x%08lx, or %u in decimal mode. The sink takes whole pieces of
// text; by default they go to standard error when KSW_DRIVER_TRACE is set, else nowhere.
class KTrace {
public:
    explicit KTrace(const char* name = "") : m_name(name) {}
    KTrace& operator<<(const char* s);
    KTrace& operator<<(const std::string& s) { return *this << s.c_str(); }
    KTrace& operator<<(std::uint32_t n);
    KTrace& operator<<(std::int32_t n) { return *this << static_cast<std::uint32_t>(n); }
    void SetDecimal(bool on) { m_bDecimal = on; }

    static void SetSink(std::function<void(const std::string&)> sink);

private:
    const char* m_name;
    bool m_bDecimal = false;
};

// ---- requests ----

// A request: either one that a program sent through devif, or a Plug and Play or power request
// of the kit itself. Copies refer to the same request.
class KIrp {
public:
    KIrp() = default;
    explicit KIrp(CDevifRequest* request);
    KIrp(std::uint8_t major, std::uint8_t minor);

    bool IsNull() const { return !m_p; }
    std::uint8_t MajorFunction() const;
    std::uint8_t MinorFunction() const;
    NTSTATUS& Status();
    ULONG& Information();

    DWORD IoctlCode() const;
    void* IoctlBuffer() const;
    ULONG IoctlInputBufferSize() const;
    ULONG IoctlOutputBufferSize() const;
    ULONG ReadSize() const;
    ULONG WriteSize() const;
    std::uint8_t* UserBuffer() const; // the caller's buffer of a read or write (direct I/O)
    std::uint64_t FileId() const;

    // Completes with the status and the current Information(); only the first completion counts.
    NTSTATUS Complete(NTSTATUS status);
    bool IsCompleted() const;
    void MarkPending();
    bool IsPending() const;

    // Cancellation (a closed handle, a removed device): see CDevifRequest.
    bool SetCancelRoutine(std::function<void()> routine);
    void ClearCancelRoutine();
    bool IsCancelled() const;

    // Text of the request for traces.
    std::string Dump() const;

private:
    struct State;
    std::shared_ptr<State> m_p;
};

// ---- device objects ----

class KDriver;

// A device object with Plug and Play: the kit's dispatch counts each request it hands to an
// operation; the operation decrements that count once before it completes or passes the request
// on. Operations not overridden complete with success (or pass down, for Plug and Play and power).
class KPnpDevice {
public:
    // Registers the interface for the physical device; the result goes to ConstructorStatus().
    KPnpDevice(KUsbBusDevice* pdo, const GUID* interfaceClass);
    virtual ~KPnpDevice();
    KPnpDevice(const KPnpDevice&) = delete;
    KPnpDevice& operator=(const KPnpDevice&) = delete;

    NTSTATUS ConstructorStatus() const { return m_ConstructorStatus; }
    const std::string& Name() const { return m_strName; }
    DWORD DeviceType() const { return m_dwType; }
    DWORD Flags() const { return m_dwFlags; }
    DWORD Characteristics() const { return m_dwCharacteristics; }
    const std::string& InterfacePath() const { return m_strInterfacePath; }
    DEVICE_POWER_STATE CurrentPowerState() const { return m_PowerState; }
    void SetCurrentPowerState(DEVICE_POWER_STATE s) { m_PowerState = s; }

    virtual NTSTATUS Create(KIrp I);
    virtual NTSTATUS Close(KIrp I);
    virtual NTSTATUS Read(KIrp I);
    virtual NTSTATUS Write(KIrp I);
    virtual NTSTATUS DeviceControl(KIrp I);
    virtual NTSTATUS CleanUp(KIrp I);
    virtual NTSTATUS SystemControl(KIrp I);
    virtual NTSTATUS OnStartDevice(KIrp I);
    virtual NTSTATUS OnStopDevice(KIrp I);
    virtual NTSTATUS OnRemoveDevice(KIrp I);
    virtual NTSTATUS DefaultPnp(KIrp I);
    virtual NTSTATUS DefaultPower(KIrp I);
    virtual NTSTATUS OnDevicePowerUp(KIrp I);
    virtual NTSTATUS OnDeviceSleep(KIrp I);

    // Request counting.
    void IncrementOutstandingRequestCount();
    void DecrementOutstandingRequestCount();
    long OutstandingRequestCount() const { return m_nOutstanding.load(); }

    // Policies and the device below.
    void SetPnpPolicy() { m_bPnpPolicy = true; }
    void SetPowerPolicy(bool powerPolicyOwner) {
        m_bPowerPolicy = true, m_bPowerPolicyOwner = powerPolicyOwner;
    }
    void SetLowerDevice(KUsbLowerDevice* lower) { m_pLowerDevice = lower; }
    KUsbLowerDevice* LowerDevice() const { return m_pLowerDevice; }
    // Passes a request to the device below and returns its status.
    NTSTATUS CallLowerDevice(KIrp I);

    // Kit entry points: a program's request, and the kit's own Plug and Play and power requests.
    void Dispatch(CDevifRequest& request);
    NTSTATUS Pnp(std::uint8_t minor);
    NTSTATUS Power(std::uint8_t minor, DEVICE_POWER_STATE state);
    bool IsStarted() const;

private:
    friend class KDriver;
    enum class PnpState { NotStarted, Started, Stopped, SurpriseRemoved, Removed };
    NTSTATUS DispatchIo(KIrp I);

    NTSTATUS m_ConstructorStatus = STATUS_SUCCESS;
    std::string m_strName;
    DWORD m_dwType = 0, m_dwFlags = 0, m_dwCharacteristics = 0;
    std::string m_strInterfacePath;
    DEVICE_POWER_STATE m_PowerState = PowerDeviceUnspecified;
    KDriver* m_pDriver = nullptr;
    KUsbLowerDevice* m_pLowerDevice = nullptr;
    bool m_bPnpPolicy = false, m_bPowerPolicy = false, m_bPowerPolicyOwner = false;

    std::atomic<long> m_nOutstanding{0};
    std::mutex m_countLock;
    std::condition_variable m_countChanged;
    mutable std::mutex m_stateLock;
    PnpState m_state = PnpState::NotStarted;

    struct Endpoint;
    std::shared_ptr<Endpoint> m_endpoint;
};

// ---- driver object ----

// The driver: entry, one device a physical device, the registered major functions, and the
// Plug and Play arrivals and removals of a USB bus.
class KDriver {
public:
    KDriver();
    virtual ~KDriver();
    KDriver(const KDriver&) = delete;
    KDriver& operator=(const KDriver&) = delete;

    virtual NTSTATUS DriverEntry(const std::string& registryPath) = 0;
    virtual NTSTATUS AddDevice(KUsbBusDevice* pdo) = 0;

    // The major functions whose requests reach the device objects; others are refused.
    void RegisterDispatch(std::initializer_list<std::uint8_t> majors);
    bool IsDispatched(std::uint8_t major) const;

    // Creates the named device object holding a device built by make(). Fails (nullptr) when the
    // name is taken or the object cannot be made; the maker is then not called.
    template <typename T, typename Make>
    T* CreateDevice(const std::string& name, DWORD type, const char* link, DWORD characteristics, DWORD flags,
                    Make make) {
        if (!ReserveName(name)) return nullptr;
        T* device = make();
        AdoptDevice(device, name, type, link, characteristics, flags);
        return device;
    }
    // Destroys a device object that failed its construction.
    void DestroyDevice(KPnpDevice* device);

    // Loads the driver (DriverEntry), then serves the bus: arrivals add and start devices,
    // removals stop and destroy them.
    NTSTATUS Load(const std::string& registryPath);
    void AttachBus(KUsbBus* bus);
    void DetachBus();
    void OnArrival(const std::shared_ptr<KUsbBusDevice>& pdo);
    void OnRemoval(const std::shared_ptr<KUsbBusDevice>& pdo);

    std::vector<std::string> DeviceNames() const;
    KPnpDevice* FindDevice(const std::string& name) const;

private:
    bool ReserveName(const std::string& name);
    void AdoptDevice(KPnpDevice* device, const std::string& name, DWORD type, const char* link,
                     DWORD characteristics, DWORD flags);
    void RemoveLocked(KPnpDevice* device, bool surprise);

    struct Entry {
        KPnpDevice* device;
        std::shared_ptr<KUsbBusDevice> pdo;
    };
    mutable std::recursive_mutex m_pnpLock; // Plug and Play runs one request at a time
    std::vector<Entry> m_devices;
    std::vector<std::string> m_reserved;
    std::uint32_t m_dispatchMask = 0;
    KUsbBus* m_pBus = nullptr;
    std::vector<std::shared_ptr<KUsbBusDevice>> m_pending; // arrivals whose AddDevice is running
};

// ---- registry ----

// A key of the driver's registry (the program's settings store, under HKEY_LOCAL_MACHINE).
class KRegistryKey {
public:
    KRegistryKey(const std::string& path, const std::string& subkey);
    NTSTATUS LastError() const { return m_status; }
    NTSTATUS QueryValue(const char* name, std::uint32_t& value);

private:
    std::string m_path;
    NTSTATUS m_status;
};

// ---- failures on demand (tests) ----

struct KitFaults {
    std::atomic<int> failAllocations{0};                      // the next n transfer allocations fail
    std::atomic<int> failDeviceObjects{0};                    // the next n device objects cannot be created
    std::atomic<NTSTATUS> constructionStatus{STATUS_SUCCESS}; // the next construction ends so
};
KitFaults& Faults();
// A transfer-sized allocation; false when a fault says it fails.
bool KitAllocate();
