#pragma once
// A simulated VKA-3300 module on a simulated USB bus, for tests and benchmarks.
//
// The module answers the command set (a 0x1x command with its code + 0x20, a 0x5x command with
// its code + 0x10), raises the telephone's events on its reply endpoint 0x85, and while
// recording streams 64-byte A-law blocks on 0x81 at the line's rate (one block of 62 samples
// each 7.75 ms). It can be unplugged and plugged in again, and its endpoints can stall or fail a
// transfer. Everything it was sent is kept for the test to look at.
#include "driver/kit/usb.h"

#include <array>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using SimPacket = std::array<std::uint8_t, 64>;

class CSimModule;
class CSimUsbDevice;

// The bus: reports the plugged modules to the driver that listens.
class CSimBus : public KUsbBus {
public:
    CSimBus() = default;
    ~CSimBus() override;
    bool Start(Listener* listener) override;
    void Stop() override;

private:
    friend class CSimModule;
    void Arrive(const std::shared_ptr<CSimUsbDevice>& d);
    void Leave(const std::shared_ptr<CSimUsbDevice>& d);

    std::recursive_mutex m_lock; // arrivals and removals one at a time
    Listener* m_pListener = nullptr;
    std::vector<std::shared_ptr<CSimUsbDevice>> m_present;
};

class CSimModule {
public:
    // What the module's descriptors say; tests change it before plugging to make starts fail.
    struct Descriptors {
        std::uint16_t vid = 0x0547, pid = 0x3300;
        std::uint8_t configValue = 1;
        std::uint8_t interfaceNumber = 0;
        std::uint8_t alternate = 0;
        // address and transfer type of each endpoint
        std::vector<std::pair<std::uint8_t, std::uint8_t>> endpoints = {{0x81, USB_ENDPOINT_TYPE_BULK},
                                                                        {0x83, USB_ENDPOINT_TYPE_BULK},
                                                                        {0x85, USB_ENDPOINT_TYPE_INTERRUPT},
                                                                        {0x06, USB_ENDPOINT_TYPE_BULK}};
        bool failDeviceDescriptor = false;
        bool failConfigDescriptor = false;
        bool refuseConfiguration = false;
    };

    // Starts unplugged; Plug() attaches it to the bus.
    CSimModule(CSimBus& bus, std::string port = "1");
    ~CSimModule();
    CSimModule(const CSimModule&) = delete;
    CSimModule& operator=(const CSimModule&) = delete;

    Descriptors m_Descriptors;
    std::vector<std::uint8_t> ConfigDescriptor() const;

    void Plug();
    // Pulls the cable: running transfers fail, later ones cannot start, the bus reports the removal.
    void Unplug();
    bool IsPlugged() const;

    // Events of the telephone and the module.
    void RaiseRecordRequest();                             // 0x35
    // 0x36, the telephone hangs up: the event is raised at once, the audio the module still holds
    // from before it streams on at the line's rate, then the stream ends (no silence follows).
    void RaisePhoneStop();
    void RaiseCallerNumber(const std::string& digits);     // 0x41
    void RaiseFirmwareVersion();                           // 0x6A
    void RaiseWaveLoss(std::int8_t high, std::int8_t low); // 0x65
    // Any packet (or raw bytes) on the reply endpoint.
    void QueuePacket(const SimPacket& packet);
    static SimPacket MakePacket(std::uint8_t code, const std::vector<std::uint8_t>& payload);

    // Audio: A-law samples to stream while recording, at the line's rate, in arrival order.
    void StreamAlaw(const std::vector<std::uint8_t>& samples);
    // Without queued samples the line sends silence (0xD5); switched off, nothing is sent then.
    void SetSilenceWhenIdle(bool on);
    // Streams as fast as the reader takes the blocks instead of at the line's rate.
    void SetFastStream(bool fast);
    bool IsRecording() const;
    bool WaitForRecording(bool recording, int ms) const;
    std::uint64_t BlocksSent() const;
    std::size_t QueuedSamples() const;

    // Answers.
    void SetConnectAck(bool ack);
    void SetRecordStartAck(bool ack);
    void SetFirmwareVersion(const std::string& text);

    // Faults: a stalled endpoint fails every transfer until it is cleared; a failing one fails
    // its next transfer only.
    void Stall(std::uint8_t endpoint, bool on);
    void FailNextTransfer(std::uint8_t endpoint, NTSTATUS status = STATUS_DEVICE_DATA_ERROR);

    // What the module was sent, oldest first (each 64 bytes as written).
    std::vector<std::vector<std::uint8_t>> Commands() const;
    std::vector<std::uint8_t> CommandCodes() const;
    void ClearCommands();
    // Waits until a command with that code has arrived (counting from the start or the last clear).
    bool WaitForCommand(std::uint8_t code, int ms) const;
    // Transfers waiting on the endpoint for data (a blocked reader shows here).
    std::size_t PendingTransfers(std::uint8_t endpoint) const;
    // Transfers started on the endpoint so far: each one after the first ended the one before.
    std::uint64_t StartedTransfers(std::uint8_t endpoint) const;

private:
    friend class CSimUsbDevice;
    struct Pending;
    std::shared_ptr<KUsbTransfer> Submit(CSimUsbDevice* dev, std::uint8_t ep, std::uint8_t* buffer,
                                         ULONG length, KUsbBusDevice::Done done, NTSTATUS* status);
    void Cancel(Pending* p);
    void CancelAll(CSimUsbDevice* dev);
    void OnCommand(const std::vector<std::uint8_t>& bytes);
    void PushReply(const SimPacket& p);
    void Deliver();
    void StartStreaming();
    void StopStreaming();
    void StreamLoop();

    CSimBus& m_bus;
    std::string m_strPort;
    mutable std::mutex m_lock;
    mutable std::condition_variable m_changed;
    std::shared_ptr<CSimUsbDevice> m_pDevice;

    std::deque<SimPacket> m_replies;
    std::deque<std::vector<std::uint8_t>> m_blocks;
    std::deque<std::uint8_t> m_samples;
    std::map<std::uint8_t, std::deque<std::shared_ptr<Pending>>> m_pending;
    std::map<std::uint8_t, bool> m_stalled;
    std::map<std::uint8_t, std::uint64_t> m_started;
    std::map<std::uint8_t, NTSTATUS> m_failNext;
    std::vector<std::vector<std::uint8_t>> m_commands;

    bool m_bConnectAck = true;
    bool m_bRecordStartAck = true;
    bool m_bSilence = true;
    std::string m_strFirmware = "VKA-3300 V1.00";
    bool m_bRecording = false;
    std::uint64_t m_nBlocks = 0;
    std::uint8_t m_nSeq = 0;
    std::thread m_streamer;
    bool m_bStreamRun = false;
    bool m_bFast = false;
    bool m_bHungUp = false;
};
