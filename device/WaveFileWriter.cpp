/*
 * Writes PCM wave files piece by piece, converts finished ones to MS ADPCM, and gives recordings
 * their final names without replacing a file already there. The writer needs SetFormat before
 * WriteHeader, because the header is computed from the fields it fills; header and samples both
 * pass through WriteRaw, which turns a failed write into a CFileException. The free functions
 * report by return value instead, with the reason in an optional error string. KeepLeftRecording
 * makes a playable file from what an ended program left, completing an existing header in place or
 * putting a new one in front of bare samples.
 */
#include "device/WaveFileWriter.h"

#include "device/AdpcmEncoder.h"
#include "platform/filestore.h"
#include "platform/paths.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <fcntl.h>
#include <sndfile.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// Least significant byte first, whatever the byte order of the machine: 8000 as a 32-bit value
// becomes 40 1F 00 00 in hex.
template <typename T> void PutLE(unsigned char* p, T v) {
    for (unsigned i = 0; i < sizeof(T); ++i)
        p[i] = static_cast<unsigned char>((v >> (8 * i)) & 0xFF);
}

// The errno value is looked at first because it names a full disk, quota or size limit exactly;
// the QFile error is the coarser fallback. For a failed open, an existing parent folder means
// access was denied, a missing one a bad path.
int CauseOf(const QFile& f, int err) {
    if (err == ENOSPC || err == EDQUOT || err == EFBIG) return CFileException::diskFull;
    switch (f.error()) {
    case QFileDevice::ResourceError:
        return CFileException::diskFull;
    case QFileDevice::PermissionsError:
        return CFileException::accessDenied;
    case QFileDevice::OpenError:
        return QFileInfo(f.fileName()).absoluteDir().exists() ? CFileException::accessDenied
                                                              : CFileException::badPath;
    default:
        return CFileException::genericException;
    }
}

} // namespace

CWaveFileWriter::CWaveFileWriter() = default;

CWaveFileWriter::~CWaveFileWriter() {
    Close();
}

// Returns TRUE even when the file could not be opened; the failure shows at the first WriteRaw,
// which finds the file closed and throws.
BOOL CWaveFileWriter::Open(const QString& folder, const QString& name) {
    const QString path = folder + "/" + name;
    CreateDirectories(folder);
    // Releases a file from an earlier Open, which the next assignment would otherwise leak.
    Close();
    m_pFile = new QFile(path);
    const QFileInfo fi(path);
    // Unbuffered: a write that the disk refuses fails at once, not later at a close that
    // cannot report it.
    if (fi.exists() && !fi.isDir()) {
        // An existing file is kept and new data goes behind its end.
        if (m_pFile->open(QIODevice::ReadWrite | QIODevice::Unbuffered)) m_pFile->seek(m_pFile->size());
    } else {
        m_pFile->open(QIODevice::ReadWrite | QIODevice::Truncate | QIODevice::Unbuffered);
    }
    return TRUE;
}

void CWaveFileWriter::WriteRaw(const void* data, qint64 count) {
    if (!m_pFile->isOpen()) throw CFileException{CFileException::genericException, m_pFile->fileName()};
    // Cleared so that a value left by some earlier call is not taken for the cause of this write's
    // failure.
    errno = 0;
    // A short write counts as a failure too, though part of the data may then be in the file.
    if (m_pFile->write(static_cast<const char*>(data), count) != count) {
        // Saved at once, since the calls made while building the exception may change errno.
        const int err = errno;
        throw CFileException{CauseOf(*m_pFile, err), m_pFile->fileName()};
    }
}

// Without an open file object the data is dropped silently, unlike in WriteHeader, which throws.
void CWaveFileWriter::Write(const void* data, unsigned count) {
    if (!m_pFile) return;
    WriteRaw(data, count);
}

// May be called repeatedly: the pointer is reset, so a second call, or the destructor after it,
// does nothing.
BOOL CWaveFileWriter::Close() {
    if (m_pFile) {
        m_pFile->close();
        delete m_pFile;
        m_pFile = nullptr;
    }
    return TRUE;
}

void CWaveFileWriter::SetFormat(WORD channels, DWORD samplesPerSec, WORD bitsPerSample) {
    m_wFormatTag = 1;
    m_nChannels = channels;
    m_nSamplesPerSec = samplesPerSec;
    // Bits per second divided by 8: 8000 Hz, 1 channel and 16 bits give 128000 >> 3 = 16000 bytes.
    m_nAvgBytesPerSec = static_cast<DWORD>(samplesPerSec * channels * bitsPerSample) >> 3;
    m_nBlockAlign = static_cast<WORD>((channels * bitsPerSample) / 8);
    m_wBitsPerSample = bitsPerSample;
}

// Writes at the current file position and does not seek, so it belongs at the start of an empty
// file. With 8000 frames of 2 bytes the data size is 16000 and the RIFF size 16036, the 36 being
// the header bytes that follow the RIFF size field.
void CWaveFileWriter::WriteHeader(DWORD sampleFrames) {
    if (!m_pFile) throw CFileException{CFileException::genericException, QString()};
    const DWORD dataSize = sampleFrames * m_nBlockAlign;
    // The field's width comes from the argument's type, which is why the literal values are
    // wrapped in DWORD.
    auto put = [this](auto value) {
        unsigned char b[sizeof(value)];
        PutLE<decltype(value)>(b, value);
        WriteRaw(b, sizeof(value));
    };
    WriteRaw("RIFF", 4);
    put(DWORD(dataSize + 36));
    WriteRaw("WAVEfmt ", 8);
    put(DWORD(16));
    put(m_wFormatTag);
    put(m_nChannels);
    put(m_nSamplesPerSec);
    put(m_nAvgBytesPerSec);
    put(m_nBlockAlign);
    put(m_wBitsPerSample);
    WriteRaw("data", 4);
    put(dataSize);
}

// TRUE only when the folder was made by this call; FALSE also covers an empty path and one that
// exists already, so it does not by itself mean failure.
BOOL CWaveFileWriter::CreateDirectories(const QString& path) {
    if (path.isEmpty()) return FALSE;
    const QFileInfo fi(path);
    if (fi.exists()) return FALSE;
    return QDir().mkpath(path) ? TRUE : FALSE;
}

QString CWaveFileWriter::GetProgramDir() {
    return ModuleDir();
}

namespace {

struct SndFile {
    SNDFILE* f = nullptr;
    ~SndFile() {
        if (f) sf_close(f);
    }
};

// Returns false so that callers can report and leave in one statement; error may be null.
bool Fail(QString* error, const QString& text) {
    if (error) *error = text;
    return false;
}

} // namespace

// Source and arguments are checked before the temporary file is made, so a refusal there leaves
// nothing on disk. The output gets its final name only after it was encoded, flushed and read
// back.
bool ConvertWaveToAdpcm(const QString& inPath, const QString& outPath, QString* error) {
    SF_INFO inInfo{};
    SndFile in;
    const QByteArray inName = QFile::encodeName(inPath);
    in.f = sf_open(inName.constData(), SFM_READ, &inInfo);
    // With no handle to ask, libsndfile gives the reason of the last failed open through a null
    // pointer.
    if (!in.f) return Fail(error, QStringLiteral("cannot read %1: %2").arg(inPath, sf_strerror(nullptr)));
    if (inInfo.frames <= 0) return Fail(error, QStringLiteral("%1 holds no samples").arg(inPath));
    if (QFileInfo::exists(outPath)) return Fail(error, QStringLiteral("%1 exists already").arg(outPath));

    if (inInfo.channels < 1 || inInfo.channels > 2 || inInfo.samplerate <= 0)
        return Fail(error, QStringLiteral("MS ADPCM cannot hold %1 Hz, %2 channels")
                               .arg(QString::number(inInfo.samplerate), QString::number(inInfo.channels)));
    // Written under a temporary name in the destination folder, so that the final naming
    // never leaves a half-written recording behind.
    QString tmpPath, why;
    const int fd = MakeTempFile(QFileInfo(outPath).absolutePath(), &tmpPath, &why);
    if (fd < 0) return Fail(error, QStringLiteral("cannot create a file for %1: %2").arg(outPath, why));
    // Removes the temporary file on each early return below, until keep is set.
    struct TmpGuard {
        QString path;
        bool keep = false;
        ~TmpGuard() {
            if (!keep) QFile::remove(path);
        }
    } guard{tmpPath};
    {
        // This scope ends before the flush and the read-back, so that out is closed by then.
        CMsAdpcmEncoder encoder(inInfo.channels, inInfo.samplerate);
        QFile out;
        if (!out.open(fd, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle)) {
            ::close(fd);
            return Fail(error, QStringLiteral("cannot write %1: %2").arg(tmpPath, out.errorString()));
        }
        // The header is written again at the end with the frames actually read.
        if (out.write(encoder.FileHeader(0)) < 0)
            return Fail(error, QStringLiteral("write error on %1: %2").arg(tmpPath, out.errorString()));
        const int perBlock = encoder.SamplesPerBlock();
        constexpr int kBlocksPerRead = 64;
        // Samples are interleaved, so the buffer holds frames times channels.
        std::vector<short> buf(static_cast<size_t>(perBlock) * kBlocksPerRead * inInfo.channels);
        QByteArray blocks;
        sf_count_t total = 0;
        for (;;) {
            const sf_count_t n = sf_readf_short(in.f, buf.data(), sf_count_t(perBlock) * kBlocksPerRead);
            if (n <= 0) break;
            // Rounded up so that a partial block at the end is encoded too: with 500 frames per
            // block, 1200 frames read give 1699 / 500 = 3 blocks, holding 500, 500 and 200 frames.
            const int count = static_cast<int>((n + perBlock - 1) / perBlock);
            blocks.resize(qsizetype(count) * encoder.BlockAlign());
            for (int b = 0; b < count; ++b) {
                const int frames =
                    static_cast<int>(std::min<sf_count_t>(perBlock, n - sf_count_t(b) * perBlock));
                encoder.EncodeBlock(buf.data() + size_t(b) * perBlock * inInfo.channels, frames,
                                    reinterpret_cast<std::uint8_t*>(blocks.data()) +
                                        qsizetype(b) * encoder.BlockAlign());
            }
            if (out.write(blocks) != blocks.size())
                return Fail(error, QStringLiteral("write error on %1: %2").arg(tmpPath, out.errorString()));
            total += n;
        }
        // The loop ends the same way at the end of the file and on a read error; only this check
        // tells them apart.
        if (sf_error(in.f) != SF_ERR_NO_ERROR)
            return Fail(error, QStringLiteral("read error on %1: %2").arg(inPath, sf_strerror(in.f)));
        if (total == 0) return Fail(error, QStringLiteral("%1 holds no samples").arg(inPath));
        if (total > sf_count_t(UINT32_MAX / 2))
            return Fail(error, QStringLiteral("%1 is too long for one wave file").arg(inPath));
        if (!out.seek(0) || out.write(encoder.FileHeader(static_cast<std::uint32_t>(total))) < 0 ||
            !out.flush())
            return Fail(error, QStringLiteral("cannot finish %1: %2").arg(tmpPath, out.errorString()));
    }
    if (!SyncFile(tmpPath, &why)) return Fail(error, QStringLiteral("cannot flush %1").arg(why));
    {
        // What was written must read back as the whole call.
        SF_INFO check{};
        SndFile back;
        back.f = sf_open(QFile::encodeName(tmpPath).constData(), SFM_READ, &check);
        // Only fewer frames than the source count as a loss; a larger count is accepted.
        if (!back.f || check.frames < inInfo.frames ||
            (check.format & SF_FORMAT_SUBMASK) != SF_FORMAT_MS_ADPCM)
            return Fail(error, QStringLiteral("%1 does not read back whole").arg(tmpPath));
    }
    // The temporary file is gone after this, named or not.
    guard.keep = true;
    // An empty reason means that the name was taken in the meantime; the check at the top cannot
    // rule that out.
    if (!NameNoReplace(tmpPath, outPath, &why))
        return Fail(error, why.isEmpty()
                               ? QStringLiteral("%1 exists already").arg(outPath)
                               : QStringLiteral("cannot name the converted file %1: %2").arg(outPath, why));
    return true;
}

bool StoreFileNoReplace(const QString& source, const QString& dest, bool move, QString* error) {
    const QByteArray src = QFile::encodeName(source);
    if (QFileInfo::exists(dest)) return Fail(error, QStringLiteral("%1 exists already").arg(dest));
    if (move) {
        // The kernel checks and renames in one step, so a file created after the check above is
        // not overwritten.
        if (::renameat2(AT_FDCWD, src.constData(), AT_FDCWD, QFile::encodeName(dest).constData(),
                        RENAME_NOREPLACE) == 0)
            return true;
        if (errno == EEXIST) return Fail(error, QStringLiteral("%1 exists already").arg(dest));
        // Another file system (or one without the flag): copy, then remove the source.
    }
    QString why;
    if (!CopyFileNoReplace(source, dest, &why))
        return Fail(error, why.isEmpty() ? QStringLiteral("%1 exists already").arg(dest)
                                         : QStringLiteral("cannot store %1: %2").arg(dest, why));
    // Reached only after the copy succeeded, so a failed copy leaves the source in place.
    if (move) ::unlink(src.constData());
    return true;
}

namespace {

// Reverse of PutLE, starting from the highest byte. The cast keeps bytes of 0x80 and above from
// being sign-extended.
std::uint32_t GetLE(const QByteArray& b, int at, int size) {
    std::uint32_t v = 0;
    for (int i = size - 1; i >= 0; --i)
        v = (v << 8) | static_cast<unsigned char>(b[at + i]);
    return v;
}

// The 44-byte header of mono 8-bit PCM at 8000 Hz with dataSize bytes.
QByteArray Pcm8Header(std::uint32_t dataSize) {
    unsigned char h[44] = {'R', 'I', 'F', 'F', 0, 0, 0,   0,   'W', 'A', 'V', 'E', 'f', 'm', 't',
                           ' ', 16,  0,   0,   0, 1, 0,   1,   0,   0,   0,   0,   0,   0,   0,
                           0,   0,   1,   0,   8, 0, 'd', 'a', 't', 'a', 0,   0,   0,   0};
    PutLE<std::uint32_t>(h + 4, dataSize + 36);
    PutLE<std::uint32_t>(h + 24, 8000);
    // Bytes per second equal the sample rate here, as one frame is one byte.
    PutLE<std::uint32_t>(h + 28, 8000);
    PutLE<std::uint32_t>(h + 40, dataSize);
    return QByteArray(reinterpret_cast<const char*>(h), 44);
}

} // namespace

// Returns the new path, or an empty string. Empty with error untouched means there was no regular
// file or nothing recorded; on a failure error is set.
QString KeepLeftRecording(const QString& tempPath, QString* error) {
    const QFileInfo info(tempPath);
    if (info.isSymLink() || !info.isFile()) return QString();
    const QDateTime when = info.birthTime().isValid() ? info.birthTime() : info.lastModified();
    QFile f(tempPath);
    if (!f.open(QIODevice::ReadWrite)) {
        Fail(error, QStringLiteral("cannot open %1: %2").arg(tempPath, f.errorString()));
        return QString();
    }
    const QByteArray head = f.read(44);
    // A frame size of 0 is refused here because the next lines divide by it.
    const bool wave = head.size() == 44 && head.startsWith("RIFF") && head.mid(8, 8) == "WAVEfmt " &&
                      GetLE(head, 16, 4) == 16 && head.mid(36, 4) == "data" && GetLE(head, 32, 2) > 0;
    const qint64 align = wave ? GetLE(head, 32, 2) : 1;
    // Whole frames only, capped so that data + 36 still fits the 32-bit RIFF size. With a frame
    // size of 2 and a file of 1047 bytes, 1003 bytes follow the header and 1002 are kept.
    const qint64 data = std::min<qint64>((f.size() - (wave ? 44 : 0)) / align * align,
                                         qint64(0xFFFFFFFFu - 36) / align * align);
    if (data <= 0) {
        // Nothing was recorded.
        f.close();
        QFile::remove(tempPath);
        return QString();
    }
    if (wave) {
        // The sizes an ended program could not write.
        unsigned char sizes[4];
        PutLE<std::uint32_t>(sizes, std::uint32_t(data + 36));
        // A write cut in a frame leaves a part of it behind the last whole one.
        bool ok = f.resize(44 + data) && f.seek(4) && f.write(reinterpret_cast<const char*>(sizes), 4) == 4;
        PutLE<std::uint32_t>(sizes, std::uint32_t(data));
        ok = ok && f.seek(40) && f.write(reinterpret_cast<const char*>(sizes), 4) == 4 && f.flush();
        if (!ok) {
            Fail(error, QStringLiteral("cannot write %1: %2").arg(tempPath, f.errorString()));
            return QString();
        }
    }
    f.close();
    const QString base = info.absolutePath() + "/Unfiled_" + when.toString("yyyyMMddHHmmss");
    // The first try has no number, later ones end in _2 up to _999.
    for (int i = 1; i < 1000; ++i) {
        const QString dest = base + (i > 1 ? "_" + QString::number(i) : QString()) + ".wav";
        if (QFileInfo::exists(dest)) continue;
        if (wave) {
            QString why;
            if (StoreFileNoReplace(tempPath, dest, true, &why)) return dest;
            // The name was taken between the check and the move, so the next number is tried.
            if (QFileInfo::exists(dest)) continue;
            Fail(error, why);
            return QString();
        }
        // Without a header: the header goes in front of the samples in a new file.
        QFile out(dest);
        // NewOnly makes the open fail if the file exists, so a name taken since the check is not
        // overwritten.
        if (!out.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
            if (QFileInfo::exists(dest)) continue;
            Fail(error, QStringLiteral("cannot create %1: %2").arg(dest, out.errorString()));
            return QString();
        }
        QFile in(tempPath);
        bool ok = in.open(QIODevice::ReadOnly) && out.write(Pcm8Header(std::uint32_t(data))) == 44;
        // Copies in pieces of at most 65536 bytes: 150000 bytes go as 65536, 65536 and 18928. An
        // empty read before the end counts as a failure.
        for (qint64 left = data; ok && left > 0;) {
            const QByteArray chunk = in.read(std::min<qint64>(left, 1 << 16));
            ok = !chunk.isEmpty() && out.write(chunk) == chunk.size();
            left -= chunk.size();
        }
        ok = ok && out.flush();
        if (!ok) {
            Fail(error, QStringLiteral("cannot write %1: %2").arg(dest, out.errorString()));
            // Drops the incomplete copy; the temporary file still holds the samples for another
            // try.
            out.remove();
            return QString();
        }
        out.close();
        in.close();
        // The source goes only once the new file was written and flushed without an error.
        QFile::remove(tempPath);
        return dest;
    }
    Fail(error, QStringLiteral("no free name for %1").arg(base));
    return QString();
}
