/*
 * Turns rows for printing into SQL text and hands it to the database as one batch: first a delete
 * that empties the table, then one INSERT per row. Without rows only the delete is left, so the
 * table ends up empty. PrintDateText brings stored dates into the table's form.
 */
#include "app/PrintTable.h"
#include "app/MTDao.h"
#include "app/TextUtil.h"

#include <QDateTime>
#include <QStringList>

namespace {
QString Quoted(const QString& text) {
    return '\'' + EscapeForDb(text) + '\'';
}
// A missing value becomes NULL without quotes, while an empty text stays ''.
QString Quoted(const std::optional<QString>& text) {
    return text ? Quoted(*text) : QStringLiteral("NULL");
}
} // namespace

std::vector<QString> PrintTableStatements(const std::vector<CPrintTableRow>& rows) {
    std::vector<QString> statements;
    statements.reserve(rows.size() + 1);
    statements.push_back(QStringLiteral("delete from USERPRINT_TBL"));
    for (const CPrintTableRow& r : rows) {
        // The order must match the column list of the INSERT below.
        const QStringList values{QString::number(r.listSeq),
                                 Quoted(r.firstName),
                                 Quoted(r.lastName),
                                 Quoted(r.cfgCode),
                                 Quoted(r.phone),
                                 Quoted(r.subject),
                                 Quoted(r.memo),
                                 Quoted(r.waveName),
                                 Quoted(r.writeDate),
                                 Quoted(r.recLength)};
        // Joined, not formatted: a value holding "%1" must stay as it is.
        statements.push_back(
            QStringLiteral("INSERT INTO USERPRINT_TBL (list_seq,user_fname,user_lname,cfg_code,"
                           "phone_num,call_subject,call_memo,wave_name,write_date,rec_length) "
                           "VALUES (") +
            values.join(',') + ')');
    }
    return statements;
}

void FillPrintTable(CMTDaoDatabase& db, const std::vector<CPrintTableRow>& rows) {
    db.ExecuteBatch(PrintTableStatements(rows));
}

// A date alone gets midnight: "2024-03-05" becomes "2024-03-05 00:00:00". A text that fits none of
// the forms comes back untrimmed.
QString PrintDateText(const QString& stored) {
    const QString text = stored.trimmed();
    for (const char* format : {"yyyy-MM-dd HH:mm:ss", "yyyy-MM-ddTHH:mm:ss", "yyyy-MM-dd"}) {
        const QDateTime t = QDateTime::fromString(text, QString::fromLatin1(format));
        if (t.isValid()) return t.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    }
    return stored;
}
