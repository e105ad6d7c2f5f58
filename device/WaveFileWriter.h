#pragma once
// Writer of the temporary recording files (tmpWave.hax, Tmp.wav) and the Microsoft ADPCM conversion.
#include "platform/winmsg.h"

#include <QString>
#include <cstdint>

class QFile;

using WORD = std::uint16_t;

// File error as the writers raise it; m_cause takes the usual cause codes.
struct CFileException {
    enum {
        none = 0,
        genericException = 1,
        fileNotFound = 2,
        badPath = 3,
        accessDenied = 5,
        invalidFile = 6,
        diskFull = 13,
        endOfFile = 14,
    };
    int m_cause = genericException;
    QString m_strFileName;
};

class CWaveFileWriter {
public:
    CWaveFileWriter();
    virtual ~CWaveFileWriter();
    CWaveFileWriter(const CWaveFileWriter&) = delete;
    CWaveFileWriter& operator=(const CWaveFileWriter&) = delete;

    // Opens folder/name, appending when it exists; always TRUE. A failed open shows as a
    // CFileException on the first Write or WriteHeader.
    BOOL Open(const QString& folder, const QString& name);
    void Write(const void* data, unsigned count);
    BOOL Close();
    void SetFormat(WORD channels, DWORD samplesPerSec, WORD bitsPerSample);
    // The 44-byte RIFF/WAVE header at the current position; data size = sampleFrames * block align.
    void WriteHeader(DWORD sampleFrames);
    QFile* GetFile() const { return m_pFile; }

    static BOOL CreateDirectories(const QString& path);
    static QString GetProgramDir();

    WORD m_wFormatTag = 1;
    WORD m_nChannels = 0;
    DWORD m_nSamplesPerSec = 0;
    DWORD m_nAvgBytesPerSec = 0;
    WORD m_nBlockAlign = 0;
    WORD m_wBitsPerSample = 0;
    WORD m_cbSize = 0;

private:
    void WriteRaw(const void* data, qint64 count);

    QFile* m_pFile = nullptr;
};

// Converts the wave file at inPath to a Microsoft ADPCM wave file at outPath (same rate and
// channels). The output appears complete or not at all: it is written beside outPath under a
// temporary name and moved into place at the end; an existing outPath is never replaced. On
// failure returns false with the reason in *error, and the input is left as it was.
bool ConvertWaveToAdpcm(const QString& inPath, const QString& outPath, QString* error = nullptr);

// Puts source at dest, never replacing a file there: a rename when move is set and both lie on one
// file system, else a copy that is checked write by write and appears whole or not at all (the
// source is then removed when move is set). False with the reason when dest was not made.
bool StoreFileNoReplace(const QString& source, const QString& dest, bool move, QString* error = nullptr);

// A temporary recording that an ended program left (it ended during a call): made a wave file of
// all it holds and kept beside it as Unfiled_<date and time of the recording>.wav, never over
// another file. Returns the kept path; empty when there was nothing to keep (no file, or no sound:
// then it is removed) or it could not be kept (the reason in *error, the file left as it was).
// A file without the wave header is taken as 8-bit PCM at 8000 Hz, mono.
QString KeepLeftRecording(const QString& tempPath, QString* error = nullptr);
