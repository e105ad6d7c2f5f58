#pragma once
// A list row built away from the list (on a worker, or by a record) and handed to it in a batch.
#include "platform/winmsg.h"

#include <QStringList>

// One row handed over in a batch: texts from column 0 on, the data word and the image of one
// column (column 0 unless said).
struct CListRowData {
    QStringList texts;
    DWORD dwData = 0;
    int nImage = -1;
    int nImageColumn = 0;
};
