// Which input the sound card records from, and asking an audio server that is not there or does
// not answer.
#include "platform/audio.h"
#include "platform/audioserver.h"

#include <QByteArray>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

namespace {

// The rows fix the order of choice: the server's default if it is listed, then the input flagged
// by the driver, then the first that is not a monitor, then simply the first. An empty list gives
// -1.
TEST(WaveInDefault, TheServersDefaultSourceBeforeTheFirstListed) {
    const std::vector<std::string> two = {"alsa_input.usb-Headset-00.mono-fallback",
                                          "alsa_input.pci-0000_00_1f.3.analog-stereo"};
    const std::vector<std::string> monitorFirst = {"alsa_output.pci-0000_00_1f.3.analog-stereo.monitor",
                                                   "alsa_input.pci-0000_00_1f.3.analog-stereo"};
    const struct {
        const char* what;
        std::vector<std::string> ids;
        // An index into ids, or -1 when the driver flags none.
        int flagged;
        // Empty when no server could be asked.
        std::string server;
        int chosen;
    } cases[] = {
        {"the server's default, listed second", two, -1, two[1], 1},
        {"the server's default, listed first", two, -1, two[0], 0},
        {"the server's default before the driver's flag", two, 0, two[1], 1},
        {"no server: the driver's flag", two, 1, "", 1},
        {"a default the driver does not list: the driver's flag", two, 1, "bluez_input.XX", 1},
        {"nothing known: the first", two, -1, "", 0},
        {"nothing known: no monitor of the speakers", monitorFirst, -1, "", 1},
        {"a monitor the server chose is taken", monitorFirst, -1, monitorFirst[0], 0},
        {"only monitors: the first", {"a.monitor", "b.monitor"}, -1, "", 0},
        {"no inputs", {}, -1, "x", -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(WaveInChooseDefault(c.ids, c.flagged, c.server), c.chosen);
    }
}

// The tests point PULSE_SERVER at sockets of their own in a temporary folder, so the value from
// outside is saved here and put back after each test.
class AudioServerTest : public ::testing::Test {
protected:
    void SetUp() override { m_saved = qgetenv("PULSE_SERVER"); }
    void TearDown() override {
        // Null means the variable was not set; putting back an empty value would not be the same.
        if (m_saved.isNull())
            qunsetenv("PULSE_SERVER");
        else
            qputenv("PULSE_SERVER", m_saved);
    }
    QByteArray m_saved;
    QTemporaryDir m_dir;
};

TEST_F(AudioServerTest, NoServerGivesNothing) {
    // The folder exists but holds no such socket, so connecting fails.
    qputenv("PULSE_SERVER", QByteArray("unix:") + QFile::encodeName(m_dir.path()) + "/none");
    EXPECT_FALSE(QueryAudioServer(2000).has_value());
}

// A server that takes the connection and never answers holds the caller only for the time-out.
TEST_F(AudioServerTest, SilentServerGivesNothing) {
    const QByteArray path = QFile::encodeName(m_dir.path()) + "/silent";
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // Strictly less, so that a zero byte of the cleared structure remains behind the path and ends
    // it.
    ASSERT_LT(size_t(path.size()), sizeof(addr.sun_path));
    std::memcpy(addr.sun_path, path.constData(), size_t(path.size()));
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
    ASSERT_EQ(::listen(fd, 4), 0); // connections wait in the backlog, unanswered
    qputenv("PULSE_SERVER", "unix:" + path);
    // The connection itself succeeds, so only the limit of 200 milliseconds can end this call.
    EXPECT_FALSE(QueryAudioServer(200).has_value());
    ::close(fd);
}

} // namespace
