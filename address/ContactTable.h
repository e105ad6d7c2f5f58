#pragma once
// The contact table's statements and writes, without windows. Names are passed unescaped, the
// last name in its stored form (a leading blank); every value is escaped here.
#include "app/MTDao.h"
#include "app/RecordRules.h"

#include <QString>
#include <vector>

class CFoundation;
class CUserNotice;

struct CContact {
    long seq = 0;
    QString first, last, tel, mobile, job, email, company, memo;
};

// One write of a command; an UPDATE or DELETE that must change a row says so.
struct CContactWrite {
    QString sql;
    bool needsRow = false;
};

// Runs the writes on the database in one transaction: all or none. Throws CDaoException with the
// engine's text, or when a write that needs a row changed none.
void RunContactWrites(CMTDaoDatabase* db, const std::vector<CContactWrite>& writes);

// RunContactWrites on the main database for a command: a refusal is shown with the engine's
// text; false then.
bool WriteContacts(CFoundation& foundation, CUserNotice& notice, const std::vector<CContactWrite>& writes);

// The stored form of a last name as typed: one blank before it.
inline QString StoredLastName(const QString& typed) {
    return " " + typed;
}
// The next person number: the largest one plus 1 (1 for an empty table).
long NextUserSeq(CFoundation& foundation);
// A text as the list shows it: "(null)" as empty, unescaped.
QString ContactText(const QString& stored);
// The first contact with the person key; false when there is none. Throws on an engine error.
bool ReadContact(CMTDaoDatabase* db, const QString& person, CContact* contact);
