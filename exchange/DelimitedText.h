#pragma once
// Delimited text files as other programs write and read them: a ".csv" name gets commas, any other
// name tabs; a cell holding the separator, a double quote or a line break is quoted (RFC 4180:
// quotes doubled, line breaks kept inside the quotes); rows end in CR LF; UTF-8. The reader takes
// what the writer writes, and files of other programs (LF line ends, a byte order mark).
#include <QString>
#include <QStringList>
#include <vector>

class CDelimitedText {
public:
    // ',' for a name ending in ".csv" (any case), a tab for any other name.
    static QChar SeparatorFor(const QString& path);
    static QByteArray Format(const std::vector<QStringList>& rows, QChar separator);
    // Blank lines hold no row.
    static std::vector<QStringList> Parse(const QString& text, QChar separator);
    // Written to a temporary file renamed over the old one: a failure leaves the old file.
    static bool Write(const QString& path, const std::vector<QStringList>& rows, QString* error);
    // The same with the separator given (a copy keeps the separator of the file it copies).
    static bool Write(const QString& path, const std::vector<QStringList>& rows, QChar separator,
                      QString* error);
    // False with a reason when the file cannot be read.
    static bool Read(const QString& path, std::vector<QStringList>& rows, QString* error);
};
