#pragma once
// One recorder module under the driver: its USB configuration, the requests of programs (two
// control codes on the command endpoints, stream reads on the audio endpoint).
#include "driver/kit/usb.h"

class UsbDrvDevice : public KPnpDevice {
public:
    UsbDrvDevice(KUsbBusDevice* pdo, std::uint32_t unit);
    ~UsbDrvDevice() override;

    NTSTATUS Create(KIrp I) override;
    NTSTATUS Close(KIrp I) override;
    NTSTATUS Read(KIrp I) override;
    NTSTATUS Write(KIrp I) override;
    NTSTATUS DeviceControl(KIrp I) override;
    NTSTATUS CleanUp(KIrp I) override;
    NTSTATUS SystemControl(KIrp I) override;
    NTSTATUS OnStartDevice(KIrp I) override;
    NTSTATUS OnStopDevice(KIrp I) override;
    NTSTATUS OnRemoveDevice(KIrp I) override;
    NTSTATUS DefaultPnp(KIrp I) override;
    NTSTATUS DefaultPower(KIrp I) override;
    NTSTATUS OnDevicePowerUp(KIrp I) override;
    NTSTATUS OnDeviceSleep(KIrp I) override;

    NTSTATUS ReadComplete(KIrp I, void* context);
    NTSTATUS USBDRV_IOCTL_READ_COMMAND_Handler(KIrp I);
    NTSTATUS USBDRV_IOCTL_WRITE_COMMAND_Handler(KIrp I);
    NTSTATUS CommandTransfer(KIrp& I, KUsbPipe& pipe, bool in);

    std::uint32_t Unit() const { return m_Unit; }
    // The time-out of the control-code transfers, in ms.
    static constexpr ULONG kControlTimeout = 100;
    static constexpr ULONG kMaxTransfer = 4096;

protected:
    // Completes an open or close at once, with its trace lines under the name.
    NTSTATUS CompleteAtOnce(KIrp I, const char* name);

    std::uint32_t m_Unit = 0;
    KUsbLowerDevice m_Lower;
    KUsbInterface m_Interface;
    KUsbPipe m_StreamPipe;  // 0x81 in: audio
    KUsbPipe m_Pipe83;      // 0x83 in: unused
    KUsbPipe m_ReplyPipe;   // 0x85 in: replies and events
    KUsbPipe m_CommandPipe; // 0x06 out: commands
};
