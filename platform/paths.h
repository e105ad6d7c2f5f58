#pragma once
#include <QString>

// Folder of the program file, without a trailing slash. Tests and tools may point it at another
// folder (SetModuleDir, or the environment variable KSW_PROGRAM_DIR).
QString ModuleDir();
void SetModuleDir(const QString& dir);
