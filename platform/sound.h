#pragma once
// Playback layer: the FSOUND operations the main window calls, over libsndfile (decoding PCM and
// MS ADPCM wave files), libsoxr (the file's rate to the mix rate), an output device (QAudioSink by
// default) and KissFFT (spectrum).
// Every call is synchronous and may come from any thread; the output pulls mixed audio on a
// thread of its own.
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>

struct FSOUND_STREAM;
struct FSOUND_DSPUNIT;

// Output types, mixers, channels, pans.
constexpr int FSOUND_OUTPUT_NOSOUND = 0;
constexpr int FSOUND_OUTPUT_WINMM = 1;
constexpr int FSOUND_OUTPUT_DSOUND = 2;
constexpr int FSOUND_MIXER_AUTODETECT = 0;
constexpr int FSOUND_MIXER_QUALITY_AUTODETECT = 4;
constexpr int FSOUND_FREE = -1;
constexpr int FSOUND_ALL = -3;
constexpr int FSOUND_STEREOPAN = -1;
constexpr int FSOUND_MAX_CHANNELS = 32;

// Stream mode bits (the sample defaults are taken from the file; they are accepted and kept).
constexpr unsigned FSOUND_8BITS = 0x8;
constexpr unsigned FSOUND_16BITS = 0x10;
constexpr unsigned FSOUND_MONO = 0x20;
constexpr unsigned FSOUND_STEREO = 0x40;
constexpr unsigned FSOUND_UNSIGNED = 0x80;
constexpr unsigned FSOUND_SIGNED = 0x100;
constexpr unsigned FSOUND_MPEGACCURATE = 0x20000;

// Open states of a stream.
constexpr int FSOUND_OPENSTATE_READY = 0;
constexpr int FSOUND_OPENSTATE_INVALID = -1;
constexpr int FSOUND_OPENSTATE_FAILED = -3;

constexpr int FSOUND_SPECTRUM_BINS = 512;

signed char FSOUND_SetOutput(int outputType);
signed char FSOUND_SetDriver(int driver);
signed char FSOUND_SetMixer(int mixer);
// Opens the output at mixRate Hz; false when there is no output device (nothing then plays and
// FSOUND_Stream_Open fails).
signed char FSOUND_Init(int mixRate, int maxSoftwareChannels, unsigned flags);
// Stops the output and frees every stream; their handles are dead afterwards.
void FSOUND_Close();

FSOUND_DSPUNIT* FSOUND_DSP_GetFFTUnit();
signed char FSOUND_DSP_SetActive(FSOUND_DSPUNIT* unit, signed char active);
// 512 magnitudes in 0..1 of the latest mixed output (bin k is k * mixRate / 1024 Hz): a sine of
// amplitude a on a bin gives 32 * a, at most 1 (a sine at -30 dBFS reaches 1). All zero while the
// FFT unit is off or nothing has been mixed. The array belongs to the layer and is
// rewritten by the next call.
float* FSOUND_DSP_GetSpectrum();

// Opens a wave file (UTF-8 path) for playback; null when the layer is not initialised or the file
// cannot be decoded. Offset and length must be 0 (the whole file).
FSOUND_STREAM* FSOUND_Stream_Open(const char* name, unsigned mode, int offset, int length);
inline FSOUND_STREAM* FSOUND_Stream_Open(const QString& name, unsigned mode, int offset, int length) {
    return FSOUND_Stream_Open(name.toUtf8().constData(), mode, offset, length);
}
// Plays the stream from its position on the given or a free channel (FSOUND_FREE); the channel,
// or -1 on failure.
int FSOUND_Stream_Play(int channel, FSOUND_STREAM* stream);
signed char FSOUND_Stream_Stop(FSOUND_STREAM* stream);
signed char FSOUND_Stream_Close(FSOUND_STREAM* stream);
int FSOUND_Stream_GetOpenState(FSOUND_STREAM* stream);
// Elapsed and total milliseconds. The total is the true audio length (for MS ADPCM the sample
// count of the fact chunk, not the whole last block).
int FSOUND_Stream_GetTime(FSOUND_STREAM* stream);
int FSOUND_Stream_GetLengthMs(FSOUND_STREAM* stream);
// Byte length and position within the file's audio data (exact for PCM; proportional to the
// sample position for compressed data).
int FSOUND_Stream_GetLength(FSOUND_STREAM* stream);
unsigned FSOUND_Stream_GetPosition(FSOUND_STREAM* stream);
signed char FSOUND_Stream_SetPosition(FSOUND_STREAM* stream, unsigned position);

// Channel calls; FSOUND_ALL addresses every channel where it makes sense. Calls on channels that
// do not play do nothing and return false.
signed char FSOUND_SetVolume(int channel, int volume); // 0..255
signed char FSOUND_SetPan(int channel, int pan);
signed char FSOUND_SetPaused(int channel, signed char paused);
signed char FSOUND_GetPaused(int channel);
// True while the channel holds a stream that has not reached its end (paused or not).
signed char FSOUND_IsPlaying(int channel);
signed char FSOUND_StopSound(int channel);

// Where the mixed audio goes: Start begins pulling 16-bit mono frames at the given rate through
// render, on a thread of the output's own; false when no output can be opened. Stop waits until
// render is no longer called.
class ISoundOutput {
public:
    using RenderFn = std::function<void(std::int16_t* out, int frames)>;
    virtual ~ISoundOutput() = default;
    virtual bool Start(int rate, RenderFn render) = 0;
    virtual void Stop() = 0;
};
using SoundOutputFactory = std::function<std::unique_ptr<ISoundOutput>(int driver)>;

// Replaces the output used by the next FSOUND_Init (tests, benchmarks); an empty factory restores
// the sound card through QAudioSink.
void SoundSetOutputFactory(SoundOutputFactory factory);
// The sound-card output: the default audio output device of Qt Multimedia.
std::unique_ptr<ISoundOutput> CreateQtSoundOutput(int driver);
