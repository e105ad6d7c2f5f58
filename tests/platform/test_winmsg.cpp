#include "platform/winmsg.h"
#include "tests/support/testutil.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <gtest/gtest.h>
#include <memory>
#include <thread>
#include <vector>

namespace {

// A window that notes the messages it takes and the thread it takes them on.
class CNotingWindow : public QObject, public CMsgTarget {
public:
    LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM) override {
        if (QThread::currentThread() != thread()) offThread = true;
        taken.push_back(int(msg - WM_APP));
        if (onMessage) onMessage(int(msg - WM_APP));
        return LRESULT(wParam) * 2;
    }
    std::vector<int> taken;
    bool offThread = false;
    std::function<void(int)> onMessage;
};

constexpr UINT Msg(int n) {
    return WM_APP + UINT(n);
}

TEST(HandOff, ASentMessageRunsOnTheWindowsThreadAndAnswers) {
    CNotingWindow window;
    int before = 0;
    LRESULT answer = 0;
    QString text;
    std::atomic<bool> done{false};
    std::thread worker([&] {
        before = 7;
        answer = SendMessage(&window, Msg(1), 21, 0);
        text = RunOnThreadOf(&window, [&] { return QString("seen %1").arg(before); });
        done = true;
    });
    ASSERT_TRUE(WaitFor([&] { return done.load(); }));
    worker.join();
    EXPECT_EQ(answer, 42);
    EXPECT_EQ(text, "seen 7");
    EXPECT_EQ(window.taken, (std::vector<int>{1}));
    EXPECT_FALSE(window.offThread);
}

TEST(HandOff, PostedAndSentMessagesRunInTheOrderTheyWereHandedOver) {
    CNotingWindow window;
    std::atomic<bool> done{false};
    std::thread worker([&] {
        PostMessage(&window, Msg(1), 0, 0);
        PostMessage(&window, Msg(2), 0, 0);
        SendMessage(&window, Msg(3), 0, 0);
        PostMessage(&window, Msg(4), 0, 0);
        QueueOnThreadOf(&window, [&] { window.taken.push_back(5); });
        SendMessage(&window, Msg(6), 0, 0);
        done = true;
    });
    ASSERT_TRUE(WaitFor([&] { return done.load(); }));
    worker.join();
    EXPECT_EQ(window.taken, (std::vector<int>{1, 2, 3, 4, 5, 6}));
}

// The window's thread waits for a worker that waits for the window: the sent messages are taken
// meanwhile, in order; what was only posted waits for the event loop, unless the wait serves all
// events.
TEST(HandOff, AJoinTakesTheMessagesTheWorkerWaitsFor) {
    struct Case {
        const char* name;
        EWhileJoining serve;
        std::vector<int> takenInTheJoin;
        std::vector<int> takenAfterwards;
    };
    const Case cases[] = {
        {"waited calls", EWhileJoining::WaitedCalls, {1, 3, 4}, {1, 3, 4, 2}},
        {"all events", EWhileJoining::AllEvents, {1, 2, 3, 4}, {1, 2, 3, 4}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CNotingWindow window;
        std::thread worker([&] {
            SendMessage(&window, Msg(1), 0, 0);
            PostMessage(&window, Msg(2), 0, 0);
            SendMessage(&window, Msg(3), 0, 0);
            SendMessage(&window, Msg(4), 0, 0);
        });
        JoinServingCalls(worker, c.serve);
        EXPECT_FALSE(worker.joinable());
        EXPECT_EQ(window.taken, c.takenInTheJoin);
        DeliverPosted();
        EXPECT_EQ(window.taken, c.takenAfterwards);
    }
}

// One of the messages waits for the same worker again (the window is closing): it returns at once,
// and the outer wait ends the worker.
TEST(HandOff, AJoinFromATakenMessageReturnsAtOnce) {
    CNotingWindow window;
    std::thread worker;
    bool innerReturned = false;
    window.onMessage = [&](int) {
        JoinServingCalls(worker);
        innerReturned = true;
    };
    worker = std::thread([&] { SendMessage(&window, Msg(1), 0, 0); });
    JoinServingCalls(worker);
    EXPECT_TRUE(innerReturned);
    EXPECT_EQ(window.taken, (std::vector<int>{1}));
}

// A box that keeps the worker waiting runs its own event loop inside the message: while it is up,
// the worker stays waiting; once answered, the worker goes on and ends.
TEST(HandOff, ABoxThatKeepsTheWorkerWaitingStillWorks) {
    struct Case {
        const char* name;
        bool join; // the window's thread waits for the worker rather than running its event loop
    };
    for (const Case& c : {Case{"event loop", false}, Case{"join", true}}) {
        SCOPED_TRACE(c.name);
        CNotingWindow window;
        std::atomic<bool> answered{false};
        std::atomic<bool> workerOn{false};
        bool boxShown = false;
        int boxResult = -1;
        window.onMessage = [&](int) {
            // A modal box is an event loop of its own until it is answered.
            QEventLoop box;
            QTimer::singleShot(0, &box, [&] {
                boxShown = box.isRunning();
                // Still waiting while the box is up.
                EXPECT_FALSE(workerOn.load());
                answered = true;
                box.exit(IDOK);
            });
            boxResult = box.exec();
        };
        std::thread worker([&] {
            SendMessage(&window, Msg(1), 0, 0);
            workerOn = true;
        });
        if (c.join) {
            JoinServingCalls(worker);
        } else {
            ASSERT_TRUE(WaitFor([&] { return workerOn.load(); }));
            worker.join();
        }
        EXPECT_TRUE(boxShown);
        EXPECT_TRUE(answered.load());
        EXPECT_EQ(boxResult, IDOK);
        EXPECT_TRUE(workerOn.load());
    }
}

// Drops the queued calls to one object, as its destruction drops them.
class CDropCalls : public QObject {
public:
    explicit CDropCalls(QObject* target) : m_pTarget(target) {
        QCoreApplication::instance()->installEventFilter(this);
    }
    bool eventFilter(QObject* o, QEvent* e) override {
        return o == m_pTarget && e->type() == QEvent::MetaCall;
    }

private:
    QObject* m_pTarget;
};

// A message the window never takes (it went first) is not run, and the worker waiting for it goes
// on.
TEST(HandOff, AMessageThatIsDroppedLetsTheWaitingWorkerGo) {
    CNotingWindow window;
    CDropCalls drop(&window);
    std::atomic<bool> done{false};
    LRESULT answer = -1;
    std::thread worker([&] {
        answer = SendMessage(&window, Msg(1), 5, 0);
        done = true;
    });
    ASSERT_TRUE(WaitFor([&] { return done.load(); }));
    worker.join();
    EXPECT_TRUE(window.taken.empty());
    EXPECT_EQ(answer, 0);
}

} // namespace
