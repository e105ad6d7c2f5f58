/*
 * Shows a modal box with an OK button, or passes the call to the installed handler and returns its
 * result.
 */
#include "platform/msgbox.h"

#include <QMessageBox>
#include <mutex>

namespace {
std::mutex g_lock;
MessageBoxHandler g_handler;
} // namespace

MessageBoxHandler SetMessageBoxHandler(MessageBoxHandler handler) {
    std::lock_guard lock(g_lock);
    std::swap(g_handler, handler);
    return handler;
}

int AfxMessageBox(const QString& text, const QString& caption, unsigned style) {
    MessageBoxHandler h;
    {
        // The handler is copied out so that it runs unlocked and may itself call
        // SetMessageBoxHandler.
        std::lock_guard lock(g_lock);
        h = g_handler;
    }
    if (h) return h(text, caption, style);
    QMessageBox box(style & MB_ICONEXCLAMATION ? QMessageBox::Warning : QMessageBox::NoIcon, caption, text,
                    QMessageBox::Ok);
    box.exec();
    return 1;
}
