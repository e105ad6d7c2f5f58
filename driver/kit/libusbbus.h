#pragma once
// The real USB bus through libusb-1.0: hot-plug arrivals and removals (or a rescan each second
// where hot-plug is not offered), asynchronous bulk and interrupt transfers on an event thread.
// Only devices that the match function accepts are reported.
#include "driver/kit/usb.h"

#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <thread>

struct libusb_context;
struct libusb_device;

class KLibusbBus : public KUsbBus {
public:
    // Takes the vendor and product ids and the configuration descriptor of configuration 1.
    using Match =
        std::function<bool(std::uint16_t vid, std::uint16_t pid, const std::vector<std::uint8_t>& config)>;
    explicit KLibusbBus(Match match);
    ~KLibusbBus() override;

    // Never fails for want of devices; a bus that cannot be reached counts as empty (see LastError).
    bool Start(Listener* listener) override;
    void Stop() override;
    std::string LastError() const;
    int DeviceCount() const;
    // True once every device present at the start has been looked at (or ms passed).
    bool WaitForFirstLook(int ms) const;

private:
    struct Device;
    struct Event {
        bool arrived;
        libusb_device* dev;
    };
    friend int HotplugCallback(libusb_context*, libusb_device*, int, void*);
    void Post(bool arrived, libusb_device* dev);
    void Worker();
    void Arrive(libusb_device* dev);
    void Leave(libusb_device* dev);
    void Rescan();
    void SetError(const std::string& e);

    Match m_match;
    Listener* m_pListener = nullptr;
    libusb_context* m_ctx = nullptr;
    bool m_bHotplug = false;
    int m_hotplugHandle = 0;
    std::thread m_eventThread, m_worker;
    std::atomic<bool> m_bRun{false};

    mutable std::mutex m_lock;
    std::condition_variable m_wake;
    mutable std::condition_variable m_looked;
    bool m_bFirstLookDone = false;
    std::deque<Event> m_events;
    std::map<libusb_device*, std::shared_ptr<Device>> m_devices;
    std::string m_strError;
};
