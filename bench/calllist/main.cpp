// Loads 100,000 calls into the call list of a main window and prints how soon the first rows
// and all rows are in, and the longest time the window's thread was busy without a break.
// Targets: first rows within 500 ms, all within 5 s, the window never busy for more than 200 ms.
#include "app/LangFile.h"
#include "app/MainApp.h"
#include "bench/support/benchfolder.h"
#include "calls/CallListPane.h"
#include "calls/CallPanes.h"
#include "mainwnd/MainDlg.h"
#include "mainwnd/TrayIcon.h"
#include "platform/paths.h"
#include "platform/registry.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <sqlite3.h>

namespace {

constexpr int kRows = 100000;

struct LoadTimes {
    qint64 refreshCall = 0; // the synchronous part of Refresh
    qint64 firstRows = -1;
    qint64 allRows = -1;
    qint64 longestBusy = 0; // longest gap between two turns of the event loop
};

LoadTimes TimeLoad(CCallListPane* list, const QString& user, int expected) {
    LoadTimes t;
    QElapsedTimer clock;
    QElapsedTimer gap;
    // A 0 ms timer runs on every turn of the event loop: the gap between two runs is how long
    // the window's thread was kept from its input.
    QTimer ticker;
    ticker.setInterval(0);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        t.longestBusy = std::max(t.longestBusy, gap.elapsed());
        gap.restart();
        const int n = list->GetItemCount();
        if (n > 0 && t.firstRows < 0) t.firstRows = clock.elapsed();
        if (n >= expected && t.allRows < 0 && !list->IsLoading()) t.allRows = clock.elapsed();
    });
    clock.start();
    list->Refresh(user);
    t.refreshCall = clock.elapsed();
    gap.start();
    ticker.start();
    while (t.allRows < 0 && clock.elapsed() < 20000)
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    ticker.stop();
    t.longestBusy = std::max(t.longestBusy, t.refreshCall);
    return t;
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir dir, settings;
    UseProgramFolder(dir.path(), settings.path());
    QElapsedTimer t;
    t.start();
    if (!MakeCallDatabase(dir.path() + "/DIZAZ.mdb", kRows)) {
        std::fprintf(stderr, "calllist: could not make the database\n");
        return 1;
    }
    std::printf("calllist: %d calls stored in %lld ms\n", kRows, static_cast<long long>(t.elapsed()));
    theApp.SetLanguage(1);
    CTrayIcon::SetAvailabilityCheck([] { return false; });
    RegisterCallPanes();
    int rc = 0;
    {
        CMainDlg dlg;
        dlg.InitDialog();
        dlg.resize(1000, 700);
        dlg.show();
        app.processEvents();
        auto* list = dynamic_cast<CCallListPane*>(dlg.m_pCallListPage);
        if (!list) return 1;
        const struct {
            const char* what;
            const char* user;
        } runs[] = {{"load All into an empty list", "All"},
                    {"reload All over a full list", "All"},
                    {"load one person", "Anna Meyer"}};
        for (const auto& run : runs) {
            const int expected = QString(run.user) == "All" ? kRows : 1;
            const LoadTimes lt = TimeLoad(list, run.user, expected);
            std::printf(
                "calllist: %-28s rows %6d  first rows %4lld ms  all rows %5lld ms  Refresh call %3lld ms  "
                "longest busy %3lld ms\n",
                run.what, list->GetItemCount(), static_cast<long long>(lt.firstRows),
                static_cast<long long>(lt.allRows), static_cast<long long>(lt.refreshCall),
                static_cast<long long>(lt.longestBusy));
            const bool met =
                lt.allRows >= 0 && lt.firstRows <= 500 && lt.allRows <= 5000 && lt.longestBusy <= 200;
            std::printf("calllist:   targets first <= 500 ms, all <= 5000 ms, busy <= 200 ms: %s\n",
                        met ? "met" : "MISSED");
            if (!met) rc = 1;
        }
        dlg.hide();
    }
    PaneFactory() = CPaneFactory{};
    return rc;
}
