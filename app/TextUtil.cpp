#include "app/TextUtil.h"

#include <QStringDecoder>
#include <algorithm>

QString EscapeForDb(QString text) {
    text = StoredText(std::move(text));
    text.replace(QLatin1Char('\''), QStringLiteral("''"));
    if (text.contains(QChar(0))) text.replace(QChar(0), QStringLiteral("'||char(0)||'"));
    return text;
}

QString StorableText(QString text, ETextField field) {
    const auto control = [](QChar c) { return c.category() == QChar::Other_Control; };
    const auto kept = [field](QChar c) {
        return field == ETextField::Memo && (c == '\t' || c == '\r' || c == '\n');
    };
    // Most texts hold none: an import of many cells passes them on as they are.
    if (std::none_of(text.cbegin(), text.cend(), [&](QChar c) { return control(c) && !kept(c); }))
        return text;
    QString out;
    out.reserve(text.size());
    QChar before;
    for (const QChar c : std::as_const(text)) {
        if (!control(c) || kept(c))
            out += c;
        else if ((c == '\t' || c == '\r' || c == '\n') && !(c == '\n' && before == '\r'))
            out += QLatin1Char(' '); // a line break of a one-line field; CR LF gives one blank
        before = c;
    }
    return out;
}

namespace {

// Which byte of each pair the zero bytes of ASCII characters fall on, in the head of the file:
// little endian (the high byte, odd offsets), big endian (even offsets), or neither.
QStringConverter::Encoding Utf16Order(const QByteArray& bytes) {
    const qsizetype n = std::min<qsizetype>(bytes.size(), 4096) & ~qsizetype(1);
    int low = 0, high = 0, pairs = 0;
    for (qsizetype i = 0; i < n; i += 2, ++pairs) {
        if (bytes[i] != 0 && bytes[i + 1] == 0) ++low;
        if (bytes[i] == 0 && bytes[i + 1] != 0) ++high;
    }
    // Text written by people holds blanks, digits and punctuation: most of its characters are ASCII.
    if (pairs >= 2 && low * 2 >= pairs && high * 8 <= low) return QStringConverter::Utf16LE;
    if (pairs >= 2 && high * 2 >= pairs && low * 8 <= high) return QStringConverter::Utf16BE;
    return QStringConverter::System; // neither
}

} // namespace

QByteArray TextFileAsUtf8(const QByteArray& bytes) {
    if (bytes.startsWith("\xEF\xBB\xBF")) return bytes.mid(3);
    QStringConverter::Encoding order = QStringConverter::System;
    qsizetype skip = 0;
    if (bytes.startsWith("\xFF\xFE")) {
        order = QStringConverter::Utf16LE;
        skip = 2;
    } else if (bytes.startsWith("\xFE\xFF")) {
        order = QStringConverter::Utf16BE;
        skip = 2;
    } else {
        order = Utf16Order(bytes);
    }
    if (order == QStringConverter::System) return bytes;
    QStringDecoder decode(order);
    const QString text = decode(QByteArrayView(bytes).sliced(skip));
    return text.toUtf8();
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
