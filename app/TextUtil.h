#pragma once
#include <QString>

// Before any text enters SQL: "'" -> "''", "|" -> "@()@!@".
QString EscapeForDb(QString text);
// A text as the database stores it ("|" -> "@()@!@"), for a bound value.
QString StoredText(QString text);
// After a text leaves the database: "@()@!@" -> "|", "(null)" removed.
QString UnescapeFromDb(QString text);
// Removes \ / : * ? " < > | from names that become parts of file names.
QString StripFileNameChars(QString text);
// n-th field (from 1) of a text split at a one-character delimiter.
QString GetField(const QString& text, int n, QChar delimiter);
// n-th field (from 1) of a text whose fields each follow a two-character marker ("#:").
QString GetMarkedField(const QString& text, int n, const QString& marker);
