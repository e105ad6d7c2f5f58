/*
 * Loads one sheet or one delimited text file into m_aRows, lets callers edit the lines there, and
 * writes the result back as a whole. The constructor picks workbook or text from the file name
 * and, unless the file is to be replaced, reads it through Open and may make a backup. AddHeaders
 * goes through AddRow, which changes the lines and then calls Commit itself unless
 * BeginTransaction was called first. What reading found out (m_bOpenFailed, m_nFormat,
 * m_bHandedOn) decides later whether Commit may write over the file.
 */
#include "exchange/SpreadSheet.h"

#include "exchange/DelimitedText.h"

#include <QFile>
#include <QSaveFile>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

const QString CSpreadSheet::kBackupSheet = QStringLiteral("CSpreadSheetBackup");
const QString CSpreadSheet::kWorkbookSeparator = QStringLiteral(",;.?");

namespace {
// m_nTotalColumns is a short, so a count is capped before it is narrowed: 40000 columns give
// 32767, where a plain cast would give -25536.
short ClampColumns(qsizetype n) {
    return short(std::min<qsizetype>(n, 32767));
}
} // namespace

CSpreadSheet::CSpreadSheet(const QString& file, const QString& sheetOrSeparator, bool backup,
                           bool replaceFile, CSheetRowsSink* sink)
    : m_bBackup(backup), m_bReplaceFile(replaceFile), m_strFile(file) {
    const QString lower = file.toLower();
    // ".xlsx" is a workbook as ".xls" is; any other name is a delimited text file.
    if (lower.endsWith(QLatin1String(".xls")) || lower.endsWith(QLatin1String(".xlsx"))) {
        m_bWorkbook = true;
        m_strSheet = sheetOrSeparator;
        m_strSeparator = kWorkbookSeparator;
    } else {
        // The name decides the separator, as other programs read the file.
        Q_UNUSED(sheetOrSeparator);
        m_strSeparator = CDelimitedText::SeparatorFor(file);
    }
    // With replaceFile nothing is read, so no backup is made and the lines start empty; the Commit
    // paths take the flag as leave to write over whatever is there.
    if (m_bReplaceFile) return;
    if (Open(sink) && m_bBackup && m_bSheetExists) AddBackup();
}

// m_bBackup is set first and cleared on each failure, so the value returned and HasBackup agree. A
// text file's copy is made from the lines in memory or the bytes kept for it, not from the file on
// disk.
bool CSpreadSheet::AddBackup(const std::function<const CPackedSheet*()>& packed) {
    m_bBackup = true;
    if (m_bWorkbook) {
        // The copy is added beside the other sheets; nothing else of the workbook changes.
        QString error;
        if (m_nFormat == CWorkbookFile::FormatXls) {
            m_strLastError = QStringLiteral("A legacy .xls workbook is read only here: save it as .xlsx\n");
            m_bBackup = false;
        } else if (!(packed ? CWorkbookFile::AddSheet(m_strFile, kBackupSheet, packed, &error)
                            : CWorkbookFile::AddSheet(m_strFile, CWorkbookSheet{kBackupSheet, m_aRows},
                                                      &error))) {
            m_strLastError = error;
            m_bBackup = false;
        }
        m_nCurrentRow = 1;
    } else {
        // The copy never replaces a file of that name: it may be the user's own. A copy that could
        // not be written whole is removed, and the system says why.
        const QString bak = m_strFile + QStringLiteral(".bak");
        const QByteArray name = QFile::encodeName(bak);
        const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0) {
            const int code = errno;
            m_strLastError = code == EEXIST ? QStringLiteral("%1 exists already\n").arg(bak)
                                            : QStringLiteral("Error writing file\n") +
                                                  QString::fromLocal8Bit(std::strerror(code));
            m_bBackup = false;
            return false;
        }
        const QByteArray text =
            m_bHandedOn ? m_aHandedCopy : CDelimitedText::Format(m_aRows, m_strSeparator.at(0));
        int failure = 0;
        // write may take only part of the bytes, so the loop goes on from done: of 10000 bytes, a
        // first write of 4096 leaves 5904. An interrupted call (EINTR) is repeated; a write of
        // nothing counts as an I/O error, since the loop might otherwise never end.
        for (qsizetype done = 0; done < text.size() && !failure;) {
            const ssize_t n = ::write(fd, text.constData() + done, size_t(text.size() - done));
            if (n > 0)
                done += n;
            else if (n == 0 || errno != EINTR)
                failure = n == 0 ? EIO : errno;
        }
        // Some file systems report a failed write only at close, so its result counts too, unless
        // an earlier failure is already held.
        if (::close(fd) != 0 && !failure) failure = errno;
        if (failure) {
            ::unlink(name.constData());
            m_strLastError =
                QStringLiteral("Error writing file\n") + QString::fromLocal8Bit(std::strerror(failure));
            m_bBackup = false;
        }
    }
    return m_bBackup;
}

bool CSpreadSheet::Open(CSheetRowsSink* sink) {
    return m_bWorkbook ? OpenWorkbook(sink) : OpenTextFile(sink);
}

// A missing file or sheet returns false without setting m_bOpenFailed, so it does not by itself
// bar a later Commit. Any other failed read sets it, and WriteWorkbook then refuses to write.
bool CSpreadSheet::OpenWorkbook(CSheetRowsSink* sink) {
    m_nFormat = CWorkbookFile::Detect(m_strFile);
    // A new workbook: no sheet yet, made by the first Commit.
    if (m_nFormat == CWorkbookFile::FormatMissing) return false;
    if (m_nFormat == CWorkbookFile::FormatNotFile) m_nFileRead = EFileRead::NotRegular;
    CWorkbookSheet sheet;
    QString error;
    m_nRead = CWorkbookFile::ReadSheet(m_strFile, m_strSheet, &sheet, &error, CWorkbookBounds(), sink);
    if (m_nRead == CWorkbookRead::NoSheet) return false;
    if (m_nRead != CWorkbookRead::Ok) {
        m_bOpenFailed = true;
        m_strLastError = error;
        return false;
    }
    m_bSheetFound = true;
    // The sheet keeps the name it has.
    m_strSheet = sheet.m_strName;

    std::vector<QStringList>& rows = sheet.m_aRows;
    qsizetype columns = 0;
    size_t used = 0;
    // Trailing empty cells and rows are cut, while empty rows between filled ones stay, so later
    // rows keep their numbers. Rows {a, b, ""}, {}, {c}, {""} give columns = 2 and used = 3; {c}
    // is then padded to two cells.
    for (size_t r = 0; r < rows.size(); ++r) {
        qsizetype last = rows[r].size();
        while (last > 0 && rows[r][last - 1].isEmpty())
            --last;
        if (last > 0) used = r + 1;
        columns = std::max(columns, last);
    }
    m_nCurrentRow = 1;
    if (columns == 0) return true;
    m_nTotalColumns = ClampColumns(columns);
    m_bSheetExists = true;
    m_aRows.clear();
    m_aRows.reserve(used);
    for (size_t r = 0; r < used; ++r) {
        QStringList cells = std::move(rows[r]);
        cells.resize(m_nTotalColumns);
        m_aRows.push_back(std::move(cells));
    }
    m_aHeaders = m_aRows.front();
    m_nTotalRows = int(m_aRows.size());
    return true;
}

bool CSpreadSheet::OpenTextFile(CSheetRowsSink* sink) {
    const QChar separator = m_strSeparator.at(0);
    std::vector<QStringList> rows, group;
    qsizetype columns = 0;
    int count = 0;
    bool first = true;
    // With a sink the rows go on a group at a time (numbered from 0, as a sheet's are, without
    // their empty cells), and only their copy's bytes stay.
    const auto hand = [&] {
        // The group is formatted before its cells are moved out below; afterwards there would be
        // nothing left to copy.
        m_aHandedCopy += CDelimitedText::Format(group, separator);
        std::vector<CSheetRow> handed;
        handed.reserve(group.size());
        for (QStringList& cells : group) {
            // count goes up for empty rows as well, though they are not handed on: if row 1 is
            // empty, the sink gets rows 0 and 2.
            CSheetRow row = CSheetRow::FromCells(count++, std::move(cells));
            if (!row.m_aCells.empty()) handed.push_back(std::move(row));
        }
        group.clear();
        if (!handed.empty()) sink->Rows(std::move(handed));
    };
    const auto take = [&](QStringList&& cells) {
        columns = std::max(columns, cells.size());
        if (first) m_aHeaders = cells;
        first = false;
        if (!sink) return rows.push_back(std::move(cells));
        group.push_back(std::move(cells));
        if (group.size() >= CSheetRowsSink::kRowsPerGroup) hand();
    };
    QString error;
    CDelimitedText::ReadResult read;
    const bool ok = CDelimitedText::Read(m_strFile, take, &error, &read);
    if (!ok) {
        // Rows may have been taken before the failure, so the header and the copy are cleared;
        // m_aRows has not been filled yet. Groups the sink already has are not called back.
        m_aHeaders.clear();
        m_aHandedCopy.clear();
        m_strLastError = QStringLiteral("Error in opening file\n") + error;
        m_nFileRead = read.file;
        m_nOpenQuoteLine = read.openQuoteLine;
        // A file that is there but was refused is never written over.
        if (read.file != EFileRead::Missing) m_bOpenFailed = true;
        return false;
    }
    if (sink) hand();
    m_bHandedOn = sink != nullptr;
    m_bSheetFound = true;
    m_aRows = std::move(rows);
    m_nTotalRows = int(m_aRows.size());
    m_nTotalColumns = ClampColumns(columns);
    m_bSheetExists = m_nTotalColumns != 0;
    m_nCurrentRow = 1;
    return true;
}

// While the flag is set, AddRow only changes memory. Without it each accepted AddRow rewrites the
// whole file, so 1000 rows would mean 1000 writes. A successful Commit clears the flag, so the
// next batch has to call this again.
bool CSpreadSheet::BeginTransaction() {
    m_bBuffering = true;
    return true;
}

bool CSpreadSheet::AddHeaders(const QStringList& headers, bool replace) {
    if (!m_bSheetExists) {
        m_nTotalColumns = ClampColumns(headers.size());
        if (!AddRow(headers, 1, true)) return false;
        m_nTotalRows = 1;
        return true;
    }
    if (replace) return AddRow(headers, 1, true);
    if (!ReadRow(m_aRowCells, 1)) return false;
    if (m_bWorkbook) {
        for (const QString& h : headers) {
            if (m_aRowCells.contains(h)) {
                m_strLastError = QStringLiteral("Duplicate header row field:%1\n").arg(h);
                return false;
            }
        }
    }
    const QStringList all = m_aRowCells + headers;
    if (!AddRow(all, 1, true)) {
        m_strLastError = QStringLiteral("Problems with adding headers\n");
        return false;
    }
    if (all.size() > m_nTotalColumns) m_nTotalColumns = ClampColumns(all.size());
    return true;
}

bool CSpreadSheet::AddRow(const QStringList& cells, int row, bool replace) {
    if (row < 0) {
        m_strLastError = QStringLiteral("Desired row is greater than total number of rows in spreadsheet\n");
        return false;
    }
    if (row == 1) {
        if (m_bWorkbook) {
            for (qsizetype i = 0; i < cells.size(); ++i) {
                if (cells.indexOf(cells[i], i + 1) > 0) {
                    m_strLastError = QStringLiteral("Duplicate header row field:%1\n").arg(cells[i]);
                    return false;
                }
            }
        }
        if (cells.size() < m_nTotalColumns) {
            m_strLastError =
                QStringLiteral("Number of columns in new header row cannot be less than the number of "
                               "columns in previous header row");
            return false;
        }
        m_nTotalColumns = ClampColumns(cells.size());
        m_aHeaders = cells;
    } else if (m_bWorkbook && m_nTotalColumns == 0) {
        m_strLastError = QStringLiteral("No header row. Add header row first\n");
        return false;
    }
    // Row 1 passes here, as m_aHeaders was just set to cells; in a workbook any other row needs a
    // header above each cell. A text file has no such limit, and its width grows instead.
    if (m_bWorkbook && cells.size() > m_aHeaders.size()) {
        m_strLastError =
            QStringLiteral("Number of columns to be added cannot be greater than the number of fields\n");
        return false;
    }
    if (!m_bWorkbook && cells.size() > m_nTotalColumns) m_nTotalColumns = ClampColumns(cells.size());

    if (row >= 1 && row <= m_nTotalRows) {
        if (replace) {
            SetLine(row - 1, cells);
        } else {
            InsertLine(row - 1, cells);
            ++m_nTotalRows;
        }
    } else if (row > m_nTotalRows) {
        // Filler: a blank between quotes in a workbook, nothing between quotes in a text file.
        const QStringList filler(m_nTotalColumns, m_bWorkbook ? QStringLiteral(" ") : QString());
        for (int i = m_nTotalRows + 1; i < row; ++i)
            InsertLine(LineCount(), filler);
        InsertLine(LineCount(), cells);
        m_nTotalRows = row;
    } else {
        InsertLine(LineCount(), cells);
        ++m_nTotalRows;
    }
    if (!m_bBuffering) Commit();
    return true;
}

bool CSpreadSheet::ReadRow(QStringList& cells, int row) {
    if (row > LineCount() || row < 0) {
        m_strLastError = QStringLiteral("Desired row is greater than total number of rows in spreadsheet\n");
        return false;
    }
    if (row == 0) {
        // Running past the last line sets no message, so a loop over ReadRow with row 0 can simply
        // stop here.
        if (m_nCurrentRow > LineCount()) return false;
    } else {
        m_nCurrentRow = row;
    }
    cells = LineCells(m_nCurrentRow - 1);
    ++m_nCurrentRow;
    return true;
}

bool CSpreadSheet::Commit() {
    return m_bWorkbook ? CommitWorkbook() : CommitTextFile();
}

bool CSpreadSheet::CommitWorkbook() {
    if (m_aHeaders.isEmpty()) {
        m_strLastError = QStringLiteral("No header row. Add header row first\n");
        return false;
    }
    // Checked again because m_aHeaders may have been read from the sheet without passing through
    // AddRow.
    for (qsizetype i = 0; i < m_aHeaders.size(); ++i) {
        if (m_aHeaders.indexOf(m_aHeaders[i], i + 1) > 0) {
            m_strLastError = QStringLiteral("Duplicate header row field:%1\n").arg(m_aHeaders[i]);
            return false;
        }
    }
    if (!WriteWorkbook()) return false;
    if (!m_bSheetExists) {
        m_nTotalColumns = ClampColumns(m_aHeaders.size());
        m_bSheetExists = true;
    }
    // Reached only after a successful write; after a failure buffering goes on and the lines are
    // still held for another try.
    m_bBuffering = false;
    return true;
}

bool CSpreadSheet::WriteWorkbook() {
    // The workbook's other sheets, kept in their order.
    std::vector<CWorkbookSheet> others;
    if (!m_bReplaceFile) {
        // Never write over what could not be read, nor turn a legacy workbook into another format.
        if (m_bOpenFailed) return false;
        if (m_nFormat == CWorkbookFile::FormatXls) {
            m_strLastError = QStringLiteral("A legacy .xls workbook is read only here: save it as .xlsx\n");
            return false;
        }
        QString error;
        if (m_nFormat == CWorkbookFile::FormatXlsx && !CWorkbookFile::Read(m_strFile, others, &error)) {
            m_strLastError = error;
            return false;
        }
    }
    CWorkbookSheet self;
    self.m_strName = m_strSheet;
    // The lines are moved rather than copied for the time of the write, and moved back whether or
    // not it succeeds. sheets points to self and into others, so both must stay unchanged until
    // Write returns.
    self.m_aRows = std::move(m_aRows);
    std::vector<const CWorkbookSheet*> sheets;
    bool placed = false;
    for (const CWorkbookSheet& other : others) {
        // The first sheet whose name matches, whatever its case, gives its place to self; a new
        // name goes last. With sheets A, calls, B and m_strSheet "Calls", the order written is A,
        // Calls, B.
        const bool mine = !placed && other.m_strName.compare(m_strSheet, Qt::CaseInsensitive) == 0;
        sheets.push_back(mine ? &self : &other);
        placed = placed || mine;
    }
    if (!placed) sheets.push_back(&self);
    QString error;
    const bool ok = CWorkbookFile::Write(m_strFile, sheets, &error);
    m_aRows = std::move(self.m_aRows);
    if (!ok) {
        m_strLastError = error;
        return false;
    }
    m_nFormat = CWorkbookFile::FormatXlsx;
    // From now on the file holds this object's own work, so the next Commit reads it back and
    // keeps its other sheets instead of replacing everything again.
    m_bReplaceFile = false;
    return true;
}

bool CSpreadSheet::CommitTextFile() {
    // Rows handed on are not held: writing would lose them.
    if ((m_bOpenFailed || m_bHandedOn) && !m_bReplaceFile) {
        m_strLastError = QStringLiteral("Error writing file\n");
        return false;
    }
    QString error;
    if (!CDelimitedText::Write(m_strFile, m_aRows, m_strSeparator.at(0), &error)) {
        m_strLastError = QStringLiteral("Error writing file\n") + error;
        return false;
    }
    m_bBuffering = false;
    return true;
}

int CSpreadSheet::LineCount() const {
    return int(m_aRows.size());
}

QStringList CSpreadSheet::LineCells(int index) const {
    return m_aRows[size_t(index)];
}

void CSpreadSheet::SetLine(int index, const QStringList& cells) {
    m_aRows[size_t(index)] = cells;
}

void CSpreadSheet::InsertLine(int index, const QStringList& cells) {
    m_aRows.insert(m_aRows.begin() + index, cells);
}
