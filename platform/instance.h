#pragma once
#include <QString>

// Takes the program's single-instance lock (a lock file in the user's runtime folder, named after
// the program) for the rest of the process. False when another running copy holds it.
bool AcquireSingleInstance(const QString& name);
// Lets go of it (tests).
void ReleaseSingleInstance();
// The lock file's path for a name.
QString SingleInstanceLockPath(const QString& name);
