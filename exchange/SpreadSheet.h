#pragma once
// One sheet of a workbook (.xls or .xlsx), or a delimited text file for any other name (commas for
// ".csv", tabs otherwise, see CDelimitedText), held in memory as text rows: row 1 is the header row, every
// cell is text. The constructor reads once; rows are added in memory; Commit writes everything. Made, used
// and dropped on one thread.
#include "exchange/WorkbookFile.h"
#include "platform/safefile.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

class CSpreadSheet {
public:
    // file: the workbook or text file; sheetOrSeparator: the sheet name (workbook; a text file's
    // separator follows its name); backup: copy what was read aside first (sheet "CSpreadSheetBackup", or
    // "<file>.bak"). replaceFile: start empty without reading; Commit then replaces the whole file.
    // sink: takes the rows of a workbook's sheet, or of a text file, while it is read; they are
    // not kept (a text file keeps the bytes of its copy instead, for AddBackup).
    CSpreadSheet(const QString& file, const QString& sheetOrSeparator, bool backup, bool replaceFile = false,
                 CSheetRowsSink* sink = nullptr);
    ~CSpreadSheet() = default;
    CSpreadSheet(const CSpreadSheet&) = delete;
    CSpreadSheet& operator=(const CSpreadSheet&) = delete;

    // Nothing is written until Commit.
    bool BeginTransaction();
    bool AddHeaders(const QStringList& headers, bool replace = false);
    // Row 0 appends; row 1 is the header row; a row within the lines inserts before it (or
    // replaces it); a row past the end appends filler lines first.
    bool AddRow(const QStringList& cells, int row = 0, bool replace = false);
    // Row 0 reads the line at the cursor; the cursor moves to the line after the one read.
    bool ReadRow(QStringList& cells, int row = 0);
    int GetTotalRows() const { return m_nTotalRows; }
    short GetTotalColumns() const { return m_nTotalColumns; }
    // Writes the whole sheet (the workbook's other sheets kept) or the whole text file.
    bool Commit();

    QString GetLastError() const { return m_strLastError; }
    bool IsWorkbook() const { return m_bWorkbook; }
    // False when the file exists but could not be read (damaged, not a workbook, unreadable).
    bool IsReadable() const { return !m_bOpenFailed; }
    bool HasBackup() const { return m_bBackup; }
    // Copies what was read aside (as the constructor does when asked for a backup); false with the
    // reason in GetLastError when the file is left as it was. Made apart from the constructor, the
    // copy can be written while the rows read are used elsewhere. packed, when given, gives a
    // workbook's copy packed already (from the rows this sheet read).
    bool AddBackup(const std::function<const CPackedSheet*()>& packed = {});
    // The workbook holds the sheet (read), or the reader refused it as larger than it reads.
    bool HasSheet() const { return m_bSheetFound; }
    bool IsTooLarge() const { return m_nRead == CWorkbookRead::TooLarge; }
    // Why the file was not read (a text file, or a workbook that is no regular file).
    EFileRead FileRead() const { return m_nFileRead; }
    // A text file that ends inside a quoted cell: the line it begins on (else 0).
    qsizetype OpenQuoteLine() const { return m_nOpenQuoteLine; }
    static const QString kBackupSheet;
    static const QString kWorkbookSeparator;

private:
    bool Open(CSheetRowsSink* sink);
    bool OpenWorkbook(CSheetRowsSink* sink);
    bool OpenTextFile(CSheetRowsSink* sink);
    bool CommitWorkbook();
    bool CommitTextFile();
    bool WriteWorkbook();
    QStringList LineCells(int index) const;
    void SetLine(int index, const QStringList& cells);
    void InsertLine(int index, const QStringList& cells);
    int LineCount() const;

    bool m_bSheetExists = false;
    bool m_bBackup = false;
    bool m_bWorkbook = false;
    bool m_bBuffering = false;
    bool m_bReplaceFile = false;
    bool m_bOpenFailed = false;
    int m_nCurrentRow = 1;
    int m_nTotalRows = 0;
    short m_nTotalColumns = 0;
    QString m_strSheet;
    QString m_strFile;
    QString m_strSeparator;
    QString m_strLastError;
    QStringList m_aRowCells;
    QStringList m_aHeaders;
    // Lines as cells (a separator inside a cell never splits it); element 0 is line 1.
    std::vector<QStringList> m_aRows;
    // A text file's rows went to a sink: the copy AddBackup writes, as Format makes it.
    bool m_bHandedOn = false;
    QByteArray m_aHandedCopy;
    bool m_bSheetFound = false;
    CWorkbookRead m_nRead = CWorkbookRead::Ok;
    CWorkbookFile::Format m_nFormat = CWorkbookFile::FormatMissing;
    EFileRead m_nFileRead = EFileRead::Ok;
    qsizetype m_nOpenQuoteLine = 0;
};
