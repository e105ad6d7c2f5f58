// The recorder driver on the kit, reached through the device interface as a program does, with
// the simulated module on the simulated bus below it.
#include "driver/RecorderDriver.h"
#include "driver/UsbDrvDevice.h"
#include "driver/UsbDrvIoctl.h"
#include "driver/kit/libusbbus.h"
#include "platform/registry.h"
#include "tests/sim/SimRig.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cstring>
#include <future>
#include <thread>

namespace {

// The settings store of this test program lives in a scratch folder.
QTemporaryDir& RegistryDir() {
    // A function-local static is built on first use, so the folder exists when the initializer of
    // g_registryMoved asks for its path. The folder is removed when the program ends.
    static QTemporaryDir dir;
    return dir;
}
// Runs during static initialization, so the variable is set before the first test body. The value
// true only gives the lambda something to initialize.
const bool g_registryMoved = [] {
    qputenv("KSW_REGISTRY_DIR", RegistryDir().path().toUtf8());
    return true;
}();

// Collects the driver's trace.
class TraceLog {
public:
    // The sink may be called from the reader and poller threads of the tests below, so the text is
    // appended under the lock. It captures this, which ties the sink to the life of the object.
    TraceLog() {
        KTrace::SetSink([this](const std::string& s) {
            std::lock_guard g(m_lock);
            m_text += s;
        });
    }
    // Takes the sink away before the members die. A later trace call would otherwise write through
    // a dangling this.
    ~TraceLog() { KTrace::SetSink(nullptr); }
    std::string Text() {
        std::lock_guard g(m_lock);
        return m_text;
    }
    // Searches the copy that Text() returns and takes no lock itself. std::mutex is not recursive,
    // so locking here and calling Text() would block forever.
    bool Has(const std::string& s) { return Text().find(s) != std::string::npos; }
    void Clear() {
        std::lock_guard g(m_lock);
        m_text.clear();
    }

private:
    std::mutex m_lock;
    std::string m_text;
};

// Lists the device paths of the interfaces present right now. Each call builds a new device set,
// so a plug or unplug shows in the next call. An empty list means no interface or no set.
std::vector<std::string> PresentMembers() {
    std::vector<std::string> paths;
    HDEVINFO set =
        SetupDiGetClassDevs(&USBDRV_INTERFACE_GUID, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
    if (set == INVALID_HANDLE_VALUE) return paths;
    // The index has no upper bound of its own. The enumeration call fails past the last interface,
    // and that ends the loop.
    for (DWORD i = 0;; ++i) {
        SP_DEVICE_INTERFACE_DATA data{};
        data.cbSize = sizeof data;
        if (!SetupDiEnumDeviceInterfaces(set, nullptr, &USBDRV_INTERFACE_GUID, i, &data)) break;
        DWORD size = 0;
        // Called twice: without a buffer to learn the size, then with a buffer of that size. The
        // result of this first call is ignored because it fails by design.
        SetupDiGetDeviceInterfaceDetailA(set, &data, nullptr, 0, &size, nullptr);
        std::vector<char> buf(size);
        auto* detail = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_A*>(buf.data());
        // cbSize must hold the size of the structure's fixed head, not of the whole buffer with
        // the path.
        detail->cbSize = kDetailDataHeadSize;
        if (SetupDiGetDeviceInterfaceDetailA(set, &data, detail, size, nullptr, nullptr))
            paths.push_back(detail->DevicePath);
    }
    SetupDiDestroyDeviceInfoList(set);
    return paths;
}

// With no interface present it returns the same value as a failed CreateFileA, so callers test for
// INVALID_HANDLE_VALUE alone.
HANDLE OpenFirst() {
    auto paths = PresentMembers();
    if (paths.empty()) return INVALID_HANDLE_VALUE;
    return CreateFileA(paths[0].c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                       nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

// Gives each test a rig with its module present and an open handle to it. m_trace is built with
// the fixture, before SetUp creates the rig, so it also catches what the driver prints while the
// rig comes up.
class DriverTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_rig = std::make_unique<CSimRig>();
        m_h = OpenFirst();
        ASSERT_NE(m_h, INVALID_HANDLE_VALUE);
    }
    void TearDown() override {
        // A test that closes the handle itself must set m_h to INVALID_HANDLE_VALUE or to a new
        // handle, or this would close it twice.
        if (m_h != INVALID_HANDLE_VALUE) CloseHandle(m_h);
        m_rig.reset();
        // The fault counters are shared by the whole program. A test that stops early could leave
        // one armed for the next test.
        Faults().failAllocations = 0;
    }
    // Finds the device by its first name only. After a replug the member is called UsbDrvDevice1,
    // so this lookup no longer fits there.
    KPnpDevice* Device0() { return m_rig->Driver().FindDevice("UsbDrvDevice0"); }

    TraceLog m_trace;
    std::unique_ptr<CSimRig> m_rig;
    HANDLE m_h = INVALID_HANDLE_VALUE;
};

} // namespace

// Compares with literal values instead of the header's own names, so a changed definition fails
// here before it breaks a program that was built with the old values.
TEST(DriverInterface, ControlCodesAndGuidAreTheContract) {
    EXPECT_EQ(USBDRV_IOCTL_READ_COMMAND, 0x00226000u);
    EXPECT_EQ(USBDRV_IOCTL_WRITE_COMMAND, 0x0022A004u);
    EXPECT_EQ(GuidToString(USBDRV_INTERFACE_GUID), "{7D756CCC-2144-47C4-8462-4ADB28D4ECD5}");
}

TEST_F(DriverTest, IdleReadCommandSucceedsWithNoBytes) {
    std::uint8_t in[64] = {}, out[64];
    std::memset(out, 0xEE, sizeof out);
    // The preset 99 and the 0xEE fill can tell "set to zero" and "left alone" apart: n must change
    // and out must not.
    DWORD n = 99;
    ASSERT_TRUE(DeviceIoControl(m_h, USBDRV_IOCTL_READ_COMMAND, in, 64, out, 64, &n, nullptr));
    EXPECT_EQ(n, 0u);
    EXPECT_EQ(out[0], 0xEE) << "nothing is copied back for an empty poll";
    EXPECT_EQ(Device0()->OutstandingRequestCount(), 0);
}

// Each row is one DeviceIoControl call with its expected outcome. The error is compared only when
// the call fails and the returned count only when it succeeds.
TEST_F(DriverTest, RequestTable) {
    struct Case {
        const char* name;
        DWORD code;
        DWORD inLen, outLen;
        bool queueEvent;
        BOOL ok;
        DWORD error;
        DWORD returned;
        std::size_t bytesSent; // what reached the command endpoint (0: nothing)
    };
    // For the two known codes the count is the smaller of both lengths: 64 in and 16 out give 16,
    // 10 in and 64 out give 10. A zero on either side succeeds with 0 bytes, and such a write
    // sends nothing to the module.
    const Case cases[] = {
        {"read: event waiting", USBDRV_IOCTL_READ_COMMAND, 64, 64, true, TRUE, 0, 64, 0},
        {"read: zero input length", USBDRV_IOCTL_READ_COMMAND, 0, 64, true, TRUE, 0, 0, 0},
        {"read: output shorter", USBDRV_IOCTL_READ_COMMAND, 64, 16, true, TRUE, 0, 16, 0},
        {"write: 64/64", USBDRV_IOCTL_WRITE_COMMAND, 64, 64, false, TRUE, 0, 64, 64},
        {"write: input shorter", USBDRV_IOCTL_WRITE_COMMAND, 10, 64, false, TRUE, 0, 10, 10},
        {"write: zero output length", USBDRV_IOCTL_WRITE_COMMAND, 64, 0, false, TRUE, 0, 0, 0},
        {"unknown code", 0x00226008, 64, 64, false, FALSE, ERROR_INVALID_PARAMETER, 0, 0},
        {"unknown code, no buffers", 0x12345678, 0, 0, false, FALSE, ERROR_INVALID_PARAMETER, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CSimModule& m = m_rig->Module();
        // The module keeps the commands it has received, so they are cleared to let the check
        // below count this row's transfer alone.
        m.ClearCommands();
        // A write's output length bounds it too, so the output buffer is big enough for either.
        std::uint8_t in[64], out[64] = {};
        // Fills in with 1 to 64. No two bytes are equal and none is zero, so a shifted or cleared
        // transfer fails the memcmp.
        for (int i = 0; i < 64; ++i)
            in[i] = static_cast<std::uint8_t>(i + 1);
        if (c.queueEvent) m.RaiseCallerNumber("0123456789");
        DWORD n = 1234;
        SetLastError(0);
        // A zero length goes along with a null pointer, so these rows also cover missing buffers.
        BOOL ok = DeviceIoControl(m_h, c.code, c.inLen ? in : nullptr, c.inLen, c.outLen ? out : nullptr,
                                  c.outLen, &n, nullptr);
        EXPECT_EQ(ok, c.ok);
        if (!ok)
            EXPECT_EQ(GetLastError(), c.error);
        else
            EXPECT_EQ(n, c.returned);
        // The row with zero input length queues an event too but gets no bytes, so out holds
        // nothing to compare.
        if (c.queueEvent && c.returned) {
            EXPECT_EQ(out[0], 0x02);
            EXPECT_EQ(out[1], 0x41);
        }
        // A write must arrive as one transfer with exactly the bounded length, not padded to 64
        // bytes.
        auto sent = m.Commands();
        if (c.bytesSent) {
            ASSERT_EQ(sent.size(), 1u);
            ASSERT_EQ(sent[0].size(), c.bytesSent);
            EXPECT_EQ(0, std::memcmp(sent[0].data(), in, c.bytesSent));
        } else {
            EXPECT_TRUE(sent.empty());
        }
        EXPECT_EQ(Device0()->OutstandingRequestCount(), 0);
        // Drain what a case left behind.
        std::uint8_t z[64] = {};
        // Polls until one succeeds with 0 bytes or fails. Without this, an event that a row did
        // not fetch could be returned to the next read row.
        while (DeviceIoControl(m_h, USBDRV_IOCTL_READ_COMMAND, z, 64, out, 64, &n, nullptr) && n) {
        }
    }
}

TEST_F(DriverTest, PlainWritesAndReads) {
    CSimModule& m = m_rig->Module();
    std::uint8_t buf[10] = {1, 2, 3};
    DWORD n = 77;
    ASSERT_TRUE(WriteFile(m_h, buf, sizeof buf, &n, nullptr));
    EXPECT_EQ(n, 0u) << "a plain write sends nothing";
    EXPECT_TRUE(m.Commands().empty());

    // A zero-length read completes at once although the module is not recording. A 64-byte read in
    // that state waits, as StreamReadEndsWhenTheHandleCloses shows.
    ASSERT_TRUE(ReadFile(m_h, buf, 0, &n, nullptr));
    EXPECT_EQ(n, 0u);

    EXPECT_FALSE(FlushFileBuffers(m_h)) << "a major function the driver does not register";
    EXPECT_EQ(GetLastError(), ERROR_INVALID_FUNCTION);

    // A stream read while the module records: one block, the request bounded by the pipe.
    m.SetSilenceWhenIdle(false);
    // 62 samples fill one block exactly: a 64-byte block has two leading bytes and then the
    // samples.
    std::vector<std::uint8_t> alaw(62, 0x2A);
    m.StreamAlaw(alaw);
    std::uint8_t pkt[64] = {0x02, 0x11, 0x01, 0x01, 0x03};
    std::uint8_t out[64];
    ASSERT_TRUE(DeviceIoControl(m_h, USBDRV_IOCTL_WRITE_COMMAND, pkt, 64, out, 64, &n, nullptr));
    std::vector<std::uint8_t> big(10000);
    // Drops the output of the earlier calls, so the two sizes searched for below come from this
    // read.
    m_trace.Clear();
    // The caller asks for 10000 bytes, the trace shows the request cut to 0x1000 (4096), and one
    // block of 64 (0x40) ends the read. A short count is therefore a normal success.
    ASSERT_TRUE(ReadFile(m_h, big.data(), 10000, &n, nullptr));
    EXPECT_EQ(n, 64u);
    EXPECT_EQ(big[0], 63);
    EXPECT_EQ(big[2], 0x2A);
    EXPECT_EQ(big[63], 0x2A);
    EXPECT_TRUE(m_trace.Has("Read size : 0x00001000")) << m_trace.Text();
    EXPECT_TRUE(m_trace.Has("Read() got 0x00000040 bytes from USB"));
    EXPECT_EQ(Device0()->OutstandingRequestCount(), 0);
}

TEST_F(DriverTest, StreamReadEndsWhenTheHandleCloses) {
    std::uint8_t buf[64];
    DWORD n = 5;
    // The error code is kept per thread, so it is fetched on the reader's thread right after the
    // call. buf and n are declared before the future, whose destructor waits for the thread, so
    // they outlive the read.
    auto reader = std::async(std::launch::async, [&] {
        BOOL ok = ReadFile(m_h, buf, 64, &n, nullptr);
        return std::make_pair(ok, GetLastError());
    });
    // The read waits: the module is not recording.
    EXPECT_EQ(reader.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
    // Closing from this thread has to end the read that waits on the other one. If it did not,
    // reader.get() would block.
    ASSERT_TRUE(CloseHandle(m_h));
    auto [ok, error] = reader.get();
    // Set only after reader.get(), because the reader's lambda uses m_h by reference. It also
    // keeps TearDown from closing the handle again.
    m_h = INVALID_HANDLE_VALUE;
    EXPECT_FALSE(ok);
    EXPECT_EQ(error, ERROR_OPERATION_ABORTED);
    EXPECT_EQ(n, 0u);
    EXPECT_EQ(Device0()->OutstandingRequestCount(), 0);
    // The closed value stays dead.
    std::uint8_t z[64] = {};
    EXPECT_FALSE(DeviceIoControl(m_h, USBDRV_IOCTL_READ_COMMAND, z, 64, buf, 64, &n, nullptr));
}

// Keeps a waiting stream read and a stream of polls in flight while the module goes away, then
// checks that both fail, that the old handle can still be closed, and that a replug works through
// a new handle.
TEST_F(DriverTest, RemovalFailsRequestsAndReplugGivesAFreshMember) {
    CSimModule& m = m_rig->Module();
    std::uint8_t buf[64];
    DWORD n = 0;
    auto reader = std::async(std::launch::async, [&] { return ReadFile(m_h, buf, 64, &n, nullptr); });
    std::uint8_t z[64] = {}, out[64];
    auto poller = std::async(std::launch::async, [&] {
        DWORD k = 0;
        BOOL ok = TRUE;
        // Polls until the removal makes one fail.
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        // The time limit only keeps a broken driver from hanging the test. If it passes, ok is
        // still TRUE and the check on poller.get() fails.
        while (ok && std::chrono::steady_clock::now() < end)
            ok = DeviceIoControl(m_h, USBDRV_IOCTL_READ_COMMAND, z, 64, out, 64, &k, nullptr);
        return ok;
    });
    // The stream read must be waiting at the module when it goes.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // Unplugging too early would test a read that was never submitted. The loop waits until a
    // transfer is pending on endpoint 0x81, and the assertion after it tells success from a
    // timeout.
    while (m.PendingTransfers(0x81) == 0 && std::chrono::steady_clock::now() < end)
        std::this_thread::yield();
    ASSERT_GT(m.PendingTransfers(0x81), 0u);
    m.Unplug();
    EXPECT_FALSE(poller.get());
    EXPECT_FALSE(reader.get()) << "a stream read fails with the removal";
    EXPECT_EQ(n, 0u);
    // The interface disappears at once, although m_h is still open on the removed device.
    EXPECT_TRUE(PresentMembers().empty());
    EXPECT_FALSE(DeviceIoControl(m_h, USBDRV_IOCTL_WRITE_COMMAND, z, 64, out, 64, &n, nullptr));
    EXPECT_TRUE(m_rig->Driver().DeviceNames().empty());
    EXPECT_TRUE(CloseHandle(m_h));

    m.Plug();
    // The old handle does not come back to life with the module, so the path is looked up and
    // opened again.
    m_h = OpenFirst();
    ASSERT_NE(m_h, INVALID_HANDLE_VALUE);
    std::uint8_t connect[64] = {0x02, 0x10, 0x00, 0x00, 0x03};
    ASSERT_TRUE(DeviceIoControl(m_h, USBDRV_IOCTL_WRITE_COMMAND, connect, 64, out, 64, &n, nullptr));
    ASSERT_TRUE(DeviceIoControl(m_h, USBDRV_IOCTL_READ_COMMAND, z, 64, out, 64, &n, nullptr));
    EXPECT_EQ(n, 64u);
    EXPECT_EQ(out[1], 0x30);
    // The replugged module gets the next number, not the free 0. Compare
    // NamesStayDenseAcrossAFailedCreation, where a creation that fails uses up no number.
    EXPECT_EQ(m_rig->Driver().DeviceNames(), std::vector<std::string>{"UsbDrvDevice1"});
}

TEST_F(DriverTest, TransferFailuresAndStalls) {
    CSimModule& m = m_rig->Module();
    std::uint8_t z[64] = {}, out[64];
    DWORD n;
    // Affects a single transfer on the command endpoint: the first write fails and the identical
    // one after it succeeds.
    m.FailNextTransfer(0x06);
    EXPECT_FALSE(DeviceIoControl(m_h, USBDRV_IOCTL_WRITE_COMMAND, z, 64, out, 64, &n, nullptr));
    EXPECT_TRUE(m_trace.Has("Submit Urb is not successed.... "));
    EXPECT_TRUE(DeviceIoControl(m_h, USBDRV_IOCTL_WRITE_COMMAND, z, 64, out, 64, &n, nullptr));

    // A stall lasts until it is cleared, unlike the single failure above. Two polls in a row fail,
    // and the driver works again without a reopen.
    m.Stall(0x85, true);
    EXPECT_FALSE(DeviceIoControl(m_h, USBDRV_IOCTL_READ_COMMAND, z, 64, out, 64, &n, nullptr));
    EXPECT_FALSE(DeviceIoControl(m_h, USBDRV_IOCTL_READ_COMMAND, z, 64, out, 64, &n, nullptr));
    m.Stall(0x85, false);
    EXPECT_TRUE(DeviceIoControl(m_h, USBDRV_IOCTL_READ_COMMAND, z, 64, out, 64, &n, nullptr));

    // Armed for one allocation, so it has to be set again before the ReadFile below.
    Faults().failAllocations = 1;
    EXPECT_FALSE(DeviceIoControl(m_h, USBDRV_IOCTL_READ_COMMAND, z, 64, out, 64, &n, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_NO_SYSTEM_RESOURCES);
    Faults().failAllocations = 1;
    EXPECT_FALSE(ReadFile(m_h, out, 64, &n, nullptr));
    // The failed paths must also give back their request. A count above zero would mean that one
    // was never completed.
    EXPECT_EQ(Device0()->OutstandingRequestCount(), 0);
}

// Fails the second module's creation in two ways and checks that neither uses up a number. Both
// failures name UsbDrvDevice1, and the third module then gets that name.
TEST(DriverDevices, NamesStayDenseAcrossAFailedCreation) {
    TraceLog trace;
    CSimRig rig(false);
    // These sit on the rig's bus. They are declared after the rig and so are destroyed before it.
    CSimModule second(*rig.m_pBus, "2"), third(*rig.m_pBus, "3");
    rig.Module().Plug();
    Faults().failDeviceObjects = 1;
    second.Plug();
    EXPECT_TRUE(trace.Has("Error creating device UsbDrvDevice1\n")) << trace.Text();
    // Here the device object is created but its construction reports an error. The status appears
    // in the trace as 0xc000009a. It applies to one creation, since the third module then
    // succeeds.
    Faults().constructionStatus = STATUS_INSUFFICIENT_RESOURCES;
    // second is still plugged in after the first failure, so it must leave and return to cause
    // another creation attempt.
    second.Unplug();
    second.Plug();
    EXPECT_TRUE(trace.Has("Error constructing device UsbDrvDevice1 status 0xc000009a\n")) << trace.Text();
    third.Plug();
    EXPECT_EQ(rig.Driver().DeviceNames(), (std::vector<std::string>{"UsbDrvDevice0", "UsbDrvDevice1"}));
    EXPECT_EQ(PresentMembers().size(), 2u);

    KPnpDevice* d = rig.Driver().FindDevice("UsbDrvDevice1");
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->DeviceType(), FILE_DEVICE_UNKNOWN);
    EXPECT_EQ(d->Flags(), 0x2010u);
    EXPECT_EQ(d->CurrentPowerState(), PowerDeviceD0);

    // Member 0 is the first module present.
    HANDLE h = OpenFirst();
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    std::uint8_t z[64] = {}, out[64];
    DWORD n;
    // The command must reach the rig's own module and not the third one, which shows that the
    // first path belongs to the first device.
    ASSERT_TRUE(DeviceIoControl(h, USBDRV_IOCTL_WRITE_COMMAND, z, 64, out, 64, &n, nullptr));
    EXPECT_EQ(rig.Module().Commands().size(), 1u);
    EXPECT_TRUE(third.Commands().empty());
    CloseHandle(h);
    second.Unplug();
    third.Unplug();
}

// Each row spoils one part of the module's descriptors and names the trace line that start must
// print. Only a successful start shows an interface. A missing endpoint 0x83 is reported, yet the
// device still starts.
TEST(DriverDevices, StartResults) {
    struct Case {
        const char* name;
        std::function<void(CSimModule::Descriptors&)> change;
        const char* trace;
        bool started;
    };
    const Case cases[] = {
        {"all well", [](auto&) {}, "USB Configuration OK\n", true},
        {"no interface 0", [](auto& d) { d.interfaceNumber = 1; }, "Could not locate interface\n", false},
        {"other alternate", [](auto& d) { d.alternate = 1; }, "Could not locate interface\n", false},
        {"configuration unreadable", [](auto& d) { d.failConfigDescriptor = true; },
         "Could not get configuration descriptor\n", false},
        {"configuration refused", [](auto& d) { d.refuseConfiguration = true; },
         "Board did not accept configuration URB\n", false},
        {"device descriptor unreadable", [](auto& d) { d.failDeviceDescriptor = true; },
         "Failed to get device descriptor\n", false},
        {"endpoint 0x83 missing", [](auto& d) { d.endpoints.erase(d.endpoints.begin() + 1); },
         "Failed to open pipe object\n", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TraceLog trace;
        CSimRig rig(false);
        // The change has to come before Plug(), because the driver reads the descriptors while it
        // starts the device.
        c.change(rig.Module().m_Descriptors);
        rig.Module().Plug();
        EXPECT_TRUE(trace.Has("Entering UsbDrvDevice::OnStartDevice\n"));
        EXPECT_TRUE(trace.Has(c.trace)) << trace.Text();
        EXPECT_EQ(PresentMembers().size(), c.started ? 1u : 0u);
    }
}

TEST(DriverDevices, PnpMinorNamesAndPower) {
    TraceLog trace;
    CSimRig rig;
    KPnpDevice* d = rig.Driver().FindDevice("UsbDrvDevice0");
    ASSERT_NE(d, nullptr);
    // Covers the edges of the name table: 0x0E is a gap inside it, 0x18 has a name, 25 (0x19) is
    // the first value after that, and 0x40 lies far outside.
    const std::pair<std::uint8_t, const char*> cases[] = {
        {0x09, "IRP_MN_QUERY_CAPABILITIES"},
        {0x0E, "<unknown minor function>"},
        {0x18, "IRP_MN_QUERY_LEGACY_BUS_INFORMATION"},
        {25, "<unknown minor function>"},
        {0x40, "<unknown minor function>"},
    };
    for (auto [minor, name] : cases) {
        // The comparison below is for the whole text, so lines from the start or from the previous
        // row must be gone.
        trace.Clear();
        EXPECT_EQ(d->Pnp(minor), STATUS_SUCCESS);
        EXPECT_EQ(trace.Text(),
                  std::string("Entering UsbDrvDevice::DefaultPnp with IRP minor function=") + name + "\n");
        EXPECT_EQ(d->OutstandingRequestCount(), 0);
    }
    trace.Clear();
    EXPECT_EQ(d->Power(IRP_MN_SET_POWER, PowerDeviceD3), STATUS_SUCCESS);
    EXPECT_EQ(d->Power(IRP_MN_SET_POWER, PowerDeviceD0), STATUS_SUCCESS);
    EXPECT_EQ(d->Power(IRP_MN_QUERY_POWER, PowerDeviceD0), STATUS_SUCCESS);
    // Comparing the whole text checks the order and that nothing else was printed: D3 goes to
    // sleep, D0 to power up, and the query to the default handler even though it also names D0.
    EXPECT_EQ(trace.Text(), "Entering UsbDrvDevice::OnDeviceSleep\nEntering UsbDrvDevice::OnDevicePowerUp\n"
                            "Entering UsbDrvDevice::DefaultPower\n");
    EXPECT_EQ(d->OutstandingRequestCount(), 0);
}

TEST(DriverEntry, BreakOnEntryFromTheServiceKey) {
    TraceLog trace;
    {
        // A key that does not exist is no error: DriverEntry succeeds, the value stays 0 and no
        // load is traced. The block destroys this driver before the second one is built.
        UsbDrv drv;
        EXPECT_EQ(drv.DriverEntry("SYSTEM\\CurrentControlSet\\Services\\VKA3300-none"), STATUS_SUCCESS);
        EXPECT_EQ(drv.m_bBreakOnEntry, 0u);
        EXPECT_FALSE(trace.Has("m_bBreakOnEntry"));
        EXPECT_TRUE(trace.Has("In DriverEntry Compiled at "));
    }
    // The value is four little-endian bytes, so 05 00 00 00 is 5. The length is given because the
    // literal contains zero bytes and would otherwise be cut after the first byte.
    RegValue v{REG_DWORD, QByteArray("\x05\x00\x00\x00", 4)};
    ASSERT_TRUE(RegistryStore::Instance().CreateKey(HKEY_LOCAL_MACHINE,
                                                    QString(kRecorderServiceKey) + "\\Parameters"));
    ASSERT_TRUE(RegistryStore::Instance().SetValue(
        HKEY_LOCAL_MACHINE, QString(kRecorderServiceKey) + "\\Parameters", "BreakOnEntry", v));
    UsbDrv drv;
    EXPECT_EQ(drv.DriverEntry(kRecorderServiceKey), STATUS_SUCCESS);
    EXPECT_EQ(drv.m_bBreakOnEntry, 5u);
    EXPECT_TRUE(trace.Has("m_bBreakOnEntry loaded from registry, resulting value: [0x00000005]\n"));
}

TEST(DriverModuleMatch, SignatureAndIds) {
    CSimBus bus;
    CSimModule m(bus);
    // Kept as a copy, so it stays valid while the module's descriptors are changed below.
    const auto good = m.ConfigDescriptor();
    EXPECT_TRUE(IsRecorderModule(0x1234, 0x5678, good));
    m.m_Descriptors.endpoints.pop_back();
    EXPECT_FALSE(IsRecorderModule(0x1234, 0x5678, m.ConfigDescriptor()));
    // Restores the default descriptors, endpoints included, so the next check fails on the
    // configuration value alone.
    m.m_Descriptors = {};
    m.m_Descriptors.configValue = 2;
    EXPECT_FALSE(IsRecorderModule(0x1234, 0x5678, m.ConfigDescriptor()));
    EXPECT_FALSE(IsRecorderModule(0x1234, 0x5678, {1, 2, 3}));

    // The text is read as hexadecimal: "1234" matches 0x1234. Without the variables the ids do not
    // matter, as the first check shows.
    qputenv("KSW_USB_VID", "1234");
    EXPECT_TRUE(IsRecorderModule(0x1234, 0x5678, good));
    EXPECT_FALSE(IsRecorderModule(0x1235, 0x5678, good));
    // The vendor id still matches here, so it is the product id 9 against 0x5678 that rejects the
    // module.
    qputenv("KSW_USB_PID", "9");
    EXPECT_FALSE(IsRecorderModule(0x1234, 0x5678, good));
    // The environment belongs to the whole process, so a filter left behind would change the
    // matching in later tests.
    qunsetenv("KSW_USB_VID");
    qunsetenv("KSW_USB_PID");
}

TEST(DriverLibusb, NoModuleMeansNoDevice) {
    // No device of the test machine carries the module's interface and endpoints.
    CRecorderDriver driver(std::make_unique<KLibusbBus>(&IsRecorderModule));
    ASSERT_EQ(driver.Start(), STATUS_SUCCESS);
    // The cast holds because the driver was built with a KLibusbBus just above.
    auto* bus = static_cast<KLibusbBus*>(driver.Bus());
    // Must come before the counts. Until the first look is done they would be zero whatever is
    // attached.
    ASSERT_TRUE(bus->WaitForFirstLook(30000)) << "every device present at the start was looked at";
    EXPECT_EQ(bus->DeviceCount(), 0) << bus->LastError();
    EXPECT_TRUE(driver.Driver().DeviceNames().empty());
    EXPECT_TRUE(PresentMembers().empty());
    driver.Stop();

    // The program's entry runs the same way.
    EXPECT_TRUE(StartRecorderDriver());
    EXPECT_TRUE(PresentMembers().empty());
    StopRecorderDriver();
}

TEST_F(DriverTest, ModuleStreamsQueuedAudioWhileRecording) {
    CSimModule& m = m_rig->Module();
    m.SetSilenceWhenIdle(false);
    // 72 samples make one full block of 62 and a rest of 10. Each value equals its index, so a
    // lost or swapped sample shows.
    std::vector<std::uint8_t> alaw(62 + 10);
    for (std::size_t i = 0; i < alaw.size(); ++i)
        alaw[i] = static_cast<std::uint8_t>(i);
    m.StreamAlaw(alaw);
    std::uint8_t out[64], start[64] = {0x02, 0x11, 0x01, 0x01, 0x03},
                          stop[64] = {0x02, 0x12, 0x00, 0x00, 0x03};
    DWORD n;
    EXPECT_FALSE(m.IsRecording());
    ASSERT_TRUE(DeviceIoControl(m_h, USBDRV_IOCTL_WRITE_COMMAND, start, 64, out, 64, &n, nullptr));
    EXPECT_TRUE(m.IsRecording());

    // A full block, then the partial rest, in order.
    std::uint8_t block[64];
    ASSERT_TRUE(ReadFile(m_h, block, 64, &n, nullptr));
    ASSERT_EQ(n, 64u);
    // The first byte is the number of samples plus one: 62 samples give 63 here, and the rest of
    // 10 gives 11 below.
    EXPECT_EQ(block[0], 63);
    EXPECT_TRUE(std::equal(alaw.begin(), alaw.begin() + 62, block + 2));
    ASSERT_TRUE(ReadFile(m_h, block, 64, &n, nullptr));
    EXPECT_EQ(block[0], 11);
    EXPECT_TRUE(std::equal(alaw.begin() + 62, alaw.end(), block + 2));
    EXPECT_EQ(m.BlocksSent(), 2u);

    // Without queued samples the line gives silence.
    m.SetSilenceWhenIdle(true);
    ASSERT_TRUE(ReadFile(m_h, block, 64, &n, nullptr));
    EXPECT_EQ(block[0], 63);
    EXPECT_EQ(block[2], 0xD5);

    ASSERT_TRUE(DeviceIoControl(m_h, USBDRV_IOCTL_WRITE_COMMAND, stop, 64, out, 64, &n, nullptr));
    EXPECT_FALSE(m.IsRecording());
    // Replies: record start and stop accepted.
    std::uint8_t z[64] = {};
    // Replies wait in the module in the order of their commands, and each poll takes one. The
    // stream reads in between do not disturb them.
    ASSERT_TRUE(DeviceIoControl(m_h, USBDRV_IOCTL_READ_COMMAND, z, 64, out, 64, &n, nullptr));
    EXPECT_EQ(out[1], 0x31);
    EXPECT_EQ(out[3], 1);
    ASSERT_TRUE(DeviceIoControl(m_h, USBDRV_IOCTL_READ_COMMAND, z, 64, out, 64, &n, nullptr));
    EXPECT_EQ(out[1], 0x32);
}

TEST_F(DriverTest, ModuleAnswersTheCommandSet) {
    CSimModule& m = m_rig->Module();
    struct Case {
        std::vector<std::uint8_t> command;
        std::vector<std::uint8_t> reply; // first bytes of the answer; empty: none
    };
    // A command is 2, a code, a data count, the data and 3; for example, count 3 is followed by 7,
    // 8, 9. The reply code is the command code plus 0x20 for 0x10 and plus 0x10 for 0x50 to 0x5A.
    // 0x15, 0x16 and a command that does not begin with 2 get no answer.
    const Case cases[] = {
        {{2, 0x10, 0, 0, 3}, {2, 0x30, 1, 1, 3}},
        {{2, 0x15, 1, 1, 3}, {}},
        {{2, 0x16, 1, 1, 3}, {}},
        {{2, 0x50, 0, 0, 3}, {2, 0x60, 1, 1, 3}},
        {{2, 0x51, 1, 1, 3}, {2, 0x61, 1, 1, 3}},
        {{2, 0x52, 2, 0x10, 0x90, 3}, {2, 0x62, 1, 1, 3}},
        {{2, 0x54, 1, 2, 3}, {2, 0x64, 1, 2, 3}},
        {{2, 0x55, 0, 0, 3}, {2, 0x65, 2, 0, 0, 3}},
        {{2, 0x56, 3, 7, 8, 9, 3}, {2, 0x66, 3, 7, 8, 9, 3}},
        {{2, 0x57, 1, 6, 3}, {2, 0x67, 1, 1, 3}},
        {{2, 0x58, 1, 0x81, 3}, {2, 0x68, 1, 1, 3}},
        {{2, 0x59, 0, 0, 3}, {2, 0x69, 1, 1, 3}},
        {{2, 0x5A, 0, 0, 3}, {2, 0x6A, 14, 'V', 'K', 'A'}},
        {{0, 0x45}, {}},
    };
    for (const Case& c : cases) {
        // Zeroed for each row, so a short command goes out padded with zeros to 64 bytes.
        std::uint8_t cmd[64] = {}, out[64] = {}, z[64] = {};
        std::copy(c.command.begin(), c.command.end(), cmd);
        DWORD n;
        ASSERT_TRUE(DeviceIoControl(m_h, USBDRV_IOCTL_WRITE_COMMAND, cmd, 64, out, 64, &n, nullptr));
        ASSERT_TRUE(DeviceIoControl(m_h, USBDRV_IOCTL_READ_COMMAND, z, 64, out, 64, &n, nullptr));
        if (c.reply.empty()) {
            // The cast prints the code as a number. A std::uint8_t would be printed as a
            // character.
            EXPECT_EQ(n, 0u) << int(c.command[1]);
        } else {
            ASSERT_EQ(n, 64u) << int(c.command[1]);
            // Compares only the bytes listed in the row, so the long 0x6A answer is checked by its
            // first six.
            EXPECT_TRUE(std::equal(c.reply.begin(), c.reply.end(), out)) << int(c.command[1]);
        }
    }
    EXPECT_FALSE(m.IsRecording());
}
