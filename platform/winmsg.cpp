#include "platform/winmsg.h"

#include <QMetaObject>
#include <QPointer>
#include <QThread>

LRESULT SendMessage(QObject* target, UINT msg, WPARAM wParam, LPARAM lParam) {
    auto* sink = dynamic_cast<CMsgTarget*>(target);
    if (!sink) return 0;
    if (QThread::currentThread() == target->thread()) return sink->WindowProc(msg, wParam, lParam);
    LRESULT result = 0;
    QMetaObject::invokeMethod(
        target, [&] { result = sink->WindowProc(msg, wParam, lParam); }, Qt::BlockingQueuedConnection);
    return result;
}

bool PostMessage(QObject* target, UINT msg, WPARAM wParam, LPARAM lParam) {
    auto* sink = dynamic_cast<CMsgTarget*>(target);
    if (!sink) return false;
    QPointer<QObject> guard(target);
    return QMetaObject::invokeMethod(
        target,
        [guard, sink, msg, wParam, lParam] {
            if (guard) sink->WindowProc(msg, wParam, lParam);
        },
        Qt::QueuedConnection);
}
