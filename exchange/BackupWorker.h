#pragma once
// The backup worker: each queued user's calls move from the main database into his own backup
// database in the backup folder, his recordings into its Wave sub-folder. Per user, rows are
// inserted in committed transactions; only then are the recordings of exactly those rows moved,
// and only then are exactly those rows deleted from the main database. An error leaves the
// user's remaining rows and files where they were and the worker goes on with the next user.
#include "app/Foundation.h"

#include <QHash>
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

// The rows of a user's calls stored up to lastRowid (the person keys as stored), in stored order.
QString BackupUserQuery(const QStringList& keys, qint64 lastRowid);

// What became of a recording.
enum class CMoveResult { Moved, AlreadyThere, NoRecording, Conflict, Failed };
// Moves srcDir/name to dstDir/name, never over an existing file: a rename, or across file systems
// a copy that is flushed to disk before it takes its name and the original goes. A target that
// holds the same bytes counts as there already (the original then goes); other bytes are a
// conflict and both stay. A name that is not a plain file name moves nothing.
CMoveResult MoveRecording(const QString& srcDir, const QString& dstDir, const QString& name, QString* error);
// Copies src to a short temporary name beside dst, flushes it and gives it the name dst unless
// that exists already (also where the file system refuses hard links); false with the reason, or
// with none when dst exists.
bool CopyFileNoReplace(const QString& src, const QString& dst, QString* error);

class CBackupWorker {
public:
    explicit CBackupWorker(CBackupHost* host);
    ~CBackupWorker();

    // The queue, changed on the window's thread only while no backup runs.
    void ClearQueue();
    // A file already queued (SameBackupFile) takes the key as well, so users whose names give one
    // file are backed up once.
    void Enqueue(const QString& storedKey, const QString& file);
    const std::vector<CBackupUser>& Queue() const { return m_Queue; }

    // Starts the run over the queue; false while one runs. Before anything moves, the run writes
    // its journal (JournalPath) and takes the calls stored until then; the journal goes once the
    // run has ended.
    bool Start(CMTDaoDatabase* mainDb, const QString& waveDir);
    // A run that was cut off (the program was killed) left its journal: this takes that run's
    // queue, folders and calls, so that the next Start finishes it, whatever the arguments say.
    // False when there is no journal (or none that can be read, which then goes).
    bool LoadJournal();
    // The journal of the program folder.
    static QString JournalPath(const QString& programDir);
    bool IsRunning() const { return m_thread.joinable(); }
    // Waits for the run, serving this thread's events meanwhile (so its relays are answered).
    void Wait();

    // Rows per transaction: copies into a backup database, deletes from the main database.
    int m_nBatchRows = 500;
    int m_nDeleteRows = 1000;
    // Tests: called after each step of a batch; false ends the run at once, as a crash would
    // (nothing more is done, nothing reported).
    enum Step { AfterJournal, AfterInsert, AfterMove, AfterDelete };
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

    bool WriteJournal(QString* error);
    QString BackupDir();

    CBackupHost* m_pHost;
    std::vector<CBackupUser> m_Queue;
    // The queue's files by their folded names.
    QHash<QString, size_t> m_QueueFiles;
    // The run taken from a journal: its folders and the last call it takes.
    bool m_bResume = false;
    QString m_strResumeWaveDir, m_strResumeBackupDir;
    qint64 m_nLastRowid = 0;
    CMTDaoDatabase* m_pMainDb = nullptr;
    QString m_strWaveDir;
    std::thread m_thread;
};
