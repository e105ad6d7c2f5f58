#pragma once
// The print table USERPRINT_TBL that the print program KSWPrint reads: one row per printed call.
// Every feed empties it and writes its rows in one transaction, so the print program never sees
// half a table and a failure leaves the previous contents.
#include <QString>
#include <optional>
#include <vector>

class CMTDaoDatabase;

struct CPrintTableRow {
    qint64 listSeq = 0;
    // Texts as the user reads them; the writer escapes them for the database.
    QString firstName, lastName;
    std::optional<QString> cfgCode; // left NULL by the call-list feed
    QString phone, subject, memo;
    std::optional<QString> waveName; // left NULL by the call-list feed
    QString writeDate;               // "%Y-%m-%d %H:%M:%S"
    QString recLength;
};

// The statements that replace the print table's contents with the rows.
std::vector<QString> PrintTableStatements(const std::vector<CPrintTableRow>& rows);
// Replaces the print table's contents in one transaction; throws CDaoException on failure.
void FillPrintTable(CMTDaoDatabase& db, const std::vector<CPrintTableRow>& rows);
// A stored date as "%Y-%m-%d %H:%M:%S" (also from "yyyy-MM-ddTHH:mm:ss"); other texts stay as they are.
QString PrintDateText(const QString& stored);
