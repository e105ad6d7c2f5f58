// Imports a workbook of 50,000 address rows (half of them update contacts already there) through
// the main window's File > Import > Address(MS Excel), alone and while a call is captured at the
// module's real rate. Prints the import's time and the longest time the window's thread was kept
// from its input until the address book and the user tree show the import, and the capture's
// samples and ring overruns.
// Targets: import under 2 s, the window never busy over 100 ms, no sample lost.
#include "address/AddressPanes.h"
#include "app/MainApp.h"
#include "app/WorkbookDialog.h"
#include "bench/support/benchcapture.h"
#include "bench/support/benchfolder.h"
#include "bench/support/benchwindow.h"
#include "device/CallCapture.h"
#include "exchange/SpreadSheet.h"
#include "exchange/WorkbookExchange.h"
#include "exchange/WorkbookExport.h"
#include "mainwnd/MainDlg.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

namespace {

constexpr int kStored = 25000;
constexpr int kRows = 50000;

// A module streaming a call at 8,000 samples a second: blocks of 62 samples as time passes.
class RealTimeSource : public CBenchModule {
public:
    int ReadStream(unsigned char* block) override {
        const qint64 due = m_clock.nsecsElapsed() * 8000 / 1000000000 / CCallCapture::kSamplesPerBlock;
        if (m_nSent >= due) return 0;
        ++m_nSent;
        return Block(block);
    }
    QElapsedTimer m_clock;
    std::atomic<qint64> m_nSent{0};
};

bool MakeWorkbook(const QString& path) {
    CSpreadSheet sheet(path, "AddressList", false, true);
    sheet.BeginTransaction();
    sheet.AddHeaders(AddressListHeaders());
    for (int i = 1; i <= kRows; ++i) {
        // Every other row names a stored contact; the others are new.
        const int n = i % 2 ? (i + 1) / 2 : kStored + i;
        sheet.AddRow({QString("Anna%1").arg(n), "Meyer", QString("030%1").arg(i, 7, 10, QChar('0')), "0170",
                      "Sales", QString("person%1@example.com").arg(i), "Example GmbH",
                      i % 3 ? "Call back tomorrow\nabout the delivery" : ""});
    }
    return sheet.Commit();
}

struct ImportTimes {
    bool ok = false;
    qint64 ms = 0;      // until the import was told
    qint64 listsMs = 0; // until the address book and the user tree show what it did
    qint64 longestBusy = 0;
};

// The window is watched until its lists have followed the import: their reading is the import's
// work as the user sees it.
ImportTimes TimeImport(CBenchDlg& dlg) {
    ImportTimes t;
    CWorkbookExchange* exchange = CWorkbookExchange::Of(&dlg);
    bool finished = false;
    const auto c = QObject::connect(exchange, &CWorkbookExchange::Finished, [&](bool ok) {
        t.ok = ok;
        finished = true;
    });
    const auto listsIn = [&] {
        return !(dlg.m_pAddressBookPage && dlg.m_pAddressBookPage->IsLoading()) &&
               !(dlg.m_treeUsers && dlg.m_treeUsers->IsFilling());
    };
    const LoadTimes lt = TimeLoad([&] { dlg.OnCommand(ID_IMPORT_ADDRESS_EXCEL); }, [&] { return finished; },
                                  [&] { return finished && listsIn(); }, 60000);
    QObject::disconnect(c);
    t.ms = lt.firstRows;
    t.listsMs = lt.allRows;
    t.longestBusy = lt.longestBusy;
    return t;
}

} // namespace

int main(int argc, char** argv) {
    CBenchProcess process(argc, argv);
    const QString dir = process.Dir();
    const QString path = dir + "/addresses.xlsx";
    // The sheet's headers are the language's texts.
    PrepareBenchWindow();
    const bool made = StoreTimed(
        "addressimport", QString("%1 contacts and a workbook of %2 rows").arg(kStored).arg(kRows), [&] {
            return MakeProgramDatabase(
                       dir + "/DIZAZ.mdb",
                       [](sqlite3* db) {
                           return InsertRows(
                               db, "insert into address_tbl values (?,?,?,?,?,?,?,?,?)", kStored, [](int i) {
                                   return std::vector<QByteArray>{QString("Anna%1").arg(i).toUtf8(),
                                                                  " Meyer",
                                                                  "0301",
                                                                  "",
                                                                  "",
                                                                  "",
                                                                  "",
                                                                  ""};
                               });
                       }) &&
                   MakeWorkbook(path);
        });
    if (!made) return 1;
    RegisterAddressPanes();
    RegisterWorkbookExchange();
    WorkbookDialogHook() = [path](bool) { return path; };
    int rc = 0;
    {
        CBenchDlg dlg;
        ShowBenchWindow(dlg);
        while (dlg.m_pAddressBookPage && dlg.m_pAddressBookPage->IsLoading())
            QCoreApplication::processEvents();

        const ImportTimes alone = TimeImport(dlg);
        const long contacts = dlg.GetQueryLong("select count(*) from address_tbl");
        std::printf("addressimport: %d rows (%d new) into %d contacts in %lld ms, lists in %lld ms, "
                    "longest busy %lld ms, %ld contacts after\n",
                    kRows, kRows / 2, kStored, static_cast<long long>(alone.ms),
                    static_cast<long long>(alone.listsMs), static_cast<long long>(alone.longestBusy),
                    contacts);
        std::printf("addressimport:   %s\n", qPrintable(dlg.m_strLastBox.section('\n', 0, 0)));
        const bool metAlone = alone.ok && alone.ms >= 0 && alone.ms <= 2000 && alone.listsMs >= 0 &&
                              alone.longestBusy <= 100 && contacts == kStored + kRows / 2;
        std::printf("addressimport:   targets import <= 2000 ms, busy <= 100 ms: %s\n",
                    metAlone ? "met" : "MISSED");

        // The same import again (every row an update now) while a call is captured: the module's
        // reader fills the ring on its thread, the window's tick drains it every 100 ms.
        RealTimeSource source;
        CCallCapture cap(&source, source.m_Foundation);
        StartBenchRecording(cap, dir);
        std::atomic<bool> reading{true};
        source.m_clock.start();
        std::thread reader([&] {
            while (reading) {
                cap.ReadBulkAudio();
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        });
        QTimer drain;
        drain.setInterval(100);
        QObject::connect(&drain, &QTimer::timeout, [&] { cap.ConvertRawDataToRealData(); });
        drain.start();
        const ImportTimes during = TimeImport(dlg);
        reading = false;
        reader.join();
        drain.stop();
        cap.ConvertRawDataToRealData();
        cap.m_WaveWriter.Close();
        cap.m_bBulkReadRun = 0;
        const qint64 written = QFileInfo(dir + "/Wave/tmpWave.hax").size() - 44;
        const qint64 sent = source.m_nSent * CCallCapture::kSamplesPerBlock;
        std::printf("addressimport: again during a call: %lld ms, lists in %lld ms, longest busy %lld ms; "
                    "samples %lld of %lld, lost %lld, ring overruns %d\n",
                    static_cast<long long>(during.ms), static_cast<long long>(during.listsMs),
                    static_cast<long long>(during.longestBusy), static_cast<long long>(written),
                    static_cast<long long>(sent), static_cast<long long>(sent - written),
                    cap.m_nOverruns.load());
        const bool metDuring = during.ok && during.ms >= 0 && during.ms <= 2000 && during.listsMs >= 0 &&
                               during.longestBusy <= 100 && written == sent && cap.m_nOverruns == 0;
        std::printf("addressimport:   targets import <= 2000 ms, busy <= 100 ms, no sample lost: %s\n",
                    metDuring ? "met" : "MISSED");
        if (!metAlone || !metDuring) rc = 1;
        dlg.hide();
    }
    WorkbookDialogHook() = nullptr;
    PaneFactory() = CPaneFactory{};
    return rc;
}
