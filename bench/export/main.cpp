// Exports 100,000 calls to an .xlsx workbook through the main window's call-list export (All
// List chosen), then reads the workbook back. Prints the export's time, the process's peak
// memory and the longest time the window's thread was kept from its input.
// Targets: export under 5 s, peak memory under 200 MB, the window never busy for more than
// 100 ms, every row read back.
#include "app/LangFile.h"
#include "app/MainApp.h"
#include "app/WorkbookDialog.h"
#include "exchange/SpreadSheet.h"
#include "exchange/WorkbookExchange.h"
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
#include <QTreeWidget>
#include <algorithm>
#include <cstdio>
#include <sqlite3.h>
#include <sys/resource.h>

namespace {

constexpr int kRows = 100000;

bool MakeDatabase(const QString& path) {
    QFile f(QString(KSW_SOURCE_DIR) + "/res/schema.sql");
    if (!f.open(QIODevice::ReadOnly)) return false;
    const QByteArray schema = f.readAll();
    sqlite3* db = nullptr;
    if (sqlite3_open(QFile::encodeName(path).constData(), &db) != SQLITE_OK) return false;
    bool ok = sqlite3_exec(db, schema.constData(), nullptr, nullptr, nullptr) == SQLITE_OK;
    const QStringList first{"Anna", "Bernd", "Clara", "David", "Eva", "Frank", "Greta", "Hans"};
    const QStringList last{" Meyer", " Schmidt", " Fischer", " Weber", " Wagner", " Becker"};
    QRandomGenerator rng(20240105);
    const QDateTime base(QDate(2020, 1, 1), QTime(0, 0));
    sqlite3_exec(db, "begin", nullptr, nullptr, nullptr);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, "insert into userlist_tbl values (?,?,?,?,?,?,?,?,?,?)", -1, &st, nullptr);
    for (int i = 1; ok && i <= kRows; ++i) {
        const QDateTime when = base.addSecs(qint64(rng.bounded(4 * 365 * 86400)));
        const int len = int(rng.bounded(3600));
        const QString f = first[int(rng.bounded(first.size()))], l = last[int(rng.bounded(last.size()))];
        const QByteArray texts[] = {
            f.toUtf8(),
            l.toUtf8(),
            rng.bounded(10) == 0 ? "01" : "00",
            QString("030%1").arg(rng.bounded(10000000), 7, 10, QChar('0')).toUtf8(),
            QString("Order #%1").arg(i).toUtf8(),
            QByteArray(i % 3 ? "Call back tomorrow\r\nabout the delivery" : ""),
            (f + l + "_" + when.toString("yyyyMMddHHmmss") + ".wav").toUtf8(),
            when.toString("yyyy-MM-dd HH:mm:ss").toUtf8(),
            QString::asprintf("%02d:%02d:%02d", len / 3600, len / 60 % 60, len % 60).toUtf8()};
        sqlite3_bind_int(st, 1, i);
        for (int c = 0; c < 9; ++c)
            sqlite3_bind_text(st, c + 2, texts[c].constData(), int(texts[c].size()), SQLITE_TRANSIENT);
        ok = sqlite3_step(st) == SQLITE_DONE;
        sqlite3_reset(st);
    }
    sqlite3_finalize(st);
    sqlite3_exec(db, "commit", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    return ok;
}

long PeakMegabytes() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss / 1024;
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir dir, settings;
    SetModuleDir(dir.path());
    qputenv("KSW_REGISTRY_DIR", settings.path().toUtf8());
    qputenv("XDG_RUNTIME_DIR", settings.path().toUtf8());
    RegistryStore::Instance().Reload();
    CLangFile::SetSystemFolder(settings.path() + "/nowhere");
    QFile::copy(QString(KSW_SOURCE_DIR) + "/res/kswlang.txt", dir.path() + "/kswlang.txt");
    if (!MakeDatabase(dir.path() + "/DIZAZ.mdb")) {
        std::fprintf(stderr, "export: could not make the database\n");
        return 1;
    }
    theApp.SetLanguage(1);
    theApp.SetRootCaption(1, "All List");
    CTrayIcon::SetAvailabilityCheck([] { return false; });
    const QString path = dir.path() + "/calls.xlsx";
    WorkbookDialogHook() = [path](bool) { return path; };
    int rc = 0;
    {
        CMainDlg dlg;
        dlg.InitDialog();
        dlg.show();
        app.processEvents();
        // The export chooser with All List chosen.
        auto* chooser = new QDialog(&dlg);
        auto* tree = new QTreeWidget(chooser);
        tree->setCurrentItem(new QTreeWidgetItem(tree, {theApp.RootCaption(1)}));
        dlg.m_pCallListSaveDlg = chooser;
        CWorkbookExchange* exchange = CWorkbookExchange::Of(&dlg);
        bool done = false, ok = false;
        QObject::connect(exchange, &CWorkbookExchange::Finished, [&](bool result) {
            done = true;
            ok = result;
        });
        const long before = PeakMegabytes();
        QElapsedTimer clock, gap;
        qint64 longestBusy = 0;
        // A 0 ms timer runs on every turn of the event loop: the gap between two runs is how long
        // the window's thread was kept from its input.
        QTimer ticker;
        ticker.setInterval(0);
        QObject::connect(&ticker, &QTimer::timeout, [&] {
            longestBusy = std::max(longestBusy, gap.elapsed());
            gap.restart();
        });
        clock.start();
        exchange->OnExportCallList();
        longestBusy = clock.elapsed();
        gap.start();
        ticker.start();
        while (!done && clock.elapsed() < 60000) QCoreApplication::processEvents(QEventLoop::AllEvents);
        ticker.stop();
        const qint64 ms = clock.elapsed();
        const long peak = PeakMegabytes();
        std::printf("export: %d calls to %s in %lld ms (%.1f MB file)\n", kRows, qPrintable(QFileInfo(path).fileName()),
                    static_cast<long long>(ms), double(QFileInfo(path).size()) / 1e6);
        std::printf("export: peak memory %ld MB (%ld MB before the export), longest busy %lld ms\n", peak, before,
                    static_cast<long long>(longestBusy));
        QElapsedTimer readClock;
        readClock.start();
        CSpreadSheet sheet(path, "CallList", false);
        QStringList last;
        sheet.ReadRow(last, sheet.GetTotalRows());
        std::printf("export: read back %d rows in %lld ms\n", sheet.GetTotalRows() - 1,
                    static_cast<long long>(readClock.elapsed()));
        const bool met = done && ok && ms < 5000 && peak < 200 && longestBusy <= 100 &&
                         sheet.GetTotalRows() == kRows + 1 && last.size() == 8;
        std::printf("export:   targets time < 5000 ms, peak < 200 MB, busy <= 100 ms, %d rows read back: %s\n", kRows,
                    met ? "met" : "MISSED");
        if (!met) rc = 1;
        dlg.hide();
    }
    WorkbookDialogHook() = nullptr;
    return rc;
}
