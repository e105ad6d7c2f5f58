/*
 * Turns rows of cells into delimited UTF-8 bytes and back. Write formats all rows in memory and
 * replaces the target in one step; Read loads the whole file, converts it to text and passes it to
 * the parser, which hands each row to a callback. The overloads that fill a vector are thin
 * wrappers around the callback ones, so there is a single parser to maintain. The separator comes
 * from the file name unless the caller gives it.
 */
#include "exchange/DelimitedText.h"

#include "app/TextUtil.h"

#include <QFile>
#include <QSaveFile>

QChar CDelimitedText::SeparatorFor(const QString& path) {
    return path.endsWith(QLatin1String(".csv"), Qt::CaseInsensitive) ? QChar(',') : QChar('\t');
}

QByteArray CDelimitedText::Format(const std::vector<QStringList>& rows, QChar separator) {
    QString out;
    for (const QStringList& row : rows) {
        for (qsizetype i = 0; i < row.size(); ++i) {
            if (i) out += separator;
            const QString& cell = row[i];
            // A lone empty cell is quoted so that its row is not a blank line.
            const bool quote = cell.contains(separator) || cell.contains('"') || cell.contains('\n') ||
                               cell.contains('\r') || (row.size() == 1 && cell.isEmpty());
            if (quote) {
                // With a comma as separator, the cells x and say "hi" become x,"say ""hi""".
                QString escaped = cell;
                escaped.replace('"', QLatin1String("\"\""));
                out += '"' + escaped + '"';
            } else {
                out += cell;
            }
        }
        out += QLatin1String("\r\n");
    }
    return out.toUtf8();
}

std::vector<QStringList> CDelimitedText::Parse(const QString& text, QChar separator,
                                               qsizetype* openQuoteLine) {
    std::vector<QStringList> rows;
    const qsizetype open =
        Parse(text, separator, [&rows](QStringList&& row) { rows.push_back(std::move(row)); });
    if (openQuoteLine) *openQuoteLine = open;
    return rows;
}

// Walks the text once. While quoted is set, separators and line breaks are plain cell text;
// outside quotes they end a cell or a row. The line counter runs in both states, so quoteLine is
// right even after cells that span lines.
qsizetype CDelimitedText::Parse(const QString& text, QChar separator, const RowTaker& take) {
    QStringList row;
    QString cell;
    bool quoted = false;               // inside a quoted cell
    bool lineEmpty = true;             // nothing of this line read yet
    qsizetype line = 1, quoteLine = 0; // lines counted from 1
    // A byte order mark left at the start would become part of the first cell and keep a quote
    // there from opening it.
    qsizetype i = text.startsWith(QChar(0xFEFF)) ? 1 : 0;
    const qsizetype n = text.size();
    // lineEmpty, not the cell's length, decides whether there is a row: a line holding just ""
    // gives one empty cell, a blank line gives nothing. The row is assigned anew because take may
    // have moved its content away.
    const auto endRow = [&] {
        if (!lineEmpty) {
            row << cell;
            take(std::move(row));
        }
        row = QStringList();
        cell.clear();
        lineEmpty = true;
    };
    for (; i < n; ++i) {
        const QChar c = text[i];
        if (quoted) {
            // CR LF counts as one line: the CR is passed over here and the LF after it is counted.
            if (c == '\n' || (c == '\r' && !(i + 1 < n && text[i + 1] == '\n'))) ++line;
            if (c != '"') {
                cell += c;
            } else if (i + 1 < n && text[i + 1] == '"') {
                // Of a doubled quote one is kept and the other skipped: "a""b" reads as a"b.
                cell += c;
                ++i;
            } else {
                // Text between the closing quote and the next separator is still added to the
                // cell: "ab"c reads as abc.
                quoted = false;
            }
            continue;
        }
        if (c == '"' && cell.isEmpty()) {
            // Only a quote that opens a cell starts quoting; one inside a bare cell is text.
            quoted = true;
            quoteLine = line;
            lineEmpty = false;
        } else if (c == separator) {
            row << cell;
            cell.clear();
            lineEmpty = false;
        } else if (c == '\r' || c == '\n') {
            // The LF of a CR LF pair is consumed here; otherwise it would end a second, empty line
            // and put the line count out.
            if (c == '\r' && i + 1 < n && text[i + 1] == '\n') ++i;
            endRow();
            ++line;
        } else {
            cell += c;
            lineEmpty = false;
        }
    }
    endRow();
    return quoted ? quoteLine : 0;
}

bool CDelimitedText::Write(const QString& path, const std::vector<QStringList>& rows, QString* error) {
    return Write(path, rows, SeparatorFor(path), error);
}

bool CDelimitedText::Write(const QString& path, const std::vector<QStringList>& rows, QChar separator,
                           QString* error) {
    QSaveFile f(path);
    const QByteArray bytes = Format(rows, separator);
    // The order matters: commit() puts the new file in place, so it is reached only after every
    // byte was accepted. A short write counts as a failure.
    if (f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size() && f.commit()) return true;
    if (error) *error = f.errorString();
    f.cancelWriting();
    return false;
}

bool CDelimitedText::Read(const QString& path, std::vector<QStringList>& rows, QString* error,
                          ReadResult* result) {
    rows.clear();
    const bool ok = Read(
        path, [&rows](QStringList&& row) { rows.push_back(std::move(row)); }, error, result);
    // What follows an open quote is unknown: no row is given.
    if (!ok) rows.clear();
    return ok;
}

bool CDelimitedText::Read(const QString& path, const RowTaker& take, QString* error, ReadResult* result) {
    ReadResult r;
    QString text;
    {
        // The file's bytes go before its cells are made.
        QByteArray bytes;
        r.file = ReadRegularFile(path, kMaxFileBytes, &bytes, error);
        if (r.file == EFileRead::Ok) text = QString::fromUtf8(TextFileAsUtf8(bytes));
    }
    if (r.file == EFileRead::Ok) {
        // The name alone picks the separator, so a comma file named .txt gives one cell per line
        // unless it holds tabs.
        r.openQuoteLine = Parse(text, SeparatorFor(path), take);
        if (r.openQuoteLine && error)
            *error =
                QStringLiteral("the file ends inside a quoted cell begun on line %1").arg(r.openQuoteLine);
    }
    // Handed out on failure too, so that a caller can tell an unreadable file from an open quote.
    if (result) *result = r;
    return r.file == EFileRead::Ok && r.openQuoteLine == 0;
}
