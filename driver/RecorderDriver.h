#pragma once
// The recorder driver as the program runs it: loaded once, serving the modules of one USB bus.
#include "driver/UsbDrv.h"
#include "driver/kit/usb.h"

#include <memory>

// The driver's service key under HKEY_LOCAL_MACHINE (its "Parameters" live below it).
inline constexpr const char* kRecorderServiceKey = "SYSTEM\\CurrentControlSet\\Services\\VKA3300";

class CRecorderDriver {
public:
    explicit CRecorderDriver(std::unique_ptr<KUsbBus> bus);
    ~CRecorderDriver();
    CRecorderDriver(const CRecorderDriver&) = delete;
    CRecorderDriver& operator=(const CRecorderDriver&) = delete;

    // DriverEntry, then the bus's modules arrive (each becomes a started device with its interface).
    NTSTATUS Start(const std::string& registryPath = kRecorderServiceKey);
    void Stop();
    UsbDrv& Driver() { return m_Driver; }
    KUsbBus* Bus() { return m_pBus.get(); }

private:
    UsbDrv m_Driver;
    std::unique_ptr<KUsbBus> m_pBus;
    bool m_bStarted = false;
};

// The module has no ids of its own to go by: it is the device whose configuration 1 holds
// interface 0, alternate 0, with the endpoints 0x81, 0x83, 0x85 (in) and 0x06 (out). The
// environment variables KSW_USB_VID and KSW_USB_PID (hex) narrow the choice when set.
bool IsRecorderModule(std::uint16_t vid, std::uint16_t pid, const std::vector<std::uint8_t>& config);

// The program's entry: the driver over libusb for the life of the process. Without a module (or
// without a reachable bus) it runs with no device, and the program finds none.
bool StartRecorderDriver();
void StopRecorderDriver();
