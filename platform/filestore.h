#pragma once
// Files put in place whole and never over another file: written under a short hidden temporary
// name in the target's folder, flushed, then named without replacing, also on file systems that
// lack the no-replace rename or hard links (FAT sticks).
#include <QString>

// A new hidden temporary file in the folder under a short name, so that it fits wherever the
// finished file's name fits; its descriptor, or -1 with the reason.
int MakeTempFile(const QString& folder, QString* path, QString* error);
// A copy of src in a new temporary file of the folder, flushed when asked; its path, or empty with
// the reason.
QString CopyToTemp(const QString& src, const QString& folder, QString* error, bool sync = true);
// Gives the finished file temp the name dst, never over an existing file. temp is gone afterwards.
// false with the reason, or with none when dst exists already.
bool NameNoReplace(const QString& temp, const QString& dst, QString* error);
// Copies src to a temporary name beside dst, flushes it and gives it the name dst unless that
// exists already; false with the reason, or with none when dst exists.
bool CopyFileNoReplace(const QString& src, const QString& dst, QString* error);
// Flushes a file or folder to disk.
bool SyncFile(const QString& path, QString* error);
// Removes the temporary files a cut-off copy left in the folder (never finished files).
void RemoveTempFiles(const QString& folder);
