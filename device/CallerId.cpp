#include "device/CallerId.h"

#include "app/MTDao.h"
#include "app/TextUtil.h"

#include <algorithm>

QString KeepDigits(const QString& text) {
    QString out;
    for (QChar c : text) {
        if (c >= '0' && c <= '9') {
            if (out.size() == 127) break;
            out += c;
        }
    }
    return out;
}

QString StripNationCode(const QString& number, const QString& nationCode) {
    if (!number.startsWith('+')) return number;
    const QString rest = number.mid(1);
    if (rest.startsWith(nationCode)) return rest.mid(nationCode.size());
    return number;
}

CCallerMatch FindCallerByNumber(CMTDaoDatabase* db, const QString& number, const QString& nationCode) {
    CCallerMatch result;
    if (number.isEmpty() || number == QLatin1String("Unknown")) return result;
    CMTDaoRecordset rs(db);
    try {
        rs.Open(dbOpenDynaset, "Select user_tel , user_mobile , user_lname , user_fname from address_tbl", 0);
        while (!rs.IsEOF()) {
            const QString tel = rs.GetFieldString(0).remove("(null)");
            const QString mobile = rs.GetFieldString(1).remove("(null)");
            const QString last = UnescapeFromDb(rs.GetFieldString(2));
            const QString first = UnescapeFromDb(rs.GetFieldString(3));
            if (KeepDigits(StripNationCode(tel, nationCode)) == number ||
                KeepDigits(StripNationCode(mobile, nationCode)) == number) {
                result.matched = true;
                result.firstName = first;
                result.lastName = last;
                break;
            }
            rs.MoveNext();
        }
    } catch (...) {
        if (rs.IsOpen()) rs.Close();
        throw;
    }
    rs.Close();
    return result;
}

namespace {
// Characters that show nothing: blanks, the Hangul and Braille fillers, and marks with nothing to
// sit on.
bool ShowsNothing(QChar c) {
    switch (c.unicode()) {
    case 0x115F: // Hangul choseong filler
    case 0x1160: // Hangul jungseong filler
    case 0x17B4: // Khmer inherent vowels
    case 0x17B5:
    case 0x2800: // Braille pattern blank
    case 0x3164: // Hangul filler
    case 0xFFA0: // Halfwidth Hangul filler
        return true;
    default:
        return c.isSpace();
    }
}

// A name without its invisible ends; a name of nothing visible names nobody.
QString VisibleName(const QString& name) {
    qsizetype from = 0, to = name.size();
    while (from < to && ShowsNothing(name[from]))
        ++from;
    while (to > from && ShowsNothing(name[to - 1]))
        --to;
    const QString visible = name.mid(from, to - from);
    const bool seen = std::any_of(visible.begin(), visible.end(), [](QChar c) {
        return c.category() != QChar::Mark_NonSpacing && c.category() != QChar::Mark_Enclosing &&
               !ShowsNothing(c);
    });
    return seen ? visible : QString();
}
} // namespace

bool ParseIntegrationText(const QString& text, CIntegrationText* out, QString* why) {
    auto refuse = [why](const char* reason) {
        if (why) *why = QString::fromLatin1(reason);
        return false;
    };
    if (text.toUtf8().size() > 512) return refuse("text too long");
    for (QChar c : text) {
        if (c.category() == QChar::Other_Control || c.category() == QChar::Other_Format)
            return refuse("control characters");
        // What the decoder put in place of bytes that are not UTF-8.
        if (c == QChar::ReplacementCharacter) return refuse("not UTF-8");
    }
    if (!text.isValidUtf16()) return refuse("not UTF-8");
    // Number, first and last name: a text of more fields is not a caller's data.
    if (text.count(QStringLiteral("#:")) > 3) return refuse("more than three fields");
    CIntegrationText t;
    t.number = KeepDigits(GetMarkedField(text, 1, "#:"));
    // Name fields exist only where their markers are: "#:0301333" or a stray "--verbose" names
    // nobody, and files no contact. A name of blanks or other invisible characters names nobody
    // either.
    if (text.count(QStringLiteral("#:")) == 3) {
        t.firstName = VisibleName(GetMarkedField(text, 2, "#:"));
        t.lastName = VisibleName(GetMarkedField(text, 3, "#:"));
    }
    if (t.firstName.size() > kMaxCallerNameLength || t.lastName.size() > kMaxCallerNameLength)
        return refuse("name too long");
    *out = t;
    return true;
}
