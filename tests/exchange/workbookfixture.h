#pragma once
// Workbooks made and read back by other programs' libraries (openpyxl, xlwt), and small helpers.
#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <map>
#include <utility>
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
// The same for many (path, sheet or separator) pairs, read by one run of the other programs.
std::vector<std::vector<QStringList>>
ReadAllRowsOfEach(const std::vector<std::pair<QString, QString>>& files);
QByteArray FileBytes(const QString& path);

// Workbooks written entry by entry, for what no library writes (hostile or oversized parts).
struct ZipEntry {
    QByteArray name;
    QByteArray data;
    // A size the entry claims (raw entries only): the data is then stored as it is given.
    qint64 declared = -1;
    // The checksum a raw entry claims.
    quint32 crc = 0;
};
// An entry whose data is packed here, declaring a size `lie` bytes off what it unpacks to (with
// the checksum of what it unpacks to).
ZipEntry PackedEntry(const QByteArray& name, const QByteArray& data, qint64 lie);
// The entries MakeXlsx writes for the sheets, to be written with WriteZip as they are or changed.
std::vector<ZipEntry> XlsxEntries(const std::vector<std::pair<QByteArray, QByteArray>>& sheets);
bool WriteZip(const QString& path, const std::vector<ZipEntry>& entries);
// Every entry's unpacked bytes by name.
std::map<QByteArray, QByteArray> ZipEntries(const QString& path);
// A workbook of the sheets (name, part bytes); a declared size makes the last sheet a raw entry.
bool MakeXlsx(const QString& path, const std::vector<std::pair<QByteArray, QByteArray>>& sheets,
              qint64 lastDeclared = -1);
// A sheet part of the rows' XML, and a row of inline texts.
QByteArray SheetXml(const QByteArray& rows);
QByteArray Row(int r, const QStringList& cells);

#include <ostream>
// Readable test failures; long texts are cut.
inline void PrintTo(const QString& s, std::ostream* os) {
    *os << '"' << (s.size() > 80 ? s.left(60) + QString("...(%1 chars)").arg(s.size()) : s).toStdString()
        << '"';
}
