#include "platform/winmsg.h"

#include <QMetaObject>
#include <QPointer>
#include <QThread>
#include <memory>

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
} // namespace

void RunOnThreadOf(QObject* context, const std::function<void()>& f) {
    if (QThread::currentThread() == context->thread()) {
        f();
        return;
    }
    const void* key = &f;
    HandOver(key);
    QMetaObject::invokeMethod(
        context,
        [&f, key] {
            TakeOver(key);
            f();
            HandOver(key);
        },
        Qt::BlockingQueuedConnection);
    TakeOver(key);
}

void QueueOnThreadOf(QObject* context, std::function<void()> f) {
    auto* call = new std::function<void()>(std::move(f));
    HandOver(call);
    QPointer<QObject> guard(context);
    // The call is owned by the queued functor: run or dropped, it is freed with it.
    std::shared_ptr<std::function<void()>> owned(call);
    QMetaObject::invokeMethod(
        context,
        [owned, guard] {
            TakeOver(owned.get());
            if (guard) (*owned)();
        },
        Qt::QueuedConnection);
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
