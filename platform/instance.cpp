#include "platform/instance.h"

#include <QDir>
#include <QFile>
#include <QLockFile>
#include <QStandardPaths>
#include <memory>
#include <mutex>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
std::mutex g_lock;
std::unique_ptr<QLockFile> g_file;
int g_folderLock = -1;
} // namespace

QString SingleInstanceLockPath(const QString& name) {
    QString dir = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (dir.isEmpty()) dir = QDir::tempPath();
    return dir + "/" + name + ".lock";
}

bool AcquireSingleInstance(const QString& name) {
    std::lock_guard lock(g_lock);
    if (g_file) return true;
    auto file = std::make_unique<QLockFile>(SingleInstanceLockPath(name));
    file->setStaleLockTime(0); // a lock left by a dead process is taken over, a live one is not
    if (!file->tryLock(0)) return false;
    g_file = std::move(file);
    return true;
}

QString FolderLockPath(const QString& folder, const QString& name) {
    return folder + "/" + name + ".lock";
}

FolderLock AcquireFolderLock(const QString& folder, const QString& name, QString* why) {
    std::lock_guard lock(g_lock);
    if (g_folderLock >= 0) return FolderLock::Taken;
    const QByteArray path = QFile::encodeName(FolderLockPath(folder, name));
    // Read access is enough for the lock, so a file another account made serves as well. The
    // lock goes with the process, however it ends.
    const int fd = ::open(path.constData(), O_RDONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0) {
        // Without the lock nothing keeps a second program off this folder.
        if (why) *why = QString::fromLocal8Bit(std::strerror(errno));
        return FolderLock::Failed;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        ::close(fd);
        if (error == EWOULDBLOCK) return FolderLock::Held;
        if (why) *why = QString::fromLocal8Bit(std::strerror(error));
        return FolderLock::Failed;
    }
    // Other accounts must be able to open it to find it held.
    ::fchmod(fd, 0644);
    g_folderLock = fd;
    return FolderLock::Taken;
}

void ReleaseSingleInstance() {
    std::lock_guard lock(g_lock);
    g_file.reset();
    if (g_folderLock >= 0) ::close(g_folderLock);
    g_folderLock = -1;
}
