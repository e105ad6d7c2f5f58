#pragma once
// The address-book import's database side: the lines of a sheet "AddressList" become new contacts
// or update the contacts of the same name, all in one transaction.
#include <QString>
#include <QStringList>
#include <memory>
#include <mutex>
#include <vector>

class CMTDaoDatabase;
class CDbPrepared;

class CAddressImport {
public:
    // A line of the sheet that is imported: its eight cells (a missing cell is empty).
    struct Line {
        QStringList m_aCells;
        // Set by Apply: a new contact (true) or an update of the contacts of that name.
        bool m_bInserted = false;
    };
    // The lines worth importing, their cells as they may be stored (StorableText): skips lines
    // without first and last name and the hidden "Unknown" contact's line. Cells longer than the export can
    // write are cut; *cut counts them.
    static std::vector<Line> SelectLines(const QList<QStringList>& rows, int* cut = nullptr);
    // Writes every line in one transaction; on failure nothing is changed and *error holds the
    // engine's text. New contacts take the next user_seq when they are written. The import's
    // worker writes on a connection of its own (CMTDaoDatabase::SetThreadPrivate), so that the
    // window and the other threads keep the shared one meanwhile.
    static bool Apply(CMTDaoDatabase* db, std::vector<Line>& lines, QString* error);
    // Writes lines as they come, all in one transaction: begun by the first lines, kept by
    // Commit, undone by Rollback (or when it is dropped before Commit).
    class Writer {
    public:
        explicit Writer(CMTDaoDatabase* db);
        ~Writer();
        Writer(const Writer&) = delete;
        Writer& operator=(const Writer&) = delete;
        // Writes lines first..last-1 (their m_bInserted set); false with the engine's text in
        // *error, and then everything this writer wrote is undone.
        bool Write(Line* first, Line* last, QString* error);
        bool Commit(QString* error);
        void Rollback();

    private:
        bool Begin(QString* error);
        CMTDaoDatabase* m_pDb;
        std::unique_lock<std::recursive_mutex> m_Lock;
        std::unique_ptr<CDbPrepared> m_pUpdate, m_pInsert;
        bool m_bBegun = false;
        // The number the next new contact takes.
        qint64 m_nNextSeq = 1;
    };
    // The memo as the address book lists it.
    static QString ListedMemo(const QString& cell);
    // A text cut to what one cell of a workbook holds; true when it was cut.
    static bool CutToCell(QString* text);
};
