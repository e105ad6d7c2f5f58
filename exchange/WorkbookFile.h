#pragma once
// Whole workbooks as sheets of text cells: Office Open XML workbooks are read with minizip and
// QXmlStreamReader and written with libxlsxwriter (every cell a string); legacy .xls workbooks are
// read with libfreexl. A write goes to a temporary file beside the target that is renamed over it,
// so a failure never leaves half a file or loses the old one.
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

class QFileInfo;

struct CWorkbookSheet {
    QString m_strName;
    // Sheet rows from row 1, each from column A; empty cells are empty texts.
    std::vector<QStringList> m_aRows;
};

// What reading one workbook may cost; a workbook past a bound is refused, never read in part.
struct CWorkbookBounds {
    // Uncompressed bytes of the parts read (the sheet and its shared strings together).
    qint64 m_nBytes = qint64(128) << 20;
    // Bytes between two markup characters: no cell or name needs more.
    qint64 m_nRun = qint64(1) << 20;
    int m_nRows = 1048576;
    // Columns A to IV, the range the sheet was always read in.
    int m_nColumns = 256;
};

enum class CWorkbookRead { Ok, NoSheet, TooLarge, Failed };

// One row of a sheet that holds cells: its number (from 0) and its cells with text, by column
// (from 0) in column order. Rows and cells without text are never made, whatever their number.
struct CSheetRow {
    int m_nRow = 0;
    std::vector<std::pair<int, QString>> m_aCells;
    // Columns 0 to count-1 (cells without text empty).
    QStringList Cells(int count) const;
    // Row number row (from 0) of these cells, holding only those with text.
    static CSheetRow FromCells(int row, QStringList&& cells);
};

// Takes the rows of a sheet while it is read, a group at a time, so that they are used, and let
// go, before the whole sheet is in (an .xlsx sheet or a text file; a legacy workbook hands
// nothing on).
class CSheetRowsSink {
public:
    virtual ~CSheetRowsSink() = default;
    // Rows a reader hands on at a time.
    static constexpr size_t kRowsPerGroup = 2048;
    // Rows in order of their numbers; each group follows the one before.
    virtual void Rows(std::vector<CSheetRow>&& rows) = 0;
    // The sheet's rows are out of order: nothing handed on stands. Once the whole sheet is read,
    // every row is handed on again, in order.
    virtual void Revoked() = 0;
};

// A sheet's part as a workbook stores it, packed ahead of CWorkbookFile::AddSheet, so that an
// import can pack its copy of the rows while it still reads them. Rows come in order from row 1.
class CPackedSheet {
public:
    CPackedSheet();
    ~CPackedSheet();
    CPackedSheet(const CPackedSheet&) = delete;
    CPackedSheet& operator=(const CPackedSheet&) = delete;
    // The next rows, numbered on from the last (rows without text are left out); false when the
    // packing failed.
    bool Add(const QStringList* first, const QStringList* last);
    // The next rows, at their own numbers (after the rows added before).
    bool Add(const CSheetRow* first, const CSheetRow* last);
    // Ends the part (nothing is added after it); false when the packing failed.
    bool Finish();
    const QByteArray& Bytes() const;
    // The part's size and checksum unpacked.
    qint64 Size() const;
    unsigned long Crc() const;
    // The packer found the part to be text.
    bool IsText() const;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

class CWorkbookFile {
public:
    enum Format { FormatMissing, FormatXlsx, FormatXls, FormatUnknown, FormatNotFile };
    // What the file holds, by its first bytes (not by its name). FormatNotFile: no regular file
    // (a pipe, a device, a folder), never read.
    static Format Detect(const QString& path);
    // Every sheet in workbook order; false with a reason when the file cannot be read.
    static bool Read(const QString& path, std::vector<CWorkbookSheet>& sheets, QString* error);
    // Only the named sheet (found without regard to case; its own name is kept), streamed, within
    // the bounds; nothing else of the workbook is read. *error says why on any result but Ok.
    static CWorkbookRead ReadSheet(const QString& path, const QString& name, CWorkbookSheet* sheet,
                                   QString* error, const CWorkbookBounds& bounds = CWorkbookBounds(),
                                   CSheetRowsSink* sink = nullptr);
    // Adds a sheet to an .xlsx workbook without changing anything else of it: every other entry
    // of the package is copied as it is, and the workbook's sheet list, its relationships and the
    // content types gain the new sheet. False (the file untouched) when the sheet cannot be added.
    static bool AddSheet(const QString& path, const CWorkbookSheet& sheet, QString* error);
    // As above, the sheet `name` with the part packed() gives once the workbook was found able to
    // take it (null: the packing failed).
    static bool AddSheet(const QString& path, const QString& name,
                         const std::function<const CPackedSheet*()>& packed, QString* error);
    // The file is an .xlsx workbook without a sheet of that name (what AddSheet needs).
    static bool CanAddSheet(const QString& path, const QString& name);
    // The hidden temporary beside a file that a write fills and renames over it: a name no user
    // chooses (".<name>.zqksw-tmp-XXXXXX"), created exclusively by QTemporaryFile.
    static constexpr const char* kTemporaryMark = ".zqksw-tmp-";
    static QString TemporaryPattern(const QFileInfo& target);
    // Removes what a write stopped by a kill left beside the file: its temporaries, nothing else.
    static void RemoveStaleTemporaries(const QString& path);
    // Removes the hidden temporaries of every write a kill stopped, wherever its file lies: a
    // write keeps a record of its file in the program folder while it runs (a running write's
    // record is left alone). Run at the program's start.
    static void RemoveTemporariesOfKilledWrites();
    // Where a sheet being added stands, for tests that stop the program there.
    enum WritePoint { TemporaryMade, PartWritten, Written, Replaced };
    static std::function<void(WritePoint)>& WriteHook();
    // Writes the sheets as an .xlsx workbook in their order. The old file stays untouched on failure.
    static bool Write(const QString& path, const std::vector<const CWorkbookSheet*>& sheets, QString* error);
    // Excel's own limit of one cell.
    static constexpr int kMaxCellChars = 32767;
};
