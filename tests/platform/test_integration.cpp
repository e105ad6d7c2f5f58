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

namespace {

// A text is taken only whole, ended by its line end, and each text gets its answer in order.
TEST_F(IntegrationTest, TextsAreTakenWholeAndEachIsAnswered) {
    const struct {
        const char* name;
        QByteArray bytes;
        bool closeEarly; // the peer closes its side after writing, reading nothing
        QByteArray answers;
        QStringList handedIn;
    } cases[] = {
        {"one text", "#:1#:A#:B\n", false, "OK\n", {"#:1#:A#:B"}},
        {"CR LF as its line end", "#:1#:A#:B\r\n", false, "OK\n", {"#:1#:A#:B"}},
        {"two texts in one write", "#:1#:A#:B\n#:2#:C#:D\n", false, "OK\nOK\n", {"#:1#:A#:B", "#:2#:C#:D"}},
        {"a NUL inside", QByteArray("#:1#:A\0x#:B\n", 12), false, "REFUSED\n", {}},
        {"a CR inside", "#:1#:A\rx#:B\n", false, "REFUSED\n", {}},
        {"refused then taken", "refuse me\n#:3#:E#:F\n", false, "REFUSED\nOK\n", {"refuse me", "#:3#:E#:F"}},
        {"an overlong text then a good one",
         QByteArray(600, '1') + "\n#:4#:G#:H\n",
         false,
         "REFUSED\nOK\n",
         {"#:4#:G#:H"}},
        {"the peer closes before the line end", "#:5#:I#:J", true, "", {}},
        {"a whole text, then one cut short", "#:6#:K#:L\n#:7#:M", true, "", {"#:6#:K#:L"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        received.clear();
        QByteArray answers;
        FromPeer([&] {
            QLocalSocket s;
            s.connectToServer(CIntegrationServer::SocketPath("ZQKSW"));
            ASSERT_TRUE(s.waitForConnected(2000));
            s.write(c.bytes);
            ASSERT_TRUE(s.waitForBytesWritten(2000));
            if (c.closeEarly) {
                s.abort();
                return;
            }
            // The server closes the connection once every text has its answer.
            while (s.state() == QLocalSocket::ConnectedState && s.waitForReadyRead(2000))
                answers += s.readAll();
            answers += s.readAll();
        });
        // A later peer's text has come, and every peer is done: this one was handled.
        FromPeer([] { EXPECT_TRUE(SendIntegrationText("ZQKSW", "#:later")); });
        EXPECT_TRUE(WaitFor([&] { return received.contains("#:later") && server.OpenClients() == 0; }));
        received.removeAll("#:later");
        EXPECT_EQ(answers, c.answers);
        EXPECT_EQ(received, c.handedIn);
    }
}

// A line break, CR or NUL inside a text would hand in more than one text, or one cut short.
TEST_F(IntegrationTest, SenderRefusesTextsThatWouldBeCut) {
    FromPeer([] {
        EXPECT_FALSE(SendIntegrationText("ZQKSW", "#:1#:Ann\n#:2#:Eve#:Lee"));
        EXPECT_FALSE(SendIntegrationText("ZQKSW", "#:1#:Ann\r#:Lee"));
        EXPECT_FALSE(SendIntegrationText("ZQKSW", QString("#:1#:Ann") + QChar(0) + "#:Lee"));
        EXPECT_TRUE(SendIntegrationText("ZQKSW", "#:end"));
    });
    EXPECT_EQ(received, QStringList({"#:end"}));
}

} // namespace
