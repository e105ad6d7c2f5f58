#include "app/Foundation.h"

#include "app/MainApp.h"
#include "app/RecordRules.h"

#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <cstdio>
#include <sqlite3.h>
#include <unistd.h>

CFoundation::CFoundation(QObject* parent) : QObject(parent) {}

CFoundation::~CFoundation() {
    WaitDbWork();
    CloseBackupDb();
    CloseDatabase();
}

BOOL CFoundation::ShowMessage(int type, const QString& caption, const QString& text) {
    return m_pNotice ? m_pNotice->ShowMessage(type, caption, text) : FALSE;
}

bool CFoundation::OpenMainKey() {
    return OpenSettingsKey(m_Registry);
}

QString CFoundation::GetRegString(const QString& name, const QString& def) {
    std::lock_guard lock(m_regLock);
    if (!OpenMainKey()) return QString();
    return m_Registry.ReadString(name, def);
}

int CFoundation::GetRegInt(const QString& name, int def) {
    std::lock_guard lock(m_regLock);
    if (!OpenMainKey()) return def;
    return m_Registry.ReadInt(name, def);
}

void CFoundation::SetRegString(const QString& name, const QString& value) {
    std::lock_guard lock(m_regLock);
    if (OpenMainKey()) m_Registry.WriteString(name, value);
}

BOOL CFoundation::SetRegInt(const QString& name, int value) {
    std::lock_guard lock(m_regLock);
    if (!OpenMainKey()) return FALSE;
    return m_Registry.WriteInt(name, value);
}

QString CFoundation::GetWaveDir() {
    std::lock_guard lock(m_regLock);
    if (!OpenMainKey()) return QString();
    return m_Registry.ReadString(Setting::WaveDir, DefaultWaveDir());
}

QString CFoundation::GetBackupDir() {
    std::lock_guard lock(m_regLock);
    if (!OpenMainKey()) return QString();
    return m_Registry.ReadString(Setting::BackupDir, DefaultBackupDir());
}

void CFoundation::LogIfEnabled(const QString& text) {
    int enabled;
    {
        std::lock_guard lock(m_regLock);
        if (!OpenMainKey()) return;
        enabled = ReadSetting(m_Registry, Setting::LogFile);
    }
    if (enabled) m_Log.Write(text);
}

namespace {

// The call list and the search read calls newest first: with an index on the date they stream in
// that order instead of sorting every call first; imports and callers find a contact by its
// person key. Databases made without them get them once; one that cannot be written is read as
// before.
void AddIndexes(CMTDaoDatabase* db) {
    const struct {
        const char* name;
        QString create;
    } indexes[] = {
        {"userlist_date", "CREATE INDEX IF NOT EXISTS userlist_date ON userlist_tbl(write_date)"},
        {"address_person",
         "CREATE INDEX IF NOT EXISTS address_person ON address_tbl(" + PersonKeyExpr() + " COLLATE NOCASE)"},
    };
    for (const auto& index : indexes) {
        try {
            CMTDaoRecordset rs(db);
            rs.Open(dbOpenDynaset,
                    QString("select count(*) from sqlite_master where type='index' and name='%1'")
                        .arg(index.name),
                    0);
            if (!rs.IsEOF() && rs.GetFieldLong(0) > 0) continue;
            rs.Close();
            if (db->IsReadOnly()) return;
            db->Execute(index.create, dbFailOnError);
        } catch (CDaoException&) {
        }
    }
}

// Opens DIZAZ.mdb into db and checks that it is the program's database; false (db closed) when the
// file is damaged, foreign or lacks the program's four tables.
bool OpenProgramDatabase(CMTDaoDatabase* db, const QString& path) {
    try {
        db->Open(path, false, false, QString());
    } catch (CDaoException&) {
        return false;
    }
    // An empty file opens as an empty database: without the program's four tables it is not
    // DIZAZ.mdb, and the first call would fail.
    long tables = 0;
    {
        CMTDaoRecordset rs(db);
        try {
            rs.Open(dbOpenDynaset,
                    "select count(*) from sqlite_master where type='table' and lower(name) in "
                    "('userlist_tbl','address_tbl','useridx_tbl','userprint_tbl')",
                    0);
            if (!rs.IsEOF()) tables = rs.GetFieldLong(0);
        } catch (CDaoException&) {
        }
        if (rs.IsOpen()) rs.Close();
    }
    if (tables != 4) {
        db->Close();
        return false;
    }
    AddIndexes(db);
    return true;
}

} // namespace

bool CFoundation::OpenDatabase() {
    const QString path = m_Common.GetProgramDir() + "/DIZAZ.mdb";
    if (!m_Common.FileExist(path)) {
        ShowMessage(2, theApp.Msg("#:CAUTION"), theApp.Msg("#:DBMESSAGE"));
        return false;
    }
    if (m_pDB) return true;
    auto* db = new CMTDaoDatabase;
    if (!OpenProgramDatabase(db, path)) {
        // A damaged or foreign file: tell the user instead of running without a database.
        delete db;
        ShowMessage(2, theApp.Msg("#:CAUTION"), theApp.Msg("#:DBMESSAGE"));
        return false;
    }
    m_pDB = db;
    return true;
}

QStringList CFoundation::ReadOnlyPlaces() {
    QStringList places;
    const QString folder = m_Common.GetProgramDir();
    const QString db = folder + "/DIZAZ.mdb";
    if ((m_pDB && m_pDB->IsReadOnly()) || ::access(QFile::encodeName(db).constData(), W_OK) != 0)
        places << db;
    if (::access(QFile::encodeName(folder).constData(), W_OK) != 0) places << folder;
    return places;
}

void CFoundation::CloseDatabase() {
    // A job writes through the database: it ends first.
    WaitDbWork();
    if (!m_pDB) return;
    m_pDB->Close();
    delete m_pDB;
    m_pDB = nullptr;
}

void CFoundation::ReportDbError(const QString& engineText) {
    LogIfEnabled("KSW : database error: " + engineText);
    if (QThread::currentThread() == thread()) ShowMessage(1, theApp.Msg("#:ERRORMESSAGE"), engineText);
}

namespace {

// The frame the single-value queries share: open and read; an engine error is reported, never
// passed off as an empty result.
template <typename T, typename Read>
T QueryValue(CFoundation* self, CMTDaoDatabase* db, const QString& sql, T result, bool* ok, Read read) {
    if (ok) *ok = true;
    CMTDaoRecordset rs(db);
    try {
        if (!db) throw CDaoException{SQLITE_MISUSE, "Database is not open"};
        rs.Open(dbOpenDynaset, sql, 0);
        read(rs, result);
    } catch (CDaoException& e) {
        if (ok) *ok = false;
        result = T();
        self->ReportDbError(e.m_strDescription);
    }
    if (rs.IsOpen()) rs.Close();
    return result;
}

} // namespace

long CFoundation::GetQueryLong(const QString& sql, bool* ok) {
    return QueryValue(this, m_pDB, sql, 0L, ok, [](CMTDaoRecordset& rs, long& r) {
        // The last row wins.
        while (!rs.IsEOF()) {
            r = rs.GetFieldLong(0);
            rs.MoveNext();
        }
    });
}

long CFoundation::GetQueryFirstLong(const QString& sql, bool* ok) {
    return QueryValue(this, m_pDB, sql, 0L, ok, [](CMTDaoRecordset& rs, long& r) {
        if (!rs.IsEOF()) r = rs.GetFieldLong(0);
    });
}

QString CFoundation::GetQueryString(const QString& sql, bool* ok) {
    return QueryValue(this, m_pDB, sql, QString(), ok, [](CMTDaoRecordset& rs, QString& r) {
        if (!rs.IsEOF()) {
            r = rs.GetFieldString(0);
            rs.MoveNext();
        }
    });
}

long CFoundation::GetQueryRecordCount(const QString& sql, bool* ok) {
    return QueryValue(this, m_pDB, sql, 0L, ok, [](CMTDaoRecordset& rs, long& r) {
        if (!rs.IsEOF()) r = rs.GetRecordCount();
    });
}

void CFoundation::ExecuteAndReloadAddressBook(const QString& sql) {
    if (!m_pDB) throw CDaoException{SQLITE_MISUSE, "Database is not open"};
    m_pDB->Execute(sql, dbFailOnError);
    emit AddressBookChanged();
}

namespace {

// Copies the database into temp with VACUUM INTO and checks the copy; false on any failure.
bool CompactInto(const QString& source, const QString& temp, QString* error) {
    std::lock_guard lock(g_DaoLock);
    sqlite3* db = nullptr;
    bool ok = false;
    if (sqlite3_open_v2(QFile::encodeName(source).constData(), &db, SQLITE_OPEN_READWRITE, nullptr) ==
        SQLITE_OK) {
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(db, "VACUUM INTO ?1", -1, &st, nullptr) == SQLITE_OK) {
            const QByteArray t = QFile::encodeName(temp);
            sqlite3_bind_text(st, 1, t.constData(), static_cast<int>(t.size()), SQLITE_TRANSIENT);
            ok = sqlite3_step(st) == SQLITE_DONE;
        }
        if (!ok) *error = QString::fromUtf8(sqlite3_errmsg(db));
        sqlite3_finalize(st);
    }
    sqlite3_close(db);
    if (!ok) return false;

    // The copy must be a sound database before it replaces the original.
    db = nullptr;
    ok = false;
    if (sqlite3_open_v2(QFile::encodeName(temp).constData(), &db, SQLITE_OPEN_READONLY, nullptr) ==
        SQLITE_OK) {
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &st, nullptr) == SQLITE_OK &&
            sqlite3_step(st) == SQLITE_ROW)
            ok = qstrcmp(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)), "ok") == 0;
        sqlite3_finalize(st);
    }
    if (!ok) *error = "The compacted copy failed its check";
    sqlite3_close(db);
    return ok;
}

} // namespace

void CFoundation::CompactDatabase() {
    const QString folder = m_Common.GetProgramDir() + "/";
    const QString mainFile = folder + "DIZAZ.mdb";
    const QString tempFile = folder + "TempCompactDB.mdb";
    const QFileInfo fi(mainFile);
    bool failed = false;
    bool reopened = true;
    if (fi.exists() && fi.size() > 102400) {
        // Workers may hold the database object and a read in progress: the object stays and is
        // reopened in place, a read in progress goes on over the old file, and every new statement
        // waits here until the compacted file is open.
        std::lock_guard lock(g_DaoLock);
        if (m_pDB) m_pDB->Close();
        QFile::remove(tempFile); // a copy left by an earlier, interrupted run
        QString error;
        if (!CompactInto(mainFile, tempFile, &error) ||
            std::rename(QFile::encodeName(tempFile).constData(), QFile::encodeName(mainFile).constData()) !=
                0) {
            // The original stays untouched; only the failed copy goes.
            QFile::remove(tempFile);
            LogIfEnabled("KSW : Compact database failed " + error);
            failed = true;
        }
        if (m_pDB) reopened = OpenProgramDatabase(m_pDB, mainFile);
    }
    if (failed || !reopened)
        ShowMessage(2, theApp.Msg("#:CAUTION"), theApp.Msg("#:DBMESSAGE"));
    else
        ShowMessage(2, theApp.Msg("#:NOTIFY"), theApp.Msg("#:BACKUPFINISHMESSAGE"));
    OpenDatabase();
}

void CFoundation::DbExecute(CMTDaoDatabase* db, const QString& sql) {
    try {
        if (!db) throw CDaoException{SQLITE_MISUSE, "No database"};
        db->Execute(sql, dbFailOnError);
    } catch (CDaoException& e) {
        e.Delete();
    }
}

void CFoundation::DbExecuteDirect(CMTDaoDatabase* db, const QString& sql) {
    try {
        if (!db) throw CDaoException{SQLITE_MISUSE, "No database"};
        db->Execute(sql, dbFailOnError);
    } catch (CDaoException& e) {
        // The engine's own text, as a default handler would show it.
        ShowMessage(1, theApp.Msg("#:ERRORMESSAGE"), e.m_strDescription);
    }
}

bool CFoundation::ExecuteBatch(CDbBatch& batch) {
    return RunBatch(batch.db ? batch.db : m_pDB, batch);
}

bool RunBatch(CMTDaoDatabase* db, CDbBatch& batch) {
    try {
        if (!db) throw CDaoException{SQLITE_MISUSE, "Database is not open"};
        batch.taken = db->ExecuteBatch(batch.statements, batch.budgetMs);
        batch.affected = db->GetRecordsAffected();
        return true;
    } catch (CDaoException& e) {
        batch.error = e.m_strDescription;
        batch.affected = 0;
        batch.taken = 0;
        return false;
    }
}

void CFoundation::MainDbExecute(const QString& sql) {
    try {
        if (!m_pDB) throw CDaoException{SQLITE_MISUSE, "Database is not open"};
        m_pDB->Execute(sql, dbFailOnError);
    } catch (CDaoException& e) {
        ShowMessage(2, theApp.Msg("#:CAUTION"), theApp.Msg("#:DBMESSAGE"));
        e.Delete();
    }
}

void CFoundation::OpenBackupDb(const QString& path) {
    if (m_pBackupDB) {
        m_bBackupDBError = 0;
        return;
    }
    auto* db = new CMTDaoDatabase;
    try {
        db->Open(path, false, false, QString());
        m_pBackupDB = db;
        m_bBackupDBError = 0;
    } catch (CDaoException& e) {
        e.Delete();
        delete db;
        m_bBackupDBError = 1;
    }
}

void CFoundation::CloseBackupDb() {
    if (!m_pBackupDB) return;
    m_pBackupDB->Close();
    delete m_pBackupDB;
    m_pBackupDB = nullptr;
}

bool CFoundation::RunDbWork(std::function<QString()> work, std::function<void(const QString&)> done) {
    if (m_bDbWorkRunning) return false;
    WaitDbWork();
    m_bDbWorkRunning = true;
    m_hDbWork = std::thread([this, work = std::move(work), done = std::move(done)] {
        const QString result = work();
        QueueOnThreadOf(this, [this, done, result] {
            m_bDbWorkRunning = false;
            if (done) done(result);
        });
    });
    return true;
}

void CFoundation::WaitDbWork() {
    if (m_hDbWork.joinable()) m_hDbWork.join();
}

bool CFoundation::IsDatabaseMessage(UINT msg) {
    switch (msg) {
    case WM_DB_EXECUTE:
    case WM_DB_EXECUTE_DIRECT:
    case WM_DB_EXECUTE_BATCH:
    case WM_MAINDB_EXECUTE:
    case WM_BACKUPDB_OPEN:
    case WM_BACKUPDB_CLOSE:
        return true;
    default:
        return false;
    }
}

// Texts arrive as pointers to a QString the sender owns until the send returns; a database as a
// pointer in lParam and a batch as a pointer in wParam.
LRESULT CFoundation::WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
    case WM_DB_EXECUTE:
        DbExecute(reinterpret_cast<CMTDaoDatabase*>(lParam), ParamText(wParam));
        return 0;
    case WM_DB_EXECUTE_DIRECT:
        DbExecuteDirect(reinterpret_cast<CMTDaoDatabase*>(lParam), ParamText(wParam));
        return 0;
    case WM_DB_EXECUTE_BATCH: {
        auto* batch = reinterpret_cast<CDbBatch*>(wParam);
        return batch && ExecuteBatch(*batch) ? 1 : 0;
    }
    case WM_MAINDB_EXECUTE:
        MainDbExecute(ParamText(wParam));
        return 0;
    case WM_BACKUPDB_OPEN:
        OpenBackupDb(ParamText(wParam));
        return 0;
    case WM_BACKUPDB_CLOSE:
        CloseBackupDb();
        return 0;
    default:
        return 0;
    }
}
