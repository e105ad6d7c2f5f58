#pragma once
// Wave input in the shape the sound-card recorder expects: a capture device opened in a PCM format
// fills the caller's queued buffers in order and hands each one back, marked done, through a
// callback that runs on a delivery thread of the handle's own (so the callback may queue the next
// buffer). Capture comes from Qt Multimedia (QAudioSource) or from a driver set by tests;
// WAVE_MAPPER is the audio server's default source.
// An input that stops by itself (the device or the sound server went away) hands back what it
// had recorded and then tells the callback with WIM_LOST; the handle takes no start after that.
#include "platform/winmsg.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using MMRESULT = UINT;
using WORD = std::uint16_t;
using DWORD_PTR = std::uintptr_t;

constexpr MMRESULT MMSYSERR_NOERROR = 0;
constexpr MMRESULT MMSYSERR_ERROR = 1;
constexpr MMRESULT MMSYSERR_BADDEVICEID = 2;
constexpr MMRESULT MMSYSERR_INVALHANDLE = 5;
constexpr MMRESULT MMSYSERR_NODRIVER = 6;
constexpr MMRESULT MMSYSERR_INVALPARAM = 11;
constexpr MMRESULT WAVERR_BADFORMAT = 32;
constexpr MMRESULT WAVERR_STILLPLAYING = 33;
constexpr MMRESULT WAVERR_UNPREPARED = 34;

constexpr UINT WAVE_MAPPER = UINT(-1);
constexpr WORD WAVE_FORMAT_PCM = 1;
constexpr DWORD WAVE_FORMAT_QUERY = 0x0001;
constexpr DWORD CALLBACK_FUNCTION = 0x00030000;

constexpr UINT WIM_OPEN = 0x3BE;
constexpr UINT WIM_CLOSE = 0x3BF;
constexpr UINT WIM_DATA = 0x3C0;
// Ours, not WinMM's: the input stopped by itself while capturing (param1: the result code).
constexpr UINT WIM_LOST = 0x3C1;

constexpr DWORD WHDR_DONE = 0x01;
constexpr DWORD WHDR_PREPARED = 0x02;
constexpr DWORD WHDR_INQUEUE = 0x10;

struct WAVEFORMATEX {
    WORD wFormatTag = WAVE_FORMAT_PCM;
    WORD nChannels = 0;
    DWORD nSamplesPerSec = 0;
    DWORD nAvgBytesPerSec = 0;
    WORD nBlockAlign = 0;
    WORD wBitsPerSample = 0;
    WORD cbSize = 0;
};

struct WAVEHDR {
    char* lpData = nullptr;
    DWORD dwBufferLength = 0;
    DWORD dwBytesRecorded = 0;
    DWORD_PTR dwUser = 0;
    DWORD dwFlags = 0;
};

struct WAVEIN;
using HWAVEIN = WAVEIN*;
using WAVEINCALLBACK = void (*)(HWAVEIN hwi, UINT msg, DWORD_PTR instance, DWORD_PTR param1,
                                DWORD_PTR param2);

// With WAVE_FORMAT_QUERY only asks whether the device takes the format (phwi may be null).
MMRESULT waveInOpen(HWAVEIN* phwi, UINT deviceId, const WAVEFORMATEX* format, WAVEINCALLBACK callback,
                    DWORD_PTR instance, DWORD flags);
MMRESULT waveInPrepareHeader(HWAVEIN hwi, WAVEHDR* hdr, UINT size);
MMRESULT waveInUnprepareHeader(HWAVEIN hwi, WAVEHDR* hdr, UINT size);
MMRESULT waveInAddBuffer(HWAVEIN hwi, WAVEHDR* hdr, UINT size);
// Refused (MMSYSERR_NODRIVER) once the input was lost: it must be closed and opened afresh.
MMRESULT waveInStart(HWAVEIN hwi);
// Stops capturing; a partly filled current buffer comes back, empty ones stay queued.
MMRESULT waveInStop(HWAVEIN hwi);
// Stops and returns every queued buffer; when called outside the callback it returns after the
// callback has handled them all.
MMRESULT waveInReset(HWAVEIN hwi);
// Refused (WAVERR_STILLPLAYING) while buffers are queued.
MMRESULT waveInClose(HWAVEIN hwi);
UINT waveInGetNumDevs();
// Ours, not WinMM's, asked after the input failed: true when the audio server offers inputs all
// the same, so that only a new start of the program reaches them (the server came up after the
// program's sound connection had failed, or restarted since).
bool waveInNeedsRestart();

// Wave output: the program holds an output handle but never opens one.
struct WAVEOUT;
using HWAVEOUT = WAVEOUT*;
MMRESULT waveOutReset(HWAVEOUT hwo);
MMRESULT waveOutClose(HWAVEOUT hwo);

// A running capture of one device; bytes go to the deliver function given at open.
class IWaveCapture {
public:
    virtual ~IWaveCapture() = default;
    virtual bool Start() = 0;
    // After Stop returns, deliver is not called any more.
    virtual void Stop() = 0;
};

class IWaveInDriver {
public:
    // Hands recorded bytes to the queued buffers; returns how many were taken (the rest found no
    // buffer queued and is lost unless the caller offers it again).
    using DeliverFn = std::function<std::size_t(const char* data, std::size_t bytes)>;
    // Called once when the input stops by itself or fails while capturing, after the last bytes
    // it had were delivered; never after Stop returned.
    using LostFn = std::function<void()>;
    virtual ~IWaveInDriver() = default;
    virtual UINT NumDevs() = 0;
    // device is an index below NumDevs() or WAVE_MAPPER (the default device).
    virtual bool IsFormatSupported(UINT device, const WAVEFORMATEX& format) = 0;
    virtual std::unique_ptr<IWaveCapture> Open(UINT device, const WAVEFORMATEX& format, DeliverFn deliver,
                                               LostFn lost) = 0;
    // The sound system has an input that only a new start of the program reaches.
    virtual bool NeedsRestart() { return false; }
};

// Which input WAVE_MAPPER records from, given the inputs' ids in the driver's order: the audio
// server's default source, else the input the driver flags as default (-1: none), else the first
// that is no monitor of an output, else the first; -1 without inputs.
int WaveInChooseDefault(const std::vector<std::string>& ids, int flaggedDefault,
                        const std::string& serverDefault);

// Replaces the capture driver (tests); an empty pointer restores the sound card through Qt.
void WaveInSetDriver(std::shared_ptr<IWaveInDriver> driver);
std::shared_ptr<IWaveInDriver> CreateQtWaveInDriver();
