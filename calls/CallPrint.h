#pragma once
// The print table of a call list: the rows as the list shows them, their dates as stored.
#include <QString>
#include <vector>

class CMTDaoDatabase;

// One call-list row as shown: list number and texts (the memo on one line).
struct CCallListRowTexts {
    QString seq, first, last, phone, length, subject, memo;
};

// Replaces the print table of mainDb with the rows, in their order and in one transaction; each
// date is the stored write_date of the row's call in sourceDb (the database the list shows).
// Returns false, with the reason, when a list number is no number or the database refuses.
bool FillCallListPrintTable(CMTDaoDatabase& mainDb, CMTDaoDatabase& sourceDb,
                            const std::vector<CCallListRowTexts>& rows, QString* error);
