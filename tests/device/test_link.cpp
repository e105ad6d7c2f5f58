// The control link: command texts to packets and log lines, the handle, the poll cycle and its
// handlers, and the whole way down to the simulated module and back.
#include "app/MainApp.h"
#include "app/Settings.h"
#include "device/CallCapture.h"
#include "device/ModuleProtocol.h"
#include "platform/paths.h"
#include "tests/device/FakeRecorderHost.h"
#include "tests/sim/SimRig.h"
#include "tests/support/testutil.h"

#include <QDir>
#include <QRegularExpression>
#include <gtest/gtest.h>
#include <thread>

namespace {

// A whole 64-byte packet from its first bytes, the rest zero: five values leave 59 zeros. The
// index is not checked, so a list may hold at most 64 values.
std::vector<std::uint8_t> Bytes(std::initializer_list<int> b) {
    std::vector<std::uint8_t> v(64, 0);
    int i = 0;
    for (int x : b)
        v[i++] = static_cast<std::uint8_t>(x);
    return v;
}

QString Rule() {
    return QString(36, '=');
}

// Removes the handle a test left open, so the next one starts closed.
struct DeviceReset {
    // A temporary object is enough, because the open handle is shared by all CRecorderDevice
    // objects. Tests declare the reset as their first local, so it is destroyed last, after the
    // link and the simulated module.
    ~DeviceReset() { CRecorderDevice().Close(); }
};

} // namespace

TEST(HexConverter, Conversions) {
    CHexConverter h;
    // Digits are taken in pairs and a later pair replaces an earlier one, so "1234" gives 0x34. A
    // single digit left over, as in "57 0", changes nothing, leading line breaks are skipped, and
    // letters that are not hex count as zero.
    const std::pair<const char*, int> texts[] = {
        {"57", 0x57}, {"57 0", 0x57},   {"1234", 0x34}, {"0x", 0x00},
        {"aF", 0xAF}, {"\r\n5A", 0x5A}, {"zz", 0x00},
    };
    for (auto [text, want] : texts) {
        // No row expects 0xEE, so finding it afterwards means that nothing was written.
        unsigned char out = 0xEE;
        EXPECT_EQ(h.HexTextToByte(text, &out), 0) << text;
        EXPECT_EQ(out, want) << text;
    }
    unsigned char out = 0xEE;
    // An empty text is reported by the return value 1 and leaves the output as it was.
    EXPECT_EQ(h.HexTextToByte("", &out), 1);
    EXPECT_EQ(out, 0xEE);
    out = 0xEE;
    h.HexTextToByte("5", &out);
    EXPECT_EQ(out, 0xEE) << "no complete pair, nothing written";

    EXPECT_EQ(h.HexPairToInt("1F"), 31);
    EXPECT_EQ(h.HexPairToInt("ff"), 255);
    EXPECT_EQ(h.HexPairToInt("G1"), 0); // -1 + 1
    EXPECT_EQ(h.HighNibble('0'), 0);
    // The digit's value times sixteen: 10 * 16 = 160.
    EXPECT_EQ(h.HighNibble('a'), 160);
    EXPECT_EQ(h.LowNibble('x'), 0);
}

TEST(HexConverter, CommandTexts) {
    using namespace ksw::proto;
    const std::pair<QString, const char*> texts[] = {
        {CommandText(CMD_CONNECT), "0x10"},
        {CommandText(CMD_CTI_MODE, {0}), "0x51 0x00"},
        {CommandText(CMD_CTI_PHONE_DATA, {0x6A, 0xEA}), "0x52 0x6A 0xEA"},
        {CommandText(CMD_FIRMWARE_VERSION), "0x5A"},
    };
    for (const auto& [text, want] : texts)
        EXPECT_EQ(text, want);
    // The reply's code lies 0x20 above the command's, as the packets further down show: 0x12 is
    // answered by 0x32 and 0x57 by 0x67.
    EXPECT_EQ(ReplyCode(CMD_CONNECT), EVT_CONNECT_REPLY);
    EXPECT_EQ(ReplyCode(CMD_RECORD_STOP), EVT_RECORD_STOP_REPLY);
    EXPECT_EQ(ReplyCode(CMD_CTI_MODE), EVT_CTI_MODE_REPLY);
    EXPECT_EQ(ReplyCode(CMD_FIRMWARE_VERSION), EVT_FIRMWARE_VERSION);
}

TEST(ControlPackets, GainBytes) {
    // Sign and size, not two's complement: the top bit marks a gain of zero or below and the low
    // bits hold the amount. -10 becomes 0x80 + 0x0A = 0x8A, and 0 is sent as 0x80.
    const std::pair<int, const char*> gains[] = {{6, "0x06"}, {20, "0x14"}, {1, "0x01"},
                                                 {0, "0x80"}, {-1, "0x81"}, {-10, "0x8A"}};
    for (auto [g, text] : gains)
        EXPECT_EQ(CDeviceLink::FormatGainByte(g), text) << g;
}

TEST(ControlPackets, TextsToPacketsAndLogLines) {
    CFakeRecorderHost host;
    CDeviceLink link(&host, host.foundation, host.notice);
    struct Case {
        QString text;
        std::vector<std::uint8_t> packet;
        QString name;
        QString log;
    };
    // A packet is 0x02, command, payload length, payload, 0x03; a command without parameters
    // mostly carries a zero filler before the 0x03. A value the command does not take, such as
    // "0x51 0x02", leaves the first byte 0 and the log text empty, though the name is still set.
    // "0x16 0x07" sends 1 whatever was given. "0x52 " counts the empty text after the space as one
    // zero byte, which explains the two spaces in its log line. Names are compared exactly,
    // spelling and trailing spaces included.
    const Case cases[] = {
        {"0x10", Bytes({2, 0x10, 0, 0, 3}), "Connction", "0x02 0x10 0x00 0x00 0x03"},
        {"0x11", Bytes({2, 0x11, 1, 1, 3}), "Record Start", "0x02 0x11 0x01 0x01 0x03"},
        {"0x12", Bytes({2, 0x12, 0, 0, 3}), "Record Stop", "0x02 0x12 0x00 0x00 0x03"},
        {"0x15 0x01", Bytes({2, 0x15, 1, 1, 3}), "DKT Record Start ", "0x02 0x15 0x01 0x01 0x03"},
        {"0x15 0x00", Bytes({2, 0x15, 1, 0, 3}), "DKT Record Start ", "0x02 0x15 0x01 0x00 0x03"},
        {"0x16 0x07", Bytes({2, 0x16, 1, 1, 3}), "Record DKT Stop", "0x02 0x16 0x01 0x01 0x03"},
        {"0x50", Bytes({2, 0x50, 0, 0, 3}), "DEBUG Defult Rec", "0x02 0x50 0x00 0x00 0x03"},
        {"0x51 0x01", Bytes({2, 0x51, 1, 1, 3}), "DEBUG CTI", "0x02 0x51 0x01 0x01 0x03"},
        {"0x51 0x00", Bytes({2, 0x51, 1, 0, 3}), "DEBUG CTI", "0x02 0x51 0x01 0x00 0x03"},
        {"0x51 0x02", Bytes({0, 0x51}), "DEBUG CTI", ""},
        {"0x52 0x10 0x90", Bytes({2, 0x52, 2, 0x10, 0x90, 3}), "DEBUG CTI DKT",
         "0x02 0x52 0x02 0x10 0x90 0x03"},
        {"0x52", Bytes({2, 0x52, 0, 3}), "DEBUG CTI DKT", "0x02 0x52 0x00 0x03"},
        {"0x52 ", Bytes({2, 0x52, 1, 0, 3}), "DEBUG CTI DKT", "0x02 0x52 0x01  0x03"},
        {"0x54 0x02", Bytes({2, 0x54, 1, 2, 3}), "DEBUG Change Record Direction", "0x02 0x54 0x01 0x02 0x03"},
        {"0x54 0x03", Bytes({0, 0x54}), "DEBUG Change Record Direction", ""},
        {"0x55", Bytes({2, 0x55, 0, 0, 3}), "DEBUG Defult Rec", "0x02 0x55 0x00 0x00 0x03"},
        {"0x56 0x01 0x02 0x03", Bytes({2, 0x56, 3, 1, 2, 3, 3}), "Loop Test",
         "0x02 0x56 0x03 0x01 0x02 0x03 0x03"},
        {"0x57 0x06", Bytes({2, 0x57, 1, 6, 3}), "RX Volume Set", "0x02 0x57 0x01 0x06 0x03"},
        {"0x58 0x81", Bytes({2, 0x58, 1, 0x81, 3}), "TX Volume Set", "0x02 0x58 0x01 0x81 0x03"},
        {"0x59", Bytes({2, 0x59, 0, 0, 3}), "Bluk Loop Test", "0x02 0x59 0x00 0x00 0x03"},
        {"0x5A", Bytes({2, 0x5A, 0, 0, 3}), "DKT F/W Version", "0x02 0x5A 0x00 0x00 0x03"},
        {"0x45", Bytes({0, 0x45}), "", ""},
        {"0x0123456", Bytes({0, 0x23}), "", ""},
    };
    for (const Case& c : cases) {
        // Left uninitialised, and all 64 bytes are compared below, so BuildControlPacket has to
        // clear the unused tail itself.
        unsigned char pkt[64];
        QString name, log;
        // True even for an unknown command such as 0x45; what marks that packet is its first byte,
        // which stays 0.
        ASSERT_TRUE(link.BuildControlPacket(c.text, pkt, &name, &log)) << c.text.toStdString();
        EXPECT_EQ(std::vector<std::uint8_t>(pkt, pkt + 64), c.packet) << c.text.toStdString();
        EXPECT_EQ(name, c.name) << c.text.toStdString();
        EXPECT_EQ(log, c.log) << c.text.toStdString();
    }

    // The beep tone setting decides Record Start's byte; a missing setting means on.
    host.foundation.SetRegInt("beeptone", 0);
    unsigned char pkt[64];
    QString name, log;
    link.BuildControlPacket("0x11 0x01", pkt, &name, &log);
    // The text asked for 1, but the setting wins.
    EXPECT_EQ(pkt[3], 0);
    EXPECT_EQ(log, "0x02 0x11 0x01 0x00 0x03");
    // Not a test for non-zero: 2 switches the tone off just as 0 does.
    host.foundation.SetRegInt("beeptone", 2);
    link.BuildControlPacket("0x11", pkt, &name, &log);
    EXPECT_EQ(pkt[3], 0);
}

TEST(ControlPackets, RefusedTexts) {
    DeviceReset reset;
    CFakeRecorderHost host;
    CDeviceLink link(&host, host.foundation, host.notice);
    // Start byte, command, length and end byte take four of the 64 bytes, which leaves 60 for the
    // payload. 61 parameters would need 65 bytes and are refused; 60 fill the packet exactly, with
    // the last one at index 62 and the end byte at 63.
    QString sixtyOne = "0x52";
    for (int i = 0; i < 61; ++i)
        sixtyOne += " 0x11";
    QString sixty = "0x52";
    for (int i = 0; i < 60; ++i)
        sixty += " 0x22";

    const struct {
        int language;
        QString box;
    } languages[] = {{1, "1|Caution|Packet Error"}, {2, "1|Achtung|Paketfehler"}};
    for (const auto& [language, box] : languages) {
        theApp.SetLanguage(language);
        // Too short for a hex pair, empty, and one parameter too many. All three are refused
        // before the device is touched, so the failure count stays 0 although no module is there.
        for (const QString& text : {QString("0x1"), QString(""), sixtyOne}) {
            host.Clear();
            link.WriteControlPacket(text);
            ASSERT_EQ(host.Boxes().size(), 1u);
            EXPECT_EQ(host.Boxes()[0], box);
            EXPECT_TRUE(host.Log().empty()) << "nothing logged";
            EXPECT_EQ(link.m_nLinkFailures, 0) << "nothing written";
        }
    }
    theApp.SetLanguage(1);
    unsigned char pkt[64];
    QString name, log;
    ASSERT_TRUE(link.BuildControlPacket(sixty, pkt, &name, &log));
    EXPECT_EQ(pkt[2], 60);
    EXPECT_EQ(pkt[62], 0x22);
    EXPECT_EQ(pkt[63], 0x03);
}

// No simulated module is made here, so every write fails. m_nLinkFailures counts the failures,
// m_bDeviceLost silences the log, and m_bHadLinkFailure remembers that one has happened. The test
// resets the first two by hand, as a connect ACK would, and leaves the third at 1, so the next
// failure is no longer the first since the start.
TEST(ControlPackets, WriteFailureBookkeeping) {
    DeviceReset reset;
    CFakeRecorderHost host;
    CDeviceLink link(&host, host.foundation, host.notice);
    host.m_pLink = &link;

    // The first failure after start: logged (the link was not lost), no box, the link is lost.
    link.WriteControlPacket("0x10");
    ASSERT_EQ(host.Log().size(), 1u);
    EXPECT_EQ(host.Log()[0], "<-Connction_REQ \n 0x02 0x10 0x00 0x00 0x03\n" + Rule());
    EXPECT_TRUE(host.Boxes().empty());
    EXPECT_EQ(host.Count(WM_DEVICE_STATE), 0);
    EXPECT_EQ(link.m_bDeviceLost, 1);
    EXPECT_EQ(link.m_nLinkFailures, 1);
    EXPECT_EQ(link.m_bHadLinkFailure, 1);

    // While lost: written, not logged.
    host.Clear();
    link.WriteControlPacket("0x57 0x06");
    EXPECT_TRUE(host.Log().empty());
    EXPECT_EQ(link.m_nLinkFailures, 2);

    // After a connect ACK reset the failures, the next failure warns once.
    link.m_nLinkFailures = 0;
    link.m_bDeviceLost = 0;
    host.Clear();
    link.WriteControlPacket("0x12");
    EXPECT_EQ(host.Count(WM_DEVICE_STATE), 1);
    EXPECT_EQ(link.m_strOnline, "Off Line");
    // The warning is shown from the event loop.
    EXPECT_TRUE(host.Boxes().empty());
    DeliverPosted();
    ASSERT_EQ(host.Boxes().size(), 1u);
    EXPECT_EQ(host.Boxes()[0], "system|Caution|VKA-3300 USB cable is disconnected.");
    // Another failure of the same loss: the count of boxes must stay at one even after the event
    // loop has run.
    link.WriteControlPacket("0x12");
    DeliverPosted();
    EXPECT_EQ(host.Boxes().size(), 1u);
}

// A box the poll thread asks for is shown on the window's thread while the thread goes on; one
// that comes due while the window ends is dropped.
TEST(ControlPackets, BoxesFromTheLinksThreadsWaitForTheWindow) {
    DeviceReset reset;
    CFakeRecorderHost host;
    CDeviceLink link(&host, host.foundation, host.notice);
    // The join returns before the event loop has run, so the write cannot be waiting for its box
    // to be shown. A write that did wait for this thread would hang here.
    std::thread([&] { link.WriteControlPacket("0x1"); }).join();
    EXPECT_TRUE(host.Boxes().empty());
    DeliverPosted();
    EXPECT_EQ(host.Boxes(), std::vector<QString>{"1|Caution|Packet Error"});

    host.Clear();
    std::thread([&] {
        link.WriteControlPacket("0x1");
        link.ShowSystemWarning("Caution", "ending");
    }).join();
    // Set only after both boxes were asked for: whether the window is ending is looked at when a
    // box comes due, not when it is requested.
    host.m_bEnding = true;
    DeliverPosted();
    EXPECT_TRUE(host.Boxes().empty());
}

TEST(RecorderDevice, ClosedAndAbsent) {
    DeviceReset reset;
    CRecorderDevice dev;
    unsigned char buf[64] = {};
    std::uint64_t before = DevifEnumerationCount();
    // Nothing is plugged in yet. Opening searches the devices once, finds none and leaves the
    // shared handle invalid, so the write and both reads below fail with -1.
    EXPECT_EQ(dev.Open(), -1);
    EXPECT_EQ(DevifEnumerationCount(), before + 1);
    EXPECT_EQ(g_hRecorderDevice.load(), INVALID_HANDLE_VALUE);
    EXPECT_EQ(dev.WriteCommand(buf), -1);
    EXPECT_EQ(dev.ReadCommand(buf), -1);
    EXPECT_EQ(dev.ReadStream(buf), -1);
    EXPECT_EQ(dev.Close(), 0);

    CSimRig rig;
    EXPECT_EQ(dev.Open(), 0);
    before = DevifEnumerationCount();
    EXPECT_EQ(dev.Open(), 0);
    EXPECT_EQ(DevifEnumerationCount(), before) << "an open handle is not looked for again";
    EXPECT_EQ(dev.ReadStream(nullptr), -1);
    // The three results of a read: 0 when the module has nothing to say, 64 for a packet, -1 for a
    // failure.
    EXPECT_EQ(dev.ReadCommand(buf), 0) << "idle module";
    EXPECT_EQ(std::count(buf, buf + 64, 0), 64);
    unsigned char connect[64] = {2, 0x10, 0, 0, 3};
    EXPECT_EQ(dev.WriteCommand(connect), 64);
    EXPECT_EQ(dev.ReadCommand(buf), 64);
    EXPECT_EQ(buf[1], 0x30);

    // A failed read leaves the caller's buffer alone and does not close the handle.
    rig.Module().Stall(0x85, true);
    // A filling that no earlier read left behind, so a failed read that wrote to the buffer would
    // be noticed.
    std::fill(buf, buf + 64, 0x77);
    EXPECT_EQ(dev.ReadCommand(buf), -1);
    EXPECT_EQ(buf[0], 0x77);
    EXPECT_TRUE(CRecorderDevice::IsOpen());
    dev.Close();
    EXPECT_EQ(dev.Close(), 0);
}

TEST(RecorderDevice, StreamReadEndsWithTheClose) {
    DeviceReset reset;
    CSimRig rig;
    CRecorderDevice dev;
    ASSERT_EQ(dev.Open(), 0);
    unsigned char buf[64];
    // No read returns 99, so this value means that the reader is still waiting.
    std::atomic<int> result{99};
    std::thread reader([&] { result = dev.ReadStream(buf); });
    // The read must already be waiting at the module before the handle is closed. A read begun
    // after the close would find no handle and give -1 instead of the 0 expected below.
    ASSERT_TRUE(WaitFor([&] { return rig.Module().PendingTransfers(0x81) > 0; }, 30000))
        << "no audio yet: the read waits at the module";
    EXPECT_EQ(result, 99);
    dev.Close();
    // The close has to wake the reader, or this join never returns. The result may be checked only
    // after it.
    reader.join();
    EXPECT_EQ(result, 0) << "a failed stream read counts 0 bytes";
}

// ---- the poll cycle, one cycle at a time on this thread ----

class PollTest : public ::testing::Test {
protected:
    void SetUp() override {
        host.m_pLink = &link;
        // Opening sends five commands, and the ACK to the connect brings the firmware request. One
        // cycle takes one packet, so the eight cycles below cover the six answers, and each test
        // starts with an idle module and empty records.
        ASSERT_EQ(link.OpenRecorderDevice(), 0);
        // Take the answers to the start-up commands.
        for (int i = 0; i < 8; ++i)
            link.PollControlChannel();
        rig.Module().ClearCommands();
        host.Clear();
    }
    // The handle outlives the fixture's objects, so it is closed here for the next test.
    void TearDown() override { link.m_Device.Close(); }
    QString LastLog() { return host.Log().empty() ? QString() : host.Log().back(); }

    // The order matters: the link is built from parts of the host and so comes after it, and the
    // module, declared first, goes last.
    CSimRig rig;
    CFakeRecorderHost host;
    CDeviceLink link{&host, host.foundation, host.notice};
};

TEST_F(PollTest, ReceivedPacketsAreNamedAndLogged) {
    struct Case {
        std::uint8_t code;
        std::vector<std::uint8_t> payload;
        QString line; // "" when the cycle logs nothing of its own
    };
    // "->" marks a received packet and "<-" a sent one. A received packet without payload has its
    // 0x03 right after the length, with no filler. An unknown code such as 0x45 is still logged,
    // with an empty name, while 0x66 and 0x69 log nothing. In an ACK or NAK the payload byte
    // decides: 1 accepts, 0 refuses.
    const Case cases[] = {
        {0x60, {1}, "->DEBUG Defult Rec ACK \n 0x02 0x60 0x01 0x01 0x03 \n" + Rule()},
        {0x61, {0}, "->DEBUG MIRROR MODE None Mode \n 0x02 0x61 0x01 0x00 0x03 \n" + Rule()},
        {0x61, {1}, "->DEBUG MIRROR MODE Mirror Mode \n 0x02 0x61 0x01 0x01 0x03 \n" + Rule()},
        {0x62, {}, "->DEBUG MP Data \n 0x02 0x62 0x00 0x03 \n" + Rule()},
        {0x64, {0}, "->DEBUG Change Record Direction Both(TX/RX) \n 0x02 0x64 0x01 0x00 0x03 \n" + Rule()},
        {0x64, {5}, "->DEBUG Change Record DirectionNot Data \n 0x02 0x64 0x01 0x05 0x03 \n" + Rule()},
        {0x67, {0}, "->RX Volume NAK \n 0x02 0x67 0x01 0x00 0x03 \n" + Rule()},
        {0x68, {1}, "->TX Volume ACK \n 0x02 0x68 0x01 0x01 0x03 \n" + Rule()},
        {0x45, {9}, "-> \n 0x02 0x45 0x01 0x09 0x03 \n" + Rule()},
        {0x32, {1}, "->Record Stop ACK \n 0x02 0x32 0x01 0x01 0x03 \n" + Rule()},
        {0x31, {0}, "->Record Start NAK \n 0x02 0x31 0x01 0x00 0x03 \n" + Rule()},
        {0x66, {1, 2}, ""},
        {0x69, {1}, ""},
    };
    for (const Case& c : cases) {
        host.Clear();
        rig.Module().QueuePacket(CSimModule::MakePacket(c.code, c.payload));
        link.PollControlChannel();
        if (c.line.isEmpty())
            EXPECT_TRUE(host.Log().empty()) << c.code;
        else
            EXPECT_EQ(LastLog(), c.line) << c.code;
    }
}

TEST_F(PollTest, BadPacketsAreDropped) {
    SimPacket over{};
    over[0] = 2;
    over[1] = 0x41;
    // One more than fits: 61 payload bytes and four of framing make 65. The code is that of a
    // caller number, so a packet let through would show as a message.
    over[2] = 61;
    rig.Module().QueuePacket(over);
    link.PollControlChannel();
    EXPECT_EQ(host.Log(), std::vector<QString>{"KSW : nPacket is over 64"});
    EXPECT_EQ(host.Count(WM_CALLER_NUMBER), 0);

    host.Clear();
    SimPacket zero = CSimModule::MakePacket(0x41, {'1'});
    // Without its start byte a packet is ignored silently, unlike the one with the bad length,
    // which is logged.
    zero[0] = 0;
    rig.Module().QueuePacket(zero);
    link.PollControlChannel();
    EXPECT_TRUE(host.Log().empty());
    EXPECT_TRUE(host.Messages().empty());
}

TEST_F(PollTest, EventsReachTheWindow) {
    rig.Module().RaiseCallerNumber("");
    rig.Module().RaiseCallerNumber("0123456789");
    rig.Module().RaiseFirmwareVersion();
    for (int i = 0; i < 3; ++i)
        link.PollControlChannel();
    auto msgs = host.Messages();
    ASSERT_EQ(msgs.size(), 3u);
    EXPECT_EQ(msgs[0].msg, WM_CALLER_NUMBER);
    // A call without a number still reaches the window, with this text in place of the digits.
    EXPECT_EQ(msgs[0].text, "Unknown");
    EXPECT_EQ(msgs[1].text, "0123456789");
    EXPECT_EQ(msgs[2].msg, WM_FIRMWARE_VERSION);
    EXPECT_EQ(link.m_strFirmwareVersion, "VKA-3300 V1.00");
    EXPECT_EQ(host.Log()[1],
              "->TelNumber \n 0x02 0x41 0x0A 0x30 0x31 0x32 0x33 0x34 0x35 0x36 0x37 0x38 0x39 0x03 \n" +
                  Rule());
}

TEST_F(PollTest, WaveLossIsSummedAndLoggedOnChange) {
    rig.Module().RaiseWaveLoss(0, 5);
    // The count is a signed byte, so 0x80 is -128 and the sum goes from 5 to 5 - 128 = -123. The
    // zero that follows changes nothing and logs nothing.
    rig.Module().RaiseWaveLoss(0, static_cast<std::int8_t>(0x80));
    rig.Module().RaiseWaveLoss(0, 0);
    for (int i = 0; i < 3; ++i)
        link.PollControlChannel();
    EXPECT_EQ(link.m_nWaveLoss, -123);
    EXPECT_EQ(host.Log(),
              (std::vector<QString>{"PCM Data LOSE : 5 \n" + Rule(), "PCM Data LOSE : -123 \n" + Rule()}));
}

TEST_F(PollTest, TelephoneRecordRequest) {
    struct Case {
        int recMod;
        bool playing;
        int requests;
        std::uint8_t answer;
        int finished;
        LRESULT window; // the window's answer
    };
    // While something is playing, the window is not asked and the module gets 0. Otherwise the
    // window is asked once and its answer decides the byte sent back. With m_setRecMod at 1, the
    // capture is also ended once before the module is told yes.
    const Case cases[] = {{0, false, 1, 1, 0, 0},
                          {0, true, 0, 0, 0, 0},
                          {1, true, 0, 0, 0, 0},
                          {1, false, 1, 1, 1, 0},
                          {0, false, 1, 0, 0, RECORD_REQUEST_REFUSED}};
    for (const Case& c : cases) {
        host.Clear();
        // The host and the link are shared by all rows, so each row sets or clears what the one
        // before it left.
        host.m_nFinishCaptures = 0;
        rig.Module().ClearCommands();
        link.m_setRecMod = c.recMod;
        host.m_bPlaying = c.playing;
        host.m_nRecordRequestResult = c.window;
        rig.Module().RaiseRecordRequest();
        link.PollControlChannel();
        EXPECT_EQ(host.Count(WM_PHONE_RECORD_REQUEST), c.requests);
        // One cycle both takes the request and answers it, with a single command.
        ASSERT_EQ(rig.Module().Commands().size(), 1u);
        EXPECT_EQ(rig.Module().Commands()[0], Bytes({2, 0x15, 1, c.answer, 3}));
        EXPECT_EQ(host.m_nFinishCaptures, c.finished);
        auto log = host.Log();
        ASSERT_GE(log.size(), 2u);
        EXPECT_EQ(log[0], "KSW : Forced Starting From System");
        EXPECT_EQ(log[1], "->DKT Record Start \n 0x02 0x35 0x01 0x01 0x03 \n" + Rule());
        // A request the window cannot honour is refused to the module and logged, never dropped.
        EXPECT_EQ(std::count(log.begin(), log.end(), "KSW : Record request of the telephone refused"),
                  c.window == RECORD_REQUEST_REFUSED ? 1 : 0);
    }
}

TEST_F(PollTest, ConnectNakRetriesAndLaterAckResets) {
    rig.Module().QueuePacket(CSimModule::MakePacket(0x30, {0}));
    link.PollControlChannel();
    EXPECT_EQ(link.m_bDeviceLost, 1);
    EXPECT_EQ(link.m_nLinkFailures, 1);
    EXPECT_TRUE(host.Boxes().empty()) << "no warning for the first failure";
    // The NAK is answered at once by a new connect and both gains. They leave no log lines,
    // because writes are not logged while the link is lost; the NAK itself therefore stays the
    // last line.
    EXPECT_EQ(rig.Module().CommandCodes(), (std::vector<std::uint8_t>{0x10, 0x57, 0x58}));
    EXPECT_EQ(LastLog(), "->Connction NAK \n 0x02 0x30 0x01 0x00 0x03 \n" + Rule());

    // The module's ACK to the retry: on line again, a firmware request follows.
    rig.Module().ClearCommands();
    // The module's answers wait in the order of the commands, so this one cycle takes the ACK to
    // the connect.
    link.PollControlChannel();
    EXPECT_EQ(link.m_bDeviceLost, 0);
    EXPECT_EQ(link.m_nLinkFailures, 0);
    EXPECT_EQ(link.m_strOnline, "On Line");
    auto codes = rig.Module().CommandCodes();
    EXPECT_EQ(codes.back(), 0x5A);
}

// ---- end to end ----

TEST(DeviceEndToEnd, StartEventsLossAndReconnect) {
    DeviceReset reset;
    CSimRig rig;
    CFakeRecorderHost host;
    CDeviceLink link(&host, host.foundation, host.notice);
    host.m_pLink = &link;
    CSimModule& m = rig.Module();

    // Start-up: connect, CTI mode off, record direction both, then the gains.
    ASSERT_EQ(link.OpenRecorderDevice(), 0);
    // Not the same text as after the ACK: opening the handle gives "On line", the module's answer
    // "On Line". The capital L is what the waits below rely on.
    EXPECT_EQ(link.m_strOnline, "On line");
    auto sent = m.Commands();
    ASSERT_EQ(sent.size(), 5u);
    EXPECT_EQ(sent[0], Bytes({2, 0x10, 0, 0, 3}));
    EXPECT_EQ(sent[1], Bytes({2, 0x51, 1, 0, 3}));
    EXPECT_EQ(sent[2], Bytes({2, 0x54, 1, 0, 3}));
    EXPECT_EQ(sent[3], Bytes({2, 0x57, 1, 6, 3}));
    EXPECT_EQ(sent[4], Bytes({2, 0x58, 1, 0x81, 3}));
    EXPECT_EQ(host.Log()[0], "<-Connction_REQ \n 0x02 0x10 0x00 0x00 0x03\n" + Rule());

    link.StartControlPollThread();
    // The connect ACK brings the link on line and a firmware request.
    ASSERT_TRUE(WaitFor([&] { return host.Count(WM_FIRMWARE_VERSION) == 1; }));
    EXPECT_EQ(link.m_strOnline, "On Line");
    EXPECT_EQ(link.m_strFirmwareVersion, "VKA-3300 V1.00");
    EXPECT_EQ(host.Messages()[0].msg, WM_DEVICE_STATE);
    // 0 reports the link as on line; the start without a module, below, reports 1.
    EXPECT_EQ(host.Messages()[0].lParam, 0);

    // An idle module: the polls go on without a message. Each poll reads the reply endpoint until
    // the read times out; a third read started means two polls ended with nothing to read.
    const auto idlePolls = [&] {
        const std::uint64_t reads = m.StartedTransfers(0x85);
        return WaitFor([&] { return m.StartedTransfers(0x85) >= reads + 3; });
    };
    ASSERT_TRUE(idlePolls());
    // Counted only after a round of idle polls, so that messages from the start-up are already in.
    const std::size_t quiet = host.Messages().size();
    ASSERT_TRUE(idlePolls());
    EXPECT_EQ(host.Messages().size(), quiet);

    m.RaiseRecordRequest();
    m.RaiseCallerNumber("5551234");
    ASSERT_TRUE(WaitFor([&] { return host.Count(WM_CALLER_NUMBER) == 1; }));
    auto msgs = host.Messages();
    // The simulated requests must add exactly these two messages, in the order they were raised.
    ASSERT_EQ(msgs.size(), quiet + 2);
    EXPECT_EQ(msgs[quiet].msg, WM_PHONE_RECORD_REQUEST);
    EXPECT_EQ(msgs[quiet].lParam, reinterpret_cast<LPARAM>(&host));
    EXPECT_EQ(msgs[quiet + 1].text, "5551234");
    ASSERT_TRUE(WaitFor([&] { return m.WaitForCommand(0x15, 0); }));

    // Unplugged: the next request fails, the link is lost and reported once.
    m.Unplug();
    ASSERT_TRUE(WaitFor([&] { return host.Count(WM_DEVICE_LOST) == 1; }));
    EXPECT_EQ(link.m_bDeviceLost, 1);
    EXPECT_EQ(link.m_strOnline, "Off Line");
    // The poll goes on looking for the module: each look is a search of the devices.
    const std::uint64_t looks = DevifEnumerationCount();
    // Five more searches prove that the poll thread keeps running; the loss must still have been
    // reported only once.
    ASSERT_TRUE(WaitFor([&] { return DevifEnumerationCount() >= looks + 5; }));
    EXPECT_EQ(host.Count(WM_DEVICE_LOST), 1);

    // Plugged in again: the poll reconnects.
    m.ClearCommands();
    m.Plug();
    // The window must keep taking messages meanwhile: the poll thread sends them.
    auto has = [&](std::uint8_t code) {
        auto c = m.CommandCodes();
        return std::find(c.begin(), c.end(), code) != c.end();
    };
    // The firmware request follows only an ACK to the connect, so seeing it proves that the whole
    // exchange took place. The link's own fields are waited for separately, as the poll thread
    // sets them in its own time.
    ASSERT_TRUE(WaitFor([&] { return has(0x5A); })) << "connect, ACK, firmware request";
    ASSERT_TRUE(WaitFor([&] { return link.m_nLinkFailures == 0 && link.m_bDeviceLost == 0; }));
    EXPECT_EQ(m.CommandCodes()[0], 0x10);
    ASSERT_TRUE(WaitFor([&] { return link.m_strOnline == "On Line"; }));

    // The poll thread works on the link and the host, so it has to end before they are destroyed.
    link.StopControlPollThread();
}

TEST(DeviceEndToEnd, StartWithoutModuleThenPlugIn) {
    DeviceReset reset;
    // The simulated module exists but is not plugged in until Plug() below.
    CSimRig rig(false);
    CFakeRecorderHost host;
    CDeviceLink link(&host, host.foundation, host.notice);
    host.m_pLink = &link;
    // A failed opening does not prevent the poll from starting: the thread reports the loss itself
    // and finds the module once it appears.
    EXPECT_EQ(link.OpenRecorderDevice(), -1);
    EXPECT_EQ(link.m_strOnline, "Off line");
    EXPECT_EQ(link.m_bDeviceLost, 0) << "the first poll marks the loss";

    link.StartControlPollThread();
    ASSERT_TRUE(WaitFor([&] { return host.Count(WM_DEVICE_LOST) == 1; }));
    EXPECT_EQ(host.Messages()[0].msg, WM_DEVICE_STATE);
    EXPECT_EQ(host.Messages()[0].lParam, 1);

    rig.Module().Plug();
    ASSERT_TRUE(WaitFor([&] { return host.Count(WM_FIRMWARE_VERSION) == 1; }));
    EXPECT_EQ(link.m_strOnline, "On Line");
    link.StopControlPollThread();
}

// The link's settings are the foundation's store and its log lines the daily log: no main window.
TEST(DeviceSettings, StartSettings) {
    CFakeRecorderHost host;
    CDeviceLink link(&host, host.foundation, host.notice);
    for (auto [name, value] : {std::pair{"TX", "-3db"}, {"RX", "+12dB"}, {"VOLUME_INITVALUE", "200"}})
        host.foundation.SetRegString(name, value);
    host.foundation.SetRegInt("SELECTWAVE", 1);
    link.LoadStartSettings();
    // Gains are stored as texts with a sign and a unit, and both spellings "db" and "dB" are read:
    // "-3db" gives -3, "+12dB" gives 12.
    EXPECT_EQ(link.m_nTxGain, -3);
    EXPECT_EQ(link.m_nRxGain, 12);
    EXPECT_EQ(link.m_nSelectWave, 1);
    // The stored 200 is not handed on as it stands.
    EXPECT_EQ(host.m_nVolume, 50);
    EXPECT_EQ(link.m_strRecordMode, "usb");
    // Written back into the settings store, where the next start reads it.
    CRegistry store;
    // Read through a store opened here rather than through the link, so the value must really have
    // been written. "none" would mean that it is missing.
    ASSERT_TRUE(OpenSettingsKey(store));
    EXPECT_EQ(store.ReadString("mode_wave_usb", "none"), "usb");
}

TEST(DeviceSettings, LogLinesGoToTheDailyLogWhenTheLogIsOn) {
    DeviceReset reset;
    CFakeRecorderHost host;
    CDeviceLink link(&host, host.foundation, host.notice);
    const QString folder = host.program.dir() + "/Log";
    // The name is looked up before the first write, so the day's log file must already exist once
    // the host is set up.
    const QString file = folder + "/" + QDir(folder).entryList({"*.log"}).value(0);
    // The first failed write after the start is logged.
    link.WriteControlPacket("0x10");
    const QByteArray bytes = ReadFile(file);
    EXPECT_TRUE(QRegularExpression("^\\[\\d{4}/\\d\\d/\\d\\d \\d\\d:\\d\\d:\\d\\d\\] "
                                   "<-Connction_REQ \n 0x02 0x10 0x00 0x00 0x03\n={36}\r\n\\z")
                    .match(QString::fromUtf8(bytes))
                    .hasMatch())
        << bytes.toStdString();
    // With the log off nothing more is written.
    host.foundation.SetRegInt("LOGFILE", 0);
    // A lost link logs nothing in any case. Without this reset the file would stay unchanged even
    // if the LOGFILE setting had no effect.
    link.m_bDeviceLost = 0;
    link.WriteControlPacket("0x10");
    EXPECT_EQ(ReadFile(file), bytes);
}

// The program's capture reaches the recorder through the link itself and reports to the window
// the link reports to.
TEST(CaptureOverTheLink, ReadsCommandsAndReportsThroughTheLink) {
    DeviceReset reset;
    CFakeRecorderHost host;
    CDeviceLink link(&host, host.foundation, host.notice);
    host.m_pLink = &link;
    ASSERT_TRUE(QDir().mkpath(ModuleDir() + "/Wave"));
    CCallCapture cap(link, host.foundation);
    link.m_setRecMod = 1;
    const std::vector<std::uint8_t> accepted = Bytes({0x02, 0x31, 0x01, 0x01, 0x03});
    // The payload byte 1 is an acceptance. The returned text begins with a space because it is put
    // after the packet's name in the log line, as in "Record Start ACK".
    EXPECT_EQ(cap.HandleRecordStartReply(accepted.data()), " ACK");
    EXPECT_EQ(host.m_nTimeoutsKilled, 1) << "the record-start time-out ends in the link's window";
    EXPECT_EQ(host.Count(WM_RECORD_STARTED), 1);
    // The telephone hangs up: the capture ends the link's recording mode and answers through it.
    host.Clear();
    // The packet is a temporary that lives only until this call returns, so the handler may not
    // keep the pointer.
    cap.HandlePhoneRecordStop(Bytes({0x02, 0x36, 0x00, 0x03}).data());
    EXPECT_EQ(link.m_setRecMod, 0);
    const std::vector<QString> log = host.Log();
    ASSERT_FALSE(log.empty());
    // With no module this write fails, but as the first failure it is still logged, which makes
    // the answer visible here.
    EXPECT_TRUE(log[0].startsWith("<-Record DKT Stop_REQ \n 0x02 0x16"))
        << "the answer went out through the link";
    // No recorder is open: the read through the link finds it gone.
    ASSERT_TRUE(WaitFor([&] { return host.Count(WM_RECORDING_FINISHED) == 1; }));
    EXPECT_EQ(link.m_bDeviceLost, 1);
    // Ends the capture while the link and the host it reports to still exist.
    cap.Shutdown();
}
