/*
 * Opens files for reading and checks their kind and size on the open descriptor, so that the file
 * checked is also the file read. Both public readers go through OpenChecked; one then reads
 * everything into memory, the other hands the descriptor to a QFile. The outcome is a code, with
 * an optional text for the user or a log.
 */
#include "platform/safefile.h"

#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Takes the largest unit that divides evenly: 1048576 gives "1 MB", 2048 gives "2 KB" and 1500
// gives "1500 bytes".
QString SizeText(qint64 bytes) {
    if (bytes >= (qint64(1) << 20) && bytes % (qint64(1) << 20) == 0)
        return QString::number(bytes >> 20) + " MB";
    if (bytes >= 1024 && bytes % 1024 == 0) return QString::number(bytes >> 10) + " KB";
    return QString::number(bytes) + " bytes";
}

// The descriptor of a regular file of at most maxBytes, or -1 with the result.
int OpenChecked(const QString& path, qint64 maxBytes, EFileRead* result, QString* error) {
    const QByteArray name = QFile::encodeName(path);
    // O_NONBLOCK lets the open of a FIFO without a writer return, O_NOCTTY keeps a terminal from
    // becoming the controlling one, and O_CLOEXEC keeps the descriptor out of programs started by
    // exec.
    const int fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        // Saved at once, since later calls may change errno.
        const int code = errno;
        *result = code == ENOENT ? EFileRead::Missing : EFileRead::Failed;
        if (error)
            *error = *result == EFileRead::Missing
                         ? FileReadText(*result, path, maxBytes)
                         : QFileInfo(path).fileName() + ": " + QString::fromLocal8Bit(std::strerror(code));
        return -1;
    }
    struct stat st {};
    *result = EFileRead::Ok;
    if (::fstat(fd, &st) != 0)
        *result = EFileRead::Failed;
    else if (!S_ISREG(st.st_mode))
        *result = EFileRead::NotRegular;
    else if (st.st_size > maxBytes)
        *result = EFileRead::TooLarge;
    if (*result != EFileRead::Ok) {
        ::close(fd);
        if (error) *error = FileReadText(*result, path, maxBytes);
        return -1;
    }
    // A regular file never waits; reads go on as usual.
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

} // namespace

QString FileReadText(EFileRead result, const QString& path, qint64 maxBytes) {
    const QString name = QFileInfo(path).fileName();
    switch (result) {
    case EFileRead::Ok:
        return QString();
    case EFileRead::Missing:
        return name + " does not exist";
    case EFileRead::NotRegular:
        return name + " is no regular file";
    case EFileRead::TooLarge:
        return name + " is larger than " + SizeText(maxBytes);
    case EFileRead::Failed:
        break;
    }
    return name + " cannot be read";
}

EFileRead ReadRegularFile(const QString& path, qint64 maxBytes, QByteArray* data, QString* error) {
    // Emptied first and filled only on Ok, so no failure leaves old or partial content behind.
    data->clear();
    EFileRead result = EFileRead::Failed;
    const int fd = OpenChecked(path, maxBytes, &result, error);
    if (fd < 0) return result;
    // Up to one byte past the bound: a file that grew meanwhile is refused, not cut.
    QByteArray buf;
    char chunk[65536];
    for (;;) {
        // With maxBytes 10 and 8 bytes read, room is 3: an eleventh byte is what shows that the
        // file is too large.
        const qint64 room = std::min<qint64>(maxBytes + 1 - buf.size(), qint64(sizeof chunk));
        if (room <= 0) break;
        const ssize_t n = ::read(fd, chunk, size_t(room));
        // A signal interrupted the read before any data came, so it is repeated.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            const int code = errno;
            ::close(fd);
            if (error)
                *error = QFileInfo(path).fileName() + ": " + QString::fromLocal8Bit(std::strerror(code));
            return EFileRead::Failed;
        }
        if (n == 0) break;
        buf.append(chunk, qsizetype(n));
    }
    const qint64 got = buf.size();
    ::close(fd);
    if (got > maxBytes) {
        if (error) *error = FileReadText(EFileRead::TooLarge, path, maxBytes);
        return EFileRead::TooLarge;
    }
    *data = std::move(buf);
    return EFileRead::Ok;
}

EFileRead OpenRegularFile(const QString& path, qint64 maxBytes, QFile* file, QString* error) {
    EFileRead result = EFileRead::Failed;
    const int fd = OpenChecked(path, maxBytes, &result, error);
    if (fd < 0) return result;
    // With AutoCloseHandle the QFile owns the descriptor once it is open; after a failure it is
    // still ours to close.
    if (!file->open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        if (error) *error = QFileInfo(path).fileName() + ": " + file->errorString();
        return EFileRead::Failed;
    }
    return EFileRead::Ok;
}
