#include "exchange/AddressImport.h"

#include "app/MTDao.h"
#include "app/RecordRules.h"
#include "app/TextUtil.h"
#include "exchange/WorkbookFile.h"

#include <mutex>

namespace {
// A cell as it is stored: "|" escaped, without "(null)".
QString Prepared(const QString& cell) {
    QString p = StoredText(cell);
    p.remove(QStringLiteral("(null)"));
    return p;
}
} // namespace

bool CAddressImport::CutToCell(QString* text) {
    if (text->size() <= CWorkbookFile::kMaxCellChars) return false;
    // A surrogate pair is never split.
    qsizetype n = CWorkbookFile::kMaxCellChars;
    if (text->at(n - 1).isHighSurrogate()) --n;
    text->truncate(n);
    return true;
}

std::vector<CAddressImport::Line> CAddressImport::SelectLines(const QList<QStringList>& rows, int* cut) {
    std::vector<Line> lines;
    for (QStringList c : rows) {
        while (c.size() < 8)
            c.append(QString());
        c = c.mid(0, 8);
        // No control character is stored; the memo keeps its tabs and line breaks. A name of
        // nothing else is no name.
        for (qsizetype i = 0; i < 8; ++i)
            c[i] = StorableText(c[i], i == 7 ? ETextField::Memo : ETextField::Line);
        if (c[0] + c[1] == QLatin1String("Unknown") && c[2] == QLatin1String("Unknown")) continue;
        if (c[0].isEmpty() && c[1].isEmpty()) continue;
        for (QString& cell : c)
            if (CutToCell(&cell) && cut) ++*cut;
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

CAddressImport::Writer::Writer(CMTDaoDatabase* db) : m_pDb(db) {}

CAddressImport::Writer::~Writer() {
    Rollback();
}

bool CAddressImport::Writer::Begin(QString* error) {
    // No other thread's statement runs between ours on a shared connection.
    m_Lock = m_pDb->Lock();
    try {
        m_pDb->Execute(QStringLiteral("BEGIN IMMEDIATE"), 0);
        m_bBegun = true;
        // Values are bound: whatever a cell holds never becomes part of a statement. The person
        // key finds the contacts of the name through its index.
        m_pUpdate = std::make_unique<CDbPrepared>(
            m_pDb, "UPDATE address_tbl SET user_tel = ?3, user_mobile = ?4, job_title = ?5, "
                   "user_email = ?6, user_company = ?7, user_memo = ?8 WHERE " +
                       PersonKeyMatchBound(1));
        // The transaction holds the write lock: no other writer takes a number until it ends, so
        // the numbers are counted on from the highest one without reading the table for each
        // new contact.
        m_nNextSeq = CDbPrepared(m_pDb, "SELECT ifnull(max(user_seq), 0) + 1 FROM address_tbl").Query({}, 1);
        m_pInsert = std::make_unique<CDbPrepared>(
            m_pDb,
            "INSERT INTO address_tbl (user_seq, user_fname, user_lname, user_tel, user_mobile, "
            "job_title, user_email, user_company, user_memo) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)");
    } catch (const CDaoException& e) {
        *error = e.m_strDescription;
        Rollback();
        return false;
    }
    return true;
}

bool CAddressImport::Writer::Write(Line* first, Line* last, QString* error) {
    if (!m_bBegun && !Begin(error)) return false;
    try {
        for (Line* line = first; line != last; ++line) {
            QVariantList p;
            for (const QString& cell : line->m_aCells)
                p << Prepared(cell);
            p[7] = MemoToStored(p[7].toString());
            const QString lastName = ' ' + p[1].toString();
            // Every contact of that name takes the line's values; none means a new contact, whose
            // number is taken now, so callers filed meanwhile never share it.
            const int updated = m_pUpdate->Run(PersonKeyValues(p[0].toString() + lastName) +
                                               QVariantList{p[2], p[3], p[4], p[5], p[6], p[7]});
            line->m_bInserted = updated == 0;
            if (line->m_bInserted) {
                m_pInsert->Run({m_nNextSeq, p[0], lastName, p[2], p[3], p[4], p[5], p[6], p[7]});
                ++m_nNextSeq;
            }
        }
    } catch (const CDaoException& e) {
        *error = e.m_strDescription;
        Rollback();
        return false;
    }
    return true;
}

bool CAddressImport::Writer::Commit(QString* error) {
    if (!m_bBegun) return true;
    m_pUpdate.reset();
    m_pInsert.reset();
    try {
        m_pDb->Execute(QStringLiteral("COMMIT"), 0);
    } catch (const CDaoException& e) {
        *error = e.m_strDescription;
        Rollback();
        return false;
    }
    m_bBegun = false;
    if (m_Lock.owns_lock()) m_Lock.unlock();
    return true;
}

void CAddressImport::Writer::Rollback() {
    m_pUpdate.reset();
    m_pInsert.reset();
    if (m_bBegun) {
        try {
            m_pDb->Execute(QStringLiteral("ROLLBACK"), 0);
        } catch (const CDaoException&) {
        }
        m_bBegun = false;
    }
    if (m_Lock.owns_lock()) m_Lock.unlock();
}

bool CAddressImport::Apply(CMTDaoDatabase* db, std::vector<Line>& lines, QString* error) {
    Writer writer(db);
    if (writer.Write(lines.data(), lines.data() + lines.size(), error) && writer.Commit(error)) return true;
    for (Line& line : lines)
        line.m_bInserted = false;
    return false;
}
