// Loads 50,000 contacts into the address book and the user tree of a main window and prints how
// soon the first rows and all rows (or names) are in, and the longest time the window's thread
// was busy without a break: the list alone, the tree alone, and both at once as at start-up.
// Targets: first rows within 150 ms, all rows and the tree within 1.5 s, never busy over 50 ms.
#include "address/AddressBookPane.h"
#include "address/AddressPanes.h"
#include "app/LangFile.h"
#include "app/MainApp.h"
#include "bench/support/benchfolder.h"
#include "bench/support/benchwindow.h"
#include "mainwnd/MainDlg.h"

#include <QRandomGenerator>
#include <cstdio>
#include <functional>
#include <sqlite3.h>

namespace {

constexpr int kRows = 50000;

bool MakeDatabase(const QString& path) {
    return MakeProgramDatabase(path, [](sqlite3* db) {
        const QStringList first{"Anna",  "Bernd", "Clara", "David", "Eva",
                                "Frank", "Greta", "Hans",  "Ida",   "Jonas"};
        const QStringList last{" Meyer", " Schmidt", " Fischer", " Weber", " Wagner", " Becker", " Hoffmann"};
        QRandomGenerator rng(20241217);
        return InsertRows(db, "insert into address_tbl values (?,?,?,?,?,?,?,?,?)", kRows, [&](int i) {
            return std::vector<QByteArray>{
                (first[int(rng.bounded(first.size()))] + QString::number(i)).toUtf8(),
                last[int(rng.bounded(last.size()))].toUtf8(),
                QString("030%1").arg(i, 7, 10, QChar('0')).toUtf8(),
                QString("0170%1").arg(rng.bounded(10000000), 7, 10, QChar('0')).toUtf8(),
                "Sales",
                QString("person%1@example.com").arg(i).toUtf8(),
                "Example GmbH",
                QByteArray(i % 3 ? "Call back tomorrow\r\nabout the delivery" : "")};
        });
    });
}

} // namespace

int main(int argc, char** argv) {
    CBenchProcess process(argc, argv);
    if (!StoreTimed("addressbook", QString("%1 contacts").arg(kRows),
                    [&] { return MakeDatabase(process.Dir() + "/DIZAZ.mdb"); }))
        return 1;
    PrepareBenchWindow();
    RegisterAddressPanes();
    int rc = 0;
    {
        CMainDlg dlg;
        ShowBenchWindow(dlg);
        auto* book = dynamic_cast<CAddressBookPane*>(dlg.m_pAddressBookPage);
        if (!book || !dlg.m_treeUsers) return 1;
        while (book->IsLoading())
            QCoreApplication::processEvents();
        CUserTreeBase* tree = dlg.m_treeUsers;
        while (tree->IsFilling())
            QCoreApplication::processEvents();
        auto startList = [&] { book->StartLoad(); };
        auto startTree = [&] { tree->Fill(); };
        auto listIn = [&] { return !book->IsLoading() && book->GetItemCount() == kRows; };
        // Every name under the User root, before "Unknown".
        auto treeIn = [&] {
            return !tree->IsFilling() && tree->topLevelItemCount() == 3 &&
                   tree->topLevelItem(2)->childCount() == kRows + 1;
        };
        struct Case {
            const char* what;
            std::function<void()> start;
            std::function<bool()> first, done;
        };
        const Case cases[] = {
            {"load into an empty list", startList, [&] { return book->GetItemCount() > 0; }, listIn},
            {"reload over a full list", startList, [&] { return book->GetItemCount() > 0; }, listIn},
            // The tree's first rows are its roots, which callers select at once.
            {"fill the user tree", startTree, [&] { return tree->topLevelItemCount() == 3; }, treeIn},
            {"list and tree at once",
             [&] {
                 startList();
                 startTree();
             },
             [&] { return book->GetItemCount() > 0 && tree->topLevelItemCount() == 3; },
             [&] { return listIn() && treeIn(); }},
        };
        for (const Case& c : cases) {
            const LoadTimes lt = TimeLoad(c.start, c.first, c.done);
            std::printf(
                "addressbook: %-24s rows %6d  names %6d  first rows %4lld ms  all in %5lld ms  start call %3lld ms  "
                "longest busy %3lld ms\n",
                c.what, book->GetItemCount(), tree->topLevelItem(2)->childCount() - 1,
                static_cast<long long>(lt.firstRows), static_cast<long long>(lt.allRows),
                static_cast<long long>(lt.startCall), static_cast<long long>(lt.longestBusy));
            const bool met = lt.allRows >= 0 && lt.firstRows <= 150 && lt.allRows <= 1500 && lt.longestBusy <= 50;
            std::printf("addressbook:   targets first <= 150 ms, all <= 1500 ms, busy <= 50 ms: %s\n",
                        met ? "met" : "MISSED");
            if (!met) rc = 1;
        }
        dlg.hide();
    }
    PaneFactory() = CPaneFactory{};
    return rc;
}
