#pragma once
// Sorts a list by a column both ways and checks the order of its rows: descending is exactly the
// ascending order reversed.
#include "controls/SortListCtrl.h"

#include <QStringList>
#include <algorithm>
#include <functional>
#include <gtest/gtest.h>

inline void ExpectSortsBothWays(CSortListCtrl& list, int column, const QStringList& ascending,
                                const std::function<QStringList()>& rows) {
    for (bool up : {true, false}) {
        SCOPED_TRACE(testing::Message() << "column " << column << (up ? " ascending" : " descending"));
        list.SortItems(column, up ? TRUE : FALSE);
        QStringList expected = ascending;
        if (!up) std::reverse(expected.begin(), expected.end());
        EXPECT_EQ(rows(), expected);
    }
}
