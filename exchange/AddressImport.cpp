#include "exchange/AddressImport.h"

#include "app/MTDao.h"
#include "app/RecordRules.h"
#include "app/TextUtil.h"

#include <mutex>

namespace {
// A cell as it enters a statement: escaped, without "(null)", without NUL characters (a
// statement text ends at one).
QString Prepared(const QString& cell) {
    QString p = EscapeForDb(cell);
    p.remove(QStringLiteral("(null)"));
    p.remove(QChar(0));
    return p;
}
} // namespace

std::vector<CAddressImport::Line> CAddressImport::SelectLines(const QList<QStringList>& rows) {
    std::vector<Line> lines;
    for (QStringList c : rows) {
        while (c.size() < 8)
            c.append(QString());
        c = c.mid(0, 8);
        if (c[0] + c[1] == QLatin1String("Unknown") && c[2] == QLatin1String("Unknown")) continue;
        if (c[0].isEmpty() && c[1].isEmpty()) continue;
        lines.push_back({c, false});
    }
    return lines;
}

QString CAddressImport::ListedMemo(const QString& cell) {
    QString m = cell;
    m.remove(QStringLiteral("(null)"));
    m.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return m;
}

bool CAddressImport::Apply(CMTDaoDatabase* db, std::vector<Line>& lines, QString* error) {
    // No other thread's statement runs between ours.
    std::lock_guard lock(g_DaoLock);
    try {
        db->Execute(QStringLiteral("BEGIN IMMEDIATE"), 0);
    } catch (const CDaoException& e) {
        *error = e.m_strDescription;
        return false;
    }
    try {
        for (Line& line : lines) {
            QStringList p;
            for (const QString& cell : line.m_aCells)
                p << Prepared(cell);
            p[7] = MemoToStored(p[7]);
            const QString name = "user_fname = '" + p[0] + "' and  user_lname = ' " + p[1] + "'";
            // Every contact of that name takes the line's values; none means a new contact, whose
            // number is taken now, so callers filed meanwhile never share it.
            db->Execute("UPDATE address_tbl SET user_tel      = '" + p[2] + "',  user_mobile   = '" + p[3] +
                            "',  job_title     = '" + p[4] + "',  user_email    = '" + p[5] +
                            "',  user_company  = '" + p[6] + "',  user_memo     = '" + p[7] + "' where " +
                            name,
                        0);
            line.m_bInserted = db->GetRecordsAffected() == 0;
            if (!line.m_bInserted) continue;
            db->Execute("INSERT INTO address_tbl (user_seq, user_fname, user_lname, user_tel, user_mobile, "
                        "job_title, user_email, user_company, user_memo) VALUES ("
                        "(select ifnull(max(user_seq), 0) + 1 from address_tbl), '" +
                            p[0] + "', ' " + p[1] + "', '" + p[2] + "', '" + p[3] + "', '" + p[4] + "', '" +
                            p[5] + "', '" + p[6] + "', '" + p[7] + "')",
                        0);
        }
        db->Execute(QStringLiteral("COMMIT"), 0);
    } catch (const CDaoException& e) {
        *error = e.m_strDescription;
        try {
            db->Execute(QStringLiteral("ROLLBACK"), 0);
        } catch (const CDaoException&) {
        }
        for (Line& line : lines)
            line.m_bInserted = false;
        return false;
    }
    return true;
}
