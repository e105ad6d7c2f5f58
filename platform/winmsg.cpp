#include "platform/winmsg.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>
#include <QThread>
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

#if defined(__SANITIZE_THREAD__)
#include <sanitizer/tsan_interface.h>
#endif

namespace {
// Qt hands queued calls over with futexes that ThreadSanitizer does not see: the hand-overs are
// told to it here, so what they order is not reported as a race and what they do not still is.
#if defined(__SANITIZE_THREAD__)
void HandOver(const void* key) { __tsan_release(const_cast<void*>(key)); }
void TakeOver(const void* key) { __tsan_acquire(const_cast<void*>(key)); }
#else
void HandOver(const void*) {}
void TakeOver(const void*) {}
#endif

// A call whose caller waits on another thread. It runs once: from the target's event loop, or
// earlier from a JoinServingCalls on the target's thread; whoever claims it first runs it.
struct CWaitedCall {
    QThread* target;
    QPointer<QObject> context;
    const std::function<void()>* f;
    std::atomic<bool> claimed{false};
    std::mutex lock;
    std::condition_variable cv;
    bool done = false;
};

// The waited calls not yet run, in the order they were handed over.
std::mutex g_waitedLock;
std::condition_variable g_waitedCv;
std::vector<std::shared_ptr<CWaitedCall>> g_waited;

void Forget(const std::shared_ptr<CWaitedCall>& call) {
    std::lock_guard<std::mutex> lk(g_waitedLock);
    g_waited.erase(std::remove(g_waited.begin(), g_waited.end(), call), g_waited.end());
}

void Release(CWaitedCall& call) {
    std::lock_guard<std::mutex> lk(call.lock);
    call.done = true;
    call.cv.notify_all();
}

// Runs the call unless someone else claimed it; a call whose context is gone only lets its
// caller go.
void RunWaited(const std::shared_ptr<CWaitedCall>& call) {
    if (call->claimed.exchange(true)) return;
    Forget(call);
    if (call->context) (*call->f)();
    Release(*call);
}

// What Qt's queue carries for one queued call. Qt copies or moves it into its queue after the
// caller let go of it, through futexes TSan does not see: each copy is handed over once written,
// so the target thread, taking over first, reads what the queuing thread wrote.
class CQueuedCall {
public:
    CQueuedCall(std::shared_ptr<std::function<void()>> call, QObject* context, const QThread* target)
        : m_call(std::move(call)), m_guard(context), m_target(target) {
        HandOver(m_target);
    }
    CQueuedCall(const CQueuedCall& other)
        : m_call(other.m_call), m_guard(other.m_guard), m_target(other.m_target) {
        HandOver(m_target);
    }
    CQueuedCall(CQueuedCall&& other) noexcept
        : m_call(std::move(other.m_call)), m_guard(std::move(other.m_guard)), m_target(other.m_target) {
        HandOver(m_target);
    }
    CQueuedCall& operator=(const CQueuedCall&) = delete;
    CQueuedCall& operator=(CQueuedCall&&) = delete;
    ~CQueuedCall() { TakeOver(QThread::currentThread()); }

    void operator()() const {
        TakeOver(QThread::currentThread());
        TakeOver(m_call.get());
        if (m_guard) (*m_call)();
        HandOver(m_call.get());
    }

private:
    std::shared_ptr<std::function<void()>> m_call;
    QPointer<QObject> m_guard;
    const QThread* m_target;
};
} // namespace

void QueueOnThreadOf(QObject* context, std::function<void()> f) {
    auto* call = new std::function<void()>(std::move(f));
    HandOver(call);
    // The call is owned by the queued functor: run or dropped, it is freed with it. Qt counts the
    // functor's references where TSan does not see it, so the last one may go on either thread:
    // the thread that frees the call takes over what the run handed back.
    std::shared_ptr<std::function<void()>> owned(call, [](std::function<void()>* done) {
        TakeOver(done);
        delete done;
    });
    const QThread* target = context ? context->thread() : nullptr;
    QMetaObject::invokeMethod(context, CQueuedCall(std::move(owned), context, target), Qt::QueuedConnection);
}

void RunOnThreadOf(QObject* context, const std::function<void()>& f) {
    if (QThread::currentThread() == context->thread()) {
        f();
        return;
    }
    auto call = std::make_shared<CWaitedCall>();
    call->target = context->thread();
    call->context = context;
    call->f = &f;
    {
        std::lock_guard<std::mutex> lk(g_waitedLock);
        g_waited.push_back(call);
    }
    g_waitedCv.notify_all();
    {
        // Dropped with its context before it ran, the queued call still lets the caller go.
        std::shared_ptr<void> ticket(nullptr, [call](void*) {
            if (call->claimed.exchange(true)) return;
            Forget(call);
            Release(*call);
        });
        QueueOnThreadOf(context, [call, ticket] { RunWaited(call); });
    }
    std::unique_lock<std::mutex> lk(call->lock);
    call->cv.wait(lk, [&] { return call->done; });
}

void JoinServingCalls(std::thread& worker, EWhileJoining serve) {
    if (!worker.joinable()) return;
    std::thread ending = std::move(worker);
    QThread* self = QThread::currentThread();
    // A thread without an event loop has only the waited calls to serve.
    if (!self->eventDispatcher()) serve = EWhileJoining::WaitedCalls;
    // Its end is posted here too, so an event loop waiting for more events wakes to it.
    QObject waker;
    bool ended = false;
    std::thread joiner([&] {
        ending.join();
        {
            std::lock_guard<std::mutex> lk(g_waitedLock);
            ended = true;
        }
        g_waitedCv.notify_all();
        if (serve == EWhileJoining::AllEvents) QueueOnThreadOf(&waker, [] {});
    });
    const auto hasEnded = [&] {
        std::lock_guard<std::mutex> lk(g_waitedLock);
        return ended;
    };
    const auto next = [&] {
        return std::find_if(g_waited.begin(), g_waited.end(),
                            [&](const std::shared_ptr<CWaitedCall>& c) { return c->target == self; });
    };
    while (serve == EWhileJoining::AllEvents && !hasEnded())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    for (;;) {
        std::shared_ptr<CWaitedCall> call;
        {
            std::unique_lock<std::mutex> lk(g_waitedLock);
            g_waitedCv.wait(lk, [&] { return ended || next() != g_waited.end(); });
            if (ended) break;
            call = *next();
        }
        RunWaited(call);
    }
    joiner.join();
}

LRESULT SendMessage(QObject* target, UINT msg, WPARAM wParam, LPARAM lParam) {
    auto* sink = dynamic_cast<CMsgTarget*>(target);
    if (!sink) return 0;
    LRESULT result = 0;
    RunOnThreadOf(target, [&] { result = sink->WindowProc(msg, wParam, lParam); });
    return result;
}

bool PostMessage(QObject* target, UINT msg, WPARAM wParam, LPARAM lParam) {
    auto* sink = dynamic_cast<CMsgTarget*>(target);
    if (!sink) return false;
    QueueOnThreadOf(target, [sink, msg, wParam, lParam] { sink->WindowProc(msg, wParam, lParam); });
    return true;
}
