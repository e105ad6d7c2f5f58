#pragma once
// A list row built away from the list (on a worker, or by a record) and handed to it in a batch.
#include "app/PackedRow.h"
#include "platform/winmsg.h"

#include <QStringList>

// A cell of a row held either way, packed or as its list of texts; empty past the last.
inline QString RowCellText(const QStringList& texts, const CPackedRow& packed, int column) {
    if (!packed.IsNull()) return packed.Cell(column);
    return column >= 0 && column < texts.size() ? texts[column] : QString();
}

// One row handed over in a batch: texts from column 0 on, the data word and the image of one
// column (column 0 unless said).
struct CListRowData {
    QStringList texts;
    DWORD dwData = 0;
    int nImage = -1;
    int nImageColumn = 0;
    // Or the texts packed into one (texts then stays empty): rows made by the hundred thousand.
    CPackedRow packed;

    int TextCount() const { return packed.IsNull() ? int(texts.size()) : packed.Count(); }
    // A cell's text; empty past the last.
    QString Text(int column) const { return RowCellText(texts, packed, column); }
    QStringList Texts() const { return packed.IsNull() ? texts : packed.Unpacked(); }
};
