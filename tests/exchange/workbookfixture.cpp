#include "workbookfixture.h"

#include "exchange/SpreadSheet.h"

#include <QFile>
#include <QJsonDocument>
#include <QProcess>
#include <QStandardPaths>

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

std::vector<QStringList> ReadAllRows(const QString& path, const QString& sheetOrSeparator) {
    CSpreadSheet sheet(path, sheetOrSeparator, false);
    std::vector<QStringList> rows;
    QStringList cells;
    for (int i = 1; i <= sheet.GetTotalRows(); ++i) {
        sheet.ReadRow(cells, i);
        rows.push_back(cells);
    }
    return rows;
}

QByteArray FileBytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}
