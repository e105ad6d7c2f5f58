#pragma once
// Runs searches through a CSearchRunner as the search windows do, without a window: the rows of
// each batch are collected on the main thread in the order they arrive.
#include "app/SearchRunner.h"
#include "controls/SortListCtrl.h"

#include <functional>
#include <vector>

using SearchRowsRun = std::function<std::pair<QString, QString>(
    const std::atomic<bool>* stop, const std::function<void(std::vector<CListRowData>&&)>& onRows)>;

struct SearchRows {
    // Starts the search; the rows of an older one are forgotten, as a window empties its list.
    void Start(CSearchRunner& runner, SearchRowsRun run) {
        rows.clear();
        runner.Start(
            [this, run = std::move(run)](const std::atomic<bool>* stop, const CSearchRunner::Post& post) {
                return run(stop, [this, &post](std::vector<CListRowData>&& batch) {
                    post([this, batch = std::move(batch)] {
                        rows.insert(rows.end(), batch.begin(), batch.end());
                    });
                });
            },
            "Searching");
    }
    // The first column of every row.
    QStringList First() const {
        QStringList out;
        for (const CListRowData& r : rows)
            out << r.Text(0);
        return out;
    }
    std::vector<CListRowData> rows;
};
