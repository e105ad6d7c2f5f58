#pragma once
// The backup worker: each queued user's calls move from the main database into his own backup
// database in the backup folder, his recordings into its Wave sub-folder. Per user, rows are
// inserted in committed transactions; only then are the recordings of exactly those rows moved,
// and only then are exactly those rows deleted from the main database. An error leaves the
// user's remaining rows and files where they were and the worker goes on with the next user.
// The worker writes through connections of its own on its own threads: a commit waits for the
// disk, and the window's thread must never wait with it.
#include "app/Foundation.h"
#include "platform/filestore.h"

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

class CBackupFiles;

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
    // The run did not begin: this backup folder is not the one the backups went to before, or a
    // cut-off run that waits for it keeps its journal.
    QString folderAway;
};

// What the worker asks of the window side. Called on the worker's thread.
class CBackupHost {
public:
    virtual ~CBackupHost() = default;
    virtual QString GetBackupDir() = 0;
    virtual QString GetProgramDir() = 0;
    // The backup folder the backups went to and its mark's id, as the settings keep them (empty
    // before the first backup).
    virtual void GetUsedBackupFolder(QString* folder, QString* id) = 0;
    virtual void SetUsedBackupFolder(const QString& folder, const QString& id) = 0;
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
// Writes a journal whole or not at all: a temporary file beside it, flushed, renamed over it.
bool WriteJournalFile(const QString& path, const QByteArray& bytes, QString* error);

// The mark of a backup folder: a small file that holds the folder's id, so that a folder that has
// held backups is known again, and an empty folder in its place (a disk not attached) is not.
inline constexpr const char* kBackupMarkName = "ZQKSW-Backup.id";
// The id in the folder's mark; empty when there is none. *damaged: a file of that name that is not
// a mark.
QString ReadBackupMark(const QString& folder, bool* damaged = nullptr);
// Marks the folder with a new id, never over an existing file; the id, or empty with the reason.
QString MakeBackupMark(const QString& folder, QString* error);

// What the start finds of a cut-off run.
enum class CJournalState {
    None,       // no journal
    Loaded,     // the next Start finishes the run
    FolderAway, // its backup folder is not there, or is another one: the journal stays
    KeptAside,  // written for another program folder, or it cannot be read: renamed, it stays
};
struct CJournalNote {
    QString folder;     // FolderAway: the backup folder the run went to
    QString kept;       // KeptAside: the journal's new path
    QString reason;     // KeptAside: the language key of why
    QString writtenFor; // KeptAside for another program folder: that folder
};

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
    // It is taken only in the program folder and with the backup folder it was written for.
    CJournalState LoadJournal(CMTDaoDatabase* mainDb, CJournalNote* note = nullptr);
    // The journal of the program folder.
    static QString JournalPath(const QString& programDir);
    // Whether the next Start finishes a cut-off run.
    bool IsResuming() const { return m_bResume; }
    bool IsRunning() const { return m_thread.joinable(); }
    // Waits for the run, serving this thread's events meanwhile (so its relays are answered).
    void Wait();

    // Rows per transaction: copies into a backup database, deletes from the main database (at
    // most; a delete is sized to take about m_nDeleteBudgetMs, commit included, and commits early
    // once its statements alone took that long: a write of the window waits no longer).
    int m_nBatchRows = 500;
    int m_nDeleteRows = 4000;
    int m_nDeleteBudgetMs = 30;
    // Tests: called after each step of a batch; false ends the run at once, as a crash would
    // (nothing more is done, nothing reported).
    enum Step { AfterJournal, AfterInsert, AfterMove, AfterDelete };
    std::function<bool(Step step, int user)> m_fnStepHook;

private:
    struct Row;
    struct Delete {
        qint64 rowid;
        QVariant seq, wave, date;
        int user;
        QString key; // the person key, folded: the order of the person index
    };
    std::vector<Delete> m_Delete;
    struct MoveJob {
        int index = 0;
        std::vector<Row> rows;
        // A new backup database is filled under a hidden name (path) and takes its name (named)
        // once it is on disk.
        QString path, named, waveFolder, reason;
    };
    std::mutex m_lock;
    std::condition_variable m_jobReady;
    // Copied users, for the namer; named ones, for the mover.
    std::deque<std::unique_ptr<MoveJob>> m_Copied, m_Jobs;
    bool m_bCopiedClosed = false, m_bJobsClosed = false;
    std::atomic<bool> m_bStopped{false};
    struct MoveJob;
    void Run();
    // Copies the user's rows; the committed ones, for the mover, or null with the reason.
    std::unique_ptr<MoveJob> BackupUser(int index, QString* reason);
    void NameThread(CBackupReport& report, int n);
    void MoveThread(CBackupReport& report, int n);
    void MoveUser(MoveJob& job, CBackupReport& report);
    // Flushes the new backup databases of the jobs to disk and names them, so that no recording
    // moves before its call's copy is on disk under its name. A job whose file could not be named
    // keeps its name to be and says why.
    void NameNewFiles(std::vector<std::unique_ptr<MoveJob>>& jobs);
    // The deletes in the order that touches the fewest pages of the table and its indexes.
    void OrderDeletes();
    void Hook(Step step, int user);

    bool WriteJournal(QString* error);
    QString BackupDir();
    // Whether a new run may go into the folder: the one the backups went to before (its mark holds
    // the id the settings keep), or another one, which is then marked. false with the reason.
    bool AcceptBackupFolder(const QString& folder, QString* reason);
    // Renames the journal to a name of its own beside it; that name.
    QString KeepJournalAside(const QString& path);

    CBackupHost* m_pHost;
    std::vector<CBackupUser> m_Queue;
    // The backup folder's files when the run's first user was copied.
    std::unique_ptr<CBackupFiles> m_pFiles;
    // The queue's files by their folded names.
    QHash<QString, size_t> m_QueueFiles;
    // The run taken from a journal: its folders and the last call it takes.
    bool m_bResume = false;
    QString m_strResumeWaveDir, m_strResumeBackupDir;
    // The id of the run's backup folder.
    QString m_strBackupId;
    qint64 m_nLastRowid = 0;
    // The calls stored up to m_nLastRowid when the run began.
    qint64 m_nRunCalls = 0;
    CMTDaoDatabase* m_pMainDb = nullptr;
    QString m_strWaveDir;
    std::thread m_thread;
};
