// Sorts 100,000 call rows by date and by text in the report list and prints the times.
#include "controls/SortListCtrl.h"

#include <QApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <cstdio>

int main(int argc, char** argv) {
    // Qt reads the platform name while QApplication is constructed, so the default has to be in
    // the environment before the next line. A value already set by the caller wins.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    constexpr int kRows = 100000;
    const QStringList first{"Anna", "Bernd", "Clara", "David", "Eva", "Frank", "Greta", "Hans"};
    const QStringList last{" Meyer", " Schmidt", " Fischer", " Weber", " Wagner", " Becker"};
    const QStringList subjects{"Order", "Invoice question", "Callback", "Delivery", "Support", "Complaint"};

    CSortListCtrl list;
    list.resize(900, 600);
    const char* headings[] = {"Name", "Number", "Subject", "Date", "Length"};
    for (int c = 0; c < 5; ++c)
        list.InsertColumn(c, headings[c], LVCFMT_LEFT, 150);

    // The fixed seed gives the same rows on each run, so times from different runs compare like
    // with like.
    QRandomGenerator rng(20240105);
    const QDateTime base(QDate(2020, 1, 1), QTime(0, 0));
    std::vector<CListRowData> rows;
    rows.reserve(kRows);
    for (int i = 0; i < kRows; ++i) {
        CListRowData r;
        // The bound is 126,144,000 seconds, or 1460 days counted from the start of 2020, and it
        // still fits an int.
        const QDateTime when = base.addSecs(qint64(rng.bounded(4 * 365 * 86400)));
        const int len = int(rng.bounded(3600));
        // The texts follow the order of the headings. Names repeat heavily (8 first by 6 last
        // names make 48), while the row number makes each subject unique. A length of 3599 becomes
        // 00:59:59.
        r.texts = {first[int(rng.bounded(first.size()))] + last[int(rng.bounded(last.size()))],
                   QString("010-%1-%2")
                       .arg(rng.bounded(10000), 4, 10, QChar('0'))
                       .arg(rng.bounded(10000), 4, 10, QChar('0')),
                   subjects[int(rng.bounded(subjects.size()))] + QString(" #%1").arg(i),
                   when.toString("yyyy-MM-dd HH:mm:ss"),
                   QString::asprintf("%02d:%02d:%02d", len / 3600, len / 60 % 60, len % 60)};
        r.dwData = DWORD(i);
        rows.push_back(std::move(r));
    }
    QElapsedTimer t;
    t.start();
    list.InsertRows(0, rows);
    std::printf("listsort: insert %d rows: %lld ms\n", kRows, static_cast<long long>(t.elapsed()));
    // Showing the list and handling its pending events here keeps that work out of the first timed
    // sort.
    list.show();
    app.processEvents();

    const struct {
        int column;
        const char* what;
    } runs[] = {{3, "date"}, {2, "text"}, {0, "name"}, {4, "duration"}};
    int worst = 0, worstTyped = 0;
    // First as a list without column kinds (each cell's type guessed), then with the kinds the
    // call list gives its columns (stable, ties by the number column).
    for (bool typed : {false, true}) {
        // Nothing takes the kinds away again, so the pass without them must come first.
        if (typed) {
            const ListSortKind kinds[] = {ListSortKind::Text, ListSortKind::Number, ListSortKind::Text,
                                          ListSortKind::Date, ListSortKind::Time};
            for (int c = 0; c < 5; ++c)
                list.SetColumnSort(c, kinds[c]);
            list.SetSortTie(1);
        }
        for (const auto& run : runs) {
            // Each sort starts from the order the previous one left, so a descending run begins
            // with rows already ascending by the same column.
            for (BOOL asc : {TRUE, FALSE}) {
                t.restart();
                list.SortItems(run.column, asc);
                const int ms = int(t.elapsed());
                // Name and duration are printed but do not count toward the targets. The slowest
                // date or text sort is kept separately for each pass.
                if (run.column == 3 || run.column == 2) {
                    int& w = typed ? worstTyped : worst;
                    w = std::max(w, ms);
                }
                std::printf("listsort: sort %d rows by %s (%s%s): %d ms\n", kRows, run.what,
                            asc ? "ascending" : "descending", typed ? ", typed" : "", ms);
            }
        }
    }
    std::printf("listsort: target under 300 ms per sort by date and by text: %s (worst %d ms)\n",
                worst < 300 ? "met" : "MISSED", worst);
    // Typed text columns compare by the language's collation, which costs more than bytes.
    std::printf("listsort: target under 500 ms per typed sort by date and by text: %s (worst %d ms)\n",
                worstTyped < 500 ? "met" : "MISSED", worstTyped);
    // The exit code is 0 when both targets are met, so a script can rely on it.
    return worst < 300 && worstTyped < 500 ? 0 : 1;
}
