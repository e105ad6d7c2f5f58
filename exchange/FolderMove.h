#pragma once
// Moving files along when the recording folder or the backup folder changes: the files that calls
// name in the old folder go to the new one by the backup's safe move (never over another file, a
// copy flushed before it takes its name, the original removed last), on a thread of their own.
// The journal in the program folder names the folders from before the first file moves until
// the last has, so a move cut off by a kill is finished at the next start.
#include "app/Common.h"
#include "app/MTDao.h"
#include "exchange/BackupWorker.h"

#include <QStringList>
#include <functional>
#include <thread>
#include <vector>

struct CFolderMoveReport {
    int moved = 0;
    std::vector<CBackupFailure> failures; // the file and why it stayed
};

// The files that calls name in change.from, as paths relative to it, in the order they move. The
// recording folder: the recordings of the main database's calls. The backup folder: for each
// backup database its calls' recordings (as "Wave/<name>"), then its journal files, then the
// database itself, so that a cut-off move finds the rest through the databases still there; a
// database whose name the new folder holds already is listed alone (its move reports the
// conflict) and its recordings stay with it. A database that cannot be read names nothing.
QStringList FilesToMove(const CFolderChange& change, CMTDaoDatabase* mainDb);
// The number of backup databases among the files (the rest are recordings).
int BackupDatabasesIn(const QStringList& files);

class CFolderMover {
public:
    ~CFolderMover();
    // Writes the journal, then moves on a thread of its own and calls done there at the end. False
    // with the reason when the journal cannot be written; nothing moves then.
    bool Start(const std::vector<CFolderChange>& changes, const QString& programDir, CMTDaoDatabase* mainDb,
               std::function<void(const CFolderMoveReport&)> done, QString* error);
    // The changes of a move that a kill cut off; empty when there is none.
    static std::vector<CFolderChange> LoadJournal(const QString& programDir);
    static QString JournalPath(const QString& programDir);
    bool IsRunning() const { return m_thread.joinable(); }
    // Waits for the move, serving this thread's events meanwhile.
    void Wait();

    // Tests: called after each file; false ends the move at once, as a kill would.
    std::function<bool(const QString& file)> m_fnStepHook;

private:
    std::thread m_thread;
};
