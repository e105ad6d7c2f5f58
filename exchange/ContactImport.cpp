/*
 * Writes each card of a vCard list into address_tbl through statements prepared once and run again
 * per card. A card is filtered, made storable, cut to the cell length and then counted by its
 * full-name key, which decides between an insert and an update. The count sees rows written
 * earlier in the same transaction, so a second card with the same name updates the contact the
 * first one added. The result is filled along the way, and its contacts hold what the table holds
 * after each write.
 */
#include "exchange/ContactImport.h"

#include "app/MTDao.h"
#include "app/RecordRules.h"
#include "app/TextUtil.h"
#include "exchange/AddressImport.h"

bool CContactImport::Import(CMTDaoDatabase& db, const std::vector<CVCardContact>& cards,
                            CContactImportResult* result) {
    result->contacts.clear();
    result->skipped = 0;
    result->skippedFiles.clear();
    result->unnamed = 0;
    result->unnamedFiles.clear();
    result->cutValues = 0;
    result->error.clear();
    // Held for the whole import: nothing else reaches the connection between its statements.
    std::lock_guard lock(g_DaoLock);
    // BEGIN has a try block of its own: when it fails there is no transaction yet, so the ROLLBACK
    // below must not run.
    try {
        db.Execute("BEGIN IMMEDIATE", 0);
    } catch (const CDaoException& e) {
        result->error = e.m_strDescription;
        return false;
    }
    try {
        // Values from the files are bound, never part of a statement's text.
        const QString match = PersonKeyMatchBound(1);
        CDbPrepared maxSeq(&db, "select max(user_seq) from address_tbl");
        CDbPrepared count(&db, "select count(*) from address_tbl where " + match);
        CDbPrepared find(&db, "Select user_seq, user_fname, user_lname from address_tbl where " + match);
        CDbPrepared insert(
            &db, "INSERT INTO address_tbl (user_seq, user_fname, user_lname, user_tel, user_mobile, "
                 "job_title, user_email, user_company, user_memo) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, "
                 "?8, '')");
        CDbPrepared update(&db, "UPDATE address_tbl set user_tel=?2, user_mobile=?3, job_title=?4, "
                                "user_email=?5, user_company=?6, user_memo='' where user_seq=?1");
        // Read once, then counted up here. Every named card takes a number, even one that ends as
        // an update: with 7 as the highest, the cards new, known, new are stored as 8, the old
        // number and 10.
        long seq = long(maxSeq.Query({}));
        for (const CVCardContact& card : cards) {
            if (card.isGroup) {
                ++result->skipped;
                if (!result->skippedFiles.contains(card.fileName)) result->skippedFiles << card.fileName;
                continue;
            }
            CImportedContact c;
            c.first = StorableText(card.firstName);
            // The blank parts the names when they are joined for the key: "Ann" and " Lee" give
            // "Ann Lee". It also means c.last is never empty, hence the trimmed() in the test
            // below.
            c.last = ' ' + StorableText(card.lastName);
            // A card without any name (no name, display name nor company) names nobody: it is
            // skipped, never merged into one blank contact with the others.
            if ((c.first + c.last).trimmed().isEmpty()) {
                ++result->unnamed;
                if (!result->unnamedFiles.contains(card.fileName)) result->unnamedFiles << card.fileName;
                continue;
            }
            ++seq;
            c.tel = StorableText(card.businessTel);
            c.mobile = StorableText(card.mobileTel);
            c.job = StorableText(card.jobTitle);
            c.email = StorableText(card.email);
            c.company = StorableText(card.company);
            // Cutting comes before the key is built, so the lookup compares the text that would be
            // stored. Values are counted, not cards: two long values in one card add 2.
            for (QString* value : {&c.first, &c.last, &c.tel, &c.mobile, &c.job, &c.email, &c.company})
                if (CAddressImport::CutToCell(value)) ++result->cutValues;
            const QVariantList key = PersonKeyValues(c.first + c.last);
            // The order must follow ?2 to ?8 of the insert. The update drops the two names with
            // mid(2), so the phone lands on its ?2 and the company on its ?6.
            const QVariantList values{StoredText(c.first),  StoredText(c.last), StoredText(c.tel),
                                      StoredText(c.mobile), StoredText(c.job),  StoredText(c.email),
                                      StoredText(c.company)};
            if (count.Query(key) == 0) {
                c.added = true;
                c.userSeq = seq;
                insert.Run(QVariantList{qlonglong(seq)} + values);
            } else {
                // The card names a stored contact in another case: the stored spelling stays, since
                // calls, trees and backup files know the contact by it.
                find.Each(key, [&](const CDbRowView& row) {
                    // If several rows match, the last one read is the one updated.
                    c.userSeq = long(row.Int(0));
                    c.first = UnescapeFromDb(row.Text(1));
                    c.last = UnescapeFromDb(row.Text(2));
                });
                if (update.Run(QVariantList{qlonglong(c.userSeq)} + values.mid(2)) == 0)
                    throw CDaoException{0, "No contact was updated."};
            }
            result->contacts.push_back(c);
        }
        db.Execute("COMMIT", 0);
    } catch (const CDaoException& e) {
        // A failing ROLLBACK is swallowed so that the error reported is the one that stopped the
        // import. The contacts are emptied because none of them was kept.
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
