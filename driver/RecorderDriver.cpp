/*
 * Keeps one recorder driver for the process and starts and stops it under a lock. Starting loads
 * the driver first and then attaches the bus, so arriving modules find the dispatch table filled;
 * stopping detaches the bus. The bus picks modules through a callback that applies the optional id
 * filters and then checks the shape of the configuration descriptor.
 */
#include "driver/RecorderDriver.h"

#include "driver/kit/libusbbus.h"

#include <cstdlib>
#include <mutex>

CRecorderDriver::CRecorderDriver(std::unique_ptr<KUsbBus> bus) : m_pBus(std::move(bus)) {}

CRecorderDriver::~CRecorderDriver() {
    // m_pBus is declared after m_Driver and so is destroyed first; detaching here keeps the
    // driver's own destructor from calling a bus that is gone.
    Stop();
}

NTSTATUS CRecorderDriver::Start(const std::string& registryPath) {
    if (m_bStarted) return STATUS_SUCCESS;
    NTSTATUS status = m_Driver.Load(registryPath);
    if (!NT_SUCCESS(status)) return status;
    m_bStarted = true;
    if (m_pBus) m_Driver.AttachBus(m_pBus.get());
    return status;
}

void CRecorderDriver::Stop() {
    if (!m_bStarted) return;
    m_Driver.DetachBus();
    m_bStarted = false;
}

static bool EnvId(const char* name, std::uint16_t* out) {
    const char* v = std::getenv(name);
    if (!v || !*v) return false;
    char* end = nullptr;
    unsigned long x = std::strtoul(v, &end, 16);
    // Trailing characters and values over 16 bits are refused: 12AB gives 0x12AB, while 10000
    // returns false and the caller then applies no filter.
    if (*end || x > 0xFFFF) return false;
    *out = static_cast<std::uint16_t>(x);
    return true;
}

bool IsRecorderModule(std::uint16_t vid, std::uint16_t pid, const std::vector<std::uint8_t>& config) {
    std::uint16_t want;
    if (EnvId("KSW_USB_VID", &want) && want != vid) return false;
    if (EnvId("KSW_USB_PID", &want) && want != pid) return false;
    std::uint8_t value = 0;
    std::vector<KUsbInterfaceInfo> interfaces;
    if (!ParseConfigDescriptor(config, &value, &interfaces) || value != 1) return false;
    for (const KUsbInterfaceInfo& itf : interfaces) {
        if (itf.number != 0 || itf.alternate != 0) continue;
        int found = 0;
        for (const KUsbEndpointInfo& ep : itf.endpoints) {
            bool data = ep.type == USB_ENDPOINT_TYPE_BULK || ep.type == USB_ENDPOINT_TYPE_INTERRUPT;
            if (data &&
                (ep.address == 0x81 || ep.address == 0x83 || ep.address == 0x85 || ep.address == 0x06))
                ++found;
        }
        // The first interface 0, alternate 0 decides; found counts its matching bulk or interrupt
        // endpoints.
        return found == 4;
    }
    return false;
}

namespace {
std::mutex g_lock;
std::unique_ptr<CRecorderDriver> g_driver;
} // namespace

bool StartRecorderDriver() {
    std::lock_guard g(g_lock);
    if (g_driver) return true;
    g_driver = std::make_unique<CRecorderDriver>(std::make_unique<KLibusbBus>(&IsRecorderModule));
    return NT_SUCCESS(g_driver->Start());
}

void StopRecorderDriver() {
    std::lock_guard g(g_lock);
    g_driver.reset();
}
