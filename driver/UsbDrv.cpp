/*
 * Reads the driver's settings at load and turns a module the bus reports into a numbered device
 * object. The unit counter is set to 0 in DriverEntry and names the next device in AddDevice.
 */
#include "driver/UsbDrv.h"

#include "driver/UsbDrvDevice.h"

extern KTrace t;

NTSTATUS UsbDrv::DriverEntry(const std::string& registryPath) {
    t << "In DriverEntry Compiled at " << __TIME__ << " on " << __DATE__ << "\n";

    KRegistryKey Params(registryPath, "Parameters");
    if (NT_SUCCESS(Params.LastError())) {
        m_bBreakOnEntry = 0;
        Params.QueryValue("BreakOnEntry", m_bBreakOnEntry);
        t << "m_bBreakOnEntry loaded from registry, resulting value: [" << m_bBreakOnEntry << "]\n";
    }
    m_Unit = 0;
    return STATUS_SUCCESS;
}

NTSTATUS UsbDrv::AddDevice(KUsbBusDevice* pdo) {
    t << "AddDevice called\n";
    const std::uint32_t unit = m_Unit;
    const std::string name = "UsbDrvDevice" + std::to_string(unit);

    UsbDrvDevice* device =
        CreateDevice<UsbDrvDevice>(name, FILE_DEVICE_UNKNOWN, nullptr, 0, DO_DIRECT_IO | DO_POWER_PAGABLE,
                                   [&] { return new UsbDrvDevice(pdo, unit); });
    if (!device) {
        t << "Error creating device UsbDrvDevice" << std::to_string(unit) << "\n";
        return STATUS_INSUFFICIENT_RESOURCES;
    }
    // A constructor cannot return a status, so the object exists even when its set-up failed and
    // has to be destroyed here.
    NTSTATUS status = device->ConstructorStatus();
    if (!NT_SUCCESS(status)) {
        t << "Error constructing device UsbDrvDevice" << std::to_string(unit) << " status " << status << "\n";
        DestroyDevice(device);
        return status;
    }
    // Counted only on success, so a failed attempt leaves its number to the next module.
    m_Unit++;
    device->SetCurrentPowerState(PowerDeviceD0);
    return status;
}
