/*
 * Finds the program folder from three sources in turn: the override, the environment variable,
 * then the folder of the running executable.
 */
#include "platform/paths.h"

#include <QCoreApplication>
#include <mutex>

namespace {
std::mutex g_mutex;
QString g_override;
} // namespace

QString ModuleDir() {
    {
        std::lock_guard lock(g_mutex);
        if (!g_override.isEmpty()) return g_override;
    }
    const QString env = qEnvironmentVariable("KSW_PROGRAM_DIR");
    if (!env.isEmpty()) return env;
    return QCoreApplication::applicationDirPath();
}

void SetModuleDir(const QString& dir) {
    std::lock_guard lock(g_mutex);
    // Trailing slashes go, but a lone "/" stays.
    g_override = dir;
    while (g_override.size() > 1 && g_override.endsWith('/')) g_override.chop(1);
}
