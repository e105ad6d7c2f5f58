#include "platform/instance.h"

#include <QDir>
#include <QLockFile>
#include <QStandardPaths>
#include <memory>
#include <mutex>

namespace {
std::mutex g_lock;
std::unique_ptr<QLockFile> g_file;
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

void ReleaseSingleInstance() {
    std::lock_guard lock(g_lock);
    g_file.reset();
}
