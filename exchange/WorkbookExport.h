#pragma once
// The workbook exports and the import's reading, without widgets: the sheet layouts, the cell
// rules, the rows read from a database, and one worker thread that writes or reads a workbook.
#include "exchange/AddressImport.h"
#include "exchange/WorkbookFile.h"
#include "platform/safefile.h"

#include <QObject>
#include <QStringList>
#include <atomic>
#include <functional>
#include <thread>
#include <vector>

class CMTDaoDatabase;
class CSpreadSheet;

// Sheet "CallList", layout A (8 columns: with the issue mark) and B (7 columns: without).
QStringList CallListHeaders(bool withIssue);
// Sheet "AddressList" (8 columns).
QStringList AddressListHeaders();
// One leading blank of a stored last name removed.
QString SheetLastName(const QString& stored);

// The name an export writes: a name ending in ".xls" gets ".xlsx" (the bytes are .xlsx), under a
// name no file has yet ("calls (2).xlsx"), so that no other file is replaced; other names stay.
QString WorkbookWritePath(const QString& chosen);

// Queries of the call-list exports: every call, or one person's calls.
QString AllCallsQuery();
QString PersonCallsQuery(const QString& person);
// The readers below throw CDaoException when the database cannot be read: nothing is written then.
// Rows of a call query as layout A cells (texts unescaped, CR LF as LF, dates in the locale's format).
bool ReadCallRows(CMTDaoDatabase* db, const QString& sql, CSpreadSheet& sheet, const std::atomic<bool>& stop);
// Rows of the call-list pane (cells by column: SEQ, First Name, Last Name, Phone Number, Date,
// Length, Subject, Memo) as layout A cells; the issue mark comes by SEQ from db, the database the
// list shows.
bool AddPaneCallRows(CMTDaoDatabase* db, const std::vector<QStringList>& rows, CSpreadSheet& sheet,
                     const std::atomic<bool>& stop);
// Rows of the call search's results (First Name .. Memo, 7 cells) as layout B cells.
bool AddSearchedCallRows(const std::vector<QStringList>& rows, CSpreadSheet& sheet,
                         const std::atomic<bool>& stop);
// Every contact of the address book but the hidden "Unknown" one.
bool ReadAddressRows(CMTDaoDatabase* db, CSpreadSheet& sheet, const std::atomic<bool>& stop);
// Rows of the address search's results (8 cells).
bool AddSearchedAddressRows(const std::vector<QStringList>& rows, CSpreadSheet& sheet,
                            const std::atomic<bool>& stop);

// What the import's reading found: the lines to import, or why there are none.
struct CAddressSheetRead {
    CWorkbookRead m_nResult = CWorkbookRead::Ok;
    QString m_strError;
    // Why the file was refused unread (no regular file, too large), and for a text file that ends
    // inside a quoted cell the line that cell begins on: nothing was imported then.
    EFileRead m_nFileRead = EFileRead::Ok;
    qsizetype m_nOpenQuoteLine = 0;
    // The lines imported and how many of them became new contacts; the names of those (first name,
    // blank, last name) when no more than kNamesKept did, for the user tree to take one by one. The
    // lines themselves are freed on the worker: tens of thousands of cells freed on the window's
    // thread would hold it for a fifth of a second.
    static constexpr int kNamesKept = 100;
    int m_nImported = 0;
    int m_nAdded = 0;
    QStringList m_aAddedNames;
    int m_nRows = 0;     // data rows of the sheet
    int m_nCutCells = 0; // cells longer than a workbook cell holds, cut
    // The copy of the sheet beside it (a workbook) or of the file as "<file>.bak" (a text file):
    // made, or why the file was left as it was.
    bool m_bWorkbook = true;
    bool m_bBackupAdded = false;
    QString m_strBackupNote;
    // The lines were written, or the engine's text (nothing was imported then).
    bool m_bWritten = false;
    QString m_strDbError;
};

// One export or one import read at a time, on a thread of its own; the results come back as
// signals on the owner's thread.
class CWorkbookWorker : public QObject {
    Q_OBJECT
public:
    // Adds the rows on the worker; false when it was stopped.
    using RowSource = std::function<bool(CSpreadSheet& sheet, const std::atomic<bool>& stop)>;

    explicit CWorkbookWorker(QObject* parent = nullptr);
    ~CWorkbookWorker() override;

    // Writes a new sheet (the file is replaced when the write succeeded); false while one runs. A
    // database the rows cannot be read from leaves the old file and is reported.
    bool StartExport(const QString& path, const QString& sheet, const QStringList& headers, RowSource source);
    // Reads the lines of a sheet to import (the workbook gains its backup copy) and writes them in
    // one transaction on a connection of its own to the database file, a large sheet's first lines
    // while the rest is still read; false while one runs.
    bool StartImport(const QString& path, const QString& sheet, const QString& database);
    bool IsRunning() const { return m_bRunning; }
    // Stops a running pass without writing and waits for its thread.
    void Stop();

signals:
    // rows: the data rows written (the header row not counted).
    void ExportFinished(bool ok, const QString& error, int rows);
    void ImportRead(const CAddressSheetRead& read);

private:
    void Join();
    std::thread m_thread;
    std::atomic<bool> m_bStop{false};
    std::atomic<bool> m_bRunning{false};
};
