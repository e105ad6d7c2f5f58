#include "exchange/WorkbookExport.h"

#include "app/MTDao.h"
#include "app/MainApp.h"
#include "app/RecordRules.h"
#include "app/TextUtil.h"
#include "calls/CallListPane.h"
#include "exchange/SpreadSheet.h"
#include "platform/winmsg.h"

#include <QFileInfo>
#include <QHash>
#include <condition_variable>
#include <deque>
#include <iterator>
#include <memory>
#include <mutex>
#include <utility>

QStringList CallListHeaders(bool withIssue) {
    QStringList keys{"#:common_first_name", "#:common_last_name", "#:common_issue",   "#:common_phone_num",
                     "#:common_date",       "#:common_length",    "#:common_subject", "#:common_memo"};
    if (!withIssue) keys.removeAt(2);
    QStringList headers;
    for (const QString& key : keys)
        headers << theApp.Msg(key);
    return headers;
}

QStringList AddressListHeaders() {
    QStringList headers;
    for (const char* key :
         {"#:common_first_name", "#:common_last_name", "#:common_phone_num", "#:common_mobile_num",
          "#:common_job_title", "#:common_email", "#:common_company", "#:common_memo"})
        headers << theApp.Msg(key);
    return headers;
}

QString SheetLastName(const QString& stored) {
    return stored.startsWith(' ') ? stored.mid(1) : stored;
}

namespace {

const QString kCallColumns =
    QStringLiteral("select user_fname,  user_lname, cfg_code, \tphone_num, write_date, "
                   "rec_length, call_subject, call_memo\t from \tuserlist_tbl");
const QString kCallOrder = QStringLiteral("order by user_fname asc, user_lname asc, write_date desc");

// Database texts: unescaped, then CR LF as LF.
QString FromDb(const QString& text) {
    QString s = UnescapeFromDb(text);
    s.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    return s;
}

QString IssueMark(const QString& cfgCode) {
    return cfgCode == QLatin1String("00") ? QString() : QStringLiteral("!");
}

} // namespace

QString WorkbookWritePath(const QString& chosen) {
    if (!chosen.endsWith(QLatin1String(".xls"), Qt::CaseInsensitive)) return chosen;
    const QString stem = chosen.left(chosen.size() - 4);
    QString path = stem + QStringLiteral(".xlsx");
    for (int n = 2; QFileInfo::exists(path) || QFileInfo(path).isSymLink(); ++n)
        path = stem + QStringLiteral(" (%1).xlsx").arg(n);
    return path;
}

QString AllCallsQuery() {
    return kCallColumns + "\t" + kCallOrder;
}

QString PersonCallsQuery(const QString& person) {
    return kCallColumns + " where " + PersonKeyMatch(person) + " " + kCallOrder;
}

bool ReadCallRows(CMTDaoDatabase* db, const QString& sql, CSpreadSheet& sheet,
                  const std::atomic<bool>& stop) {
    CCallDateFormat dates;
    CMTDaoRecordset rs(db);
    rs.Open(dbOpenDynaset, sql);
    for (; !rs.IsEOF(); rs.MoveNext()) {
        if (stop) return false;
        sheet.AddRow({FromDb(rs.GetFieldString(0)), SheetLastName(FromDb(rs.GetFieldString(1))),
                      IssueMark(rs.GetFieldString(2)), FromDb(rs.GetFieldString(3)),
                      dates.Format(rs.GetFieldString(4)), FromDb(rs.GetFieldString(5)),
                      FromDb(rs.GetFieldString(6)), FromDb(rs.GetFieldString(7))});
    }
    return true;
}

bool AddPaneCallRows(CMTDaoDatabase* db, const std::vector<QStringList>& rows, CSpreadSheet& sheet,
                     const std::atomic<bool>& stop) {
    // The issue marks by call number, read once instead of once a row.
    QHash<QString, QString> codes;
    CMTDaoRecordset rs(db);
    rs.Open(dbOpenDynaset, "select list_seq, cfg_code from userlist_tbl");
    for (; !rs.IsEOF(); rs.MoveNext())
        codes.insert(QString::number(rs.GetFieldLong(0)), rs.GetFieldString(1));
    for (const QStringList& r : rows) {
        if (stop) return false;
        if (r.size() < 8) continue;
        const auto code = codes.constFind(r[0].trimmed());
        sheet.AddRow({UnescapeFromDb(r[1]), SheetLastName(UnescapeFromDb(r[2])),
                      IssueMark(code == codes.constEnd() ? QString() : *code), UnescapeFromDb(r[3]),
                      UnescapeFromDb(r[4]), UnescapeFromDb(r[5]), UnescapeFromDb(r[6]),
                      UnescapeFromDb(r[7])});
    }
    return true;
}

namespace {
bool AddRowsWithoutNull(const std::vector<QStringList>& rows, int cells, CSpreadSheet& sheet,
                        const std::atomic<bool>& stop) {
    for (const QStringList& r : rows) {
        if (stop) return false;
        QStringList out;
        for (int i = 0; i < cells; ++i)
            out << QString(i < r.size() ? r[i] : QString()).remove(QStringLiteral("(null)"));
        out[1] = SheetLastName(out[1]);
        sheet.AddRow(out);
    }
    return true;
}
} // namespace

bool AddSearchedCallRows(const std::vector<QStringList>& rows, CSpreadSheet& sheet,
                         const std::atomic<bool>& stop) {
    return AddRowsWithoutNull(rows, 7, sheet, stop);
}

bool AddSearchedAddressRows(const std::vector<QStringList>& rows, CSpreadSheet& sheet,
                            const std::atomic<bool>& stop) {
    return AddRowsWithoutNull(rows, 8, sheet, stop);
}

bool ReadAddressRows(CMTDaoDatabase* db, CSpreadSheet& sheet, const std::atomic<bool>& stop) {
    CMTDaoRecordset rs(db);
    rs.Open(dbOpenDynaset, "select user_fname, user_lname, user_tel, user_mobile, job_title, user_email, "
                           "user_company, user_memo from address_tbl");
    for (; !rs.IsEOF(); rs.MoveNext()) {
        if (stop) return false;
        QStringList cells;
        for (int i = 0; i < 8; ++i)
            cells << FromDb(rs.GetFieldString(i));
        cells[1] = SheetLastName(cells[1]);
        // The hidden contact that unknown callers are filed under.
        if (cells[0] == QLatin1String("Unknown") && cells[1].isEmpty()) continue;
        sheet.AddRow(cells);
    }
    return true;
}

CWorkbookWorker::CWorkbookWorker(QObject* parent) : QObject(parent) {}

CWorkbookWorker::~CWorkbookWorker() {
    Stop();
}

void CWorkbookWorker::Join() {
    if (m_thread.joinable()) m_thread.join();
}

void CWorkbookWorker::Stop() {
    m_bStop = true;
    Join();
    m_bStop = false;
    m_bRunning = false;
}

bool CWorkbookWorker::StartExport(const QString& path, const QString& sheetName, const QStringList& headers,
                                  RowSource source) {
    if (m_bRunning) return false;
    Join();
    m_bRunning = true;
    m_thread = std::thread([this, path, sheetName, headers, source = std::move(source)] {
        // The old file stays as it is until the new one is complete.
        CSpreadSheet sheet(path, sheetName, true, true);
        sheet.BeginTransaction();
        sheet.AddHeaders(headers, false);
        try {
            if (!source(sheet, m_bStop)) {
                m_bRunning = false;
                return;
            }
        } catch (const CDaoException& e) {
            // Rows that could not be read are never written over the old file.
            m_bRunning = false;
            QueueOnThreadOf(this,
                            [this, error = e.m_strDescription] { emit ExportFinished(false, error, 0); });
            return;
        }
        const bool ok = sheet.Commit();
        const QString error = sheet.GetLastError();
        const int rows = ok ? sheet.GetTotalRows() - 1 : 0;
        m_bRunning = false;
        // The end reaches the owner's thread through the one hand-off, as the import's result does.
        QueueOnThreadOf(this, [this, ok, error, rows] { emit ExportFinished(ok, error, rows); });
    });
    return true;
}

namespace {

// Batches handed from one thread to a thread of its own, in order. A few wait at most: the
// handing thread waits for room, so that what is waiting never grows with the sheet.
template <class Batch> class CBatchQueue {
public:
    void Push(Batch batch) {
        {
            std::unique_lock lock(m_Mutex);
            m_Room.wait(lock, [this] { return m_aQueue.size() < kMostWaiting; });
            m_aQueue.push_back(std::move(batch));
        }
        m_Wake.notify_one();
    }
    // No batch follows.
    void Close() {
        {
            std::lock_guard lock(m_Mutex);
            m_bClosed = true;
        }
        m_Wake.notify_one();
    }
    // Waits for the next batch; false once the queue is closed and empty.
    bool Pop(Batch* batch) {
        std::unique_lock lock(m_Mutex);
        m_Wake.wait(lock, [this] { return m_bClosed || !m_aQueue.empty(); });
        if (m_aQueue.empty()) return false;
        *batch = std::move(m_aQueue.front());
        m_aQueue.pop_front();
        m_Room.notify_one();
        return true;
    }

private:
    static constexpr size_t kMostWaiting = 8;
    std::mutex m_Mutex;
    std::condition_variable m_Wake, m_Room;
    std::deque<Batch> m_aQueue;
    bool m_bClosed = false;
};

// The import's copy of a workbook's sheet, packed on a thread of its own while the sheet is still
// read: the rows come in order from row 1; a restart drops what was packed.
class CBackupPacker {
public:
    CBackupPacker() : m_thread([this] { Run(); }) {}
    ~CBackupPacker() { Finish(); }
    void Add(std::vector<CSheetRow> rows) { m_Queue.Push({false, std::move(rows)}); }
    void Restart() { m_Queue.Push({true, {}}); }
    // Once the last rows were added: the packed part, or null when the packing failed.
    const CPackedSheet* Finish() {
        m_Queue.Close();
        if (m_thread.joinable()) m_thread.join();
        return m_bPacked ? m_pPacked.get() : nullptr;
    }

private:
    struct Batch {
        bool restart = false;
        std::vector<CSheetRow> rows;
    };
    void Run() {
        m_pPacked = std::make_unique<CPackedSheet>();
        bool ok = true;
        for (Batch batch; m_Queue.Pop(&batch);) {
            if (batch.restart) {
                m_pPacked = std::make_unique<CPackedSheet>();
                ok = true;
            } else if (ok) {
                ok = m_pPacked->Add(batch.rows.data(), batch.rows.data() + batch.rows.size());
            }
        }
        m_bPacked = ok && m_pPacked->Finish();
    }
    CBatchQueue<Batch> m_Queue;
    // Of the packing thread until it is joined.
    std::unique_ptr<CPackedSheet> m_pPacked;
    bool m_bPacked = false;
    std::thread m_thread;
};

// The lines of a sheet written to the database on a thread of their own while the sheet is still
// read, in one transaction on a connection of its own: kept only when the whole sheet was read.
// Lines are handed in from one thread (the reading one). A workbook that can take the backup
// sheet has it packed meanwhile from the same rows.
class CImportPipe : public CSheetRowsSink {
public:
    CImportPipe(const QString& database, const QString& workbook)
        : m_strDatabase(database), m_strWorkbook(workbook), m_thread([this] { Run(); }) {}
    ~CImportPipe() override { Finish(false, nullptr); }

    // Rows of the sheet that hold cells (the header row, row 0, is not imported but is copied).
    // Only what is imported stays: the lines of rows with a name; the rest goes to the packing.
    void Rows(std::vector<CSheetRow>&& rows) override {
        if (rows.empty()) return;
        QList<QStringList> part;
        part.reserve(qsizetype(rows.size()));
        for (const CSheetRow& row : rows) {
            if (row.m_nRow == 0) continue;
            part.append(row.Cells(8));
            ++m_nHeld;
        }
        Push(part);
        if (!m_bAny && CWorkbookFile::CanAddSheet(m_strWorkbook, CSpreadSheet::kBackupSheet))
            m_pPacker = std::make_unique<CBackupPacker>();
        m_bAny = true;
        if (m_pPacker) m_pPacker->Add(std::move(rows));
    }
    // What was handed on is undone; the rows are handed in again once the sheet is read.
    void Revoked() override {
        m_nHeld = 0;
        m_nCut = 0;
        m_Queue.Push({true, {}});
        if (m_pPacker) m_pPacker->Restart();
    }
    void Push(const QList<QStringList>& rows) {
        m_Queue.Push({false, CAddressImport::SelectLines(rows, &m_nCut)});
    }
    // The data rows that hold cells, and whether any row (the header row too) does.
    int RowsHeld() const { return m_nHeld; }
    bool AnyRow() const { return m_bAny; }
    int CutCells() const { return m_nCut; }
    // The packing of the backup sheet, when it was begun.
    CBackupPacker* Packer() const { return m_pPacker.get(); }
    // Ends the writing: keeps it (true when it was written; the counts, the names when few and
    // the engine's text in *read) or undoes it.
    bool Finish(bool keep, CAddressSheetRead* read) {
        if (!m_thread.joinable()) return m_bWritten;
        m_bKeep = keep;
        m_Queue.Close();
        m_thread.join();
        if (read) {
            read->m_nImported = m_nImported;
            read->m_nAdded = m_nAdded;
            read->m_aAddedNames = std::move(m_aAddedNames);
            read->m_strDbError = m_strError;
        }
        return m_bWritten;
    }

private:
    struct Batch {
        bool restart = false;
        std::vector<CAddressImport::Line> lines;
    };
    void Run() {
        // The shared connection stays free for the window and the other threads: their reads go
        // on meanwhile, a write of theirs waits for this transaction.
        CMTDaoDatabase own;
        own.SetThreadPrivate();
        std::unique_ptr<CAddressImport::Writer> writer;
        bool failed = false;
        // Each batch's lines go once written: only their counts and a few names stay.
        for (Batch batch; m_Queue.Pop(&batch);) {
            if (batch.restart) {
                writer.reset();
                m_nImported = m_nAdded = 0;
                m_aAddedNames.clear();
                failed = false;
                m_strError.clear();
                continue;
            }
            if (!failed && !batch.lines.empty()) {
                try {
                    if (!own.IsOpen()) own.Open(m_strDatabase);
                    if (!writer) writer = std::make_unique<CAddressImport::Writer>(&own);
                    failed = !writer->Write(batch.lines.data(), batch.lines.data() + batch.lines.size(),
                                            &m_strError);
                } catch (const CDaoException& e) {
                    m_strError = e.m_strDescription;
                    failed = true;
                }
            }
            m_nImported += int(batch.lines.size());
            for (const CAddressImport::Line& line : batch.lines) {
                if (failed || !line.m_bInserted) continue;
                if (++m_nAdded <= CAddressSheetRead::kNamesKept)
                    m_aAddedNames << line.m_aCells[0] + ' ' + line.m_aCells[1];
            }
        }
        m_bWritten = !failed && m_bKeep && (!writer || writer->Commit(&m_strError));
        // Nothing was added when nothing was written; the names only when few were.
        if (!m_bWritten) m_nAdded = 0;
        if (!m_bWritten || m_nAdded > CAddressSheetRead::kNamesKept) m_aAddedNames.clear();
    }

    const QString m_strDatabase;
    const QString m_strWorkbook;
    CBatchQueue<Batch> m_Queue;
    // Set before the queue closes, read by the writing thread after.
    bool m_bKeep = false;
    // Of the writing thread until it is joined.
    int m_nImported = 0;
    int m_nAdded = 0;
    QStringList m_aAddedNames;
    QString m_strError;
    bool m_bWritten = false;
    // Of the reading thread.
    int m_nHeld = 0;
    bool m_bAny = false;
    int m_nCut = 0;
    std::unique_ptr<CBackupPacker> m_pPacker;
    std::thread m_thread;
};

} // namespace

bool CWorkbookWorker::StartImport(const QString& path, const QString& sheetName, const QString& database) {
    if (m_bRunning) return false;
    Join();
    m_bRunning = true;
    m_thread = std::thread([this, path, sheetName, database] {
        // What an earlier write stopped by a kill left beside the file.
        CWorkbookFile::RemoveStaleTemporaries(path);
        auto read = std::make_shared<CAddressSheetRead>();
        // The lines are written while the sheet is read.
        CImportPipe pipe(database, path);
        CSpreadSheet sheet(path, sheetName, false, false, &pipe);
        read->m_bWorkbook = sheet.IsWorkbook();
        if (!sheet.IsReadable()) {
            read->m_nResult = sheet.IsTooLarge() || sheet.FileRead() == EFileRead::TooLarge
                                  ? CWorkbookRead::TooLarge
                                  : CWorkbookRead::Failed;
            read->m_strError = sheet.GetLastError();
            read->m_nFileRead = sheet.FileRead();
            read->m_nOpenQuoteLine = sheet.OpenQuoteLine();
        } else if (!sheet.HasSheet()) {
            read->m_nResult = CWorkbookRead::NoSheet;
        } else {
            // The rows the reader did not hand on (every row of a legacy workbook), to the
            // database a group at a time.
            std::vector<CSheetRow> rows;
            QStringList cells;
            for (int i = 1; i <= sheet.GetTotalRows() && !m_bStop; ++i) {
                sheet.ReadRow(cells, i);
                CSheetRow row = CSheetRow::FromCells(i - 1, std::move(cells));
                if (!row.m_aCells.empty()) rows.push_back(std::move(row));
                if (rows.size() >= CSheetRowsSink::kRowsPerGroup) pipe.Rows(std::exchange(rows, {}));
            }
            pipe.Rows(std::move(rows));
            read->m_nRows = pipe.RowsHeld();
            read->m_nCutCells = pipe.CutCells();
        }
        // The copy of what was read is written beside the file while the lines are written to the
        // database: the two never touch the same file, and the import waits for the longer one.
        std::jthread backup;
        if (read->m_nResult == CWorkbookRead::Ok && pipe.AnyRow() && !m_bStop) {
            backup = std::jthread([&sheet, read, packer = pipe.Packer()] {
                read->m_bBackupAdded =
                    packer ? sheet.AddBackup([packer] { return packer->Finish(); }) : sheet.AddBackup();
                if (!read->m_bBackupAdded) read->m_strBackupNote = sheet.GetLastError();
            });
        }
        if (read->m_nResult == CWorkbookRead::Ok && !m_bStop) {
            read->m_bWritten = pipe.Finish(true, read.get());
        } else {
            pipe.Finish(false, nullptr);
            read->m_bWritten = true;
        }
        if (backup.joinable()) backup.join();
        m_bRunning = false;
        if (m_bStop) return;
        QueueOnThreadOf(this, [this, read] { emit ImportRead(*read); });
    });
    return true;
}
