#include "platform/filestore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Temporary files: hidden, short, and recognisable for the clean-up after a crash.
const char* const kTempPrefix = ".ksw-";
const char* const kTempSuffix = ".part";

QString Errno() {
    return QString::fromLocal8Bit(std::strerror(errno));
}

QByteArray Path(const QString& p) {
    return QFile::encodeName(p);
}

// Copies src into the open file out and flushes it to disk; false with the reason.
bool CopyInto(const QString& src, int out, const QString& outName, QString* error, bool sync = true) {
    const int in = ::open(Path(src).constData(), O_RDONLY | O_CLOEXEC);
    if (in < 0) {
        *error = src + ": " + Errno();
        return false;
    }
    bool ok = true;
    char buffer[1 << 16];
    for (;;) {
        const ssize_t n = ::read(in, buffer, sizeof buffer);
        if (n == 0) break;
        if (n < 0) {
            if (errno == EINTR) continue;
            ok = false;
            break;
        }
        for (ssize_t done = 0; done < n;) {
            const ssize_t w = ::write(out, buffer + done, size_t(n - done));
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) {
                ok = false;
                break;
            }
            done += w;
        }
        if (!ok) break;
    }
    if (ok && sync && ::fsync(out) != 0) ok = false;
    if (!ok) *error = outName + ": " + Errno();
    ::close(in);
    return ok;
}

} // namespace

// A new hidden file in the folder under a short name, so that it fits wherever the finished
// file's name fits; -1 with the reason.
int MakeTempFile(const QString& folder, QString* path, QString* error) {
    QByteArray name = Path(folder) + "/" + kTempPrefix + "XXXXXX" + kTempSuffix;
    const int fd = ::mkostemps(name.data(), int(std::strlen(kTempSuffix)), O_CLOEXEC);
    if (fd < 0) {
        *error = folder + ": " + Errno();
        return -1;
    }
    ::fchmod(fd, 0644);
    *path = QFile::decodeName(name);
    return fd;
}

// A copy of src in a new temporary file of the folder, flushed when asked; its path, or empty with
// the reason.
QString CopyToTemp(const QString& src, const QString& folder, QString* error, bool sync) {
    QString temp;
    const int out = MakeTempFile(folder, &temp, error);
    if (out < 0) return QString();
    bool ok = CopyInto(src, out, temp, error, sync);
    if (::close(out) != 0 && ok) {
        ok = false;
        *error = temp + ": " + Errno();
    }
    if (ok) return temp;
    ::unlink(Path(temp).constData());
    return QString();
}

// Gives the finished file temp the name dst, never over an existing file: a no-replace rename,
// else a hard link, else (a file system that has neither, such as FAT without the no-replace
// rename) an exclusive create of dst with the bytes copied in and flushed. temp is gone
// afterwards. false with the reason, or with none when dst exists already.
bool NameNoReplace(const QString& temp, const QString& dst, QString* error) {
    const QByteArray t = Path(temp), d = Path(dst);
    auto fail = [&](int err) {
        ::unlink(t.constData());
        if (err != EEXIST) *error = dst + ": " + QString::fromLocal8Bit(std::strerror(err));
        return false;
    };
    if (::renameat2(AT_FDCWD, t.constData(), AT_FDCWD, d.constData(), RENAME_NOREPLACE) == 0) return true;
    if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) return fail(errno);
    if (::link(t.constData(), d.constData()) == 0) {
        ::unlink(t.constData());
        return true;
    }
    if (errno != EPERM && errno != EOPNOTSUPP && errno != ENOSYS && errno != EMLINK) return fail(errno);
    const int out = ::open(d.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (out < 0) return fail(errno);
    QString why;
    bool ok = CopyInto(temp, out, dst, &why);
    if (::close(out) != 0 && ok) {
        ok = false;
        why = dst + ": " + Errno();
    }
    ::unlink(t.constData());
    if (!ok) {
        // The half-made file is ours: it was made above.
        ::unlink(d.constData());
        *error = why;
    }
    return ok;
}

// Flushes a file or folder to disk.
bool SyncFile(const QString& path, QString* error) {
    const int fd = ::open(Path(path).constData(), O_RDONLY | O_CLOEXEC);
    bool ok = fd >= 0 && ::fsync(fd) == 0;
    if (!ok) *error = path + ": " + Errno();
    if (fd >= 0) ::close(fd);
    return ok;
}

bool CopyFileNoReplace(const QString& src, const QString& dst, QString* error) {
    const QString temp = CopyToTemp(src, QFileInfo(dst).absolutePath(), error);
    return !temp.isEmpty() && NameNoReplace(temp, dst, error);
}

void RemoveTempFiles(const QString& folder) {
    for (const QString& part : QDir(folder).entryList({QString(kTempPrefix) + "*" + kTempSuffix},
                                                      QDir::Files | QDir::Hidden | QDir::System))
        QFile::remove(folder + "/" + part);
}
