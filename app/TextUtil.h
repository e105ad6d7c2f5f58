#pragma once
#include <QString>

// Before any text enters SQL: "'" -> "''", "|" -> "@()@!@". A NUL, which no statement text can
// hold, leaves the quotes as char(0) ("a'||char(0)||'b"), so that a text stored with one before
// the import rules kept it out can still be found, changed and deleted.
QString EscapeForDb(QString text);
// A text as it may be stored, from outside (imports, other programs): no NUL nor any other control
// character. A one-line field gets a blank for a tab or line break; a memo keeps its tabs and line
// breaks.
enum class ETextField { Line, Memo };
QString StorableText(QString text, ETextField field = ETextField::Line);
// The bytes of a text file that another program wrote, as UTF-8: UTF-16 ("Unicode text" of
// spreadsheets and address books), with a byte order mark or without one (found by the zero bytes
// of its ASCII characters), is turned into UTF-8; a UTF-8 byte order mark is dropped; anything
// else is handed back as it is.
QByteArray TextFileAsUtf8(const QByteArray& bytes);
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
