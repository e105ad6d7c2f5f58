#pragma once
// Workbooks made and read back by other programs' libraries (openpyxl, xlwt), and small helpers.
#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <vector>

// A Python that has openpyxl and xlwt (the distribution's packages); empty when none has.
QString WorkbookPython();
// Runs tests/exchange/workbook_tools.py; the output, or a null array when it failed.
QByteArray RunWorkbookTool(const QStringList& args, const QByteArray& input = {});
// {"sheets": [{"name": ..., "rows": [[...]]}]} -> a workbook by openpyxl (.xlsx) or xlwt (.xls).
bool MakeWorkbook(const QString& path, const QJsonArray& sheets, bool legacy = false);
// The sheets as openpyxl reads them: each cell {"t": type, "v": value}.
QJsonArray DumpWorkbook(const QString& path);
QJsonArray Sheet(const QString& name, const std::vector<QStringList>& rows);
// Every line of a sheet (or text file) as CSpreadSheet reads it, header row first.
std::vector<QStringList> ReadAllRows(const QString& path, const QString& sheetOrSeparator);
QByteArray FileBytes(const QString& path);

#include <ostream>
// Readable test failures; long texts are cut.
inline void PrintTo(const QString& s, std::ostream* os) {
    *os << '"' << (s.size() > 80 ? s.left(60) + QString("...(%1 chars)").arg(s.size()) : s).toStdString()
        << '"';
}
