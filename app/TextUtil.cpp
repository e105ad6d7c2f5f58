#include "app/TextUtil.h"

QString EscapeForDb(QString text) {
    return StoredText(text).replace("'", "''");
}

QString StoredText(QString text) {
    // Most texts hold no "|": an import of many cells passes them on as they are.
    if (!text.contains(QLatin1Char('|'))) return text;
    return text.replace(QLatin1Char('|'), QStringLiteral("@()@!@"));
}

QString UnescapeFromDb(QString text) {
    // Most stored texts hold nothing to unescape: a list of many rows passes them on as they are.
    if (!text.contains(QLatin1Char('@')) && !text.contains(QLatin1Char('('))) return text;
    text.replace("@()@!@", "|");
    text.remove("(null)");
    return text;
}

QString StripFileNameChars(QString text) {
    for (QChar c : QStringLiteral("\\/:*?\"<>|")) text.remove(c);
    return text;
}

QString GetField(const QString& text, int n, QChar delimiter) {
    QString result = text;
    qsizetype pos = 0;
    for (int i = 0; i < n; ++i) {
        const qsizetype found = text.indexOf(delimiter, pos);
        if (found < 0) return text.mid(pos);
        result = text.mid(pos, found - pos);
        pos = found + 1;
    }
    return result;
}

QString GetMarkedField(const QString& text, int n, const QString& marker) {
    QString result = text;
    qsizetype pos = 0;
    for (int i = 0; i < n + 1; ++i) {
        const qsizetype found = text.indexOf(marker, pos);
        if (found < 0) return text.mid(pos + 1);
        result = found > pos + 1 ? text.mid(pos + 1, found - pos - 1) : QString();
        pos = found + 1;
    }
    return result;
}
