#pragma once
// The report of the print program: a title, a table with a header row repeated on every page,
// and "Page n of m" at the foot. Rows wrap inside their cells (a word wider than its column breaks
// anywhere); a cell longer than its room ends in "…"; page breaks fall between rows.
#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

class CMTDaoDatabase;
class QFont;
class QPagedPaintDevice;
class QPaintDevice;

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
// Told before each page is painted (page from 1); false stops the print there.
using PrintProgress = std::function<bool(int page, int pages)>;
// Paints the report on the device (a printer or a PDF writer); returns the number of pages painted
// (fewer than the report's when progress stopped it).
int RenderPrintReport(const CPrintReport& report, QPagedPaintDevice* device, const PrintProgress& progress = {});
// The lines a cell prints in the width: wrapped at words, a word wider than the width broken
// anywhere; past maxLines the last line kept ends in "…". Direction controls are left out, so that
// a cell reads in the order it was typed and no control turns the text that follows it around.
QStringList PrintCellLines(const QString& text, const QFont& font, double width, QPaintDevice* device,
                           int maxLines);
