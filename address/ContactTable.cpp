/*
 * Reads contacts from address_tbl and runs groups of writes on it as one transaction.
 * RunContactWrites does the work and reports failure by exception; WriteContacts wraps it for
 * commands and turns the exception into a message and false.
 */
#include "address/ContactTable.h"

#include "app/Foundation.h"
#include "app/MainApp.h"
#include "app/RecordRules.h"
#include "app/TextUtil.h"

void RunContactWrites(CMTDaoDatabase* db, const std::vector<CContactWrite>& writes) {
    if (!db) throw CDaoException{1, "Database is not open"};
    std::lock_guard lock(g_DaoLock);
    // Stands outside the try: if the transaction cannot begin, there is nothing to roll back.
    db->Execute("BEGIN IMMEDIATE", 0);
    try {
        for (const CContactWrite& w : writes) {
            db->Execute(w.sql, 0);
            if (w.needsRow && db->GetRecordsAffected() == 0) throw CDaoException{1, "No contact was changed"};
        }
        db->Execute("COMMIT", 0);
    } catch (const CDaoException&) {
        // A failing ROLLBACK is swallowed so that the caller gets the first error, the one that
        // stopped the writes.
        try {
            db->Execute("ROLLBACK", 0);
        } catch (const CDaoException&) {
        }
        throw;
    }
}

long NextUserSeq(CFoundation& foundation) {
    return foundation.GetQueryLong("select max(user_seq) from address_tbl") + 1;
}

QString ContactText(const QString& stored) {
    if (stored == QLatin1String("(null)")) return QString();
    // Skips the unescaping for texts without "@" or "(". An escape form using neither character
    // would come back undecoded.
    if (!stored.contains(QLatin1Char('@')) && !stored.contains(QLatin1Char('('))) return stored;
    return UnescapeFromDb(stored);
}

bool ReadContact(CMTDaoDatabase* db, const QString& person, CContact* c) {
    CMTDaoRecordset rs(db);
    rs.Open(dbOpenDynaset,
            "Select "
            "user_fname,user_lname,user_mobile,user_tel,job_title,user_email,user_company,user_memo,user_seq "
            "from address_tbl where " +
                PersonKeyMatch(person),
            0);
    if (rs.IsEOF()) return false;
    // The field numbers follow the SELECT list, where mobile comes before tel.
    c->first = ContactText(rs.GetFieldString(0));
    c->last = ContactText(rs.GetFieldString(1));
    c->mobile = ContactText(rs.GetFieldString(2));
    c->tel = ContactText(rs.GetFieldString(3));
    c->job = ContactText(rs.GetFieldString(4));
    c->email = ContactText(rs.GetFieldString(5));
    c->company = ContactText(rs.GetFieldString(6));
    c->memo = ContactText(rs.GetFieldString(7));
    c->seq = rs.GetFieldLong(8);
    return true;
}

bool WriteContacts(CFoundation& foundation, CUserNotice& notice, const std::vector<CContactWrite>& writes) {
    try {
        RunContactWrites(foundation.m_pDB, writes);
        return true;
    } catch (const CDaoException& e) {
        // The database lock is released by now, so an open message does not hold up other threads.
        notice.ShowMessage(2, theApp.Msg("#:CAUTION"), DbErrorText(e));
        return false;
    }
}
