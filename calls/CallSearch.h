#pragma once
// The call search without its window: the statement, the persons of a backup search and the
// read of the current or the backup databases, which hands its rows over in batches.
#include "controls/SortListCtrl.h"

#include <QDate>
#include <QString>
#include <QStringList>
#include <atomic>
#include <functional>
#include <utility>
#include <vector>

class CMTDaoDatabase;

enum class CallSearchField { All, Subject, Memo, None };

struct CCallSearchInput {
    QDate start;
    QDate end;
    // The person key as the user chose it (not escaped); empty for every person.
    QString user;
    bool allUsers = true;
    CallSearchField field = CallSearchField::All;
    // The text as typed (not escaped); Jet's pattern characters keep their meaning.
    QString text;
};

// The statement a search runs on the main database (dbChoice 0) or on each backup database.
QString CallSearchStatement(const QString& query, int dbChoice);
// False when the search text is no pattern the search can run ("[" without its "]").
bool CallSearchTextValid(const QString& text);
// The SELECT of a search; backup is the form run in each backup database.
QString BuildCallSearchQuery(const CCallSearchInput& in, bool backup);

// Columns of a result row: list_seq, "!" (image), first, last, phone, date, length, subject, memo.
constexpr int kSearchColumns = 9;

// What a search tells the user at its end ("" when nothing).
struct CSearchOutcome {
    QString captionKey;
    QString textKey;
};

struct CCallSearchJob {
    QString query;
    // 0: the main database; 1: the backup databases of the persons, in this order.
    int dbChoice = 0;
    CMTDaoDatabase* mainDb = nullptr;
    QString backupDir;
    QStringList persons;
    const std::atomic<bool>* stop = nullptr;
    // Called on the searching thread with each batch, in reading order (data word 1 = issue).
    std::function<void(std::vector<CListRowData>&&)> onRows;
    // A warning for one backup database that failed (caption key, text key).
    std::function<void(const CSearchOutcome&)> onWarning;
};

// Runs the search on the calling thread; rows go to job.onRows. Returns the notice to show once
// the search has ended (empty result of the current database, database error).
CSearchOutcome RunCallSearch(const CCallSearchJob& job);
// The search as the search window's worker runs it: until stop is set, rows to onRows, and one
// warning at the end for all the backup databases that could not be read. Returns the notice's
// caption and text keys.
std::pair<QString, QString> RunCallSearchJob(CCallSearchJob job, const std::atomic<bool>* stop,
                                             const std::function<void(std::vector<CListRowData>&&)>& onRows);

// Persons of a backup search: every contact's person key as stored (escaped), or those of the one
// person; *error is set when the address book could not be read (the names read so far stay).
QStringList CallSearchPersons(CMTDaoDatabase* db, const QString& person, bool all, bool* error);
