/*
 * Defines link, linkat and renameat2 in the program, ahead of the C library's own. Each call
 * compares its paths with the one folder that CNoLinkFolder registers, then either fails with a
 * chosen errno or goes on to the real function. The folder and its flag are shared by all threads
 * under one lock, and a second CNoLinkFolder replaces the first.
 */
#include "tests/support/nolinkfs.h"

#include <QFile>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <mutex>
#include <string>

namespace {

std::mutex g_lock;
std::string g_folder;
bool g_noRenameNoReplace = false;

// Compares text only, without resolving links or relative paths. The slash check keeps neighbours
// out: with /tmp/a registered, /tmp/a/x is inside, /tmp/ab is not.
bool Inside(const char* path) {
    std::lock_guard l(g_lock);
    return path && !g_folder.empty() && std::strncmp(path, g_folder.data(), g_folder.size()) == 0 &&
           path[g_folder.size()] == '/';
}

// RTLD_NEXT skips this definition; calling link by name would recurse.
template <typename F> F Real(const char* name) {
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

} // namespace

CNoLinkFolder::CNoLinkFolder(const QString& folder, bool noRenameNoReplace) {
    std::lock_guard l(g_lock);
    g_folder = QFile::encodeName(folder).toStdString();
    g_noRenameNoReplace = noRenameNoReplace;
}

CNoLinkFolder::~CNoLinkFolder() {
    std::lock_guard l(g_lock);
    // An empty name switches the refusals off.
    g_folder.clear();
}

extern "C" int link(const char* from, const char* to) {
    static const auto real = Real<int (*)(const char*, const char*)>("link");
    if (Inside(to)) {
        errno = EPERM;
        return -1;
    }
    return real(from, to);
}

extern "C" int linkat(int fromDir, const char* from, int toDir, const char* to, int flags) {
    static const auto real = Real<int (*)(int, const char*, int, const char*, int)>("linkat");
    if (Inside(to)) {
        errno = EPERM;
        return -1;
    }
    return real(fromDir, from, toDir, to, flags);
}

extern "C" int renameat2(int fromDir, const char* from, int toDir, const char* to, unsigned flags) {
    static const auto real = Real<int (*)(int, const char*, int, const char*, unsigned)>("renameat2");
    if (Inside(to) != Inside(from)) {
        errno = EXDEV;
        return -1;
    }
    if (Inside(to) && (flags & RENAME_NOREPLACE) && g_noRenameNoReplace) {
        errno = EINVAL;
        return -1;
    }
    return real(fromDir, from, toDir, to, flags);
}
