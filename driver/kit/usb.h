#pragma once
// USB under the kit: the bus backends (a real bus through libusb, a simulated one in tests), the
// lower device of a driver, its interface and pipe objects, and transfers with time-outs and
// cancellation.
#include "driver/kit/kit.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

constexpr std::uint8_t USB_ENDPOINT_TYPE_CONTROL = 0;
constexpr std::uint8_t USB_ENDPOINT_TYPE_ISOCHRONOUS = 1;
constexpr std::uint8_t USB_ENDPOINT_TYPE_BULK = 2;
constexpr std::uint8_t USB_ENDPOINT_TYPE_INTERRUPT = 3;
constexpr ULONG USBD_TRANSFER_DIRECTION_IN = 0x01;
constexpr ULONG USBD_SHORT_TRANSFER_OK = 0x02;

// ---- backends ----

// A transfer running on a bus; Cancel makes it end early (with STATUS_CANCELLED and the bytes
// moved so far). Safe to call after it has ended.
class KUsbTransfer {
public:
    virtual ~KUsbTransfer() = default;
    virtual void Cancel() = 0;
};

// One USB device on a bus: the physical device object under a driver's device.
class KUsbBusDevice {
public:
    using Done = std::function<void(NTSTATUS status, ULONG transferred)>;
    virtual ~KUsbBusDevice() = default;
    // Stable name of the device on its bus, e.g. "USB#VID_1234&PID_5678#1-4".
    virtual std::string InstanceId() const = 0;
    virtual NTSTATUS GetDeviceDescriptor(std::vector<std::uint8_t>& out) = 0;
    // The whole configuration descriptor of the configuration with that value (at most maxBytes).
    virtual NTSTATUS GetConfigDescriptor(std::uint8_t value, ULONG maxBytes,
                                         std::vector<std::uint8_t>& out) = 0;
    // Selects the configuration (0 unconfigures) and the interface's alternate setting.
    virtual NTSTATUS SelectConfiguration(std::uint8_t value, std::uint8_t interfaceNumber,
                                         std::uint8_t alternate) = 0;
    virtual NTSTATUS Unconfigure() = 0;
    // Starts a bulk or interrupt transfer; done runs once, on any thread, when it ends. Returns
    // null (and never calls done) when it cannot start, with the reason in *status.
    virtual std::shared_ptr<KUsbTransfer> Submit(std::uint8_t endpoint, std::uint8_t type,
                                                 std::uint8_t* buffer, ULONG length, Done done,
                                                 NTSTATUS* status) = 0;
    // Ends every running transfer (a release or a removal).
    virtual void CancelAll() = 0;
};

// A bus that reports its devices. Start reports those present as arrivals, then later arrivals
// and removals as they happen, one at a time.
class KUsbBus {
public:
    struct Listener {
        virtual ~Listener() = default;
        virtual void OnArrival(const std::shared_ptr<KUsbBusDevice>& device) = 0;
        virtual void OnRemoval(const std::shared_ptr<KUsbBusDevice>& device) = 0;
    };
    virtual ~KUsbBus() = default;
    virtual bool Start(Listener* listener) = 0;
    virtual void Stop() = 0;
};

// ---- descriptors ----

struct KUsbEndpointInfo {
    std::uint8_t address = 0;
    std::uint8_t type = 0;
    std::uint16_t maxPacket = 0;
};
struct KUsbInterfaceInfo {
    std::uint8_t number = 0;
    std::uint8_t alternate = 0;
    std::vector<KUsbEndpointInfo> endpoints;
};
// Parses a configuration descriptor; false when it is malformed.
bool ParseConfigDescriptor(const std::vector<std::uint8_t>& desc, std::uint8_t* configValue,
                           std::vector<KUsbInterfaceInfo>* interfaces);

// ---- driver-side objects ----

class KUsbInterface;
class KUsbPipe;

// One bulk-or-interrupt transfer request.
struct KUrb {
    KUsbPipe* pipe = nullptr;
    std::uint8_t* buffer = nullptr;
    ULONG length = 0;
    ULONG flags = 0;
    ULONG transferBufferLength = 0; // bytes moved, when it has ended
    NTSTATUS status = STATUS_PENDING;
};

enum AC_STATUS {
    AC_SUCCESS = 0,
    AC_COULD_NOT_LOCATE_INTERFACE,
    AC_COULD_NOT_GET_CONFIG_DESCRIPTOR,
    AC_CONFIGURATION_REQUEST_FAILED,
    AC_FAILED_TO_INITIALIZE_INTERFACE_OBJECT,
    AC_FAILED_TO_GET_DEVICE_DESCRIPTOR,
    AC_FAILED_TO_OPEN_PIPE_OBJECT,
    AC_UNEXPECTED,
};

// The USB device below a driver's device.
class KUsbLowerDevice {
public:
    using Completion = std::function<NTSTATUS(KIrp I, void* context)>;
    KUsbLowerDevice() = default;
    ~KUsbLowerDevice();
    KUsbLowerDevice(const KUsbLowerDevice&) = delete;
    KUsbLowerDevice& operator=(const KUsbLowerDevice&) = delete;

    void Initialize(KUsbBusDevice* pdo) { m_pPdo = pdo; }
    KUsbBusDevice* Pdo() const { return m_pPdo; }

    // Reads the descriptors, selects the configuration, binds the interface and pipe objects.
    AC_STATUS ActivateConfiguration(std::uint8_t value, ULONG maxConfigBytes);
    void DeActivateConfiguration();
    // Ends every transfer and forgets the device.
    void ReleaseResources();

    // Hands the caller's request down with the transfer; completion runs when the transfer ends,
    // and the request is then completed with the transfer's status unless it returns
    // STATUS_MORE_PROCESSING_REQUIRED. A cancelled request cancels its transfer.
    NTSTATUS SubmitUrb(KIrp I, KUrb* urb, Completion completion, void* context);

private:
    friend class KUsbInterface;
    friend class KUsbPipe;
    KUsbBusDevice* m_pPdo = nullptr;
    std::vector<KUsbInterface*> m_interfaces;
    std::vector<KUsbPipe*> m_pipes;
    bool m_bReleased = false;
};

class KUsbInterface {
public:
    KUsbInterface() = default;
    void Initialize(KUsbLowerDevice& lower, std::uint8_t number, std::uint8_t configValue,
                    std::uint8_t alternate);
    bool IsInitialized() const { return m_pLower != nullptr; }
    std::uint8_t Number() const { return m_nNumber; }
    std::uint8_t Alternate() const { return m_nAlternate; }
    std::uint8_t ConfigValue() const { return m_nConfig; }

private:
    KUsbLowerDevice* m_pLower = nullptr;
    std::uint8_t m_nNumber = 0, m_nConfig = 1, m_nAlternate = 0;
};

class KUsbPipe {
public:
    KUsbPipe() = default;
    void Initialize(KUsbLowerDevice& lower, std::uint8_t endpointAddress, ULONG maxTransferSize);
    std::uint8_t EndpointAddress() const { return m_nAddress; }
    ULONG MaximumTransferSize() const { return m_nMaxTransfer; }
    bool IsOpen() const { return m_bOpen; }
    std::uint8_t Type() const { return m_nType; }

    // A transfer request on this pipe (null when it cannot be allocated); free it with FreeUrb.
    KUrb* BuildBulkTransfer(ULONG length, void* buffer, bool in, bool shortOk = true);
    static void FreeUrb(KUrb* urb) { delete urb; }
    // Synchronous: waits for the transfer, at most timeoutMs; after that the transfer is cancelled,
    // its end awaited, and STATUS_TIMEOUT returned (urb->transferBufferLength says what moved).
    NTSTATUS SubmitUrb(KUrb* urb, ULONG timeoutMs);

private:
    friend class KUsbLowerDevice;
    KUsbLowerDevice* m_pLower = nullptr;
    std::uint8_t m_nAddress = 0;
    std::uint8_t m_nType = USB_ENDPOINT_TYPE_BULK;
    ULONG m_nMaxTransfer = 0;
    bool m_bOpen = false;
};
