#pragma once
// Whole workbooks as sheets of text cells: Office Open XML workbooks are read with minizip and
// QXmlStreamReader and written with libxlsxwriter (every cell a string); legacy .xls workbooks are
// read with libfreexl. A write goes to a temporary file beside the target that is renamed over it,
// so a failure never leaves half a file or loses the old one.
#include <QString>
#include <QStringList>
#include <vector>

struct CWorkbookSheet {
    QString m_strName;
    // Sheet rows from row 1, each from column A; empty cells are empty texts.
    std::vector<QStringList> m_aRows;
};

class CWorkbookFile {
public:
    enum Format { FormatMissing, FormatXlsx, FormatXls, FormatUnknown };
    // What the file holds, by its first bytes (not by its name).
    static Format Detect(const QString& path);
    // Every sheet in workbook order; false with a reason when the file cannot be read.
    static bool Read(const QString& path, std::vector<CWorkbookSheet>& sheets, QString* error);
    // Writes the sheets as an .xlsx workbook in their order. The old file stays untouched on failure.
    static bool Write(const QString& path, const std::vector<const CWorkbookSheet*>& sheets, QString* error);
    // Excel's own limit of one cell.
    static constexpr int kMaxCellChars = 32767;
};
