#pragma once
// Sound-card recording: a wave format with its samples (CWave), the recorder that fills it from
// an input device with two alternating buffers, and the matching output object.
#include "device/WaveFileWriter.h"
#include "platform/audio.h"

#include <QString>
#include <atomic>
#include <functional>
#include <list>

class QIODevice;
class QFile;

using BYTE = unsigned char;

// Sample frames in one owned block (allocated with new[]).
class CSampleBuffer {
public:
    CSampleBuffer() = default;
    virtual ~CSampleBuffer();
    CSampleBuffer(const CSampleBuffer&) = delete;
    CSampleBuffer& operator=(const CSampleBuffer&) = delete;

    void SetNumSamples(DWORD count, DWORD size);
    // Takes ownership of data (new[] of count * size bytes).
    void SetBuffer(BYTE* data, DWORD count, DWORD size);
    void CopyBuffer(const void* data, DWORD count, DWORD size);
    BYTE* GetData() const { return m_pData; }
    DWORD GetNumSamples() const { return m_nCount; }
    DWORD GetSampleSize() const { return m_nSampleSize; }

private:
    DWORD m_nSampleSize = 0;
    BYTE* m_pData = nullptr;
    DWORD m_nCount = 0;
};

class CWave {
public:
    CWave();
    CWave(const CWave& other);
    CWave& operator=(const CWave& other);
    virtual ~CWave();

    void BuildFormat(WORD channels, DWORD samplesPerSec, WORD bitsPerSample);
    WAVEFORMATEX GetFormat() const { return m_Format; }

    // The 44-byte header followed by the samples; CFileException when the file cannot be made or
    // written.
    void Save(const QString& path) const;
    void Save(QIODevice& file) const;
    // Exactly the layout Save writes; anything else is CFileException::invalidFile.
    void Load(QIODevice& file);

    BYTE* GetBuffer() const { return m_Samples.GetData(); }
    DWORD GetNumSamples() const { return m_Samples.GetNumSamples(); }
    // Takes ownership of data (new[] of count * block align bytes).
    void SetBuffer(BYTE* data, DWORD count);
    void CopyBuffer(const void* data, DWORD count);

private:
    CSampleBuffer m_Samples;
    WAVEFORMATEX m_Format;
};

class CAudioDevice {
public:
    explicit CAudioDevice(UINT device = WAVE_MAPPER) : m_nDevice(device) {}
    CAudioDevice(const CAudioDevice&) = default;
    CAudioDevice& operator=(const CAudioDevice&) = default;
    virtual ~CAudioDevice() = default;

    UINT GetDevice() const { return m_nDevice; }
    // TRUE when the input service takes the wave's format on this device (opens nothing).
    BOOL IsInputFormat(const CWave& wave) const;

private:
    UINT m_nDevice;
};

class CAudioRecorder {
public:
    CAudioRecorder();
    virtual ~CAudioRecorder();
    CAudioRecorder(const CAudioRecorder&) = delete;
    CAudioRecorder& operator=(const CAudioRecorder&) = delete;

    void SetFormat(const WAVEFORMATEX& format);
    void SetDevice(const CAudioDevice& device) { m_Device = device; }
    BOOL Open();
    BOOL Record(DWORD bufferBytes);
    BOOL Pause();
    BOOL Continue();
    BOOL Stop();
    BOOL Close();
    // The recorded blocks joined; valid after Close.
    CWave GetWave();
    WAVEFORMATEX GetFormat() const { return m_Wave.GetFormat(); }

    // Records into a wave file as the buffers come back instead of into memory, so memory stays
    // flat however long the call, and an ended program leaves what was recorded: the 44-byte
    // header first (its sizes 0 until FinishSpool), then the samples. Set before Record; a file
    // that cannot be made there leaves the recording in memory. Empty: in memory.
    void SetSpoolFile(const QString& path) { m_strSpoolPath = path; }
    // This recording goes to the spool file.
    bool IsSpooling() const { return m_pSpool != nullptr; }
    DWORD GetSpooledFrames() const { return m_nSpooledFrames; }
    // A write to the spool failed (cause as CFileException's): what came before it is kept.
    int SpoolFailure() const { return m_nSpoolFailure; }
    // After Close: writes the header's sizes and closes the spool file; false when that failed.
    bool FinishSpool();

    MMRESULT GetLastResult() const { return m_nLastResult; }
    bool IsOpen() const { return m_hWaveIn != nullptr; }
    // The input stopped by itself during this recording (the device or the sound server went
    // away): what came before is in the blocks, nothing more comes. Cleared by Record.
    bool IsInputLost() const { return m_bInputLost != 0; }
    // Called on the input's thread when the input is lost; set before Open.
    void SetLostHandler(std::function<void()> handler) { m_fnLost = std::move(handler); }

private:
    static void WaveInProc(HWAVEIN hwi, UINT msg, DWORD_PTR instance, DWORD_PTR param1, DWORD_PTR param2);
    BOOL AddNextBuffer();
    void FreeBuffers();

    std::atomic<BYTE> m_bStopped{1};
    HWAVEIN m_hWaveIn = nullptr;
    std::list<CSampleBuffer*> m_listBlocks;
    std::atomic<MMRESULT> m_nLastResult{MMSYSERR_NOERROR};
    std::atomic<BYTE> m_bInputLost{0};
    std::function<void()> m_fnLost;
    void SpoolBuffer(const char* data, DWORD frames);
    QString m_strSpoolPath;
    QFile* m_pSpool = nullptr;
    std::atomic<DWORD> m_nSpooledFrames{0};
    std::atomic<int> m_nSpoolFailure{0};
    int m_nBufferIndex = 0;
    DWORD m_nBufferSize = 0;
    WAVEHDR m_WaveHdr[2];
    CWave m_Wave;
    CAudioDevice m_Device;
};

class CAudioPlayer {
public:
    CAudioPlayer() = default;
    virtual ~CAudioPlayer();
    CAudioPlayer(const CAudioPlayer&) = delete;
    CAudioPlayer& operator=(const CAudioPlayer&) = delete;

    BOOL Close();

private:
    DWORD m_nPosition = 0;
    DWORD m_nEndPosition = 0;
    DWORD m_nChunkSize = 4096;
    HWAVEOUT m_hWaveOut = nullptr;
    MMRESULT m_nLastResult = MMSYSERR_NOERROR;
    CWave m_Wave;
    CAudioDevice m_Device;
};
