#include "exchange/VCardReader.h"

#include "app/TextUtil.h"
#include "platform/safefile.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QStringDecoder>
#include <algorithm>
#include <optional>

namespace {
struct Property {
    QByteArray name;         // upper case, without group
    QList<QByteArray> types; // lower case
    int pref = 0;            // preference: 1 the most preferred; 0 none given
    QString value; // decoded, still escaped
};

// Splits at sep outside double quotes.
QList<QByteArray> SplitOutsideQuotes(const QByteArray& text, char sep, int maxParts = -1) {
    QList<QByteArray> parts;
    QByteArray current;
    bool quoted = false;
    for (char c : text) {
        if (c == '"') quoted = !quoted;
        if (c == sep && !quoted && (maxParts < 0 || parts.size() + 1 < maxParts)) {
            parts << current;
            current.clear();
        } else {
            current += c;
        }
    }
    parts << current;
    return parts;
}

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

QByteArray DecodeQuotedPrintable(const QByteArray& in) {
    QByteArray out;
    for (qsizetype i = 0; i < in.size(); ++i) {
        if (in[i] == '=' && i + 2 < in.size() + 0 && HexValue(in[i + 1]) >= 0 && HexValue(in[i + 2]) >= 0) {
            out += char(HexValue(in[i + 1]) * 16 + HexValue(in[i + 2]));
            i += 2;
        } else if (in[i] == '=' && i + 1 == in.size()) {
            // A soft line break left at the end.
        } else {
            out += in[i];
        }
    }
    return out;
}

QString DecodeText(const QByteArray& bytes, const QByteArray& charset) {
    // Text of 16 or 32 bits a character holds NUL bytes in its ASCII part; bytes without any were
    // written as 8-bit text, whatever the parameter says.
    const bool wide = charset.toUpper().startsWith("UTF-16") || charset.toUpper().startsWith("UTF-32") ||
                      charset.toUpper().startsWith("UCS-");
    if (!charset.isEmpty() && (!wide || bytes.contains('\0'))) {
        QStringDecoder decoder(charset.constData());
        if (decoder.isValid()) {
            const QString text = decoder.decode(bytes);
            if (!decoder.hasError()) return text;
        }
    }
    QStringDecoder utf8(QStringDecoder::Utf8);
    const QString text = utf8.decode(bytes);
    if (!utf8.hasError()) return text;
    return QString::fromLatin1(bytes);
}

bool IsQuotedPrintable(const QByteArray& head) {
    return head.toUpper().contains("QUOTED-PRINTABLE");
}

// A line that starts a property of its own: a property name (with an optional group) followed by
// its parameters or its value.
bool StartsProperty(const QByteArray& line) {
    static const QRegularExpression property(
        QStringLiteral(
            "^(?:[A-Za-z0-9-]+\\.)?(?:BEGIN|END|VERSION|N|FN|TEL|EMAIL|ORG|TITLE|ROLE|ADR|LABEL|NOTE|URL|"
            "BDAY|PHOTO|LOGO|SOUND|KEY|UID|REV|CATEGORIES|NICKNAME|AGENT|KIND|MEMBER|GEO|TZ|MAILER|"
            "PRODID|SORT-STRING|CLASS|X-[A-Za-z0-9-]+)[;:]"),
        QRegularExpression::CaseInsensitiveOption);
    return property.match(QString::fromLatin1(line.left(80))).hasMatch();
}

// Physical lines joined into logical ones: a line that starts with a blank or tab continues the
// one before; a QUOTED-PRINTABLE value that ends in "=" continues on the next line, unless that
// line starts a property of its own (the "=" then ends the value).
QList<QByteArray> LogicalLines(const QByteArray& data) {
    QByteArray text = data;
    text.replace("\r\n", "\n");
    text.replace('\r', '\n');
    QList<QByteArray> lines;
    bool softBreak = false;
    for (const QByteArray& line : text.split('\n')) {
        if (softBreak && !lines.isEmpty() && !StartsProperty(line)) {
            lines.last().chop(1);
            lines.last() += line;
        } else if (!lines.isEmpty() && !line.isEmpty() && (line[0] == ' ' || line[0] == '\t')) {
            lines.last() += line.mid(1);
        } else {
            lines << line;
        }
        const QByteArray& last = lines.last();
        const qsizetype colon = last.indexOf(':');
        softBreak = colon > 0 && last.endsWith('=') && IsQuotedPrintable(last.left(colon));
    }
    return lines;
}

bool ParseProperty(const QByteArray& line, Property* prop) {
    const QList<QByteArray> headValue = SplitOutsideQuotes(line, ':', 2);
    if (headValue.size() < 2) return false;
    const QList<QByteArray> head = SplitOutsideQuotes(headValue[0], ';');
    QByteArray name = head[0].trimmed().toUpper();
    if (const qsizetype dot = name.lastIndexOf('.'); dot >= 0) name = name.mid(dot + 1);
    prop->name = name;
    bool qp = false;
    QByteArray charset;
    for (qsizetype i = 1; i < head.size(); ++i) {
        const QByteArray param = head[i].trimmed();
        const qsizetype eq = param.indexOf('=');
        const QByteArray key = (eq < 0 ? QByteArray("TYPE") : param.left(eq).trimmed().toUpper());
        QByteArray value = eq < 0 ? param : param.mid(eq + 1).trimmed();
        if (value.startsWith('"') && value.endsWith('"') && value.size() >= 2)
            value = value.mid(1, value.size() - 2);
        if (key == "TYPE") {
            for (const QByteArray& t : value.split(',')) {
                const QByteArray type = t.trimmed().toLower();
                if (type == "quoted-printable")
                    qp = true;
                else if (type == "pref")
                    prop->pref = prop->pref ? std::min(prop->pref, 1) : 1;
                else if (!type.isEmpty())
                    prop->types << type;
            }
        } else if (key == "ENCODING") {
            qp = value.toUpper() == "QUOTED-PRINTABLE";
        } else if (key == "CHARSET") {
            charset = value;
        } else if (key == "PREF") {
            // vCard 4.0: 1 to 100, the lowest the most preferred.
            bool ok = false;
            const int rank = value.trimmed().toInt(&ok);
            const int pref = ok && rank >= 1 ? std::min(rank, 100) : 1;
            prop->pref = prop->pref ? std::min(prop->pref, pref) : pref;
        }
    }
    const QByteArray raw = headValue[1];
    prop->value = DecodeText(qp ? DecodeQuotedPrintable(raw) : raw, charset);
    return true;
}

QString Unescape(const QString& text) {
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 1 < text.size()) {
            const QChar next = text[++i];
            if (next == 'n' || next == 'N')
                out += '\n';
            else
                out += next;
        } else {
            out += text[i];
        }
    }
    return out;
}

// Components of a structured value, split at unescaped ';' and unescaped.
QStringList Components(const QString& value) {
    QStringList parts;
    QString current;
    for (qsizetype i = 0; i < value.size(); ++i) {
        if (value[i] == '\\' && i + 1 < value.size()) {
            current += value[i];
            current += value[++i];
        } else if (value[i] == ';') {
            parts << Unescape(current);
            current.clear();
        } else {
            current += value[i];
        }
    }
    parts << Unescape(current);
    return parts;
}

struct Number {
    QList<QByteArray> types;
    int pref;
    QString value;
};

// Of the entries the filter accepts, the first of the most preferred (the lowest preference
// given), else the first.
template <typename T, typename F> const T* Pick(const std::vector<T>& items, F accept) {
    const T* best = nullptr;
    for (const T& item : items) {
        if (!accept(item)) continue;
        if (!best || (item.pref && (!best->pref || item.pref < best->pref))) best = &item;
    }
    return best;
}

struct Card {
    CVCardContact contact;
    QString formattedName;
    bool hasName = false;
    std::vector<Number> numbers;
    std::vector<Number> emails;

    CVCardContact Finish() {
        CVCardContact c = contact;
        if (!hasName || (c.firstName.isEmpty() && c.lastName.isEmpty())) {
            // Without a structured name the display name is split at its last blank.
            const QString fn = formattedName.simplified();
            const qsizetype blank = fn.lastIndexOf(' ');
            c.firstName = blank < 0 ? fn : fn.left(blank);
            c.lastName = blank < 0 ? QString() : fn.mid(blank + 1);
        }
        // A card of a company alone is listed under the company's name, as address books show it.
        if (c.firstName.isEmpty() && c.lastName.isEmpty()) c.firstName = c.company;
        auto has = [](const Number& n, const char* type) { return n.types.contains(type); };
        auto other = [&](const Number& n) { return !has(n, "cell") && !has(n, "fax") && !has(n, "pager"); };
        if (const Number* n = Pick(numbers, [&](const Number& x) { return has(x, "cell"); }))
            c.mobileTel = n->value;
        const Number* work = Pick(numbers, [&](const Number& x) { return has(x, "work") && other(x); });
        if (!work) work = Pick(numbers, other);
        if (work) c.businessTel = work->value;
        if (const Number* e = Pick(emails, [](const Number&) { return true; })) c.email = e->value;
        return c;
    }
};
} // namespace

std::vector<CVCardContact> CVCardReader::Parse(const QByteArray& data) {
    std::vector<CVCardContact> cards;
    std::optional<Card> card;
    // Cards nested in the current one (a 2.1 AGENT) are read over, not taken as contacts.
    int nested = 0;
    QByteArray lastProperty;
    for (const QByteArray& line : LogicalLines(data)) {
        Property p;
        if (!ParseProperty(line, &p)) continue;
        const QString upper = p.value.trimmed().toUpper();
        if (p.name == "BEGIN" && upper == "VCARD") {
            if (card && (nested > 0 || lastProperty == "AGENT")) {
                ++nested;
                continue;
            }
            // A card that never ended is taken as it stands.
            if (card) cards.push_back(card->Finish());
            card.emplace();
            lastProperty.clear();
            continue;
        }
        if (!card) continue;
        if (nested > 0) {
            if (p.name == "END" && upper == "VCARD") --nested;
            continue;
        }
        lastProperty = p.name;
        if (p.name == "END" && upper == "VCARD") {
            cards.push_back(card->Finish());
            card.reset();
        } else if (p.name == "N") {
            const QStringList parts = Components(p.value);
            card->contact.lastName = parts.value(0).trimmed();
            card->contact.firstName = parts.value(1).trimmed();
            card->hasName = true;
        } else if (p.name == "FN") {
            card->formattedName = Unescape(p.value);
        } else if (p.name == "ORG") {
            card->contact.company = Components(p.value).value(0).trimmed();
        } else if (p.name == "TITLE") {
            card->contact.jobTitle = Unescape(p.value).trimmed();
        } else if (p.name == "TEL") {
            QString number = Unescape(p.value).trimmed();
            if (number.startsWith("tel:", Qt::CaseInsensitive)) number = number.mid(4);
            if (!number.isEmpty()) card->numbers.push_back({p.types, p.pref, number});
        } else if (p.name == "EMAIL") {
            const QString address = Unescape(p.value).trimmed();
            if (!address.isEmpty()) card->emails.push_back({p.types, p.pref, address});
        } else if ((p.name == "KIND" || p.name == "X-ADDRESSBOOKSERVER-KIND") && upper == "GROUP") {
            card->contact.isGroup = true;
        }
    }
    // The last card of a file without its END:VCARD.
    if (card) cards.push_back(card->Finish());
    return cards;
}

bool CVCardReader::ReadFolder(const QString& folder, std::vector<CVCardContact>* cards, QString* error,
                              QStringList* refused, const std::atomic<bool>* stop, QStringList* empty) {
    const QDir dir(folder);
    if (folder.isEmpty() || !dir.exists()) {
        if (error) *error = folder;
        return false;
    }
    const QStringList files =
        dir.entryList({"*.vcf", "*.vcard"}, QDir::Files | QDir::System | QDir::Readable, QDir::Name);
    for (const QString& name : files) {
        if (stop && *stop) return false;
        const QString path = dir.filePath(name);
        // Regular files only (a link to one counts), opened without waiting for a pipe's writer,
        // and read up to the bound: a device or a huge file is refused, not read.
        QByteArray data;
        QString why;
        switch (ReadRegularFile(path, kMaxFileBytes, &data, &why)) {
        case EFileRead::Ok:
            break;
        case EFileRead::NotRegular:
        case EFileRead::TooLarge:
            if (refused) refused->append(name);
            continue;
        default:
            if (error) *error = path + ": " + why;
            return false;
        }
        const std::vector<CVCardContact> read = Parse(TextFileAsUtf8(data));
        if (read.empty() && empty) empty->append(name);
        for (CVCardContact c : read) {
            c.fileName = name;
            cards->push_back(std::move(c));
        }
    }
    return true;
}

bool CVCardReader::HasCards(const QString& folder) {
    return !QDir(folder).entryList({"*.vcf", "*.vcard"}, QDir::Files).isEmpty();
}
