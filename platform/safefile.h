#pragma once
// Files the program reads that others may have put in its way: opened without waiting (a FIFO
// never holds the open), read only when they are regular files (a link to one counts), and never
// read past a bound (a link to /dev/zero, a file that grows while it is read).
#include <QByteArray>
#include <QString>

class QFile;

enum class EFileRead { Ok, Missing, NotRegular, TooLarge, Failed };

// The whole file, at most maxBytes. *error names the file and says why on any result but Ok.
EFileRead ReadRegularFile(const QString& path, qint64 maxBytes, QByteArray* data, QString* error = nullptr);

// Opens the file for reading in parts: *file gets its descriptor (closed with it). The size is
// checked once here; a reader in parts stops at maxBytes itself.
EFileRead OpenRegularFile(const QString& path, qint64 maxBytes, QFile* file, QString* error = nullptr);

// The reason of a result as a short English text with the file's name ("Hot.cfg is no regular
// file"), for logs and the lower layers' error texts.
QString FileReadText(EFileRead result, const QString& path, qint64 maxBytes);
