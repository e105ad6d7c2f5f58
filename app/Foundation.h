#pragma once
// The program's services without a window: settings, folders, the daily log, the main database
// with its queries and compaction, the backup database slot and the database relays. It lives on
// the main thread; workers reach its relays there (SendMessage or RunOnThreadOf), so they keep
// their order with the window's messages. Boxes go through the CUserNotice it is given.
#include "app/Common.h"
#include "app/DailyLog.h"
#include "app/MTDao.h"
#include "app/MainMessages.h"
#include "app/Registry.h"
#include "app/Settings.h"
#include "app/UserNotice.h"

#include <QObject>
#include <QStringList>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

// The statements of one batch and what became of them. A null database is the main one.
struct CDbBatch {
    CMTDaoDatabase* db = nullptr;
    std::vector<CDbStatement> statements;
    QString error;
    int affected = 0;
    // With a budget (ms), the transaction takes only the statements that begin within it (at
    // least one); taken says how many, from the first.
    int budgetMs = 0;
    size_t taken = 0;
};

// Runs the batch in one transaction on db, on the calling thread; true when committed, false with
// the engine's text in the batch when nothing was changed.
bool RunBatch(CMTDaoDatabase* db, CDbBatch& batch);

class CFoundation : public QObject, public CMsgTarget {
    Q_OBJECT
public:
    explicit CFoundation(QObject* parent = nullptr);
    // Closes the backup database and the main database; workers that use them have ended.
    ~CFoundation() override;

    // Where boxes go; without one nothing is shown (FALSE, as for Cancel).
    void SetUserNotice(CUserNotice* notice) { m_pNotice = notice; }
    BOOL ShowMessage(int type, const QString& caption, const QString& text);

    // Settings under HKEY_LOCAL_MACHINE\SOFTWARE\KSW (safe from any thread).
    QString GetRegString(const QString& name, const QString& def);
    int GetRegInt(const QString& name, int def);
    void SetRegString(const QString& name, const QString& value);
    BOOL SetRegInt(const QString& name, int value);
    QString GetWaveDir();
    QString GetBackupDir();
    // Writes the line to the daily log when the log setting is on (any thread).
    void LogIfEnabled(const QString& text);

    // Returns false when DIZAZ.mdb is missing or not the program's database (after the caution box).
    bool OpenDatabase();
    void CloseDatabase();
    // DIZAZ.mdb and the program folder where they cannot be written (new calls cannot be filed).
    QStringList ReadOnlyPlaces();
    // Single values. An engine error is logged and shown with the engine's text (the box only on
    // the main thread); the value is then the default and *ok, when given, false.
    long GetQueryLong(const QString& sql, bool* ok = nullptr);
    long GetQueryFirstLong(const QString& sql, bool* ok = nullptr);
    QString GetQueryString(const QString& sql, bool* ok = nullptr);
    long GetQueryRecordCount(const QString& sql, bool* ok = nullptr);
    // Logs the engine's text and, on the main thread, shows it in the error box.
    void ReportDbError(const QString& engineText);
    // Runs the statement on the main database (the engine's failure is thrown on), then tells
    // AddressBookChanged.
    void ExecuteAndReloadAddressBook(const QString& sql);
    // Copies DIZAZ.mdb compacted over itself when it is larger than 100 KB; tells the outcome.
    void CompactDatabase();

    // The relays, on the main thread. Each takes its values typed; WindowProc unpacks the
    // messages that carry them.
    // Runs the statement on db; a failure is dropped.
    void DbExecute(CMTDaoDatabase* db, const QString& sql);
    // Runs the statement on db; a failure is shown with the engine's text.
    void DbExecuteDirect(CMTDaoDatabase* db, const QString& sql);
    // Runs the batch in one transaction; true when committed, false with the engine's text in the
    // batch when nothing was changed.
    bool ExecuteBatch(CDbBatch& batch);
    // Runs the statement on the main database; a failure shows the database caution.
    void MainDbExecute(const QString& sql);
    // Opens the backup database slot (an open one stays); m_bBackupDBError tells the outcome.
    void OpenBackupDb(const QString& path);
    void CloseBackupDb();

    // A database job that must not hold the main thread (the print table's feed): work runs on a
    // worker of the foundation's, one job at a time; done gets work's result on the main thread.
    // False while a job runs. The worker ends before the database closes.
    bool RunDbWork(std::function<QString()> work, std::function<void(const QString&)> done);
    // From the start of a job until its done has been called.
    bool IsDbWorkRunning() const { return m_bDbWorkRunning; }
    // Waits until the job's work has ended (its done may still be on its way).
    void WaitDbWork();

    // The database messages (WM_DB_EXECUTE ... WM_BACKUPDB_CLOSE); others return 0.
    LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override;
    static bool IsDatabaseMessage(UINT msg);

    CMTDaoDatabase* m_pDB = nullptr;
    CMTDaoDatabase* m_pBackupDB = nullptr;
    int m_bBackupDBError = 0;
    CRegistry m_Registry;
    CDailyLog m_Log;
    CCommon m_Common;
    // "English" or "Local Language".
    QString m_strLanguage = "English";
    // The language texts are read in: 1 (English) for the name "English", 2 (the local language)
    // for any other name.
    static int LanguageNumber(const QString& name) { return name == QLatin1String("English") ? 1 : 2; }
    int LanguageNumber() const { return LanguageNumber(m_strLanguage); }

signals:
    // A statement changed the address book: its list reloads.
    void AddressBookChanged();

private:
    bool OpenMainKey();
    std::recursive_mutex m_regLock;
    CUserNotice* m_pNotice = nullptr;
    std::thread m_hDbWork;
    bool m_bDbWorkRunning = false;
};
