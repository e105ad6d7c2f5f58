#pragma once
// Delimited text files as other programs write and read them: a ".csv" name gets commas, any other
// name tabs; a cell holding the separator, a double quote or a line break is quoted (RFC 4180:
// quotes doubled, line breaks kept inside the quotes); rows end in CR LF; UTF-8. The reader takes
// what the writer writes, and files of other programs (LF line ends, a byte order mark, UTF-16).
#include "platform/safefile.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

class CDelimitedText {
public:
    // ',' for a name ending in ".csv" (any case), a tab for any other name.
    static QChar SeparatorFor(const QString& path);
    static QByteArray Format(const std::vector<QStringList>& rows, QChar separator);
    // Takes each row as it is read.
    using RowTaker = std::function<void(QStringList&& row)>;
    // Blank lines hold no row. A text that ends inside a quoted cell gives the rows before the
    // line that cell begins on, and that line (from 1) in *openQuoteLine (else 0).
    static std::vector<QStringList> Parse(const QString& text, QChar separator,
                                          qsizetype* openQuoteLine = nullptr);
    // The same, each row handed on as it is read; the result is the line of a quoted cell never
    // closed (else 0).
    static qsizetype Parse(const QString& text, QChar separator, const RowTaker& take);
    // Written to a temporary file renamed over the old one: a failure leaves the old file.
    static bool Write(const QString& path, const std::vector<QStringList>& rows, QString* error);
    // The same with the separator given (a copy keeps the separator of the file it copies).
    static bool Write(const QString& path, const std::vector<QStringList>& rows, QChar separator,
                      QString* error);
    // The largest file read.
    static constexpr qint64 kMaxFileBytes = qint64(16) << 20;
    struct ReadResult {
        EFileRead file = EFileRead::Ok;
        qsizetype openQuoteLine = 0; // the file ends inside a quoted cell begun on that line
    };
    // False with a reason when the file cannot be read: no regular file, larger than the bound,
    // or ending inside a quoted cell (then no row is given: what follows the quote is unknown).
    static bool Read(const QString& path, std::vector<QStringList>& rows, QString* error,
                     ReadResult* result = nullptr);
    // The same, each row handed on as it is read, so that a large file is never held as cells
    // whole. A file that ends inside a quoted cell has had the rows before it handed on already.
    static bool Read(const QString& path, const RowTaker& take, QString* error, ReadResult* result = nullptr);
};
