#include "device/CallerId.h"

#include "app/MTDao.h"
#include "app/TextUtil.h"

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
    // nobody, and files no contact. A name of blanks names nobody either.
    if (text.count(QStringLiteral("#:")) == 3) {
        t.firstName = GetMarkedField(text, 2, "#:").trimmed();
        t.lastName = GetMarkedField(text, 3, "#:").trimmed();
    }
    if (t.firstName.size() > kMaxCallerNameLength || t.lastName.size() > kMaxCallerNameLength)
        return refuse("name too long");
    *out = t;
    return true;
}
