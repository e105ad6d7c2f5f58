#pragma once
// The backup worker: each queued user's calls move from the main database into his own backup
// database in the backup folder, his recordings into its Wave sub-folder. Per user, rows are
// inserted in committed transactions; only then are the recordings of exactly those rows moved,
// and only then are exactly those rows deleted from the main database. An error leaves the
// user's remaining rows and files where they were and the worker goes on with the next user.
#include "app/MainDlgBase.h"

#include <QStringList>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

// One backup database of the queue and the person keys whose calls go into it (as stored, or as
// shown: a "|" stands for the stored "@()@!@").
struct CBackupUser {
    QStringList keys;
    QString file;
};

struct CBackupFailure {
    QString user;
    QString reason;
};

struct CBackupReport {
    int users = 0;
    int calls = 0;
    int recordings = 0;
    std::vector<CBackupFailure> failures;
};

// What the worker asks of the window side. Called on the worker's thread.
class CBackupHost {
public:
    virtual ~CBackupHost() = default;
    virtual QString GetBackupDir() = 0;
    virtual QString GetProgramDir() = 0;
    // Runs the batch in one transaction on the window's thread; true when it was committed.
    virtual bool Execute(CDbBatch& batch) = 0;
    // User i of n is done; not waited for.
    virtual void Progress(int n, int i) = 0;
    // The last call of a run, not waited for.
    virtual void Finished(const CBackupReport& report) = 0;
};

// What became of a recording.
enum class CMoveResult { Moved, AlreadyThere, NoRecording, Conflict, Failed };
// Moves srcDir/name to dstDir/name, never over an existing file: a rename, or across file systems
// a copy that is flushed to disk before it takes its name and the original goes. A target that
// holds the same bytes counts as there already (the original then goes); other bytes are a
// conflict and both stay. A name that is not a plain file name moves nothing.
CMoveResult MoveRecording(const QString& srcDir, const QString& dstDir, const QString& name, QString* error);
// Copies src to a temporary name beside dst, flushes it and gives it the name dst unless that
// exists already; false with the reason.
bool CopyFileNoReplace(const QString& src, const QString& dst, QString* error);

class CBackupWorker {
public:
    explicit CBackupWorker(CBackupHost* host);
    ~CBackupWorker();

    // The queue, changed on the window's thread only while no backup runs.
    void ClearQueue() { m_Queue.clear(); }
    // A file already queued (compared without regard to case) takes the key as well, so users whose
    // names give one file are backed up once.
    void Enqueue(const QString& storedKey, const QString& file);
    const std::vector<CBackupUser>& Queue() const { return m_Queue; }

    // Starts the run over the queue; false while one runs.
    bool Start(CMTDaoDatabase* mainDb, const QString& waveDir);
    bool IsRunning() const { return m_thread.joinable(); }
    // Waits for the run; on `eventThread` it keeps serving that thread's events meanwhile, so the
    // worker's relays are answered.
    void Wait(QObject* eventThread = nullptr);

    // Rows per transaction: copies into a backup database, deletes from the main database.
    int m_nBatchRows = 500;
    int m_nDeleteRows = 1000;
    // Tests: called after each step of a batch; false ends the run at once, as a crash would
    // (nothing more is done, nothing reported).
    enum Step { AfterInsert, AfterMove, AfterDelete };
    std::function<bool(Step step, int user)> m_fnStepHook;

private:
    struct Row;
    struct Delete {
        qint64 rowid;
        QVariant seq, wave, date;
    };
    std::vector<Delete> m_Delete;
    struct MoveJob {
        int index = 0;
        std::vector<Row> rows;
        QString path, waveFolder, reason;
    };
    std::mutex m_lock;
    std::condition_variable m_jobReady;
    std::deque<std::unique_ptr<MoveJob>> m_Jobs;
    bool m_bJobsClosed = false;
    std::atomic<bool> m_bStopped{false};
    struct MoveJob;
    void Run();
    // Copies the user's rows; the committed ones, for the mover, or null with the reason.
    std::unique_ptr<MoveJob> BackupUser(int index, QString* reason);
    void MoveThread(CBackupReport& report, int n);
    void MoveUser(MoveJob& job, CBackupReport& report);
    void Hook(Step step, int user);

    CBackupHost* m_pHost;
    std::vector<CBackupUser> m_Queue;
    CMTDaoDatabase* m_pMainDb = nullptr;
    QString m_strWaveDir;
    std::thread m_thread;
    std::atomic<bool> m_bExited{false};
};
