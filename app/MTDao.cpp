/*
 * Wraps an SQLite connection in DAO-style objects and turns engine errors into CDaoException.
 * CMTDaoDatabase::Open prepares the connection and publishes it in m_db only once it works; the
 * statement, cursor and recordset classes then take its handle, so the database must be open
 * before they are used. CDbPrepared reruns one statement with new values, CMTDaoCursor reads rows
 * as they are stepped, and CMTDaoRecordset copies the whole result into memory. The batch methods
 * run their statements in one transaction, and a per-thread flag can stop a running statement.
 */
#include "app/MTDao.h"

#include "app/JetSql.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QStringEncoder>
#include <sqlite3.h>

// Recursive, so a thread that already holds it can still enter the cursor and recordset methods
// that take it.
std::recursive_mutex g_DaoLock;

namespace {

[[noreturn]] void Throw(sqlite3* db, int rc);

// With a connection the text is that of its latest error, so call this before any rollback,
// finalize or close, which may replace it. Without one, the text is the engine's general wording
// for the code.
CDaoException ErrorOf(sqlite3* db, int rc) {
    CDaoException e;
    e.m_nErrorCode = rc;
    e.m_strDescription = QString::fromUtf8(db ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
    return e;
}

[[noreturn]] void Throw(int code, const QString& text) {
    CDaoException e;
    e.m_nErrorCode = code;
    e.m_strDescription = text;
    throw e;
}

void Throw(sqlite3* db, int rc) {
    throw ErrorOf(db, rc);
}

// One pointer per thread: the progress handler runs in the thread that steps the statement, so a
// cancel scope stops only work done in its own thread.
thread_local const std::atomic<bool>* t_pCancel = nullptr;

int CancelCheck(void*) {
    // A nonzero result makes the engine abandon the statement with SQLITE_INTERRUPT, which reaches
    // the caller as a CDaoException. Relaxed order is enough, as no other data is read on the
    // strength of the flag.
    return t_pCancel && t_pCancel->load(std::memory_order_relaxed) ? 1 : 0;
}

} // namespace

// Scopes nest: each remembers the flag before it and its destructor puts that back. The flag must
// outlive the scope, and the scope must end in the thread that began it. A null flag turns
// cancelling off until the scope ends.
CDaoCancelScope::CDaoCancelScope(const std::atomic<bool>* stop) : m_pPrevious(t_pCancel) {
    t_pCancel = stop;
}

CDaoCancelScope::~CDaoCancelScope() {
    t_pCancel = m_pPrevious;
}

CMTDaoDatabase::~CMTDaoDatabase() {
    Close();
}

void CMTDaoDatabase::Open(const QString& name, bool exclusive, bool readOnly, const QString& connect) {
    Q_UNUSED(exclusive);
    Q_UNUSED(connect);
    const auto lock = Lock();
    if (m_db) Throw(SQLITE_MISUSE, "Database is already open");
    // A missing file is an error, as it was with the original engine: never create one silently.
    if (!QFileInfo(name).isFile()) Throw(SQLITE_CANTOPEN, "Could not find file '" + name + "'.");
    sqlite3* db = nullptr;
    // Neither choice includes SQLITE_OPEN_CREATE, so a file that vanishes after the check above is
    // still not created. With NOMUTEX the engine does not guard the connection itself: only one
    // thread at a time may use it.
    const int flags = (readOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE) |
                      (m_bSingleThread ? SQLITE_OPEN_NOMUTEX : SQLITE_OPEN_FULLMUTEX);
    int rc = sqlite3_open_v2(QFile::encodeName(name).constData(), &db, flags, nullptr);
    if (rc != SQLITE_OK) {
        // A failed open usually still yields a handle. It holds the error text, so that is copied
        // first, and it must be closed or it leaks.
        const CDaoException e = ErrorOf(db, rc);
        sqlite3_close(db);
        throw e;
    }
    // A lock held by another connection is waited for up to 5 seconds before a call fails with
    // SQLITE_BUSY.
    sqlite3_busy_timeout(db, 5000);
    // A search sorts its whole result: kept in memory, the sort never writes a temporary file.
    sqlite3_exec(db, "PRAGMA temp_store = MEMORY", nullptr, nullptr, nullptr);
    // Asks CancelCheck about once per 1000 steps of the engine's virtual machine, so a long query
    // notices the flag while it is still looking for its next row.
    sqlite3_progress_handler(db, 1000, CancelCheck, nullptr);
    // Every statement of the program is written in Jet's pattern language.
    rc = RegisterJetDialect(db);
    if (rc != SQLITE_OK) {
        const CDaoException e = ErrorOf(db, rc);
        sqlite3_close(db);
        throw e;
    }
    // Reading the schema tells a damaged or foreign file from a database.
    rc = sqlite3_exec(db, "select count(*) from sqlite_master", nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) {
        const CDaoException e = ErrorOf(db, rc);
        sqlite3_close(db);
        throw e;
    }
    m_db = db;
    m_strName = name;
}

bool CMTDaoDatabase::IsReadOnly() const {
    const auto lock = Lock();
    // Asks the engine, not the flags given to Open: a file opened for writing can still end up
    // read-only, for instance when it is write-protected. A closed database gives false.
    return m_db && sqlite3_db_readonly(m_db, "main") == 1;
}

void CMTDaoDatabase::Close() {
    const auto lock = Lock();
    // The v2 form lets statements outlive the close: the engine frees the connection when the last
    // of them is finalized.
    if (m_db) sqlite3_close_v2(m_db);
    m_db = nullptr;
}

void CMTDaoDatabase::Execute(const QString& sql, int options) {
    const auto lock = Lock();
    if (!m_db) Throw(SQLITE_MISUSE, "Database is not open");
    const bool atomic = options & dbFailOnError;
    // Outside a transaction, dbFailOnError runs the text as a batch of one, so a failure undoes
    // all of it. Inside one, BEGIN would fail, so the text runs directly and undoing it is left to
    // the owner of the transaction. ExecuteBatch locks again in the same thread, which Lock() must
    // allow.
    if (atomic && sqlite3_get_autocommit(m_db)) {
        ExecuteBatch({sql});
        return;
    }
    char* err = nullptr;
    const int before = sqlite3_total_changes(m_db);
    const int rc = sqlite3_exec(m_db, sql.toUtf8().constData(), nullptr, nullptr, &err);
    sqlite3_free(err);
    if (rc != SQLITE_OK) Throw(m_db, rc);
    // The difference of the running totals covers all statements in the text and the rows changed
    // by triggers: from 10 to 15 gives 5.
    m_nAffected = sqlite3_total_changes(m_db) - before;
}

void CMTDaoDatabase::ExecuteBatch(const std::vector<QString>& statements) {
    const auto lock = Lock();
    if (!m_db) Throw(SQLITE_MISUSE, "Database is not open");
    // IMMEDIATE takes the write lock now, so waiting for another writer happens here and not
    // halfway through the batch. If a transaction is already open this fails and leaves that one
    // as it was.
    int rc = sqlite3_exec(m_db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) Throw(m_db, rc);
    const int before = sqlite3_total_changes(m_db);
    for (const QString& sql : statements) {
        rc = sqlite3_exec(m_db, sql.toUtf8().constData(), nullptr, nullptr, nullptr);
        if (rc != SQLITE_OK) {
            const CDaoException e = ErrorOf(m_db, rc);
            sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
            throw e;
        }
    }
    rc = sqlite3_exec(m_db, "COMMIT", nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) {
        // A failed COMMIT can leave the transaction open; the rollback ends it, so that the next
        // BEGIN can succeed. The error is copied before the rollback replaces it.
        const CDaoException e = ErrorOf(m_db, rc);
        sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
        throw e;
    }
    m_nAffected = sqlite3_total_changes(m_db) - before;
}

namespace {

void Bind(sqlite3_stmt* st, int index, const QVariant& v) {
    if (v.isNull()) {
        sqlite3_bind_null(st, index);
    } else if (v.typeId() == QMetaType::Int || v.typeId() == QMetaType::LongLong ||
               v.typeId() == QMetaType::UInt) {
        sqlite3_bind_int64(st, index, v.toLongLong());
    } else if (v.typeId() == QMetaType::Double) {
        sqlite3_bind_double(st, index, v.toDouble());
    } else {
        // Other types go in as their text: a bool true is bound as "true", not as 1.
        // SQLITE_TRANSIENT makes the engine copy the bytes, since this buffer is gone on return.
        const QByteArray t = v.toString().toUtf8();
        sqlite3_bind_text(st, index, t.constData(), static_cast<int>(t.size()), SQLITE_TRANSIENT);
    }
}

} // namespace

// Runs the statements in one transaction and returns how many were taken, so that a caller can go
// on from there with the rest. A budget of 0 or less means no limit; an error rolls back all of
// them.
size_t CMTDaoDatabase::ExecuteBatch(const std::vector<CDbStatement>& statements, int budgetMs) {
    const auto lock = Lock();
    if (!m_db) Throw(SQLITE_MISUSE, "Database is not open");
    int rc = sqlite3_exec(m_db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) Throw(m_db, rc);
    const int before = sqlite3_total_changes(m_db);
    sqlite3_stmt* st = nullptr;
    // Points at the SQL last compiled, inside the caller's vector. Only neighbours with equal text
    // share a statement: A, A, B, A compiles three times.
    const QString* prepared = nullptr;
    QElapsedTimer clock;
    clock.start();
    size_t taken = 0;
    // The exception is built before this is called, so its text survives the finalize and the
    // rollback.
    auto fail = [&](const CDaoException& e) {
        sqlite3_finalize(st);
        sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
        throw e;
    };
    for (const CDbStatement& s : statements) {
        // The first statement runs whatever the budget, so repeated calls always advance. With 50
        // ms and a clock at 60 after the third statement, the fourth is not begun; three are
        // committed and 3 is returned.
        if (budgetMs > 0 && taken > 0 && clock.elapsed() >= budgetMs) break;
        ++taken;
        if (!prepared || *prepared != s.sql) {
            sqlite3_finalize(st);
            st = nullptr;
            const QByteArray text = s.sql.toUtf8();
            rc = sqlite3_prepare_v2(m_db, text.constData(), static_cast<int>(text.size()), &st, nullptr);
            // Blank or comment-only SQL compiles without error but gives no statement, hence the
            // second test.
            if (rc != SQLITE_OK || !st) fail(ErrorOf(m_db, rc == SQLITE_OK ? SQLITE_MISUSE : rc));
            prepared = &s.sql;
        } else {
            sqlite3_reset(st);
            sqlite3_clear_bindings(st);
        }
        // A parameter left without a value would silently count as NULL.
        if (s.params.size() != sqlite3_bind_parameter_count(st))
            fail(CDaoException{SQLITE_RANGE, "Wrong number of values for the statement"});
        for (int i = 0; i < s.params.size(); ++i)
            Bind(st, i + 1, s.params[i]);
        rc = sqlite3_step(st);
        if (rc != SQLITE_DONE && rc != SQLITE_ROW) fail(ErrorOf(m_db, rc));
    }
    // Finalized before COMMIT so that no statement is still active then; the null keeps fail from
    // finalizing it a second time.
    sqlite3_finalize(st);
    st = nullptr;
    rc = sqlite3_exec(m_db, "COMMIT", nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) fail(ErrorOf(m_db, rc));
    m_nAffected = sqlite3_total_changes(m_db) - before;
    return taken;
}

CDbPrepared::CDbPrepared(CMTDaoDatabase* db, const QString& sql) : m_pDb(db) {
    if (!db) Throw(SQLITE_MISUSE, "Database is not open");
    const auto lock = m_pDb->Lock();
    m_pHandle = db->Handle();
    if (!m_pHandle) Throw(SQLITE_MISUSE, "Database is not open");
    const QByteArray text = sql.toUtf8();
    const int rc =
        sqlite3_prepare_v2(m_pHandle, text.constData(), static_cast<int>(text.size()), &m_st, nullptr);
    if (rc != SQLITE_OK || !m_st) {
        // The destructor does not run for an object whose constructor throws, so the statement is
        // released here.
        sqlite3_finalize(m_st);
        m_st = nullptr;
        Throw(m_pHandle, rc == SQLITE_OK ? SQLITE_MISUSE : rc);
    }
}

CDbPrepared::~CDbPrepared() {
    // Uses the database object, which must therefore outlive this one, even if it has been closed.
    const auto lock = m_pDb->Lock();
    sqlite3_finalize(m_st);
}

// Starts a run and returns SQLITE_ROW or SQLITE_DONE. It takes no lock: Each, Run and Query hold
// it, read what they need and then reset the statement.
int CDbPrepared::Step(const QVariantList& values) {
    // The reset comes first because the engine refuses new bindings while a run is under way, and
    // because the buffers it may still be reading are rewritten below.
    sqlite3_reset(m_st);
    if (values.size() != sqlite3_bind_parameter_count(m_st))
        Throw(SQLITE_RANGE, "Wrong number of values for the statement");
    // Every value is bound anew on each run. A text's UTF-8 goes into a buffer of the statement
    // that lives until the next run: a statement run for each of many rows allocates nothing
    // once its buffers are large enough.
    m_aText.resize(size_t(values.size()));
    for (int i = 0; i < values.size(); ++i) {
        const QVariant& v = values[i];
        if (v.typeId() != QMetaType::QString) {
            Bind(m_st, i + 1, v);
            continue;
        }
        const QString& text = *static_cast<const QString*>(v.constData());
        QByteArray& buffer = m_aText[size_t(i)];
        QStringEncoder utf8(QStringEncoder::Utf8);
        // requiredSpace is an upper bound; the real length comes from the end pointer.
        // SQLITE_STATIC then hands over the buffer without a copy, so it must stay unchanged until
        // the next reset.
        buffer.resize(utf8.requiredSpace(text.size()));
        const char* end = utf8.appendToBuffer(buffer.data(), text);
        sqlite3_bind_text(m_st, i + 1, buffer.constData(), int(end - buffer.constData()), SQLITE_STATIC);
    }
    const int rc = sqlite3_step(m_st);
    if (rc != SQLITE_DONE && rc != SQLITE_ROW) {
        const CDaoException e = ErrorOf(m_pHandle, rc);
        sqlite3_reset(m_st);
        throw e;
    }
    return rc;
}

// The lock is held for the whole loop, the callback included. The view reads the current row and
// is of no use once the callback returns; the callback must not run this same object, which would
// reset the statement under the loop.
void CDbPrepared::Each(const QVariantList& values, const std::function<void(const CDbRowView&)>& each) {
    const auto lock = m_pDb->Lock();
    for (int rc = Step(values); rc == SQLITE_ROW;) {
        each(CDbRowView(m_st));
        rc = sqlite3_step(m_st);
        if (rc != SQLITE_DONE && rc != SQLITE_ROW) {
            const CDaoException e = ErrorOf(m_pHandle, rc);
            sqlite3_reset(m_st);
            throw e;
        }
    }
    sqlite3_reset(m_st);
}

int CDbPrepared::Run(const QVariantList& values) {
    const auto lock = m_pDb->Lock();
    Step(values);
    // Read under the same lock, before another statement replaces the count. It is that of the
    // latest insert, update or delete, so it means nothing after a select.
    const int changed = sqlite3_changes(m_pHandle);
    sqlite3_reset(m_st);
    return changed;
}

qint64 CDbPrepared::Query(const QVariantList& values, qint64 none) {
    const auto lock = m_pDb->Lock();
    // The fallback is only for a result without rows. A NULL in the first column reads as 0: a
    // max() over an empty table gives one such row.
    const qint64 value = Step(values) == SQLITE_ROW ? sqlite3_column_int64(m_st, 0) : none;
    sqlite3_reset(m_st);
    return value;
}

bool CDbRowView::IsNull(int column) const {
    return sqlite3_column_type(m_st, column) == SQLITE_NULL;
}

QString CDbRowView::Text(int column) const {
    const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(m_st, column));
    // The text must be fetched before its length, since fetching may convert the value. NULL gives
    // a null string.
    return p ? QString::fromUtf8(p, sqlite3_column_bytes(m_st, column)) : QString();
}

// Unlike Text this copies nothing: the bytes belong to the engine and hold only until the
// statement is stepped, reset or finalized.
QByteArrayView CDbRowView::Utf8(int column) const {
    const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(m_st, column));
    return p ? QByteArrayView(p, sqlite3_column_bytes(m_st, column)) : QByteArrayView();
}

qint64 CDbRowView::Int(int column) const {
    return sqlite3_column_int64(m_st, column);
}

CMTDaoCursor::CMTDaoCursor(CMTDaoDatabase* db, const QString& sql) {
    std::lock_guard lock(g_DaoLock);
    sqlite3* handle = db ? db->Handle() : nullptr;
    if (!handle) Throw(SQLITE_MISUSE, "Database is not open");
    m_pHandle = handle;
    const QByteArray text = sql.toUtf8();
    const int rc =
        sqlite3_prepare_v2(handle, text.constData(), static_cast<int>(text.size()), &m_st, nullptr);
    if (rc != SQLITE_OK) {
        sqlite3_finalize(m_st);
        m_st = nullptr;
        Throw(handle, rc);
    }
    if (!m_st) Throw(SQLITE_MISUSE, "Empty statement");
}

CMTDaoCursor::~CMTDaoCursor() {
    std::lock_guard lock(g_DaoLock);
    sqlite3_finalize(m_st);
}

bool CMTDaoCursor::Step() {
    // Without this flag a call after the last row would start the query over, as the engine resets
    // a finished statement by itself. After an error, too, later calls give false.
    if (m_bDone) return false;
    const int rc = sqlite3_step(m_st);
    if (rc == SQLITE_ROW) return true;
    m_bDone = true;
    if (rc == SQLITE_DONE) return false;
    // The statement keeps its error until it is reset; the connection's text names it.
    const CDaoException e = ErrorOf(m_pHandle, rc);
    sqlite3_reset(m_st);
    throw e;
}

CMTDaoRecordset::CMTDaoRecordset(CMTDaoDatabase* db) : m_pDatabase(db) {}

CMTDaoRecordset::~CMTDaoRecordset() {
    if (m_bOpen) Close();
}

// Reads the whole result at once, so later changes in the database do not show in it and no
// statement stays open. The members are set only after the last row: a failed read leaves the
// recordset closed.
void CMTDaoRecordset::Open(int type, const QString& sql, int options) {
    Q_UNUSED(type);
    Q_UNUSED(options);
    std::lock_guard lock(g_DaoLock);
    if (m_bOpen) Throw(SQLITE_MISUSE, "Recordset is already open");
    sqlite3* db = m_pDatabase ? m_pDatabase->Handle() : nullptr;
    if (!db) Throw(SQLITE_MISUSE, "Database is not open");
    sqlite3_stmt* stmt = nullptr;
    const QByteArray text = sql.toUtf8();
    int rc = sqlite3_prepare_v2(db, text.constData(), static_cast<int>(text.size()), &stmt, nullptr);
    if (rc != SQLITE_OK) Throw(db, rc);
    if (!stmt) Throw(SQLITE_MISUSE, "Empty statement");
    std::vector<std::vector<QVariant>> rows;
    const int columns = sqlite3_column_count(stmt);
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
        std::vector<QVariant> row(static_cast<size_t>(columns));
        for (int c = 0; c < columns; ++c) {
            switch (sqlite3_column_type(stmt, c)) {
            case SQLITE_INTEGER:
                row[size_t(c)] = QVariant(qint64(sqlite3_column_int64(stmt, c)));
                break;
            case SQLITE_FLOAT:
                row[size_t(c)] = QVariant(sqlite3_column_double(stmt, c));
                break;
            case SQLITE_NULL:
                row[size_t(c)] = QVariant();
                break;
            // Text and blobs both end up here and are read as UTF-8.
            default: {
                const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt, c));
                row[size_t(c)] = QVariant(QString::fromUtf8(p, sqlite3_column_bytes(stmt, c)));
            }
            }
        }
        rows.push_back(std::move(row));
    }
    if (rc != SQLITE_DONE) {
        const CDaoException e = ErrorOf(db, rc);
        sqlite3_finalize(stmt);
        throw e;
    }
    sqlite3_finalize(stmt);
    m_rows = std::move(rows);
    m_nColumns = columns;
    m_nPos = 0;
    // Counts the rows reached so far, not those loaded. With 5 rows it is 1 after Open and 2 after
    // one MoveNext; MoveFirst does not lower it.
    m_nVisited = m_rows.empty() ? 0 : 1;
    m_bOpen = true;
}

void CMTDaoRecordset::Close() {
    std::lock_guard lock(g_DaoLock);
    m_rows.clear();
    m_bOpen = false;
    m_nPos = 0;
    m_nVisited = 0;
}

bool CMTDaoRecordset::IsEOF() const {
    std::lock_guard lock(g_DaoLock);
    return !m_bOpen || m_nPos >= m_rows.size();
}

void CMTDaoRecordset::MoveNext() {
    std::lock_guard lock(g_DaoLock);
    // Stepping from the last row to just behind it is allowed and makes IsEOF true; only the next
    // call throws.
    if (!m_bOpen || m_nPos >= m_rows.size()) Throw(SQLITE_MISUSE, "No current record.");
    ++m_nPos;
    if (m_nPos < m_rows.size()) m_nVisited = std::max(m_nVisited, m_nPos + 1);
}

void CMTDaoRecordset::MoveFirst() {
    std::lock_guard lock(g_DaoLock);
    if (!m_bOpen || m_rows.empty()) Throw(SQLITE_MISUSE, "No current record.");
    m_nPos = 0;
}

// Reads the position without locking, so the caller must hold g_DaoLock. Columns count from 0:
// with three, 0 to 2 are valid.
void CMTDaoRecordset::CheckRow(int index) const {
    if (!m_bOpen || m_nPos >= m_rows.size()) Throw(SQLITE_MISUSE, "No current record.");
    if (index < 0 || index >= m_nColumns) Throw(SQLITE_RANGE, "Item not found in this collection.");
}

QVariant CMTDaoRecordset::GetFieldValue(int index) const {
    std::lock_guard lock(g_DaoLock);
    CheckRow(index);
    return m_rows[m_nPos][size_t(index)];
}

QString CMTDaoRecordset::GetFieldString(int index) const {
    const QVariant v = GetFieldValue(index);
    // A NULL comes back as this literal text; use GetFieldValue to tell it from a stored "(null)".
    if (v.isNull()) return QStringLiteral("(null)");
    return v.toString();
}

long CMTDaoRecordset::GetFieldLong(int index) const {
    const QVariant v = GetFieldValue(index);
    if (v.isNull()) return 0;
    bool ok = false;
    const qint64 n = v.toLongLong(&ok);
    // Cut to 32 bits even where long is wider: 4294967295 gives -1. NULL and text that is no
    // number give 0.
    return ok ? static_cast<long>(static_cast<std::int32_t>(n)) : 0;
}

int CMTDaoRecordset::GetFieldCount() const {
    std::lock_guard lock(g_DaoLock);
    return m_nColumns;
}

long CMTDaoRecordset::GetRecordCount() const {
    std::lock_guard lock(g_DaoLock);
    return static_cast<long>(m_nVisited);
}
