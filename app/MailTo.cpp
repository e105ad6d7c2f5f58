/*
 * Checks a recipient's address and builds mailto: links. The two public functions do not call each
 * other: BuildMailtoUrl encodes whatever it gets, so a caller that wants the check makes it first.
 * The check splits the text at its single '@', then tests the left part by character and the right
 * part by dot-separated label.
 */
#include "app/MailTo.h"

namespace {
bool IsLocalPartChar(QChar c) {
    if (c.unicode() > 0x7f) return c.isLetterOrNumber();
    // The atext of mail addresses without the characters that also delimit links and queries.
    return c.isLetterOrNumber() || QStringLiteral(".!$'*+-/=^_`{|}~").contains(c);
}

bool IsDomainLabel(const QString& label) {
    if (label.isEmpty() || label.size() > 63 || label.startsWith('-') || label.endsWith('-')) return false;
    for (QChar c : label)
        if (!(c.isLetterOrNumber() || c == '-')) return false;
    return true;
}
} // namespace

bool IsAcceptableMailAddress(const QString& address) {
    if (address.isEmpty() || address == QLatin1String("Unknown")) return true;
    if (address.size() > 254) return false;
    const qsizetype at = address.indexOf('@');
    // The first test covers both a missing '@' (-1) and an empty local part (0).
    if (at <= 0 || at != address.lastIndexOf('@') || at == address.size() - 1) return false;
    const QString local = address.left(at);
    if (local.size() > 64 || local.startsWith('.') || local.endsWith('.') ||
        local.contains(QLatin1String("..")))
        return false;
    for (QChar c : local)
        if (!IsLocalPartChar(c)) return false;
    // A domain without a dot is one label, so "user@localhost" passes; "a@b..c" yields an empty
    // label and fails.
    const QStringList labels = address.mid(at + 1).split('.');
    for (const QString& label : labels)
        if (!IsDomainLabel(label)) return false;
    return true;
}

QUrl BuildMailtoUrl(const QString& to, const QString& subject, const QString& body) {
    QString lines = body;
    // CRLF must shrink to LF first: "a\r\nb" would otherwise turn into "a\n\nb" and gain a blank
    // line.
    lines.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    lines.replace('\r', '\n');
    lines.replace('\n', QLatin1String("\r\n"));
    // '@' stays readable in the address; everything outside the unreserved set is encoded.
    const QByteArray encoded = "mailto:" + QUrl::toPercentEncoding(to, "@") +
                               "?subject=" + QUrl::toPercentEncoding(subject) +
                               "&body=" + QUrl::toPercentEncoding(lines);
    return QUrl::fromEncoded(encoded, QUrl::StrictMode);
}
