// Loads 100,000 calls into the call list of a main window and prints how soon the first rows
// and all rows are in, and the longest time the window's thread was busy without a break.
// Targets: first rows within 500 ms, all within 5 s, the window never busy for more than 200 ms.
#include "app/LangFile.h"
#include "app/MainApp.h"
#include "bench/support/benchfolder.h"
#include "bench/support/benchwindow.h"
#include "calls/CallListPane.h"
#include "calls/CallPanes.h"
#include "mainwnd/MainDlg.h"

#include <cstdio>

namespace {

constexpr int kRows = 100000;

} // namespace

int main(int argc, char** argv) {
    CBenchProcess process(argc, argv);
    if (!StoreTimed("calllist", QString("%1 calls").arg(kRows),
                    [&] { return MakeCallDatabase(process.Dir() + "/DIZAZ.mdb", kRows); }))
        return 1;
    PrepareBenchWindow();
    RegisterCallPanes();
    int rc = 0;
    {
        CMainDlg dlg;
        ShowBenchWindow(dlg);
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
            const LoadTimes lt = TimeLoad([&] { list->Refresh(run.user); },
                                          [&] { return list->GetItemCount() > 0; },
                                          [&] { return list->GetItemCount() >= expected && !list->IsLoading(); });
            std::printf(
                "calllist: %-28s rows %6d  first rows %4lld ms  all rows %5lld ms  Refresh call %3lld ms  "
                "longest busy %3lld ms\n",
                run.what, list->GetItemCount(), static_cast<long long>(lt.firstRows),
                static_cast<long long>(lt.allRows), static_cast<long long>(lt.startCall),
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
