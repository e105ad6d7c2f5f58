#pragma once
// Writes imported contacts into the address book: a contact whose full name exists (compared as
// SamePerson does) is updated (its names as stored, its memo cleared, its user_seq kept), any
// other is added with the next user_seq. Group cards and cards without any name are skipped. No
// control character of a card is stored (StorableText). All or nothing: the import runs in one
// transaction.
#include "exchange/VCardReader.h"

#include <QString>
#include <QStringList>
#include <vector>

class CMTDaoDatabase;

struct CImportedContact {
    bool added = false;
    long userSeq = 0;
    // As the address book shows them: the last name with its leading blank.
    QString first, last, tel, mobile, job, email, company;
};

struct CContactImportResult {
    std::vector<CImportedContact> contacts; // in card order
    int skipped = 0;                        // cards that are no contact (groups)
    QStringList skippedFiles;               // the files they came from
    int unnamed = 0;                        // cards without any name
    QStringList unnamedFiles;               // the files they came from
    int cutValues = 0;                      // values longer than a workbook cell holds, cut
    QString error;                          // the engine's text when the import failed
};

class CContactImport {
public:
    // False (nothing written, result.error set) when the database refused a statement.
    static bool Import(CMTDaoDatabase& db, const std::vector<CVCardContact>& cards,
                       CContactImportResult* result);
};
