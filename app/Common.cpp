#include "app/Common.h"

#include "platform/paths.h"

#include <QDir>
#include <QFileInfo>

QString CCommon::GetProgramDir() { return ModuleDir(); }

BOOL CCommon::CreateDirectories(const QString& path) {
    const qsizetype slash = path.lastIndexOf('/');
    if (slash < 0 || path == "/" || path == "//") return FALSE;
    CreateDirectories(path.left(slash));
    const QFileInfo fi(path);
    if (fi.exists() && fi.isDir()) return FALSE;
    return QDir().mkdir(path) ? TRUE : FALSE;
}

BOOL CCommon::FileExist(const QString& path) {
    return !path.isEmpty() && QFileInfo::exists(path) ? TRUE : FALSE;
}
