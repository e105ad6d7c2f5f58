/*
 * Gives a test a real file system that can run out of space or refuse writes, and a way to run
 * code without root's rights. The constructor mounts a tmpfs and the destructor detaches it. Fill
 * and Unfill share one filler file, so the space can be taken and given back while mounted.
 * RunAsNobody stands apart and works through a forked child.
 */
#include "tests/support/smalldisk.h"

#include <QDir>
#include <QFile>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {
const char* kFiller = "/.filler";
}

CSmallDisk::CSmallDisk(const QString& folder, qint64 bytes) : m_strFolder(folder) {
    QDir().mkpath(folder);
    // At least one 4096-byte page is asked for, because tmpfs reads size=0 as no limit.
    const QByteArray options = "size=" + QByteArray::number(qMax<qint64>(bytes, 4096)) + ",mode=0777";
    if (::mount("tmpfs", QFile::encodeName(folder).constData(), "tmpfs", 0, options.constData()) != 0) {
        m_strReason = QStringLiteral("cannot mount a small tmpfs here (%1)")
                          .arg(QString::fromLocal8Bit(strerror(errno)));
        return;
    }
    m_bMounted = true;
}

CSmallDisk::~CSmallDisk() {
    // MNT_DETACH lets the unmount succeed while a file on the disk is still open.
    if (m_bMounted) ::umount2(QFile::encodeName(m_strFolder).constData(), MNT_DETACH);
}

qint64 CSmallDisk::FreeBytes() const {
    struct statvfs s {};
    if (::statvfs(QFile::encodeName(m_strFolder).constData(), &s) != 0) return -1;
    return qint64(s.f_bavail) * qint64(s.f_frsize);
}

bool CSmallDisk::Fill(qint64 leftBytes) {
    const qint64 take = FreeBytes() - leftBytes;
    if (take <= 0) return true;
    const int fd =
        ::open(QFile::encodeName(m_strFolder + kFiller).constData(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    if (fd < 0) return false;
    std::vector<char> zero(4096, 0);
    qint64 done = 0;
    while (done < take) {
        // The last write is cut to what remains: 10000 bytes go as 4096, 4096 and 1808.
        const ssize_t n = ::write(fd, zero.data(), size_t(std::min<qint64>(4096, take - done)));
        if (n <= 0) break;
        done += n;
    }
    ::close(fd);
    return FreeBytes() <= leftBytes;
}

bool CSmallDisk::MakeReadOnly() {
    return m_bMounted && ::mount(nullptr, QFile::encodeName(m_strFolder).constData(), nullptr,
                                 MS_REMOUNT | MS_RDONLY, nullptr) == 0;
}

void CSmallDisk::Unfill() {
    QFile::remove(m_strFolder + kFiller);
}

int RunAsNobody(int (*f)(void* arg), void* arg, QString* reason) {
    auto refuse = [reason](const QString& why) {
        if (reason) *reason = why;
        return -1;
    };
    if (::geteuid() != 0) return refuse("not root: cannot run a check as another user");
    const passwd* pw = ::getpwnam("nobody");
    if (!pw) return refuse("no user \"nobody\"");
    const uid_t uid = pw->pw_uid;
    const gid_t gid = pw->pw_gid;
    const pid_t pid = ::fork();
    if (pid < 0) return refuse("fork failed");
    if (pid == 0) {
        // Groups go first, since after setuid the child may no longer change them. _exit skips the
        // exit handlers and stdio buffers inherited from the parent.
        if (::setgroups(0, nullptr) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0) ::_exit(254);
        ::_exit(f(arg) & 0xFF);
    }
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
        return refuse("the child did not end normally");
    if (WEXITSTATUS(status) == 254) return refuse("the child could not become \"nobody\"");
    return WEXITSTATUS(status);
}
