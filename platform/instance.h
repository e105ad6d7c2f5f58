#pragma once
#include <QString>

// Takes the program's single-instance lock (a lock file in the user's runtime folder, named after
// the program) for the rest of the process. False when another running copy holds it.
bool AcquireSingleInstance(const QString& name);
// Takes a lock on the file <name>.lock in the program folder for the rest of the process, so that
// no second program runs on one folder (another account, another runtime folder).
enum class FolderLock {
    Taken,
    Held,   // a running program holds it
    Failed, // the lock file cannot be opened or locked (read-only folder, another account's file)
};
// On Failed, why says what the system answered.
FolderLock AcquireFolderLock(const QString& folder, const QString& name, QString* why = nullptr);
QString FolderLockPath(const QString& folder, const QString& name);
// Lets go of both (tests).
void ReleaseSingleInstance();
// The lock file's path for a name.
QString SingleInstanceLockPath(const QString& name);
