// Exports 100,000 calls to an .xlsx workbook through the main window's call-list export (All
// List chosen), then reads the workbook back. Prints the export's time, the process's peak
// memory and the longest time the window's thread was kept from its input.
// Targets: export under 5 s, peak memory under 200 MB, the window never busy for more than
// 100 ms, every row read back.
#include "app/LangFile.h"
#include "app/MainApp.h"
#include "app/WorkbookDialog.h"
#include "bench/support/benchfolder.h"
#include "bench/support/benchwindow.h"
#include "exchange/SpreadSheet.h"
#include "exchange/WorkbookExchange.h"
#include "mainwnd/MainDlg.h"
#include "platform/paths.h"
#include "platform/registry.h"

#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QTreeWidget>
#include <cstdio>
#include <sqlite3.h>
#include <sys/resource.h>

namespace {

constexpr int kRows = 100000;

long PeakMegabytes() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss / 1024;
}

} // namespace

int main(int argc, char** argv) {
    CBenchProcess process(argc, argv);
    if (!StoreTimed("export", QString("%1 calls").arg(kRows),
                    [&] { return MakeCallDatabase(process.Dir() + "/DIZAZ.mdb", kRows); }))
        return 1;
    PrepareBenchWindow();
    theApp.SetRootCaption(1, "All List");
    const QString path = process.Dir() + "/calls.xlsx";
    WorkbookDialogHook() = [path](bool) { return path; };
    int rc = 0;
    {
        CBenchDlg dlg;
        dlg.InitDialog();
        dlg.show();
        QCoreApplication::processEvents();
        // The export chooser with All List chosen.
        auto* chooser = new QDialog(&dlg);
        auto* tree = new QTreeWidget(chooser);
        tree->setCurrentItem(new QTreeWidgetItem(tree, {theApp.RootCaption(1)}));
        dlg.m_pCallListSaveDlg = chooser;
        CWorkbookExchange* exchange = CWorkbookExchange::Of(&dlg);
        bool ok = false;
        QObject::connect(exchange, &CWorkbookExchange::Finished, [&](bool result) { ok = result; });
        const long before = PeakMegabytes();
        const LoadTimes lt = TimeUntilSignal(
            exchange, &CWorkbookExchange::Finished, [&] { exchange->OnExportCallList(); },
            [] { return false; }, 60000);
        const bool done = lt.allRows >= 0;
        const qint64 ms = done ? lt.allRows : 60000;
        const qint64 longestBusy = lt.longestBusy;
        const long peak = PeakMegabytes();
        std::printf("export: %d calls to %s in %lld ms (%.1f MB file)\n", kRows,
                    qPrintable(QFileInfo(path).fileName()), static_cast<long long>(ms),
                    double(QFileInfo(path).size()) / 1e6);
        std::printf("export: peak memory %ld MB (%ld MB before the export), longest busy %lld ms\n", peak,
                    before, static_cast<long long>(longestBusy));
        QElapsedTimer readClock;
        readClock.start();
        CSpreadSheet sheet(path, "CallList", false);
        QStringList last;
        sheet.ReadRow(last, sheet.GetTotalRows());
        std::printf("export: read back %d rows in %lld ms\n", sheet.GetTotalRows() - 1,
                    static_cast<long long>(readClock.elapsed()));
        const bool met = done && ok && ms < 5000 && peak < 200 && longestBusy <= 100 &&
                         sheet.GetTotalRows() == kRows + 1 && last.size() == 8;
        std::printf(
            "export:   targets time < 5000 ms, peak < 200 MB, busy <= 100 ms, %d rows read back: %s\n", kRows,
            met ? "met" : "MISSED");
        if (!met) rc = 1;
        dlg.hide();
    }
    WorkbookDialogHook() = nullptr;
    return rc;
}
