/*
 * Makes workbooks for the exchange tests and reads them back to check them. Workbooks come either
 * from a Python script fed with JSON, or from XML parts put together by hand and zipped, which
 * lets a test choose the exact markup and even a false entry size. Reading back goes through
 * CSpreadSheet, and the same file is then read by Python and the two results compared, so a plain
 * read can itself add a test failure. Both Python routes depend on one interpreter search whose
 * result is kept for the life of the process.
 */
#include "workbookfixture.h"

#include "exchange/SpreadSheet.h"
#include "exchange/WorkbookFile.h"

#include <QFile>
#include <QJsonDocument>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <unzip.h>
#include <zip.h>

// The lambda runs on the first call only, so the interpreters are probed once and later calls cost
// nothing. A null string means neither candidate could import both modules.
QString WorkbookPython() {
    static const QString found = [] {
        for (const QString& candidate : {QStringLiteral("/usr/bin/python3"), QStringLiteral("python3")}) {
            QProcess p;
            p.start(candidate, {"-c", "import openpyxl, xlwt"});
            // An interpreter that is absent, hangs for 30 seconds, crashes or lacks a module fails
            // here, and the next candidate is tried.
            if (p.waitForFinished(30000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0)
                return candidate;
        }
        return QString();
    }();
    return found;
}

// A null result means failure, while a run that succeeded without printing gives an empty array
// that is not null. Callers that care about success must therefore test isNull(), not isEmpty().
QByteArray RunWorkbookTool(const QStringList& args, const QByteArray& input) {
    QProcess p;
    p.start(WorkbookPython(),
            QStringList{QStringLiteral(KSW_SOURCE_DIR "/tests/exchange/workbook_tools.py")} + args);
    if (!p.waitForStarted(30000)) return {};
    p.write(input);
    // Closing the channel gives the script its end of input; a script reading standard input to
    // the end would otherwise wait until the timeout.
    p.closeWriteChannel();
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        qWarning("workbook_tools.py failed: %s", p.readAllStandardError().constData());
        return {};
    }
    QByteArray out = p.readAllStandardOutput();
    // Reading no output can give a null array, which MakeWorkbook would take for a failed run.
    if (out.isNull()) out = QByteArray("");
    return out;
}

// Success is judged by the script's exit alone, through the null test; the file written at path is
// not opened here.
bool MakeWorkbook(const QString& path, const QJsonArray& sheets, bool legacy) {
    const QByteArray layout = QJsonDocument(QJsonObject{{"sheets", sheets}}).toJson();
    return !RunWorkbookTool({legacy ? "make-xls" : "make-xlsx", path}, layout).isNull();
}

// A failed run, output that is not JSON and a missing "sheets" key all end as an empty array,
// because each Qt JSON step gives an empty value instead of an error.
QJsonArray DumpWorkbook(const QString& path) {
    return QJsonDocument::fromJson(RunWorkbookTool({"dump", path})).object().value("sheets").toArray();
}

// Gives an array holding one sheet, the shape MakeWorkbook takes; append further sheet objects for
// a workbook with several.
QJsonArray Sheet(const QString& name, const std::vector<QStringList>& rows) {
    QJsonArray jrows;
    for (const auto& row : rows)
        jrows.append(QJsonArray::fromStringList(row));
    return QJsonArray{QJsonObject{{"name", name}, {"rows", jrows}}};
}

namespace {
// Rows without their trailing empty cells, and without trailing empty rows.
std::vector<QStringList> Trimmed(std::vector<QStringList> rows) {
    // Cells go first, so that a row of blanks becomes an empty row and can then be dropped. For
    // example {"a", "", ""}, {""} becomes {"a"}, while blanks before a filled cell and empty rows
    // before a filled row stay.
    for (QStringList& r : rows)
        while (!r.isEmpty() && r.last().isEmpty())
            r.removeLast();
    while (!rows.empty() && rows.back().isEmpty())
        rows.pop_back();
    return rows;
}

// The read another program makes of the file: openpyxl's dump of a workbook, Python's csv module
// for a text file. False when no program reads it (a legacy workbook, a missing file). Copies go
// into copyDir: openpyxl goes by the name, so an .xlsx workbook under another name is read as a copy.
bool OtherProgramRead(const QString& path, const QTemporaryDir& copyDir, int index, QJsonArray* command) {
    const CWorkbookFile::Format format = CWorkbookFile::Detect(path);
    if (format == CWorkbookFile::FormatXlsx) {
        QString named = path;
        // The index keeps the copies apart, since several files may share one copyDir; it has to
        // outlive the Python run that opens them.
        if (!path.endsWith(QLatin1String(".xlsx"), Qt::CaseInsensitive)) {
            named = copyDir.filePath(QStringLiteral("copy%1.xlsx").arg(index));
            QFile::copy(path, named);
        }
        *command = QJsonArray{QStringLiteral("dump"), named};
        return true;
    }
    if (format == CWorkbookFile::FormatXls || !QFile::exists(path)) return false;
    *command = QJsonArray{QStringLiteral("read-text"), path};
    return true;
}

// The rows of that read (its text cells; openpyxl leaves the format's _xHHHH_ escapes as they are,
// Excel decodes them). False when a workbook's read lacks the sheet.
bool RowsReadByOtherProgram(const QJsonObject& read, bool workbook, const QString& sheetName,
                            std::vector<QStringList>* rows) {
    if (!workbook) {
        for (const auto& row : read["rows"].toArray()) {
            QStringList cells;
            for (const auto& v : row.toArray())
                cells << v.toString();
            rows->push_back(cells);
        }
        return true;
    }
    for (const auto& entry : read["sheets"].toArray()) {
        const QJsonObject sheet = entry.toObject();
        // Sheet names are matched without regard to case, and the first match is used.
        if (sheet["name"].toString().compare(sheetName, Qt::CaseInsensitive) != 0) continue;
        static const QRegularExpression escape(QStringLiteral("_x([0-9A-Fa-f]{4})_"));
        for (const auto& row : sheet["rows"].toArray()) {
            QStringList cells;
            for (const auto& value : row.toArray()) {
                const QJsonObject cell = value.toObject();
                // Cells of type "s" hold their text directly; other values go through QVariant, so
                // a number 5 becomes "5" and compares equal to text.
                QString v = cell["t"].toString() == QLatin1String("s") ? cell["v"].toString()
                                                                       : cell["v"].toVariant().toString();
                QString decoded;
                qsizetype at = 0;
                // Copies the text between escapes and replaces each escape by its character. In
                // "a_x000D_b" the match runs from 1 to 8: "a" and a carriage return are added, at
                // becomes 8, and the rest, "b", follows after the loop.
                for (auto m = escape.globalMatch(v); m.hasNext();) {
                    const auto hit = m.next();
                    decoded +=
                        v.mid(at, hit.capturedStart() - at) + QChar(hit.captured(1).toUShort(nullptr, 16));
                    at = hit.capturedEnd();
                }
                cells << decoded + v.mid(at);
            }
            rows->push_back(cells);
        }
        return true;
    }
    return false;
}
} // namespace

std::vector<QStringList> ReadAllRows(const QString& path, const QString& sheetOrSeparator) {
    return ReadAllRowsOfEach({{path, sheetOrSeparator}}).front();
}

// Returns one entry per file in the order given, also for files the other program is not asked
// about. Differences are reported as test failures and do not change the returned rows.
std::vector<std::vector<QStringList>>
ReadAllRowsOfEach(const std::vector<std::pair<QString, QString>>& files) {
    std::vector<std::vector<QStringList>> all;
    // Every file read back is read by another program too, and must read the same there (formulas
    // from other programs' workbooks aside: this program writes none).
    QTemporaryDir copyDir;
    QJsonArray commands;
    // Maps the k-th command to its index in files and all; they drift apart once a file is
    // skipped.
    std::vector<size_t> asked;
    for (const auto& [path, sheetOrSeparator] : files) {
        CSpreadSheet sheet(path, sheetOrSeparator, false);
        std::vector<QStringList> rows;
        QStringList cells;
        // Rows are counted from 1 here.
        for (int i = 1; i <= sheet.GetTotalRows(); ++i) {
            sheet.ReadRow(cells, i);
            rows.push_back(cells);
        }
        all.push_back(rows);
        // The rows are already stored, so skipping the comparison keeps all in step with files.
        if (rows.empty() || WorkbookPython().isEmpty() ||
            CWorkbookFile::Detect(path) == CWorkbookFile::FormatXls)
            continue;
        QJsonArray command;
        if (!OtherProgramRead(path, copyDir, int(all.size()), &command)) {
            ADD_FAILURE() << "no other program reads " << path.toStdString();
            continue;
        }
        commands.append(command);
        asked.push_back(all.size() - 1);
    }
    if (commands.isEmpty()) return all;
    // One start of Python for all of them.
    const QJsonArray reads =
        QJsonDocument::fromJson(RunWorkbookTool({"batch"}, QJsonDocument(commands).toJson())).array();
    for (size_t k = 0; k < asked.size(); ++k) {
        const auto& [path, sheetOrSeparator] = files[asked[k]];
        std::vector<QStringList> theirs;
        const bool workbook = commands.at(qsizetype(k)).toArray().at(0).toString() == QLatin1String("dump");
        // Expectations that continue are used because the function returns a value, which gtest's
        // fatal assertions do not allow, and so the remaining files still get compared.
        EXPECT_TRUE(
            RowsReadByOtherProgram(reads.at(qsizetype(k)).toObject(), workbook, sheetOrSeparator, &theirs))
            << path.toStdString();
        // Both sides are trimmed because readers may differ in how many trailing blanks they
        // report.
        EXPECT_EQ(Trimmed(theirs), Trimmed(all[asked[k]]))
            << "as another program reads " << path.toStdString();
    }
    return all;
}

QByteArray FileBytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// An entry with declared of 0 or more is written raw: its data must already be deflated, and its
// size and checksum are stored as given. With a negative value the zip library compresses the data
// and works out both itself.
bool WriteZip(const QString& path, const std::vector<ZipEntry>& entries) {
    zipFile z = zipOpen64(QFile::encodeName(path).constData(), APPEND_STATUS_CREATE);
    if (!z) return false;
    bool ok = true;
    for (const ZipEntry& e : entries) {
        zip_fileinfo info{};
        const bool raw = e.declared >= 0;
        ok = ok && zipOpenNewFileInZip2_64(z, e.name.constData(), &info, nullptr, 0, nullptr, 0, nullptr,
                                           Z_DEFLATED, 9, raw ? 1 : 0, 1) == ZIP_OK;
        // Data goes in pieces of 1 MiB, so 2.5 MiB takes three writes and empty data none. Once ok
        // is false, later steps and entries are skipped.
        for (qsizetype at = 0; ok && at < e.data.size(); at += 1 << 20)
            ok = zipWriteInFileInZip(z, e.data.constData() + at,
                                     unsigned(std::min<qsizetype>(1 << 20, e.data.size() - at))) == ZIP_OK;
        ok = ok &&
             (raw ? zipCloseFileInZipRaw64(z, ZPOS64_T(e.declared), e.crc) : zipCloseFileInZip(z)) == ZIP_OK;
    }
    // zipClose comes first in the condition so that the handle is released even after an earlier
    // failure.
    return zipClose(z, nullptr) == ZIP_OK && ok;
}

// An archive that can't be opened gives an empty map, and an entry that can't be opened keeps its
// name with empty data. Of entries with the same name the last one wins.
std::map<QByteArray, QByteArray> ZipEntries(const QString& path) {
    std::map<QByteArray, QByteArray> entries;
    unzFile z = unzOpen64(QFile::encodeName(path).constData());
    if (!z) return entries;
    for (int rc = unzGoToFirstFile(z); rc == UNZ_OK; rc = unzGoToNextFile(z)) {
        char name[1024];
        unz_file_info64 fi{};
        unzGetCurrentFileInfo64(z, &fi, name, sizeof name, nullptr, 0, nullptr, 0);
        QByteArray data;
        if (unzOpenCurrentFile(z) == UNZ_OK) {
            char buf[65536];
            for (int n; (n = unzReadCurrentFile(z, buf, sizeof buf)) > 0;)
                data.append(buf, n);
            unzCloseCurrentFile(z);
        }
        entries[name] = data;
    }
    unzClose(z);
    return entries;
}

static const QByteArray kTypes =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Types "
    "xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\"><Default Extension=\"rels\" "
    "ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/><Default Extension=\"xml\" "
    "ContentType=\"application/xml\"/><Override PartName=\"/xl/workbook.xml\" "
    "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/></Types>";
static const QByteArray kRootRels =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Relationships "
    "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\"><Relationship Id=\"rId1\" "
    "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument\" "
    "Target=\"xl/workbook.xml\"/></Relationships>";

// A workbook of the sheets (name, part data); a declared size makes the last sheet a raw entry.
ZipEntry PackedEntry(const QByteArray& name, const QByteArray& data, qint64 lie) {
    // Deflates data in advance for a raw entry in WriteZip and declares a size that is off by lie:
    // 100 bytes with a lie of -40 are declared as 60. The sum must stay at 0 or above, or WriteZip
    // would treat the entry as uncompressed data.
    z_stream z{};
    // Negative window bits leave out the zlib header and trailer, as zip entries hold a bare
    // deflate stream.
    deflateInit2(&z, 9, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    // The buffer has the largest size the output can need, so one deflate call finishes the
    // stream.
    QByteArray packed(int(deflateBound(&z, uLong(data.size()))), '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.constData()));
    z.avail_in = uInt(data.size());
    z.next_out = reinterpret_cast<Bytef*>(packed.data());
    z.avail_out = uInt(packed.size());
    deflate(&z, Z_FINISH);
    packed.truncate(qsizetype(z.total_out));
    deflateEnd(&z);
    // The checksum is that of the uncompressed data, as zip requires, so only the size is false.
    return {name, packed, data.size() + lie,
            quint32(crc32(0, reinterpret_cast<const Bytef*>(data.constData()), uInt(data.size())))};
}

// Sheet i gets the number i + 1 as its sheetId, relationship id and part name, which ties the
// three together. Names are inserted as they are, so they must already be escaped for XML.
std::vector<ZipEntry> XlsxEntries(const std::vector<std::pair<QByteArray, QByteArray>>& sheets) {
    QByteArray workbook =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><workbook "
        "xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
        "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"><sheets>";
    QByteArray rels = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Relationships "
                      "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">";
    std::vector<ZipEntry> entries{{"[Content_Types].xml", kTypes}, {"_rels/.rels", kRootRels}};
    for (size_t i = 0; i < sheets.size(); ++i) {
        const QByteArray n = QByteArray::number(qulonglong(i + 1));
        workbook += "<sheet name=\"" + sheets[i].first + "\" sheetId=\"" + n + "\" r:id=\"rId" + n + "\"/>";
        rels += "<Relationship Id=\"rId" + n +
                "\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet\" "
                "Target=\"worksheets/sheet" +
                n + ".xml\"/>";
    }
    entries.push_back({"xl/workbook.xml", workbook + "</sheets></workbook>"});
    entries.push_back({"xl/_rels/workbook.xml.rels", rels + "</Relationships>"});
    // The sheet parts come last because MakeXlsx changes the last entry.
    for (size_t i = 0; i < sheets.size(); ++i)
        entries.push_back(
            {"xl/worksheets/sheet" + QByteArray::number(qulonglong(i + 1)) + ".xml", sheets[i].second});
    return entries;
}

bool MakeXlsx(const QString& path, const std::vector<std::pair<QByteArray, QByteArray>>& sheets,
              qint64 lastDeclared) {
    std::vector<ZipEntry> entries = XlsxEntries(sheets);
    // Without sheets the last entry would be the workbook's relationships, which must stay a
    // normal entry.
    if (!sheets.empty()) entries.back().declared = lastDeclared;
    return WriteZip(path, entries);
}

// The rows are inserted as markup, so a test can pass the output of Row or XML of its own.
QByteArray SheetXml(const QByteArray& rows) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><worksheet "
           "xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheetData>" +
           rows + "</sheetData></worksheet>";
}

// Cells carry no reference and take their column from their order, so an empty string still writes
// a cell to keep later ones in place. Text is escaped: "a<b" is written as "a&lt;b".
QByteArray Row(int r, const QStringList& cells) {
    QByteArray row = "<row r=\"" + QByteArray::number(r) + "\">";
    for (const QString& c : cells)
        row += "<c t=\"inlineStr\"><is><t>" + c.toHtmlEscaped().toUtf8() + "</t></is></c>";
    return row + "</row>";
}
