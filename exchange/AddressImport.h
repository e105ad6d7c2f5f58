#pragma once
// The address-book import's database side: the lines of a sheet "AddressList" become new contacts
// or update the contacts of the same name, all in one transaction on the main thread.
#include <QString>
#include <QStringList>
#include <vector>

class CMTDaoDatabase;

class CAddressImport {
public:
    // A line of the sheet that is imported: its eight cells (a missing cell is empty).
    struct Line {
        QStringList m_aCells;
        // Set by Apply: a new contact (true) or an update of the contacts of that name.
        bool m_bInserted = false;
    };
    // The lines worth importing: skips lines without first and last name and the hidden
    // "Unknown" contact's line.
    static std::vector<Line> SelectLines(const QList<QStringList>& rows);
    // Writes every line in one transaction; on failure nothing is changed and *error holds the
    // engine's text. New contacts take the next user_seq when they are written.
    static bool Apply(CMTDaoDatabase* db, std::vector<Line>& lines, QString* error);
    // The memo as the address book lists it.
    static QString ListedMemo(const QString& cell);
};
