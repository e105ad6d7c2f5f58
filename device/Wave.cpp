/*
 * Keeps PCM sound in memory, reads and writes it as WAV data, and records it from a wave input.
 * For a recording, Open comes first and Record queues two buffers; WaveInProc then takes each
 * returned buffer on the delivery thread, appends it to the spool file or keeps it as a memory
 * block, and queues the slot again until m_bStopped is set. After Stop, FinishSpool completes the
 * file's header, or GetWave joins the blocks. CWave reports file trouble by throwing
 * CFileException, while the device calls return FALSE and leave their code in m_nLastResult.
 */
#include "device/Wave.h"

#include <QFile>
#include <QFileDevice>

#include <algorithm>
#include <cstring>
#include <thread>

// ---- CSampleBuffer ----

CSampleBuffer::~CSampleBuffer() {
    delete[] m_pData;
}

// The old samples are lost and the new block is uninitialised, so the caller has to fill it. A
// count of 0 still gives a non-null block.
void CSampleBuffer::SetNumSamples(DWORD count, DWORD size) {
    delete[] m_pData;
    m_pData = new BYTE[size_t(count) * size];
    m_nCount = count;
    m_nSampleSize = size;
}

// Takes ownership: data must come from new BYTE[], since it is later released with delete[].
// Passing the block already held only changes its count and sample size.
void CSampleBuffer::SetBuffer(BYTE* data, DWORD count, DWORD size) {
    if (data != m_pData) delete[] m_pData;
    m_pData = data;
    m_nCount = count;
    m_nSampleSize = size;
}

// An existing block keeps its size: longer input is cut and shorter input is padded with zeros.
// With room for 100 samples of 2 bytes, copying 60 fills 120 bytes and leaves 80 at zero. The
// source must not lie in this block, which is cleared first.
void CSampleBuffer::CopyBuffer(const void* data, DWORD count, DWORD size) {
    if (!m_pData) SetNumSamples(count, size);
    const size_t own = size_t(m_nCount) * m_nSampleSize;
    std::memset(m_pData, 0, own);
    const size_t bytes = std::min(size_t(std::min(count, m_nCount)) * size, own);
    if (bytes) std::memcpy(m_pData, data, bytes);
}

// ---- CWave ----

namespace {

// A device that is not a file has no name to report, so the exception then carries an empty one.
[[noreturn]] void ThrowFileError(const QIODevice& io, int cause) {
    const auto* f = qobject_cast<const QFileDevice*>(&io);
    throw CFileException{cause, f ? f->fileName() : QString()};
}

// A short write counts as a failure too. Only a file device can report a full disk; other devices
// give the generic cause.
void WriteOrThrow(QIODevice& io, const void* data, qint64 n) {
    if (n > 0 && io.write(static_cast<const char*>(data), n) != n)
        ThrowFileError(io, qobject_cast<QFileDevice*>(&io) &&
                                   static_cast<QFileDevice&>(io).error() == QFileDevice::ResourceError
                               ? CFileException::diskFull
                               : CFileException::genericException);
}

// Writes the lowest byte first whatever the byte order of the machine: the DWORD 44100 (0xAC44)
// becomes 44 AC 00 00.
template <typename T> void PutLE(QIODevice& io, T v) {
    unsigned char b[sizeof(T)];
    for (unsigned i = 0; i < sizeof(T); ++i)
        b[i] = static_cast<unsigned char>((v >> (8 * i)) & 0xFF);
    WriteOrThrow(io, b, sizeof(T));
}

// The counterpart of PutLE; input that ends inside the value throws invalidFile.
template <typename T> T GetLE(QIODevice& io) {
    unsigned char b[sizeof(T)];
    if (io.read(reinterpret_cast<char*>(b), sizeof(T)) != qint64(sizeof(T)))
        ThrowFileError(io, CFileException::invalidFile);
    T v = 0;
    for (unsigned i = 0; i < sizeof(T); ++i)
        v = T(v | T(b[i]) << (8 * i));
    return v;
}

// Consumes the tag while checking it. The local buffer limits n to 8.
void Expect(QIODevice& io, const char* tag, int n) {
    char b[8];
    if (io.read(b, n) != n || std::memcmp(b, tag, size_t(n)) != 0)
        ThrowFileError(io, CFileException::invalidFile);
}

} // namespace

CWave::CWave() = default;

// Copies the samples themselves, because each CSampleBuffer deletes its own block and two waves
// can't share one.
CWave::CWave(const CWave& other) : m_Format(other.m_Format) {
    m_Samples.SetNumSamples(other.GetNumSamples(), other.m_Format.nBlockAlign);
    m_Samples.CopyBuffer(other.GetBuffer(), other.GetNumSamples(), other.m_Format.nBlockAlign);
}

CWave& CWave::operator=(const CWave& other) {
    // Without this test, SetNumSamples below would delete the very samples that are to be copied.
    if (this == &other) return *this;
    m_Format = other.m_Format;
    m_Samples.SetNumSamples(other.GetNumSamples(), other.m_Format.nBlockAlign);
    m_Samples.CopyBuffer(other.GetBuffer(), other.GetNumSamples(), other.m_Format.nBlockAlign);
    return *this;
}

CWave::~CWave() = default;

// Derives the byte rate and block size and drops the samples held so far. One channel at 8000 Hz
// and 16 bits gives 16000 bytes per second and blocks of 2 bytes.
void CWave::BuildFormat(WORD channels, DWORD samplesPerSec, WORD bitsPerSample) {
    m_Format.wFormatTag = WAVE_FORMAT_PCM;
    m_Format.nChannels = channels;
    m_Format.nSamplesPerSec = samplesPerSec;
    m_Format.wBitsPerSample = bitsPerSample;
    m_Format.nAvgBytesPerSec = DWORD(samplesPerSec * channels * bitsPerSample) >> 3;
    m_Format.nBlockAlign = WORD((channels * bitsPerSample) / 8);
    m_Samples.SetNumSamples(0, m_Format.nBlockAlign);
}

// The wave takes over the block; count is in sample frames, not bytes.
void CWave::SetBuffer(BYTE* data, DWORD count) {
    m_Samples.SetBuffer(data, count, m_Format.nBlockAlign);
}

void CWave::CopyBuffer(const void* data, DWORD count) {
    // Allocating first makes the block fit the input exactly, so nothing is cut or padded. The
    // input must not be this wave's own buffer, which is freed here.
    m_Samples.SetNumSamples(count, m_Format.nBlockAlign);
    m_Samples.CopyBuffer(data, count, m_Format.nBlockAlign);
}

void CWave::Save(const QString& path) const {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw CFileException{f.error() == QFileDevice::PermissionsError ? int(CFileException::accessDenied)
                                                                        : int(CFileException::badPath),
                             path};
    Save(f);
    f.close();
    // Buffered data may reach the disk only in close, so a late write error shows up here.
    if (f.error() != QFileDevice::NoError) throw CFileException{CFileException::genericException, path};
}

// Writes a fixed header of 44 bytes and then the samples. The RIFF size at offset 4 leaves out the
// first 8 bytes, hence dataSize + 36: for 8000 frames of 2 bytes, dataSize is 16000 and the RIFF
// size 16036. FinishSpool relies on this layout.
void CWave::Save(QIODevice& file) const {
    const DWORD dataSize = GetNumSamples() * m_Format.nBlockAlign;
    WriteOrThrow(file, "RIFF", 4);
    PutLE<DWORD>(file, dataSize + 36);
    WriteOrThrow(file, "WAVEfmt ", 8);
    PutLE<DWORD>(file, 16);
    PutLE<WORD>(file, m_Format.wFormatTag);
    PutLE<WORD>(file, m_Format.nChannels);
    PutLE<DWORD>(file, m_Format.nSamplesPerSec);
    PutLE<DWORD>(file, m_Format.nAvgBytesPerSec);
    PutLE<WORD>(file, m_Format.nBlockAlign);
    PutLE<WORD>(file, m_Format.wBitsPerSample);
    WriteOrThrow(file, "data", 4);
    PutLE<DWORD>(file, dataSize);
    WriteOrThrow(file, GetBuffer(), dataSize);
}

// Accepts only the layout that Save writes, with the data chunk right behind a 16-byte format. The
// RIFF size is read but not used.
void CWave::Load(QIODevice& file) {
    Expect(file, "RIFF", 4);
    GetLE<DWORD>(file);
    Expect(file, "WAVEfmt ", 8);
    GetLE<DWORD>(file); // format chunk size: the fields follow at once
    WAVEFORMATEX f;
    f.wFormatTag = GetLE<WORD>(file);
    f.nChannels = GetLE<WORD>(file);
    f.nSamplesPerSec = GetLE<DWORD>(file);
    f.nAvgBytesPerSec = GetLE<DWORD>(file);
    f.nBlockAlign = GetLE<WORD>(file);
    f.wBitsPerSample = GetLE<WORD>(file);
    Expect(file, "data", 4);
    // The block size divides the data size below, so zero has to be refused before that.
    if (f.nBlockAlign == 0) ThrowFileError(file, CFileException::invalidFile);
    m_Format = f;
    const DWORD dataSize = GetLE<DWORD>(file);
    // A part frame at the end is left out: 101 data bytes in blocks of 2 give 50 frames.
    const DWORD frames = dataSize / f.nBlockAlign;
    m_Samples.SetNumSamples(frames, f.nBlockAlign);
    const qint64 bytes = qint64(frames) * f.nBlockAlign;
    std::memset(m_Samples.GetData(), 0, size_t(bytes));
    qint64 got = 0;
    // One read may return less than was asked for, so reading goes on until all bytes are in.
    while (got < bytes) {
        const qint64 n = file.read(reinterpret_cast<char*>(m_Samples.GetData()) + got, bytes - got);
        if (n <= 0) break; // a short file leaves the rest zero
        got += n;
    }
}

// ---- CAudioDevice ----

BOOL CAudioDevice::IsInputFormat(const CWave& wave) const {
    const WAVEFORMATEX f = wave.GetFormat();
    // WAVE_FORMAT_QUERY only asks whether the device takes the format; nothing is opened, so no
    // handle is needed.
    return waveInOpen(nullptr, m_nDevice, &f, nullptr, 0, WAVE_FORMAT_QUERY) == MMSYSERR_NOERROR ? TRUE
                                                                                                 : FALSE;
}

// ---- CAudioRecorder ----

CAudioRecorder::CAudioRecorder() = default;

CAudioRecorder::~CAudioRecorder() {
    // The input is closed first, because its callback uses the spool, the blocks and the buffers
    // released below.
    Close();
    // An unfinished spool stays as it is: the next start keeps it.
    delete m_pSpool;
    for (CSampleBuffer* b : m_listBlocks)
        delete b;
    m_listBlocks.clear();
    FreeBuffers();
}

// The device must have handed the buffers back by now. The null pointers make AddNextBuffer
// allocate again.
void CAudioRecorder::FreeBuffers() {
    for (WAVEHDR& h : m_WaveHdr) {
        delete[] h.lpData;
        h.lpData = nullptr;
    }
}

// Goes through BuildFormat, so the byte rate and block size are worked out anew and the samples in
// m_Wave are dropped.
void CAudioRecorder::SetFormat(const WAVEFORMATEX& format) {
    m_Wave.BuildFormat(format.nChannels, format.nSamplesPerSec, format.wBitsPerSample);
}

// The recorder itself is passed as the callback's instance, so it must stay at its address while
// the input is open. No sound is taken until Record.
BOOL CAudioRecorder::Open() {
    const WAVEFORMATEX f = m_Wave.GetFormat();
    HWAVEIN h = nullptr;
    m_nLastResult = waveInOpen(&h, m_Device.GetDevice(), &f, &CAudioRecorder::WaveInProc, DWORD_PTR(this),
                               CALLBACK_FUNCTION);
    if (m_nLastResult != MMSYSERR_NOERROR) return FALSE;
    m_hWaveIn = h;
    return TRUE;
}

BOOL CAudioRecorder::AddNextBuffer() {
    // The two slots take turns. With 0 and 1 queued in that order, slot 0 comes back first and the
    // index moves from 1 to 0, so the slot just emptied is used again.
    m_nBufferIndex = m_nBufferIndex == 1 ? 0 : m_nBufferIndex + 1;
    WAVEHDR& h = m_WaveHdr[m_nBufferIndex];
    if (!h.lpData) h.lpData = new char[m_nBufferSize];
    std::memset(h.lpData, 0, m_nBufferSize);
    h.dwBufferLength = m_nBufferSize;
    h.dwBytesRecorded = 0;
    h.dwFlags = 0;
    // WaveInProc finds the recorder through this field when the buffer comes back.
    h.dwUser = DWORD_PTR(this);
    m_nLastResult = waveInPrepareHeader(m_hWaveIn, &h, sizeof(WAVEHDR));
    if (m_nLastResult != MMSYSERR_NOERROR) return FALSE;
    m_nLastResult = waveInAddBuffer(m_hWaveIn, &h, sizeof(WAVEHDR));
    return m_nLastResult == MMSYSERR_NOERROR ? TRUE : FALSE;
}

BOOL CAudioRecorder::Record(DWORD bufferBytes) {
    // Ends a running recording, so its buffers are back before they are freed below. Stop sets
    // m_bStopped, which therefore has to be cleared afterwards.
    if (!Stop()) return FALSE;
    m_bStopped = 0;
    m_bInputLost = 0;
    for (CSampleBuffer* b : m_listBlocks)
        delete b;
    m_listBlocks.clear();
    FreeBuffers();
    const WAVEFORMATEX f = m_Wave.GetFormat();
    // Setting the same format again empties m_Wave, so the Save below writes a header alone and no
    // sound left from an earlier GetWave.
    SetFormat(f);
    delete m_pSpool;
    m_pSpool = nullptr;
    m_nSpooledFrames = 0;
    m_nSpoolFailure = CFileException::none;
    if (!m_strSpoolPath.isEmpty()) {
        auto* spool = new QFile(m_strSpoolPath);
        try {
            if (!spool->open(QIODevice::WriteOnly | QIODevice::Truncate))
                throw CFileException{CFileException::accessDenied, m_strSpoolPath};
            m_Wave.Save(*spool); // the header of no samples yet
            if (!spool->flush()) throw CFileException{CFileException::genericException, m_strSpoolPath};
            m_pSpool = spool;
        } catch (const CFileException&) {
            // A spool that can't be set up doesn't stop the recording: m_pSpool stays null and
            // WaveInProc collects memory blocks instead.
            spool->remove();
            delete spool;
        }
    }
    // AddNextBuffer moves on before it uses a slot, so starting at 1 fills slot 0 first.
    m_nBufferIndex = 1;
    m_nBufferSize = bufferBytes;
    // With two buffers queued, the input can fill one while the other is being handled.
    if (!AddNextBuffer() || !AddNextBuffer()) return FALSE;
    m_nLastResult = waveInStart(m_hWaveIn);
    return m_nLastResult == MMSYSERR_NOERROR ? TRUE : FALSE;
}

// The remaining buffers stay queued and m_bStopped is untouched, so Continue can resume the same
// recording.
BOOL CAudioRecorder::Pause() {
    if (!m_hWaveIn) return TRUE;
    m_nLastResult = waveInStop(m_hWaveIn);
    return m_nLastResult == MMSYSERR_NOERROR ? TRUE : FALSE;
}

BOOL CAudioRecorder::Continue() {
    if (!m_hWaveIn) return TRUE;
    m_nLastResult = waveInStart(m_hWaveIn);
    return m_nLastResult == MMSYSERR_NOERROR ? TRUE : FALSE;
}

BOOL CAudioRecorder::Stop() {
    if (!m_hWaveIn) return TRUE;
    // Must be set before the reset, which returns all queued buffers through WaveInProc; otherwise
    // they would be queued again. The short wait leaves time for a callback that has already
    // tested the flag.
    m_bStopped = 1;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    m_nLastResult = waveInReset(m_hWaveIn);
    return m_nLastResult == MMSYSERR_NOERROR ? TRUE : FALSE;
}

BOOL CAudioRecorder::Close() {
    if (!m_hWaveIn) return TRUE;
    // waveInClose refuses an input that still has buffers queued. If either step fails, the handle
    // is kept and Close can be called again.
    if (!Stop()) return FALSE;
    m_nLastResult = waveInClose(m_hWaveIn);
    if (m_nLastResult != MMSYSERR_NOERROR) return FALSE;
    m_hWaveIn = nullptr;
    return TRUE;
}

// Joins the memory blocks in order: blocks of 400 and 250 frames at 2 bytes give 1300 bytes, the
// second starting at byte 800. The blocks are kept, so a second call gives the same sound. A
// spooled recording has no blocks here. Call it with the input stopped, since the delivery thread
// appends to this list without a lock.
CWave CAudioRecorder::GetWave() {
    const WORD align = m_Wave.GetFormat().nBlockAlign;
    DWORD total = 0;
    for (const CSampleBuffer* b : m_listBlocks)
        total += b->GetNumSamples();
    BYTE* data = new BYTE[size_t(total) * align];
    size_t at = 0;
    for (const CSampleBuffer* b : m_listBlocks) {
        const size_t n = size_t(b->GetNumSamples()) * align;
        if (n) std::memcpy(data + at, b->GetData(), n);
        at += n;
    }
    // m_Wave now owns data; the caller gets a copy of its own.
    m_Wave.SetBuffer(data, total);
    return m_Wave;
}

// Runs on the input's delivery thread for every returned buffer.
void CAudioRecorder::WaveInProc(HWAVEIN hwi, UINT msg, DWORD_PTR instance, DWORD_PTR param1, DWORD_PTR) {
    if (msg == WIM_LOST) {
        // Every buffer with sound came back before this: the recording ends here.
        auto* self = reinterpret_cast<CAudioRecorder*>(instance);
        if (!self || !hwi) return;
        self->m_bStopped = 1;
        self->m_nLastResult = MMRESULT(param1);
        self->m_bInputLost = 1;
        // Called on the delivery thread, after the flags and the result are set, so the handler
        // can already read them.
        if (self->m_fnLost) self->m_fnLost();
        return;
    }
    // The messages for opening and closing the input need no work.
    if (msg != WIM_DATA) return;
    auto* hdr = reinterpret_cast<WAVEHDR*>(param1);
    if (!hdr || !hwi || !hdr->dwUser) return;
    auto* self = reinterpret_cast<CAudioRecorder*>(hdr->dwUser);
    if (hdr->dwFlags & WHDR_DONE) {
        hdr->dwFlags = 0;
        const MMRESULT r = waveInUnprepareHeader(hwi, hdr, sizeof(WAVEHDR));
        if (r != MMSYSERR_NOERROR) {
            self->m_nLastResult = r;
            return;
        }
        const WORD align = self->m_Wave.GetFormat().nBlockAlign;
        // The spool goes first even after a write error: m_pSpool is still set then, and
        // SpoolBuffer drops the sound rather than letting it go to memory.
        if (self->m_pSpool && align > 0) {
            self->SpoolBuffer(hdr->lpData, hdr->dwBytesRecorded / align);
        } else if (hdr->dwBytesRecorded > 0 && align > 0) {
            auto* block = new CSampleBuffer;
            // Only whole frames are kept: 1601 bytes in blocks of 2 give 800 frames.
            const DWORD frames = hdr->dwBytesRecorded / align;
            block->SetNumSamples(frames, align);
            block->CopyBuffer(hdr->lpData, frames, align);
            self->m_listBlocks.push_back(block);
        }
        // The sound has been copied or written by now; AddNextBuffer allocates fresh memory for
        // the slot.
        delete[] hdr->lpData;
        hdr->lpData = nullptr;
    }
    // Once m_bStopped is set, nothing is queued again and the input runs dry.
    if (!self->m_bStopped) self->AddNextBuffer();
}

// On the delivery thread: each buffer reaches the file (and the system) as it comes back.
void CAudioRecorder::SpoolBuffer(const char* data, DWORD frames) {
    // After one failure nothing more is written, so the file never continues behind a gap.
    if (frames == 0 || m_nSpoolFailure != CFileException::none) return;
    const qint64 bytes = qint64(frames) * m_Wave.GetFormat().nBlockAlign;
    if (m_pSpool->write(data, bytes) != bytes || !m_pSpool->flush()) {
        // The recording ends in the file here; what came before stays.
        m_nSpoolFailure = m_pSpool->error() == QFileDevice::ResourceError ? CFileException::diskFull
                                                                          : CFileException::genericException;
        return;
    }
    // Counted only after write and flush have both succeeded, so FinishSpool can cut the file at
    // the last frame known to be written.
    m_nSpooledFrames += frames;
}

// Call it with the input stopped, since the delivery thread writes to the same file. For 16000
// frames of 2 bytes the file is cut to 32044 bytes, with 32036 stored at offset 4 and 32000 at
// offset 40. The spool is closed and released whatever the result, so a second call returns false.
bool CAudioRecorder::FinishSpool() {
    if (!m_pSpool) return false;
    const DWORD data = m_nSpooledFrames * m_Wave.GetFormat().nBlockAlign;
    bool ok = true;
    try {
        // A write that failed half-way leaves a part frame behind the last whole one.
        ok = m_pSpool->resize(44 + qint64(data)) && m_pSpool->seek(4);
        if (ok) PutLE<DWORD>(*m_pSpool, data + 36);
        ok = ok && m_pSpool->seek(40);
        if (ok) PutLE<DWORD>(*m_pSpool, data);
        // Flushed here so that a failed write still counts in the result.
        ok = ok && m_pSpool->flush();
    } catch (const CFileException&) {
        ok = false;
    }
    m_pSpool->close();
    delete m_pSpool;
    m_pSpool = nullptr;
    return ok;
}

// ---- CAudioPlayer ----

CAudioPlayer::~CAudioPlayer() {
    Close();
}

BOOL CAudioPlayer::Close() {
    if (!m_hWaveOut) return TRUE;
    // Moved to the end before the reset, which hands back the buffers still queued.
    m_nPosition = m_nEndPosition;
    m_nLastResult = waveOutReset(m_hWaveOut);
    if (m_nLastResult != MMSYSERR_NOERROR) return FALSE;
    m_nLastResult = waveOutClose(m_hWaveOut);
    if (m_nLastResult != MMSYSERR_NOERROR) return FALSE;
    // Cleared only after a successful close, so a failed Close can be repeated.
    m_hWaveOut = nullptr;
    return TRUE;
}
