/*
 * Clicks through the device debug window and steps the loop test behind it, with a rig of
 * callbacks in place of the device. Commands, raw packets and warnings end up in the rig's lists,
 * stream blocks are taken from its queue, and the tests compare these with the window's texts. The
 * window is modal, so its checks run from a timer inside DoModal. The other loop tests call
 * CLoopTest directly, with no window and no running timer.
 */
#include "device/DeviceDebugDlg.h"
#include "tests/support/testutil.h"
#include "tests/support/textfit.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>
#include <deque>
#include <gtest/gtest.h>

namespace {

using D = CDeviceDebugDlg;

// The callbacks keep a pointer to the rig and the dialog gets pointers to its two atomics, so the
// rig is declared before them in each test and outlives them.
struct Rig {
    QStringList sent;                            // command texts through the packet writer
    std::vector<std::vector<unsigned char>> raw; // raw loop packets
    std::deque<std::vector<unsigned char>> stream;
    QStringList warnings;
    std::atomic<int> setRecMod{0};
    std::atomic<int> debugWindow{1};
    // What the raw packet writer answers: 64 for a whole packet, -1 to play a failed write.
    int writeResult = 64;

    CLoopTest::Io Io() {
        CLoopTest::Io io;
        io.writeControlPacket = [this](const QString& t) { sent << t; };
        io.writeCommand = [this](const unsigned char* p) {
            // Copied at once, as the pointer belongs to the caller.
            raw.emplace_back(p, p + 64);
            return writeResult;
        };
        // With an empty queue it answers 0 and leaves the buffer alone.
        io.readStream2 = [this](unsigned char* b) {
            if (stream.empty()) return 0;
            std::copy(stream.front().begin(), stream.front().end(), b);
            stream.pop_front();
            return 64;
        };
        io.onStreamLost = [] {};
        io.showWarning = [this](const QString& c, const QString& t) { warnings << c + "/" + t; };
        return io;
    }
    CDeviceDebugDlg::Host Host() {
        CDeviceDebugDlg::Host h;
        h.writeControlPacket = [this](const QString& t) { sent << t; };
        h.setRecMod = &setRecMod;
        h.debugWindow = &debugWindow;
        return h;
    }
};

// Runs f while the window is up, then closes it.
void WithDialog(CDeviceDebugDlg& dlg, std::function<void()> f) {
    // DoModal does not return while the window is up, so the checks are queued beforehand and run
    // in its event loop. Without the reject at their end the test would hang.
    QTimer::singleShot(0, [&] {
        f();
        dlg.reject();
    });
    dlg.DoModal();
}

TEST(DebugDlg, PresetsFillThePacketFieldAndKeysFollowDktData) {
    Rig rig;
    CLoopTest loop(rig.Io());
    CDeviceDebugDlg dlg(rig.Host(), &loop, nullptr);
    WithDialog(dlg, [&] {
        EXPECT_EQ(dlg.GetItemText(D::IDC_PACKET), "0x10");
        EXPECT_TRUE(static_cast<QRadioButton*>(dlg.Item(D::IDC_CONNECT))->isChecked());
        EXPECT_FALSE(dlg.Item(D::IDC_KEY_1)->isEnabled());
        EXPECT_FALSE(dlg.Item(D::IDC_REC_DKT_STOP)->isEnabled());
        EXPECT_FALSE(dlg.Item(D::IDC_DEBUG_MOD_START)->isEnabled());
        const std::pair<int, const char*> presets[] = {
            {D::IDC_CTI_MODE_ON, "0x51 0x01"},  {D::IDC_CTI_MODE_OFF, "0x51 0x00"},
            {D::IDC_REC_DIR_BOTH, "0x54 0x00"}, {D::IDC_REC_DIR_TX, "0x54 0x01"},
            {D::IDC_REC_DIR_RX, "0x54 0x02"},   {D::IDC_TEST_TEL, "0x55"},
            {D::IDC_DKT_DATA, "0x52"},
        };
        // The keypad follows the last preset clicked. IDC_DKT_DATA comes last in the list, so the
        // keys are enabled for the clicks after the loop.
        for (auto [id, text] : presets) {
            QTest::mouseClick(static_cast<QAbstractButton*>(dlg.Item(id)), Qt::LeftButton);
            EXPECT_EQ(dlg.GetItemText(D::IDC_PACKET), text) << id;
            EXPECT_EQ(dlg.Item(D::IDC_KEY_6)->isEnabled(), id == D::IDC_DKT_DATA) << id;
        }
        EXPECT_TRUE(rig.sent.isEmpty()) << "presets send nothing";
        QTest::mouseClick(static_cast<QAbstractButton*>(dlg.Item(D::IDC_KEY_STAR)), Qt::LeftButton);
        QTest::mouseClick(static_cast<QAbstractButton*>(dlg.Item(D::IDC_KEY_ON_HOOK)), Qt::LeftButton);
        QTest::mouseClick(static_cast<QAbstractButton*>(dlg.Item(D::IDC_SEND)), Qt::LeftButton);
        // A key sends its packet at once and leaves it in the packet field. Send then repeats the
        // field, which is why the on-hook packet is there twice.
        EXPECT_EQ(rig.sent, QStringList({"0x52 0x1A 0x9A", "0x52 0x02", "0x52 0x02"}));
        ExpectTextsFit(&dlg);
        SaveScreenshot(&dlg, "device_debug_dialog");
    });
}

TEST(DebugDlg, RecStartKeepsTheWindowOpenAndRecStopEndsTracing) {
    Rig rig;
    CLoopTest loop(rig.Io());
    CDeviceDebugDlg dlg(rig.Host(), &loop, nullptr);
    // WithDialog is not used here, because its reject would close the window in a way of its own
    // and the test is about when close and Escape are obeyed.
    QTimer::singleShot(0, [&] {
        QTest::mouseClick(static_cast<QAbstractButton*>(dlg.Item(D::IDC_REC_START)), Qt::LeftButton);
        EXPECT_EQ(rig.setRecMod.load(), 1);
        dlg.close();
        QTest::keyClick(&dlg, Qt::Key_Escape);
        EXPECT_TRUE(dlg.isVisible()) << "a requested recording keeps the window";
        QTest::mouseClick(static_cast<QAbstractButton*>(dlg.Item(D::IDC_REC_STOP)), Qt::LeftButton);
        EXPECT_EQ(rig.debugWindow.load(), 0) << "Rec Stop ends the tracing";
        // No capture is present to end the recording, so the test clears the request itself. The
        // close after it is then obeyed and DoModal returns.
        rig.setRecMod = 0;
        dlg.close();
    });
    dlg.DoModal();
    EXPECT_FALSE(dlg.isVisible());
}

TEST(DebugDlg, TraceLandsAtTheEnd) {
    Rig rig;
    // The dialog also works without a loop test. Traces are joined as they come; the line breaks
    // in the expected text are their own.
    CDeviceDebugDlg dlg(rig.Host(), nullptr, nullptr);
    WithDialog(dlg, [&] {
        dlg.AppendTrace("[1]<-CONNECT_REQ \n 02 10 00 03\n");
        dlg.AppendTrace("[2]->CONNECT \n 02 30 01 01\n");
        EXPECT_EQ(dlg.GetItemText(D::IDC_TRACE),
                  "[1]<-CONNECT_REQ \n 02 10 00 03\n[2]->CONNECT \n 02 30 01 01\n");
        QTest::mouseClick(static_cast<QAbstractButton*>(dlg.Item(D::IDC_VIEW_CLEAR)), Qt::LeftButton);
        EXPECT_EQ(dlg.GetItemText(D::IDC_TRACE), "");
    });
}

TEST(LoopTest, ControlLoopCountsTicksWithoutEcho) {
    Rig rig;
    CLoopTest loop(rig.Io());
    CDeviceDebugDlg dlg(rig.Host(), &loop, nullptr);
    WithDialog(dlg, [&] {
        QTest::mouseClick(static_cast<QAbstractButton*>(dlg.Item(D::IDC_LOOP)), Qt::LeftButton);
        EXPECT_EQ(dlg.GetItemText(D::IDC_LOOP), "Loop Stop");
        EXPECT_EQ(rig.sent, QStringList{"0x59"});
        EXPECT_TRUE(loop.IsTimerRunning());
        // The display runs one behind the count. After three ticks, two of them without an echo,
        // it shows Error[1]/Total[2].
        loop.OnLoopTimer(); // no packet was out yet: one error, shown as Error[0]
        ProcessEventsFor(10);
        EXPECT_EQ(dlg.GetItemText(D::IDC_INT_ERRORS), "Error[0]/Total[0]");
        // The echo of the packet just sent arrives: the next tick counts nothing.
        unsigned char echo[64] = {0x02, 0x66, 0x0A};
        // The echo must repeat the current counter in all ten bytes from byte 3 on, so it is
        // filled from the loop test's own counter.
        std::memset(echo + 3, loop.m_nLoopCounter, 10);
        loop.HandleLoopTestEcho(echo);
        loop.OnLoopTimer();
        // No echo: the next tick counts one.
        loop.OnLoopTimer();
        ProcessEventsFor(10);
        EXPECT_EQ(dlg.GetItemText(D::IDC_INT_ERRORS), "Error[1]/Total[2]");
        // A wrong echo counts as none.
        echo[7] = 0;
        // One wrong byte of the ten is enough. The counter runs from 1 to 15, so 0 can never
        // match.
        loop.HandleLoopTestEcho(echo);
        EXPECT_EQ(loop.m_bLoopEchoOk.load(), 0);
        QTest::mouseClick(static_cast<QAbstractButton*>(dlg.Item(D::IDC_LOOP)), Qt::LeftButton);
        EXPECT_FALSE(loop.IsTimerRunning());
    });
}

TEST(LoopTest, CounterRunsOneToFifteenAndPacketsHaveTheirLayout) {
    Rig rig;
    CLoopTest loop(rig.Io());
    // Set by hand, so that no timer sends packets between those counted here.
    loop.m_bLoopRunning = 1;
    std::vector<int> counters;
    for (int i = 0; i < 32; ++i) {
        loop.SendLoopTestPacket();
        counters.push_back(rig.raw.back()[3]);
    }
    // The counter skips 0: the 15th packet carries 15 and the 16th carries 1 again. 32 packets
    // pass that point twice and end at 2.
    for (int i = 0; i < 32; ++i)
        EXPECT_EQ(counters[size_t(i)], i % 15 + 1);
    const auto& p = rig.raw.back();
    EXPECT_EQ(p[0], 0x02);
    EXPECT_EQ(p[1], 0x56);
    EXPECT_EQ(p[2], 0x0A);
    for (int i = 3; i < 13; ++i)
        EXPECT_EQ(p[size_t(i)], counters.back());
    EXPECT_EQ(p[13], 0x03);
    for (int i = 14; i < 64; ++i)
        EXPECT_EQ(p[size_t(i)], 0);
    EXPECT_EQ(loop.m_nLoopSent.load(), 32);
    // A failed write brings up one warning but still counts as sent, which makes 33. The call
    // after the test is switched off adds nothing.
    rig.writeResult = -1;
    loop.SendLoopTestPacket();
    EXPECT_EQ(rig.warnings, QStringList{"#:CAUTION/#:DEVICEOPENERRORMESSAGE"});
    loop.m_bLoopRunning = 0;
    loop.SendLoopTestPacket();
    EXPECT_EQ(loop.m_nLoopSent.load(), 33) << "nothing is sent while the test is off";
}

TEST(LoopTest, StreamBlocksAreComparedWithTheExpectedByte) {
    Rig rig;
    CLoopTest loop(rig.Io());
    // The first byte is returned to the caller and takes no part in the comparison; the fill is
    // what is compared.
    auto block = [](unsigned char first, unsigned char fill) {
        std::vector<unsigned char> b(64, fill);
        b[0] = first;
        return b;
    };
    // Matching blocks leave the counter alone.
    rig.stream.push_back(block(7, 5));
    EXPECT_EQ(loop.ReadLoopTestBlock(5), 7);
    // The first block lifts the error count to 1 whether it matches or not. After that a match
    // leaves it alone, and the fill 1 against the expected 7 makes it 2.
    EXPECT_EQ(loop.m_nBulkErrors.load(), 1) << "0 becomes 1, shown as Error[0]";
    rig.stream.push_back(block(8, 6));
    loop.ReadLoopTestBlock(6);
    EXPECT_EQ(loop.m_nBulkErrors.load(), 1);
    rig.stream.push_back(block(9, 1));
    loop.ReadLoopTestBlock(7);
    EXPECT_EQ(loop.m_nBulkErrors.load(), 2);
    EXPECT_EQ(loop.m_nBulkTotal.load(), 3);

    CLoopTest fresh(rig.Io());
    rig.stream.push_back(block(1, 9));
    fresh.ReadLoopTestBlock(0);
    EXPECT_EQ(fresh.m_nBulkErrors.load(), 1) << "a first bad block still shows Error[0]";
}

} // namespace
