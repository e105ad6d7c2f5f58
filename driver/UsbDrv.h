#pragma once
// The recorder's driver object: entry and one device object a module.
#include "driver/kit/kit.h"

class UsbDrv : public KDriver {
public:
    UsbDrv() = default;
    ~UsbDrv() override = default;

    NTSTATUS DriverEntry(const std::string& registryPath) override;
    NTSTATUS AddDevice(KUsbBusDevice* pdo) override;

    std::uint32_t UnitCount() const { return m_Unit; }
    std::uint32_t m_bBreakOnEntry = 0;

private:
    std::uint32_t m_Unit = 0;
};
