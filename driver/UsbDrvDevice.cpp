/*
 * Handles the requests that reach one recorder module and turns them into USB transfers. Stream
 * reads are submitted with a completion routine that reports the byte count later, while the two
 * control codes wait for their transfer and complete before returning. Configuration is activated
 * on start, dropped on stop and released on removal. The request count taken before a handler runs
 * must be given back once by that handler or its completion routine, because removal waits for it.
 */
#include "driver/UsbDrvDevice.h"

#include "driver/UsbDrvIoctl.h"

#include <algorithm>

KTrace t("UsbDrv");

namespace {
// Names of the Plug and Play minor functions 0 to 0x18.
const char* const kPnpMinorNames[] = {
    "IRP_MN_START_DEVICE",
    "IRP_MN_QUERY_REMOVE_DEVICE",
    "IRP_MN_REMOVE_DEVICE",
    "IRP_MN_CANCEL_REMOVE_DEVICE",
    "IRP_MN_STOP_DEVICE",
    "IRP_MN_QUERY_STOP_DEVICE",
    "IRP_MN_CANCEL_STOP_DEVICE",
    "IRP_MN_QUERY_DEVICE_RELATIONS",
    "IRP_MN_QUERY_INTERFACE",
    "IRP_MN_QUERY_CAPABILITIES",
    "IRP_MN_QUERY_RESOURCES",
    "IRP_MN_QUERY_RESOURCE_REQUIREMENTS",
    "IRP_MN_QUERY_DEVICE_TEXT",
    "IRP_MN_FILTER_RESOURCE_REQUIREMENTS",
    "<unknown minor function>",
    "IRP_MN_READ_CONFIG",
    "IRP_MN_WRITE_CONFIG",
    "IRP_MN_EJECT",
    "IRP_MN_SET_LOCK",
    "IRP_MN_QUERY_ID",
    "IRP_MN_QUERY_PNP_DEVICE_STATE",
    "IRP_MN_QUERY_BUS_INFORMATION",
    "IRP_MN_DEVICE_USAGE_NOTIFICATION",
    "IRP_MN_SURPRISE_REMOVAL",
    "IRP_MN_QUERY_LEGACY_BUS_INFORMATION",
};

// What a stream read keeps while its transfer runs.
struct ReadContext {
    // Owned by this context once the transfer is built; ReadComplete frees both.
    KUrb* urb;
    UsbDrvDevice* device;
};
} // namespace

UsbDrvDevice::UsbDrvDevice(KUsbBusDevice* pdo, std::uint32_t unit) : KPnpDevice(pdo, &USBDRV_INTERFACE_GUID) {
    t << "Entering UsbDrvDevice::UsbDrvDevice (constructor)\n";
    // The base constructor registers the interface and may have failed. Returning here leaves the
    // lower device unset, which the removal code in the base class allows for by testing the
    // pointer.
    if (!NT_SUCCESS(ConstructorStatus())) return;

    m_Unit = unit;
    m_Lower.Initialize(pdo);
    // The interface and the pipes are bound to m_Lower, so it has to be initialized first, and all
    // of them before OnStartDevice activates the configuration.
    m_Interface.Initialize(m_Lower, 0, 1, 0);
    m_StreamPipe.Initialize(m_Lower, 0x81, kMaxTransfer);
    m_Pipe83.Initialize(m_Lower, 0x83, kMaxTransfer);
    m_ReplyPipe.Initialize(m_Lower, 0x85, kMaxTransfer);
    m_CommandPipe.Initialize(m_Lower, 0x06, kMaxTransfer);
    SetLowerDevice(&m_Lower);
    SetPnpPolicy();
    SetPowerPolicy(false);
}

UsbDrvDevice::~UsbDrvDevice() {
    t << "Entering UsbDrvDevice::~UsbDrvDevice() (destructor)\n";
    // Also covers a device that is destroyed without a remove request, as happens when its
    // construction failed.
    m_Lower.ReleaseResources();
}

NTSTATUS UsbDrvDevice::OnStartDevice(KIrp I) {
    t << "Entering UsbDrvDevice::OnStartDevice\n";
    NTSTATUS status = STATUS_UNSUCCESSFUL;
    I.Information() = 0;

    // Only a success status makes the base class mark the device started and enable its interface.
    // After a failure the object stays, but requests other than close and cleanup are refused.
    switch (m_Lower.ActivateConfiguration(1, 1024)) {
    case AC_SUCCESS:
        status = STATUS_SUCCESS;
        t << "USB Configuration OK\n";
        break;
    case AC_COULD_NOT_LOCATE_INTERFACE:
        t << "Could not locate interface\n";
        break;
    case AC_COULD_NOT_GET_CONFIG_DESCRIPTOR:
        t << "Could not get configuration descriptor\n";
        break;
    case AC_CONFIGURATION_REQUEST_FAILED:
        t << "Board did not accept configuration URB\n";
        break;
    case AC_FAILED_TO_INITIALIZE_INTERFACE_OBJECT:
        t << "Failed to initialize interface object\n";
        break;
    case AC_FAILED_TO_GET_DEVICE_DESCRIPTOR:
        t << "Failed to get device descriptor\n";
        break;
    case AC_FAILED_TO_OPEN_PIPE_OBJECT:
        // A pipe that does not open does not stop the device from starting; the trace line is the
        // only sign of it here.
        status = STATUS_SUCCESS;
        t << "Failed to open pipe object\n";
        break;
    default:
        t << "Unexpected error activating USB configuration\n";
        break;
    }
    return status;
}

NTSTATUS UsbDrvDevice::OnStopDevice(KIrp) {
    t << "Entering UsbDrvDevice::OnStopDevice\n";
    m_Lower.DeActivateConfiguration();
    return STATUS_SUCCESS;
}

NTSTATUS UsbDrvDevice::OnRemoveDevice(KIrp) {
    t << "Entering UsbDrvDevice::OnRemoveDevice\n";
    m_Lower.ReleaseResources();
    return STATUS_SUCCESS;
}

NTSTATUS UsbDrvDevice::DefaultPnp(KIrp I) {
    std::uint8_t minor = I.MinorFunction();
    // The table has 25 names, for minors 0 to 0x18; 0x19 and above would read past its end without
    // this check.
    t << "Entering UsbDrvDevice::DefaultPnp with IRP minor function="
      << (minor < std::size(kPnpMinorNames) ? kPnpMinorNames[minor] : "<unknown minor function>") << "\n";
    // The base class counted this request before calling here. The count is given back exactly
    // once on this path, since CallLowerDevice only completes the request.
    DecrementOutstandingRequestCount();
    return CallLowerDevice(I);
}

NTSTATUS UsbDrvDevice::DefaultPower(KIrp I) {
    t << "Entering UsbDrvDevice::DefaultPower\n";
    DecrementOutstandingRequestCount();
    return CallLowerDevice(I);
}

NTSTATUS UsbDrvDevice::SystemControl(KIrp I) {
    t << "Entering UsbDrvDevice::SystemControl\n";
    DecrementOutstandingRequestCount();
    return CallLowerDevice(I);
}

NTSTATUS UsbDrvDevice::OnDevicePowerUp(KIrp) {
    t << "Entering UsbDrvDevice::OnDevicePowerUp\n";
    return STATUS_SUCCESS;
}

NTSTATUS UsbDrvDevice::OnDeviceSleep(KIrp) {
    t << "Entering UsbDrvDevice::OnDeviceSleep\n";
    return STATUS_SUCCESS;
}

NTSTATUS UsbDrvDevice::Create(KIrp I) {
    return CompleteAtOnce(I, "Create");
}

NTSTATUS UsbDrvDevice::Close(KIrp I) {
    return CompleteAtOnce(I, "Close");
}

NTSTATUS UsbDrvDevice::CompleteAtOnce(KIrp I, const char* name) {
    t << "Entering UsbDrvDevice::" << name << ", " << I.Dump();
    I.Information() = 0;
    // Once the count is given back, a waiting removal may go on to destroy the device. From here
    // on only the request, whose state is shared, and the global trace object are used.
    DecrementOutstandingRequestCount();
    NTSTATUS status = I.Complete(STATUS_SUCCESS);
    t << "UsbDrvDevice::" << name << " Status " << status << "\n";
    return status;
}

NTSTATUS UsbDrvDevice::CleanUp(KIrp I) {
    t << "Entering CleanUp, " << I.Dump();
    I.Information() = 0;
    DecrementOutstandingRequestCount();
    return I.Complete(STATUS_SUCCESS);
}

NTSTATUS UsbDrvDevice::Read(KIrp I) {
    t << "Entering UsbDrvDevice::Read(), " << I.Dump();
    // An empty read succeeds without touching the pipe.
    if (I.ReadSize() == 0) {
        I.Information() = 0;
        DecrementOutstandingRequestCount();
        return I.Complete(STATUS_SUCCESS);
    }
    // A read larger than the pipe's limit is shortened, not split: with a limit of 4096, a request
    // for 10000 bytes asks the module for 4096, and the program sees the real count in
    // Information.
    ULONG n = std::min(I.ReadSize(), m_StreamPipe.MaximumTransferSize());
    t << "Read size : " << n << "\n";

    // KitAllocate lets a test make this allocation fail; the null context then takes the same path
    // as a real shortage.
    ReadContext* context = KitAllocate() ? new ReadContext{nullptr, this} : nullptr;
    if (!context) {
        I.Information() = 0;
        DecrementOutstandingRequestCount();
        return I.Complete(STATUS_INSUFFICIENT_RESOURCES);
    }
    // The transfer goes straight into the caller's buffer, so no copy is needed on completion.
    KUrb* urb = m_StreamPipe.BuildBulkTransfer(n, I.UserBuffer(), true);
    if (!urb) {
        // Nothing has been submitted yet, so ReadComplete will not run and the context must be
        // deleted here.
        delete context;
        I.Information() = 0;
        DecrementOutstandingRequestCount();
        return I.Complete(STATUS_INSUFFICIENT_RESOURCES);
    }
    context->urb = urb;
    t << "SubmitUrb - Read IRP"
      << "\n";
    // The completion callback receives only an untyped pointer, so the context carries the device
    // along with the request block. The read's outstanding count stays held until ReadComplete.
    return m_Lower.SubmitUrb(
        I, urb, [](KIrp irp, void* c) { return static_cast<ReadContext*>(c)->device->ReadComplete(irp, c); },
        context);
}

// Finishes a stream read: takes the byte count, frees what Read allocated and gives back the
// count. Unlike the handlers above it does not complete the request itself.
NTSTATUS UsbDrvDevice::ReadComplete(KIrp I, void* context) {
    auto* c = static_cast<ReadContext*>(context);
    t << "Entering UsbDrvDevice::ReadComplete(), " << I.Dump();
    if (I.IsPending()) I.MarkPending();
    // The length has to be taken before the request block is freed below. A failed transfer
    // reports 0 bytes whatever the block holds.
    ULONG count = NT_SUCCESS(I.Status()) ? c->urb->transferBufferLength : 0;
    if (count) t << "Read() got " << count << " bytes from USB\n";
    KUsbPipe::FreeUrb(c->urb);
    delete c;
    I.Information() = count;
    // The last use of the device: a removal waiting for this read may destroy it afterwards.
    DecrementOutstandingRequestCount();
    return STATUS_SUCCESS;
}

NTSTATUS UsbDrvDevice::Write(KIrp I) {
    t << "Entering UsbDrvDevice::Write, " << I.Dump();
    // Stream writes succeed but transfer nothing, which Information = 0 tells the program.
    // Commands go out through the write control code instead.
    I.Information() = 0;
    DecrementOutstandingRequestCount();
    return I.Complete(STATUS_SUCCESS);
}

NTSTATUS UsbDrvDevice::DeviceControl(KIrp I) {
    t << "Entering UsbDrvDevice::Device Control, " << I.Dump();
    NTSTATUS status;
    switch (I.IoctlCode()) {
    case USBDRV_IOCTL_READ_COMMAND:
        status = USBDRV_IOCTL_READ_COMMAND_Handler(I);
        break;
    case USBDRV_IOCTL_WRITE_COMMAND:
        status = USBDRV_IOCTL_WRITE_COMMAND_Handler(I);
        break;
    default:
        // The two handlers leave the count and the completion to this method, so an unknown code
        // has to settle both before returning.
        DecrementOutstandingRequestCount();
        return I.Complete(STATUS_INVALID_PARAMETER);
    }
    if (status == STATUS_PENDING) return status;
    DecrementOutstandingRequestCount();
    return I.Complete(status);
}

NTSTATUS UsbDrvDevice::USBDRV_IOCTL_READ_COMMAND_Handler(KIrp I) {
    t << "Entering UsbDrvDevice::USBDRV_IOCTL_READ_COMMAND_Handler, " << I.Dump();
    return CommandTransfer(I, m_ReplyPipe, true);
}

NTSTATUS UsbDrvDevice::USBDRV_IOCTL_WRITE_COMMAND_Handler(KIrp I) {
    t << "Entering UsbDrvDevice::USBDRV_IOCTL_WRITE_COMMAND_Handler, " << I.Dump();
    return CommandTransfer(I, m_CommandPipe, false);
}

// One 64-byte command or reply on its pipe, with the control time-out; both control codes take
// the smaller of the two buffer lengths as the transfer size.
NTSTATUS UsbDrvDevice::CommandTransfer(KIrp& I, KUsbPipe& pipe, bool in) {
    // Input and output lengths both limit the transfer, in either direction: 64 in and 16 out
    // moves 16 bytes. A command sent with an output length of 0 therefore moves nothing and still
    // succeeds.
    ULONG n = std::min({I.IoctlInputBufferSize(), I.IoctlOutputBufferSize(), pipe.MaximumTransferSize()});
    if (n == 0) {
        I.Information() = 0;
        return STATUS_SUCCESS;
    }
    t << (in ? "Read size : " : "Write size : ") << n << "\n";
    // Both directions use the one system buffer of a buffered control code.
    KUrb* urb = pipe.BuildBulkTransfer(n, I.IoctlBuffer(), in);
    if (!urb) {
        I.Information() = 0;
        return STATUS_INSUFFICIENT_RESOURCES;
    }
    t << "Submit Urb .... "
      << "\n";
    // This form takes a time-out and no completion routine; the block is read and freed right
    // after it returns.
    NTSTATUS status = pipe.SubmitUrb(urb, kControlTimeout);
    if (!NT_SUCCESS(status)) {
        t << "Submit Urb is not successed.... "
          << "\n";
        I.Information() = 0;
    } else {
        // The program gets the length left in the block after the transfer, which may differ from
        // the n asked for.
        I.Information() = urb->transferBufferLength;
        if (in && I.Information()) t << "Read() got " << n << " bytes from USB\n";
        if (!in) t << "Write() posted " << n << " bytes to USB\n";
    }
    KUsbPipe::FreeUrb(urb);
    return status;
}
