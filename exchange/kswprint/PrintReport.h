#pragma once
// The report of the print program: a title, a table with a header row repeated on every page,
// and "Page n of m" at the foot. Rows wrap inside their cells; page breaks fall between rows.
#include <QString>
#include <QStringList>
#include <vector>

class CMTDaoDatabase;
class QPagedPaintDevice;

struct CPrintReport {
    QString title;
    QString printedText; // under the title, e.g. "Printed 2024-01-02 10:00"
    QString pageText;    // "Page %1 of %2"
    QString emptyText;   // shown instead of rows when there are none
    QStringList headers;
    std::vector<int> weights; // relative column widths
    std::vector<QStringList> rows;
};

// What "/Process@N" prints, read from the main database; texts come from the language file.
// Throws CDaoException when the database cannot be read; false for an unknown process number.
bool LoadPrintReport(CMTDaoDatabase& db, int process, int language, CPrintReport* report);
// Paints the report on the device (a printer or a PDF writer); returns the number of pages.
int RenderPrintReport(const CPrintReport& report, QPagedPaintDevice* device);
