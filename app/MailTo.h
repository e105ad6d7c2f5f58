#pragma once
// The one place that turns mail fields into a mailto: link. Every field is percent-encoded, so no
// text can end the address, add a header or an attachment, or reach a shell.
#include <QString>
#include <QUrl>

// True when the text may stand as the recipient of a mail: empty, "Unknown" (both become "??"),
// or one plain address local@domain without spaces, control characters, quotes, separators or
// URL delimiters.
bool IsAcceptableMailAddress(const QString& address);

// mailto:<to>?subject=<subject>&body=<body>, each part percent-encoded (UTF-8). Line ends of the
// body become CRLF, as mail links carry them.
QUrl BuildMailtoUrl(const QString& to, const QString& subject, const QString& body);
