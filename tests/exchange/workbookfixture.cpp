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

QString WorkbookPython() {
    static const QString found = [] {
        for (const QString& candidate : {QStringLiteral("/usr/bin/python3"), QStringLiteral("python3")}) {
            QProcess p;
            p.start(candidate, {"-c", "import openpyxl, xlwt"});
            if (p.waitForFinished(30000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0)
                return candidate;
        }
        return QString();
    }();
    return found;
}

QByteArray RunWorkbookTool(const QStringList& args, const QByteArray& input) {
    QProcess p;
    p.start(WorkbookPython(),
            QStringList{QStringLiteral(KSW_SOURCE_DIR "/tests/exchange/workbook_tools.py")} + args);
    if (!p.waitForStarted(30000)) return {};
    p.write(input);
    p.closeWriteChannel();
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        qWarning("workbook_tools.py failed: %s", p.readAllStandardError().constData());
        return {};
    }
    QByteArray out = p.readAllStandardOutput();
    if (out.isNull()) out = QByteArray("");
    return out;
}

bool MakeWorkbook(const QString& path, const QJsonArray& sheets, bool legacy) {
    const QByteArray layout = QJsonDocument(QJsonObject{{"sheets", sheets}}).toJson();
    return !RunWorkbookTool({legacy ? "make-xls" : "make-xlsx", path}, layout).isNull();
}

QJsonArray DumpWorkbook(const QString& path) {
    return QJsonDocument::fromJson(RunWorkbookTool({"dump", path})).object().value("sheets").toArray();
}

QJsonArray Sheet(const QString& name, const std::vector<QStringList>& rows) {
    QJsonArray jrows;
    for (const auto& row : rows)
        jrows.append(QJsonArray::fromStringList(row));
    return QJsonArray{QJsonObject{{"name", name}, {"rows", jrows}}};
}

namespace {
// Rows without their trailing empty cells, and without trailing empty rows.
std::vector<QStringList> Trimmed(std::vector<QStringList> rows) {
    for (QStringList& r : rows)
        while (!r.isEmpty() && r.last().isEmpty())
            r.removeLast();
    while (!rows.empty() && rows.back().isEmpty())
        rows.pop_back();
    return rows;
}

// What another program reads from the file: openpyxl for a workbook (its text cells; openpyxl
// leaves the format's _xHHHH_ escapes as they are, Excel decodes them), Python's csv module for a
// text file. False when that program could not read it.
bool ReadByOtherProgram(const QString& path, const QString& sheetName, std::vector<QStringList>* rows) {
    const CWorkbookFile::Format format = CWorkbookFile::Detect(path);
    if (format == CWorkbookFile::FormatXlsx) {
        // openpyxl goes by the name: an .xlsx workbook under another name is read as a copy.
        QTemporaryDir copyDir;
        QString named = path;
        if (!path.endsWith(QLatin1String(".xlsx"), Qt::CaseInsensitive)) {
            named = copyDir.filePath(QStringLiteral("copy.xlsx"));
            QFile::copy(path, named);
        }
        for (const auto& entry : DumpWorkbook(named)) {
            const QJsonObject sheet = entry.toObject();
            if (sheet["name"].toString().compare(sheetName, Qt::CaseInsensitive) != 0) continue;
            static const QRegularExpression escape(QStringLiteral("_x([0-9A-Fa-f]{4})_"));
            for (const auto& row : sheet["rows"].toArray()) {
                QStringList cells;
                for (const auto& value : row.toArray()) {
                    const QJsonObject cell = value.toObject();
                    QString v = cell["t"].toString() == QLatin1String("s") ? cell["v"].toString()
                                                                           : cell["v"].toVariant().toString();
                    QString decoded;
                    qsizetype at = 0;
                    for (auto m = escape.globalMatch(v); m.hasNext();) {
                        const auto hit = m.next();
                        decoded += v.mid(at, hit.capturedStart() - at) + QChar(hit.captured(1).toUShort(nullptr, 16));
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
    if (format == CWorkbookFile::FormatXls || !QFile::exists(path)) return false;
    const QJsonArray got = QJsonDocument::fromJson(RunWorkbookTool({"read-text", path})).object()["rows"].toArray();
    for (const auto& row : got) {
        QStringList cells;
        for (const auto& v : row.toArray())
            cells << v.toString();
        rows->push_back(cells);
    }
    return true;
}
} // namespace

std::vector<QStringList> ReadAllRows(const QString& path, const QString& sheetOrSeparator) {
    CSpreadSheet sheet(path, sheetOrSeparator, false);
    std::vector<QStringList> rows;
    QStringList cells;
    for (int i = 1; i <= sheet.GetTotalRows(); ++i) {
        sheet.ReadRow(cells, i);
        rows.push_back(cells);
    }
    // Every file read back is read by another program too, and must read the same there (formulas
    // from other programs' workbooks aside: this program writes none).
    const CWorkbookFile::Format format = CWorkbookFile::Detect(path);
    if (!rows.empty() && !WorkbookPython().isEmpty() && format != CWorkbookFile::FormatXls) {
        std::vector<QStringList> theirs;
        EXPECT_TRUE(ReadByOtherProgram(path, sheetOrSeparator, &theirs)) << path.toStdString();
        EXPECT_EQ(Trimmed(theirs), Trimmed(rows)) << "as another program reads " << path.toStdString();
    }
    return rows;
}

QByteArray FileBytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}
