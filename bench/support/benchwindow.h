#pragma once
// The main window of a benchmark, and how long a load takes in it: how soon its first rows and
// all rows are in, and the longest time the window's thread was kept from its input.
#include "app/MainApp.h"
#include "mainwnd/MainDlg.h"
#include "mainwnd/TrayIcon.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <algorithm>
#include <functional>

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
    // A 0 ms timer runs on every turn of the event loop: the gap between two runs is how long the
    // window's thread was kept from its input.
    QTimer ticker;
    ticker.setInterval(0);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        t.longestBusy = std::max(t.longestBusy, gap.elapsed());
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
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    ticker.stop();
    t.longestBusy = std::max(t.longestBusy, t.startCall);
    return t;
}
