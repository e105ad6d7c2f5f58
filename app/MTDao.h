#pragma once
// Serialised database access over SQLite: every engine call runs under g_DaoLock.
// A recordset reads its whole result when it opens and is walked in memory after that.
#include <QByteArrayView>
#include <QString>
#include <QVariant>
#include <atomic>
#include <functional>
#include <mutex>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

extern std::recursive_mutex g_DaoLock;

constexpr int dbOpenDynaset = 2;
constexpr int dbFailOnError = 0x80;

// One statement with its values bound in order (?1, ?2, ...); a null QVariant binds NULL.
struct CDbStatement {
    QString sql;
    QVariantList params;
};

// The engine's failure, carried out of the locked call.
struct CDaoException {
    int m_nErrorCode = 0;
    QString m_strDescription;
    void Delete() {}
};

// While it lives, a statement that this thread runs stops early once *stop is set: the call throws
// CDaoException with SQLITE_INTERRUPT (9). Workers use it so that a superseded read ends at once.
class CDaoCancelScope {
public:
    explicit CDaoCancelScope(const std::atomic<bool>* stop);
    ~CDaoCancelScope();
    CDaoCancelScope(const CDaoCancelScope&) = delete;
    CDaoCancelScope& operator=(const CDaoCancelScope&) = delete;

private:
    const std::atomic<bool>* m_pPrevious;
};

class CMTDaoDatabase {
public:
    CMTDaoDatabase() = default;
    virtual ~CMTDaoDatabase();
    CMTDaoDatabase(const CMTDaoDatabase&) = delete;
    CMTDaoDatabase& operator=(const CMTDaoDatabase&) = delete;

    // Opens an existing database file; throws CDaoException when it is missing or not a database.
    virtual void Open(const QString& name, bool exclusive = false, bool readOnly = false,
                      const QString& connect = QString());
    virtual void Close();
    bool IsOpen() const { return m_db != nullptr; }
    QString GetName() const { return m_strName; }

    // Runs one statement (or several separated by ';'); throws CDaoException on failure.
    // With dbFailOnError the statement's changes are undone when it fails.
    void Execute(const QString& sql, int options = dbFailOnError);
    // Runs statements in one transaction: all or nothing.
    void ExecuteBatch(const std::vector<QString>& statements);
    // The same with bound values; a statement text repeated in a row is prepared once. With a
    // budget (ms), the transaction takes the statements that begin within it (at least one) and
    // commits them; the number it took.
    size_t ExecuteBatch(const std::vector<CDbStatement>& statements, int budgetMs = 0);
    // Rows changed by the last Execute.
    int GetRecordsAffected() const { return m_nAffected; }

    sqlite3* Handle() const { return m_db; }
    // A connection that one worker opens and alone uses (set before Open): its calls leave
    // g_DaoLock to the shared connections, so the worker's long transaction never holds another
    // thread's statement, and a statement of another thread waiting for the file never holds it.
    void SetThreadPrivate() { m_bPrivate = true; }
    // A private connection that only the thread that opens it ever touches (set before Open):
    // the engine then skips its own lock on every call.
    void SetSingleThread() {
        m_bPrivate = true;
        m_bSingleThread = true;
    }
    // g_DaoLock, held, for a shared connection; nothing for a private one.
    std::unique_lock<std::recursive_mutex> Lock() const {
        return m_bPrivate ? std::unique_lock<std::recursive_mutex>(g_DaoLock, std::defer_lock)
                          : std::unique_lock<std::recursive_mutex>(g_DaoLock);
    }
    // The file could be opened for reading only (a read-only file or folder).
    bool IsReadOnly() const;

private:
    sqlite3* m_db = nullptr;
    QString m_strName;
    int m_nAffected = 0;
    bool m_bPrivate = false;
    bool m_bSingleThread = false;
};

// One row of a cursor, valid only inside the call that hands it over.
class CDbRowView {
public:
    explicit CDbRowView(sqlite3_stmt* st) : m_st(st) {}
    bool IsNull(int column) const;
    // NULL reads as an empty text.
    QString Text(int column) const;
    // The text's UTF-8 bytes, none for NULL; valid until the cursor moves on.
    QByteArrayView Utf8(int column) const;
    // NULL or text that is no number reads 0.
    qint64 Int(int column) const;

private:
    sqlite3_stmt* m_st;
};

// A statement prepared once and run many times with values bound in order (?1, ?2, ...), for
// writes of many rows inside one transaction. The caller holds g_DaoLock while it lives.
class CDbPrepared {
public:
    // Throws CDaoException when the statement does not compile.
    CDbPrepared(CMTDaoDatabase* db, const QString& sql);
    ~CDbPrepared();
    CDbPrepared(const CDbPrepared&) = delete;
    CDbPrepared& operator=(const CDbPrepared&) = delete;
    // Runs the statement; the rows it changed. Throws CDaoException on failure.
    int Run(const QVariantList& values);
    // Runs a query; the first column of its first row, or `none` without a row.
    qint64 Query(const QVariantList& values, qint64 none = 0);
    // Runs a query and hands each row to `each`.
    void Each(const QVariantList& values, const std::function<void(const CDbRowView&)>& each);

private:
    int Step(const QVariantList& values);
    CMTDaoDatabase* m_pDb = nullptr;
    // The texts bound for the running step, as UTF-8.
    std::vector<QByteArray> m_aText;
    sqlite3* m_pHandle = nullptr;
    sqlite3_stmt* m_st = nullptr;
};

// A SELECT walked a group of rows at a time, for results too large to hold whole. The lock is held
// only while a group is read, so other threads' statements wait for one group, never the whole
// read.
class CMTDaoCursor {
public:
    // Prepares the statement; throws CDaoException when it does not compile.
    CMTDaoCursor(CMTDaoDatabase* db, const QString& sql);
    ~CMTDaoCursor();
    CMTDaoCursor(const CMTDaoCursor&) = delete;
    CMTDaoCursor& operator=(const CMTDaoCursor&) = delete;

    // Hands up to `max` further rows to `each`; false once the result is exhausted. Throws
    // CDaoException when the engine fails (also SQLITE_INTERRUPT under a CDaoCancelScope).
    template <class F> bool Read(int max, F&& each) {
        std::lock_guard lock(g_DaoLock);
        for (int n = 0; n < max; ++n) {
            if (!Step()) return false;
            each(CDbRowView(m_st));
        }
        return true;
    }

private:
    bool Step();
    // The connection the statement was made on: it stays until the statement goes, even when the
    // database object is closed and reopened meanwhile.
    sqlite3* m_pHandle = nullptr;
    sqlite3_stmt* m_st = nullptr;
    bool m_bDone = false;
};

class CMTDaoRecordset {
public:
    explicit CMTDaoRecordset(CMTDaoDatabase* db);
    virtual ~CMTDaoRecordset();
    CMTDaoRecordset(const CMTDaoRecordset&) = delete;
    CMTDaoRecordset& operator=(const CMTDaoRecordset&) = delete;

    // Reads the whole result; throws CDaoException (and stays closed) on failure.
    virtual void Open(int type, const QString& sql, int options = 0);
    virtual void Close();
    bool IsOpen() const { return m_bOpen; }
    bool IsEOF() const;
    void MoveNext();
    void MoveFirst();
    // NULL reads "(null)".
    QString GetFieldString(int index) const;
    // NULL reads 0.
    long GetFieldLong(int index) const;
    QVariant GetFieldValue(int index) const;
    int GetFieldCount() const;
    // Rows visited so far (at least 1 when there is a row), as the engine's dynaset counts.
    long GetRecordCount() const;

private:
    void CheckRow(int index) const;
    CMTDaoDatabase* m_pDatabase;
    bool m_bOpen = false;
    int m_nColumns = 0;
    std::vector<std::vector<QVariant>> m_rows;
    size_t m_nPos = 0;
    size_t m_nVisited = 0;
};
