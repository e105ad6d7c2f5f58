#pragma once
// The process and main window of a benchmark, and how long a load takes in it: how soon its first
// rows and all rows are in, and the longest time the window's thread was kept from its input.
#include "app/MainApp.h"
#include "bench/support/benchfolder.h"
#include "mainwnd/MainDlg.h"
#include "mainwnd/TrayIcon.h"
#include "platform/heap.h"

#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <functional>

// The application of a window benchmark (offscreen unless QT_QPA_PLATFORM names a platform), with
// the program's heap, a scratch program folder and settings of its own.
class CBenchProcess {
public:
    CBenchProcess(int& argc, char** argv) : m_app((TuneHeap(), Offscreen(argc)), argv) {
        UseProgramFolder(Dir(), m_settings.path());
    }
    QString Dir() const { return m_dir.path(); }

private:
    static int& Offscreen(int& argc) {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
        return argc;
    }
    QApplication m_app;
    QTemporaryDir m_dir, m_settings;
};

// Runs make, which stores what the benchmark needs, and says how long it took ("<bench>: <what>
// stored in N ms") or that it failed; false then.
inline bool StoreTimed(const char* bench, const QString& what, const std::function<bool()>& make) {
    QElapsedTimer t;
    t.start();
    if (!make()) {
        std::fprintf(stderr, "%s: could not store %s\n", bench, qPrintable(what));
        return false;
    }
    std::printf("%s: %s stored in %lld ms\n", bench, qPrintable(what), static_cast<long long>(t.elapsed()));
    return true;
}

// The window with its boxes answered at once (a bench has nobody to click them).
class CBenchDlg : public CMainDlg {
public:
    BOOL ShowMessage(int, const QString&, const QString& text) override {
        m_strLastBox = text;
        return TRUE;
    }
    QString m_strLastBox;
};

// English texts and no tray: the window as a user without a desktop panel sees it.
inline void PrepareBenchWindow() {
    theApp.SetLanguage(1);
    CTrayIcon::SetAvailabilityCheck([] { return false; });
}

// Builds and shows the window at a usual size.
inline void ShowBenchWindow(CMainDlg& dlg) {
    dlg.InitDialog();
    dlg.resize(1000, 700);
    dlg.show();
    QCoreApplication::processEvents();
}

struct LoadTimes {
    qint64 startCall = 0; // the synchronous part of start()
    qint64 firstRows = -1;
    qint64 allRows = -1;
    qint64 longestBusy = 0; // longest gap between two turns of the event loop
};

// Runs start() and turns the event loop until done() or limitMs; first() says when the first rows
// show.
inline LoadTimes TimeLoad(const std::function<void()>& start, const std::function<bool()>& first,
                          const std::function<bool()>& done, qint64 limitMs = 20000) {
    LoadTimes t;
    QElapsedTimer clock, gap;
    // A 1 ms timer wakes the event loop as often as input could: the gap between two runs, less its
    // interval, is how long the window's thread was kept from its input. The loop sleeps in between,
    // as a user's does, rather than spinning a core the work itself may need.
    QTimer ticker;
    ticker.setTimerType(Qt::PreciseTimer);
    ticker.setInterval(1);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        t.longestBusy = std::max(t.longestBusy, gap.elapsed() - ticker.interval());
        gap.restart();
        if (first() && t.firstRows < 0) t.firstRows = clock.elapsed();
        if (done() && t.allRows < 0) t.allRows = clock.elapsed();
    });
    clock.start();
    start();
    t.startCall = clock.elapsed();
    gap.start();
    ticker.start();
    while (t.allRows < 0 && clock.elapsed() < limitMs)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    ticker.stop();
    t.longestBusy = std::max(t.longestBusy, t.startCall);
    return t;
}

// TimeLoad of work that ends when the sender emits the signal (and done() holds, when given).
template <class Sender, class Signal>
LoadTimes TimeUntilSignal(
    Sender* sender, Signal signal, const std::function<void()>& start, const std::function<bool()>& first,
    qint64 limitMs, const std::function<bool()>& done = [] { return true; }) {
    bool emitted = false;
    const QMetaObject::Connection c = QObject::connect(sender, signal, [&emitted] { emitted = true; });
    const LoadTimes t = TimeLoad(
        start, first, [&] { return emitted && done(); }, limitMs);
    QObject::disconnect(c);
    return t;
}
