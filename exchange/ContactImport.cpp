#include "exchange/ContactImport.h"

#include "app/MTDao.h"
#include "app/RecordRules.h"
#include "app/TextUtil.h"

namespace {
long QueryLong(CMTDaoDatabase& db, const QString& sql) {
    CMTDaoRecordset rs(&db);
    rs.Open(dbOpenDynaset, sql, 0);
    long value = 0;
    // The last row counts, as with the main window's single-value query.
    for (; !rs.IsEOF(); rs.MoveNext())
        value = rs.GetFieldLong(0);
    return value;
}

QString StoredName(const QString& stored) {
    return stored == QLatin1String("(null)") ? QString() : UnescapeFromDb(stored);
}

QString Quoted(const QString& text) {
    return '\'' + EscapeForDb(text) + '\'';
}
} // namespace

bool CContactImport::Import(CMTDaoDatabase& db, const std::vector<CVCardContact>& cards,
                            CContactImportResult* result) {
    result->contacts.clear();
    result->skipped = 0;
    result->error.clear();
    // Held for the whole import: nothing else reaches the connection between its statements.
    std::lock_guard lock(g_DaoLock);
    try {
        db.Execute("BEGIN IMMEDIATE", 0);
    } catch (const CDaoException& e) {
        result->error = e.m_strDescription;
        return false;
    }
    try {
        long seq = QueryLong(db, "select max(user_seq) from address_tbl");
        for (const CVCardContact& card : cards) {
            if (card.isGroup) {
                ++result->skipped;
                continue;
            }
            ++seq;
            CImportedContact c;
            c.first = card.firstName;
            c.last = ' ' + card.lastName;
            c.tel = card.businessTel;
            c.mobile = card.mobileTel;
            c.job = card.jobTitle;
            c.email = card.email;
            c.company = card.company;
            const QString match = PersonKeyMatch(c.first + c.last);
            const QStringList values{Quoted(c.first),   Quoted(c.last),      Quoted(c.tel),
                                     Quoted(c.mobile),  Quoted(c.job),       Quoted(c.email),
                                     Quoted(c.company), QStringLiteral("''")};
            if (QueryLong(db, "select count(*) from address_tbl where " + match) == 0) {
                c.added = true;
                c.userSeq = seq;
                db.Execute(
                    "INSERT INTO address_tbl (user_seq, user_fname, user_lname, user_tel, user_mobile, "
                    "job_title, user_email, user_company, user_memo) VALUES (" +
                    QString::number(seq) + ',' + values.join(',') + ')');
            } else {
                // The card names a stored contact in another case: the stored spelling stays, since
                // calls, trees and backup files know the contact by it.
                CMTDaoRecordset rs(&db);
                rs.Open(dbOpenDynaset,
                        "Select user_seq, user_fname, user_lname from address_tbl where " + match, 0);
                for (; !rs.IsEOF(); rs.MoveNext()) {
                    c.userSeq = rs.GetFieldLong(0);
                    c.first = StoredName(rs.GetFieldString(1));
                    c.last = StoredName(rs.GetFieldString(2));
                }
                db.Execute(QStringLiteral("UPDATE address_tbl set user_tel=%1, user_mobile=%2, job_title=%3, "
                                          "user_email=%4, user_company=%5, user_memo=%6 where user_seq=")
                               .arg(values[2], values[3], values[4], values[5], values[6], values[7]) +
                           QString::number(c.userSeq));
                if (db.GetRecordsAffected() == 0) throw CDaoException{0, "No contact was updated."};
            }
            result->contacts.push_back(c);
        }
        db.Execute("COMMIT", 0);
    } catch (const CDaoException& e) {
        try {
            db.Execute("ROLLBACK", 0);
        } catch (const CDaoException&) {
        }
        result->contacts.clear();
        result->error = e.m_strDescription;
        return false;
    }
    return true;
}
