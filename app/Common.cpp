/*
 * Creates folder chains, checks that files exist and tells whether two paths lead to one folder.
 * The comparison asks the file system first and falls back on resolved text when either path
 * cannot be read. Nothing here keeps state between calls.
 */
#include "app/Common.h"

#include "platform/paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <sys/stat.h>

QString CCommon::GetProgramDir() { return ModuleDir(); }

BOOL CCommon::CreateDirectories(const QString& path) {
    const qsizetype slash = path.lastIndexOf('/');
    if (slash < 0 || path == "/" || path == "//") return FALSE;
    // Parents come first because mkdir makes one level; the recursion ends at a part without a
    // slash.
    CreateDirectories(path.left(slash));
    const QFileInfo fi(path);
    // FALSE also covers a folder that was already there, so it does not by itself mean failure.
    if (fi.exists() && fi.isDir()) return FALSE;
    return QDir().mkdir(path) ? TRUE : FALSE;
}

BOOL CCommon::FileExist(const QString& path) {
    return !path.isEmpty() && QFileInfo::exists(path) ? TRUE : FALSE;
}

namespace {

// The path as it resolves: the deepest existing folder on it with its links resolved, then the
// rest as written.
QString ResolvedPath(const QString& path) {
    QString head = QDir::cleanPath(QDir(path).absolutePath());
    QStringList rest;
    while (!QFileInfo::exists(head) && head != QLatin1String("/")) {
        rest.prepend(QFileInfo(head).fileName());
        head = QFileInfo(head).absolutePath();
    }
    // With /a/link leading to /b, the missing /a/link/x becomes /b/x.
    QString resolved = QFileInfo(head).canonicalFilePath();
    if (resolved.isEmpty()) resolved = head;
    for (const QString& part : rest)
        resolved += (resolved.endsWith('/') ? "" : "/") + part;
    return resolved;
}

} // namespace

bool IsSameFolder(const QString& a, const QString& b) {
    if (a.isEmpty() || b.isEmpty()) return false;
    struct stat sa, sb;
    if (::stat(QFile::encodeName(a).constData(), &sa) == 0 &&
        ::stat(QFile::encodeName(b).constData(), &sb) == 0)
        return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
    return ResolvedPath(a) == ResolvedPath(b);
}
