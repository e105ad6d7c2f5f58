/*
 * Turns the rows of a call list into print rows and hands them to the print table. The stored
 * dates are first read into a hash by list number, because the rows carry none. All rows are
 * converted before anything is written, so a bad list number fails without touching the table.
 */
#include "calls/CallPrint.h"

#include "app/MTDao.h"
#include "app/PrintTable.h"
#include "app/RecordRules.h"

#include <QHash>

bool FillCallListPrintTable(CMTDaoDatabase& mainDb, CMTDaoDatabase& sourceDb,
                            const std::vector<CCallListRowTexts>& rows, QString* error) {
    try {
        // The stored dates, by list number: exact to the second whatever the user's locale shows.
        QHash<qint64, QString> dates;
        {
            CMTDaoRecordset rs(&sourceDb);
            rs.Open(dbOpenDynaset, "select list_seq, write_date from userlist_tbl", 0);
            for (; !rs.IsEOF(); rs.MoveNext()) {
                const QVariant seq = rs.GetFieldValue(0), date = rs.GetFieldValue(1);
                // A call without a stored date is left out, and its lookup below yields an empty
                // string.
                if (!seq.isNull() && !date.isNull()) dates.insert(seq.toLongLong(), date.toString());
            }
        }
        std::vector<CPrintTableRow> table;
        table.reserve(rows.size());
        for (const CCallListRowTexts& r : rows) {
            long seq = 0;
            if (!ParseListNumber(r.seq, &seq)) {
                if (error) *error = "Not a list number: " + r.seq;
                return false;
            }
            CPrintTableRow p;
            p.listSeq = seq;
            p.firstName = r.first;
            p.lastName = r.last;
            p.phone = r.phone;
            p.subject = r.subject;
            p.memo = r.memo;
            p.writeDate = PrintDateText(dates.value(seq));
            p.recLength = r.length;
            table.push_back(std::move(p));
        }
        FillPrintTable(mainDb, table);
    } catch (const CDaoException& e) {
        // The caller may pass a null error pointer; the result still tells of the failure.
        if (error) *error = e.m_strDescription;
        return false;
    }
    return true;
}
