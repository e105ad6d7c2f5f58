// Imports delimited text files of contacts through the main window's File > Import >
// Address(MS Excel): a 113 MB .csv, and a .csv of the largest size the import reads. Each runs
// in a process of its own (this program started again with the size), which prints its peak
// memory and what the user was told.
// Targets: each peaks at 300 MB or less; the larger file is refused with a message.
#include "address/AddressPanes.h"
#include "app/MainApp.h"
#include "app/WorkbookDialog.h"
#include "bench/support/benchfolder.h"
#include "bench/support/benchwindow.h"
#include "exchange/DelimitedText.h"
#include "exchange/WorkbookExchange.h"
#include "mainwnd/MainDlg.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <cstdio>
#include <sys/resource.h>

namespace {

long PeakMegabytes() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss / 1024;
}

// A .csv of contacts of about the size given: a header, then rows of eight cells.
bool MakeCsv(const QString& path, qint64 bytes) {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly)) return false;
    QByteArray chunk = "First Name,Last Name,Tel,Mobile,Job Title,E-Mail,Company,Memo\r\n";
    for (qint64 i = 0;; ++i) {
        const QByteArray row = "Anna" + QByteArray::number(i) + ",Meyer,030" + QByteArray::number(i) +
                               ",0170,Sales,person" + QByteArray::number(i) +
                               "@example.com,Example GmbH,\"Call back\nsoon\"\r\n";
        if (f.size() + chunk.size() + row.size() > bytes) break;
        chunk += row;
        if (chunk.size() > (1 << 20)) {
            if (f.write(chunk) != chunk.size()) return false;
            chunk.clear();
        }
    }
    return f.write(chunk) == chunk.size();
}

// One import in this process: prints the peak and the box; true when the target was met.
bool RunOne(qint64 bytes) {
    int argc = 1;
    char name[] = "bench_textimport";
    char* argv[] = {name, nullptr};
    CBenchProcess process(argc, argv);
    const QString path = process.Dir() + "/contacts.csv";
    if (!StoreTimed("textimport", QString("a .csv of %1 MB").arg(bytes >> 20), [&] {
            return MakeProgramDatabase(process.Dir() + "/DIZAZ.mdb") && MakeCsv(path, bytes);
        }))
        return false;
    PrepareBenchWindow();
    RegisterAddressPanes();
    RegisterWorkbookExchange();
    WorkbookDialogHook() = [path](bool) { return path; };
    bool met = false;
    {
        CBenchDlg dlg;
        ShowBenchWindow(dlg);
        while (dlg.m_pAddressBookPage && dlg.m_pAddressBookPage->IsLoading())
            QCoreApplication::processEvents();
        const long before = PeakMegabytes();
        CWorkbookExchange* exchange = CWorkbookExchange::Of(&dlg);
        bool done = false, ok = false;
        QObject::connect(exchange, &CWorkbookExchange::Finished, [&](bool result) {
            done = true;
            ok = result;
        });
        dlg.OnCommand(ID_IMPORT_ADDRESS_EXCEL);
        while (!done)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        const long peak = PeakMegabytes();
        const long contacts = dlg.GetQueryLong("select count(*) from address_tbl");
        std::printf("textimport: %lld bytes: %s, %ld contacts after, peak memory %ld MB (%ld MB before)\n",
                    static_cast<long long>(QFile(path).size()), ok ? "imported" : "refused", contacts, peak,
                    before);
        std::printf("textimport:   told: %s\n", qPrintable(QString(dlg.m_strLastBox).replace('\n', " / ")));
        const bool refusedLarge =
            bytes > CDelimitedText::kMaxFileBytes && !ok && dlg.m_strLastBox.contains("was not read");
        const bool importedWhole = bytes <= CDelimitedText::kMaxFileBytes && ok && contacts > 0;
        met = peak <= 300 && (refusedLarge || importedWhole);
        std::printf("textimport:   targets peak <= 300 MB, %s: %s\n",
                    bytes > CDelimitedText::kMaxFileBytes ? "refused with a message" : "imported whole",
                    met ? "met" : "MISSED");
        dlg.hide();
    }
    WorkbookDialogHook() = nullptr;
    PaneFactory() = CPaneFactory{};
    return met;
}

} // namespace

int main(int argc, char** argv) {
    // The child: one import of the size given.
    if (argc == 3 && QByteArray(argv[1]) == "--bytes")
        return RunOne(QByteArray(argv[2]).toLongLong()) ? 0 : 1;
    QCoreApplication app(argc, argv);
    int rc = 0;
    for (const qint64 bytes : {qint64(113) << 20, CDelimitedText::kMaxFileBytes}) {
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedChannels);
        child.start(QString::fromLocal8Bit(argv[0]), {"--bytes", QString::number(bytes)});
        if (!child.waitForFinished(-1) || child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0)
            rc = 1;
    }
    return rc;
}
