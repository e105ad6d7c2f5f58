#include "platform/integration.h"
#include "tests/support/testutil.h"

#include <QFileInfo>
#include <QLocalSocket>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <thread>

namespace {

class IntegrationTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(runtime.isValid());
        qputenv("XDG_RUNTIME_DIR", runtime.path().toUtf8());
        server.m_pfnOnText = [this](const QString& t) {
            received << t;
            return !t.startsWith("refuse");
        };
        ASSERT_TRUE(server.Listen("ZQKSW"));
    }
    // Peers run on another thread, as another program would.
    void FromPeer(std::function<void()> f) {
        std::atomic<bool> done{false};
        std::thread t([&] {
            f();
            done = true;
        });
        EXPECT_TRUE(WaitFor([&] { return done.load(); }));
        t.join();
    }
    QTemporaryDir runtime;
    CIntegrationServer server;
    QStringList received;
};

TEST_F(IntegrationTest, TextsArriveOneAConnection) {
    FromPeer([] {
        EXPECT_TRUE(SendIntegrationText("ZQKSW", "#:029#:John#:Smith"));
        EXPECT_TRUE(SendIntegrationText("ZQKSW", "#:123#:#:"));
    });
    EXPECT_TRUE(WaitFor([&] { return received.size() == 2; }));
    EXPECT_EQ(received, QStringList({"#:029#:John#:Smith", "#:123#:#:"}));
}

TEST_F(IntegrationTest, OverlongOrEmptyTextsAreRefused) {
    FromPeer([] {
        // The sender learns which were refused.
        EXPECT_FALSE(SendIntegrationText("ZQKSW", QString(CIntegrationServer::kMaxText + 1, '1')));
        EXPECT_FALSE(SendIntegrationText("ZQKSW", ""));
        EXPECT_TRUE(SendIntegrationText("ZQKSW", QString(CIntegrationServer::kMaxText, '2')));
        EXPECT_TRUE(SendIntegrationText("ZQKSW", "#:end"));
    });
    // The last text has come: the refused ones before it are not among what arrived.
    EXPECT_TRUE(WaitFor([&] { return received.contains("#:end"); }));
    EXPECT_EQ(received, QStringList({QString(CIntegrationServer::kMaxText, '2'), "#:end"}));
}

TEST_F(IntegrationTest, SocketIsTheUsersOnlyAndOneCopyListens) {
    struct stat st {};
    ASSERT_EQ(::stat(CIntegrationServer::SocketPath("ZQKSW").toLocal8Bit().constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 077, 0u) << "no access for group or others";
    CIntegrationServer second;
    EXPECT_FALSE(second.Listen("ZQKSW"));
    server.Close();
    EXPECT_FALSE(SendIntegrationText("ZQKSW", "#:1", 200));
}

} // namespace

namespace {

TEST_F(IntegrationTest, IdlePeersAreCappedAndClosedAndTextsStillArrive) {
    server.m_idleTimeoutMs = 200;
    server.m_maxClients = 8;
    QObject holder;
    std::vector<QLocalSocket*> idle;
    for (int i = 0; i < 300; ++i) {
        auto* s = new QLocalSocket(&holder);
        s->connectToServer(CIntegrationServer::SocketPath("ZQKSW"));
        idle.push_back(s);
    }
    int most = 0;
    EXPECT_TRUE(WaitFor([&] {
        most = std::max(most, server.OpenClients());
        return std::all_of(idle.begin(), idle.end(),
                           [](QLocalSocket* s) { return s->state() == QLocalSocket::UnconnectedState; });
    }));
    EXPECT_GT(most, 0);
    EXPECT_LE(most, server.m_maxClients);
    EXPECT_EQ(server.OpenClients(), 0);
    EXPECT_TRUE(server.IsListening());
    FromPeer([] { EXPECT_TRUE(SendIntegrationText("ZQKSW", "#:029#:John#:Smith")); });
    EXPECT_TRUE(WaitFor([&] { return received.size() == 1; }));
}

} // namespace

namespace {

// The receiver's refusal reaches the sender.
TEST_F(IntegrationTest, SenderLearnsItsTextWasRefused) {
    FromPeer([] {
        EXPECT_FALSE(SendIntegrationText("ZQKSW", "refuse me"));
        EXPECT_TRUE(SendIntegrationText("ZQKSW", "#:1#:A#:B"));
    });
    EXPECT_EQ(received, QStringList({"refuse me", "#:1#:A#:B"}));
}

// Idle peers holding every place, each coming back at once when dropped, do not keep a real
// text out: a new peer takes the place of the one silent longest.
TEST_F(IntegrationTest, IdlePeersThatComeBackDoNotKeepTextsOut) {
    server.m_maxClients = 32;
    server.m_idleTimeoutMs = 60000;
    QObject holder;
    std::vector<QLocalSocket*> idle;
    std::function<void(QLocalSocket*)> reconnect = [&](QLocalSocket* s) {
        QObject::connect(s, &QLocalSocket::disconnected, &holder, [&, s] {
            QTimer::singleShot(0, &holder,
                               [s] { s->connectToServer(CIntegrationServer::SocketPath("ZQKSW")); });
        });
    };
    for (int i = 0; i < 32; ++i) {
        auto* s = new QLocalSocket(&holder);
        reconnect(s);
        s->connectToServer(CIntegrationServer::SocketPath("ZQKSW"));
        idle.push_back(s);
    }
    ASSERT_TRUE(WaitFor([&] { return server.OpenClients() == 32; }));
    for (int i = 0; i < 3; ++i) {
        const QString text = QString("#:%1#:Ann#:Lee").arg(i);
        FromPeer([&] { EXPECT_TRUE(SendIntegrationText("ZQKSW", text)); });
        EXPECT_TRUE(received.contains(text)) << i;
    }
    EXPECT_LE(server.OpenClients(), 32);
}

} // namespace
