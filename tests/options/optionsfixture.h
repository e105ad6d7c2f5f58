#pragma once
// Helpers of the options tests: answering modal dialogs, reading files, the password state.
#include "mainwnd/PasswordGate.h"

#include <QApplication>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <memory>

// Runs act on the first visible top-level T once it appears (polled from the event loop), so a
// test can answer a modal dialog that the code under test opens. The flag it returns turns true
// once act has run: a test asserts it, so a dialog that never opened fails.
template <typename T> std::shared_ptr<bool> WhenShown(std::function<void(T*)> act, int ms = 10000) {
    auto* timer = new QTimer(qApp);
    auto left = std::make_shared<int>(ms / 10);
    auto shown = std::make_shared<bool>(false);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, act, left, shown] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (auto* t = qobject_cast<T*>(w); t && t->isVisible()) {
                timer->stop();
                timer->deleteLater();
                *shown = true;
                act(t);
                return;
            }
        }
        if (--*left <= 0) {
            timer->stop();
            timer->deleteLater();
        }
    });
    timer->start(10);
    return shown;
}

// The program's password state, cleared and restored around a test.
struct PasswordStateGuard {
    PasswordStateGuard() { Clear(); }
    ~PasswordStateGuard() {
        Clear();
        PasswordServices() = {};
    }
    static void Clear() {
        g_strPassword.clear();
        g_bUsePassword = g_bPwSettings = g_bPwDelete = g_bPwEdit = g_bPwExit = 0;
        g_bPasswordStoreDamaged = false;
    }
};

// Every file under a folder, concatenated (to look for bytes that must not be there).
QByteArray AllFileBytes(const QString& folder);
