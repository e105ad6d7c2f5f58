#include "platform/integration.h"
#include "tests/support/testutil.h"

#include <QFileInfo>
#include <QLocalSocket>
#include <QTemporaryDir>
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
        server.m_pfnOnText = [this](const QString& t) { received << t; };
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
        ProcessEventsFor(50);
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
        EXPECT_TRUE(SendIntegrationText("ZQKSW", QString(CIntegrationServer::kMaxText + 1, '1')));
        EXPECT_TRUE(SendIntegrationText("ZQKSW", ""));
        EXPECT_TRUE(SendIntegrationText("ZQKSW", QString(CIntegrationServer::kMaxText, '2')));
    });
    EXPECT_TRUE(WaitFor([&] { return received.size() == 1; }));
    ProcessEventsFor(100);
    ASSERT_EQ(received.size(), 1);
    EXPECT_EQ(received[0], QString(CIntegrationServer::kMaxText, '2'));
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
