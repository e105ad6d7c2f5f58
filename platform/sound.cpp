/*
 * Plays sound files through a software mixer behind the FSOUND calls. The output pulls 16-bit mono
 * frames from Engine::Render, which asks the stream on each running channel to Produce them; a
 * stream decodes with libsndfile, mixes down to mono and resamples with soxr to the mix rate. One
 * mutex guards the channels and open streams for both the public calls and Render, so the output
 * is started and stopped without holding it. FSOUND_Init must succeed before a stream can be
 * opened, and FSOUND_Close deletes the streams still open.
 */
#include "platform/sound.h"

#include "platform/winmsg.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSink>
#include <QCoreApplication>
#include <QFile>
#include <QIODevice>
#include <QMediaDevices>
#include <QThread>
#include <kiss_fftr.h>
#include <sndfile.h>
#include <soxr.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <future>
#include <mutex>
#include <set>
#include <vector>

// The flag only decides whether FSOUND_DSP_GetSpectrum computes anything; Render records its
// history either way.
struct FSOUND_DSPUNIT {
    bool active = false;
};

namespace {

// A real FFT of N samples gives N/2 + 1 bins; the spectrum uses all but the last.
constexpr int kFftSize = 2 * FSOUND_SPECTRUM_BINS;
constexpr sf_count_t kDecodeChunk = 4096;

// What the RIFF chunks say about a wave file: the true sample count of a compressed file lies in
// its fact chunk, the byte length of its audio in the data chunk.
struct RiffFacts {
    // Both fields stay -1 unless their chunk was found and read.
    qint64 factFrames = -1;
    qint64 dataBytes = -1;
};

// Walks the chunk list from byte 12 up to the data chunk, where it stops; a fact chunk therefore
// counts only when it comes before the data. A file that cannot be opened or is no RIFF/WAVE file
// gives -1 for both fields.
RiffFacts ReadRiffFacts(const QString& path) {
    RiffFacts facts;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return facts;
    char head[12];
    if (f.read(head, 12) != 12 || std::memcmp(head, "RIFF", 4) != 0 || std::memcmp(head + 8, "WAVE", 4) != 0)
        return facts;
    const qint64 fileSize = f.size();
    qint64 at = 12;
    while (at + 8 <= fileSize && f.seek(at)) {
        unsigned char ch[8];
        if (f.read(reinterpret_cast<char*>(ch), 8) != 8) break;
        // Chunk sizes are stored low byte first; putting them together by hand works on a machine
        // of any byte order.
        const quint32 size =
            quint32(ch[4]) | quint32(ch[5]) << 8 | quint32(ch[6]) << 16 | quint32(ch[7]) << 24;
        if (std::memcmp(ch, "fact", 4) == 0 && size >= 4) {
            unsigned char v[4];
            if (f.read(reinterpret_cast<char*>(v), 4) == 4)
                facts.factFrames =
                    qint64(quint32(v[0]) | quint32(v[1]) << 8 | quint32(v[2]) << 16 | quint32(v[3]) << 24);
        } else if (std::memcmp(ch, "data", 4) == 0) {
            // A file cut short (or with a size left open) holds only what is there.
            facts.dataBytes = std::min<qint64>(size, fileSize - at - 8);
            break;
        }
        // Chunks are padded to an even length: one of size 5 at byte 12 puts the next at 12 + 8 +
        // 5 + 1 = 26. The 64-bit offset keeps a huge size from wrapping back into the file.
        at += 8 + qint64(size) + (size & 1);
    }
    return facts;
}

} // namespace

// One open file with its decoder and resampler. Samples go from raw (interleaved, as decoded) to
// in (mono) and through the resampler into the caller's buffer. While the stream is listed in
// Engine::streams, its methods need the engine's mutex, which they do not take themselves.
struct FSOUND_STREAM {
    SNDFILE* sf = nullptr;
    SF_INFO info{};
    qint64 frames = 0;    // true length in sample frames
    qint64 dataBytes = 0; // length of the audio data in the file
    unsigned mode = 0;
    // Set by a decode, seek or resampler error and not cleared again; FSOUND_Stream_Play then
    // refuses the stream.
    bool failed = false;
    // The channel it plays on, or -1. It has to agree with Channel::stream, and Detach resets both
    // sides together.
    int channel = -1;

    // The file's rate becomes the mix rate through a resampler made for it: interpolating between
    // samples would dull the upper voice band and mirror it above the file's Nyquist frequency.
    soxr_t resampler = nullptr;
    qint64 outRate = 0;
    // Since the last seek: where it went, the next frame to decode, the output frames made and
    // those the rest of the file gives at the mix rate.
    qint64 seekFrame = 0;
    qint64 readFrame = 0;
    qint64 outDone = 0;
    qint64 outTotal = 0;
    bool flushed = false; // the resampler has had the end of the input
    bool ended = false;
    bool used = false;     // the resampler has had input since it was made or cleared
    std::vector<float> in; // decoded mono frames, from inUsed on not yet resampled
    size_t inUsed = 0;
    std::vector<float> raw;

    ~FSOUND_STREAM() {
        if (resampler) soxr_delete(resampler);
        if (sf) sf_close(sf);
    }

    // Moves decoder, buffers and counters to the same frame. The resampler, outRate and frames
    // must be set before, as the first call at opening also works out outTotal.
    void SeekFrame(qint64 frame) {
        frame = std::clamp<qint64>(frame, 0, frames);
        seekFrame = readFrame = frame;
        outDone = 0;
        // Rounded up so that a last partial frame is not lost: 1001 frames at 8000 Hz are 5518.01
        // frames at 44100 Hz and count as 5519.
        outTotal = ((frames - frame) * outRate + info.samplerate - 1) / info.samplerate;
        flushed = false;
        ended = frame >= frames;
        in.clear();
        inUsed = 0;
        // Clearing designs the filter anew: a resampler that has had nothing needs none.
        if (used && soxr_clear(resampler) != nullptr) failed = true;
        used = false;
        if (sf_seek(sf, frame, SEEK_SET) < 0) failed = true;
    }

    // Decodes the next chunk of the file, mixed down to mono; false at a decode failure.
    bool Decode() {
        // Stops at frames, which for a compressed file may be less than the decoder would give.
        const qint64 want = std::min<qint64>(kDecodeChunk, frames - readFrame);
        const int ch = info.channels;
        raw.resize(size_t(want * ch));
        const sf_count_t got = sf_readf_float(sf, raw.data(), want);
        // Produce calls this only while readFrame is below frames, so getting nothing is a failure
        // and not the end of the file.
        if (got <= 0) return false;
        in.resize(size_t(got));
        for (sf_count_t k = 0; k < got; ++k) {
            float sum = 0;
            for (int c = 0; c < ch; ++c)
                sum += raw[size_t(k * ch + c)];
            // The average keeps the result within the range of the channels: 0.8 and 0.4 give 0.6,
            // where the sum would be 1.2.
            in[size_t(k)] = sum / float(ch);
        }
        inUsed = 0;
        readFrame += got;
        return true;
    }

    // Writes up to `want` frames at the mix rate; fewer at the end of the stream or at a failure.
    int Produce(float* out, int want) {
        int n = 0;
        used = true;
        while (n < want && !ended && !failed) {
            // A new chunk is decoded only when the last one is used up; the resampler may take
            // just a part of it, and inUsed marks where the next call goes on.
            if (inUsed == in.size() && !flushed && readFrame < frames && !Decode()) {
                failed = true;
                break;
            }
            // Also limited by outTotal, so the stream never gives more frames than SeekFrame
            // worked out for the rest of the file.
            const size_t room = size_t(std::min<qint64>(want - n, outTotal - outDone));
            size_t taken = 0, made = 0;
            soxr_error_t error;
            if (inUsed < in.size()) {
                error = soxr_process(resampler, in.data() + inUsed, in.size() - inUsed, &taken, out + n, room,
                                     &made);
            } else {
                // Everything is in: what the filter still holds comes out.
                flushed = true;
                error = soxr_process(resampler, nullptr, 0, nullptr, out + n, room, &made);
                // The filter is empty, so the stream ends here even if outTotal has not been
                // reached.
                if (made == 0) ended = true;
            }
            if (error) {
                failed = true;
                break;
            }
            // A call may take input and give no output yet while the filter fills; the loop then
            // goes on with more input.
            inUsed += taken;
            n += int(made);
            outDone += qint64(made);
            if (outDone >= outTotal) ended = true;
        }
        return n;
    }

    // Counts the frames handed out, since decoding runs ahead of them. After a seek to frame 8000
    // of an 8000 Hz file, 22050 frames made at 44100 Hz give 8000 + 4000 = 12000.
    qint64 PositionFrames() const {
        if (ended) return frames;
        return std::min<qint64>(seekFrame + outDone * info.samplerate / outRate, frames);
    }
};

namespace {

struct Channel {
    // Not owned; null marks the channel as free. A stream has to be detached before it is deleted.
    FSOUND_STREAM* stream = nullptr;
    bool paused = false;
    float volume = 1.0f;
    int pan = 128;
};

// The first mutex guards the playback state, and the helpers Valid, Active and Detach expect it to
// be held, while Render takes it itself. FSOUND_DSP_GetSpectrum locks spectrumMutex first and
// mutex second; taking them the other way round elsewhere could deadlock.
struct Engine {
    std::mutex mutex;
    bool inited = false;
    int output = FSOUND_OUTPUT_DSOUND;
    int driver = 0;
    int mixer = FSOUND_MIXER_QUALITY_AUTODETECT;
    int mixRate = 44100;
    std::unique_ptr<ISoundOutput> out;
    SoundOutputFactory factory;
    std::array<Channel, FSOUND_MAX_CHANNELS> channels;
    std::set<FSOUND_STREAM*> streams;

    FSOUND_DSPUNIT fftUnit;
    std::array<float, kFftSize> history{}; // ring of the latest mixed samples
    size_t historyPos = 0;
    std::vector<float> mix;
    std::vector<float> render; // one channel's frames

    // Only the caller of FSOUND_DSP_GetSpectrum touches these.
    std::mutex spectrumMutex;
    std::array<float, FSOUND_SPECTRUM_BINS> spectrum{};
    kiss_fftr_cfg fft = nullptr;
    std::array<float, kFftSize> window{};

    // Looks the pointer up by its address without following it, so a null or unknown handle is
    // refused without being read.
    bool Valid(FSOUND_STREAM* s) const { return s && streams.count(s); }
    Channel* Active(int ch) {
        if (ch < 0 || ch >= FSOUND_MAX_CHANNELS || !channels[size_t(ch)].stream) return nullptr;
        return &channels[size_t(ch)];
    }
    // The channel number must be in range. Pause, volume and pan go back to their defaults, so the
    // next stream does not inherit them; the detached stream keeps its position.
    void Detach(int ch) {
        Channel& c = channels[size_t(ch)];
        if (c.stream) c.stream->channel = -1;
        c = Channel{};
    }

    void Render(std::int16_t* outBuf, int frames);
};

Engine& E() {
    static Engine* engine = new Engine; // lives to the end: output threads may still be pulling
    return *engine;
}

void Engine::Render(std::int16_t* outBuf, int frames) {
    // Held for the whole mix, so that no stream can be closed or moved while its samples are being
    // made.
    std::lock_guard lock(mutex);
    mix.assign(size_t(frames), 0.0f);
    for (size_t c = 0; c < channels.size(); ++c) {
        Channel& chan = channels[c];
        FSOUND_STREAM* s = chan.stream;
        // A paused stream is not asked for frames and so keeps its place.
        if (!s || chan.paused) continue;
        render.resize(size_t(frames));
        const int n = s->Produce(render.data(), frames);
        for (int k = 0; k < n; ++k)
            mix[size_t(k)] += chan.volume * render[size_t(k)];
        if (n < frames) Detach(int(c)); // the end of the stream (or a decode failure) frees the channel
    }
    for (int n = 0; n < frames; ++n) {
        // Several channels together may pass full scale. Clamping keeps the 16-bit value from
        // wrapping: 1.0 gives 32767 and -1.0 gives -32767.
        const float v = std::clamp(mix[size_t(n)], -1.0f, 1.0f);
        outBuf[n] = std::int16_t(std::lrint(v * 32767.0f));
        history[historyPos] = v;
        historyPos = (historyPos + 1) % history.size();
    }
}

} // namespace

signed char FSOUND_SetOutput(int outputType) {
    if (outputType < FSOUND_OUTPUT_NOSOUND || outputType > FSOUND_OUTPUT_DSOUND) return 0;
    std::lock_guard lock(E().mutex);
    // Output type, driver and mixer can be chosen only while the engine is not running.
    if (E().inited) return 0;
    E().output = outputType;
    return 1;
}

signed char FSOUND_SetDriver(int driver) {
    std::lock_guard lock(E().mutex);
    if (E().inited || driver < 0) return 0;
    E().driver = driver;
    return 1;
}

signed char FSOUND_SetMixer(int mixer) {
    std::lock_guard lock(E().mutex);
    if (E().inited || mixer < 0 || mixer > 8) return 0;
    E().mixer = mixer;
    return 1;
}

signed char FSOUND_Init(int mixRate, int maxSoftwareChannels, unsigned /*flags*/) {
    Engine& e = E();
    if (mixRate < 4000 || mixRate > 192000 || maxSoftwareChannels < 0) return 0;
    SoundOutputFactory factory;
    int driver;
    {
        std::lock_guard lock(e.mutex);
        if (e.inited) return 0;
        // Copied under the lock and used outside it, so the factory may itself call functions that
        // lock the engine.
        factory = e.factory;
        driver = e.driver;
        e.mixRate = mixRate;
        // Without this the spectrum of a new session would first show samples from the last one.
        e.history.fill(0.0f);
    }
    std::unique_ptr<ISoundOutput> out = factory ? factory(driver) : CreateQtSoundOutput(driver);
    if (!out) return 0;
    // The output starts outside the lock: its thread may render at once.
    if (!out->Start(mixRate, [](std::int16_t* buf, int frames) { E().Render(buf, frames); })) return 0;
    // No stream can be opened until inited is set, so a Render call that comes earlier gives
    // silence.
    std::lock_guard lock(e.mutex);
    e.out = std::move(out);
    e.inited = true;
    return 1;
}

// The order matters. Output and streams are first taken out under the lock, so a Render still to
// come finds every channel empty; then the output is stopped without the lock, and the streams are
// deleted last.
void FSOUND_Close() {
    Engine& e = E();
    std::unique_ptr<ISoundOutput> out;
    std::set<FSOUND_STREAM*> streams;
    {
        std::lock_guard lock(e.mutex);
        out = std::move(e.out);
        e.inited = false;
        for (int c = 0; c < FSOUND_MAX_CHANNELS; ++c)
            e.Detach(c);
        streams.swap(e.streams);
        e.fftUnit.active = false;
    }
    if (out) out->Stop(); // waits for the render thread, which takes the lock
    for (FSOUND_STREAM* s : streams)
        delete s;
}

FSOUND_DSPUNIT* FSOUND_DSP_GetFFTUnit() {
    return &E().fftUnit;
}

signed char FSOUND_DSP_SetActive(FSOUND_DSPUNIT* unit, signed char active) {
    if (!unit) return 0;
    std::lock_guard lock(E().mutex);
    unit->active = active != 0;
    return 1;
}

// Returns a buffer that belongs to the engine and is overwritten by the next call. It is all zeros
// while the engine or the FFT unit is off.
float* FSOUND_DSP_GetSpectrum() {
    Engine& e = E();
    std::lock_guard specLock(e.spectrumMutex);
    std::array<float, kFftSize> in;
    bool active;
    {
        std::lock_guard lock(e.mutex);
        active = e.inited && e.fftUnit.active;
        // historyPos points at the oldest sample of the ring, so reading from there gives them in
        // time order. Copying them out lets the FFT run without holding up Render.
        for (size_t k = 0; k < in.size(); ++k)
            in[k] = e.history[(e.historyPos + k) % in.size()];
    }
    if (!active) {
        e.spectrum.fill(0.0f);
        return e.spectrum.data();
    }
    if (!e.fft) {
        // Plan and Hann window are made at the first use and kept. The window is 0 at k = 0 and 1
        // in the middle, which softens the jump between the two ends of the block.
        e.fft = kiss_fftr_alloc(kFftSize, 0, nullptr, nullptr);
        for (int k = 0; k < kFftSize; ++k)
            e.window[size_t(k)] = 0.5f - 0.5f * std::cos(2.0f * float(M_PI) * k / kFftSize);
    }
    for (size_t k = 0; k < in.size(); ++k)
        in[k] *= e.window[k];
    std::array<kiss_fft_cpx, kFftSize / 2 + 1> outBins;
    kiss_fftr(e.fft, in.data(), outBins.data());
    // A sine on a bin gives amplitude * N/4 through the Hann window. Speech from a telephone line
    // runs 20-25 dB below full scale and spreads over many bins, so a sine of 1/32 (-30 dBFS)
    // reaches 1 and louder clips: with a full-scale sine at 1 speech hardly lit the bars.
    constexpr float scale = 32.0f * 4.0f / kFftSize;
    for (int k = 0; k < FSOUND_SPECTRUM_BINS; ++k) {
        // A sine of 1/64 on a bin has the magnitude N/256, which the scale of 128/N turns into
        // 0.5.
        const float mag = std::hypot(outBins[size_t(k)].r, outBins[size_t(k)].i) * scale;
        e.spectrum[size_t(k)] = std::min(mag, 1.0f);
    }
    return e.spectrum.data();
}

// Opens a whole file only, so offset and length must be 0. File and resampler are set up without
// the lock, so playback goes on meanwhile. The handle stays valid until FSOUND_Stream_Close or
// FSOUND_Close.
FSOUND_STREAM* FSOUND_Stream_Open(const char* name, unsigned mode, int offset, int length) {
    if (!name || offset != 0 || length != 0) return nullptr;
    int mixRate;
    {
        std::lock_guard lock(E().mutex);
        if (!E().inited) return nullptr;
        mixRate = E().mixRate;
    }
    // On each early return below, the destructor frees what has been opened so far.
    auto s = std::make_unique<FSOUND_STREAM>();
    s->sf = sf_open(name, SFM_READ, &s->info);
    if (!s->sf || s->info.channels < 1 || s->info.samplerate < 1) return nullptr;
    s->outRate = mixRate;
    soxr_error_t error = nullptr;
    // One channel is enough, as Decode has already mixed down to mono. The null specs select
    // soxr's defaults, which take and give float samples.
    s->resampler =
        soxr_create(double(s->info.samplerate), double(mixRate), 1, &error, nullptr, nullptr, nullptr);
    if (!s->resampler || error) return nullptr;
    const RiffFacts facts = ReadRiffFacts(QString::fromUtf8(name));
    s->frames = s->info.frames;
    const int sub = s->info.format & SF_FORMAT_SUBMASK;
    const bool pcm = sub == SF_FORMAT_PCM_U8 || sub == SF_FORMAT_PCM_S8 || sub == SF_FORMAT_PCM_16 ||
                     sub == SF_FORMAT_PCM_24 || sub == SF_FORMAT_PCM_32 || sub == SF_FORMAT_FLOAT ||
                     sub == SF_FORMAT_DOUBLE;
    // A compressed file decodes to whole blocks; its true length is in the fact chunk.
    if (!pcm && facts.factFrames >= 0) s->frames = std::min<qint64>(s->frames, facts.factFrames);
    if (facts.dataBytes >= 0) {
        s->dataBytes = facts.dataBytes;
    } else {
        // Without a data chunk the byte length is an estimate. GetPosition and SetPosition both
        // scale by it, so they still agree with each other.
        int bytes = 2;
        if (sub == SF_FORMAT_PCM_U8 || sub == SF_FORMAT_PCM_S8) bytes = 1;
        s->dataBytes = s->frames * s->info.channels * bytes;
    }
    s->mode = mode;
    s->SeekFrame(0);
    std::lock_guard lock(E().mutex);
    // The engine may have been closed, or started again at another rate, while the lock was free;
    // the resampler would then not fit the mix rate.
    if (!E().inited || E().mixRate != mixRate) return nullptr;
    FSOUND_STREAM* handle = s.release();
    E().streams.insert(handle);
    return handle;
}

int FSOUND_Stream_Play(int channel, FSOUND_STREAM* stream) {
    Engine& e = E();
    std::lock_guard lock(e.mutex);
    if (!e.inited || !e.Valid(stream) || stream->failed) return -1;
    if (channel == FSOUND_FREE) {
        for (int c = 0; c < FSOUND_MAX_CHANNELS; ++c)
            if (!e.channels[size_t(c)].stream) {
                channel = c;
                break;
            }
    }
    if (channel < 0 || channel >= FSOUND_MAX_CHANNELS) return -1;
    // A stream plays on one channel at a time, so it leaves its old one, and whatever held the
    // target channel is pushed off.
    if (stream->channel >= 0) e.Detach(stream->channel);
    e.Detach(channel);
    // A stream that has run to its end starts from the front; one that was detached midway goes on
    // from there.
    if (stream->PositionFrames() >= stream->frames) stream->SeekFrame(0);
    e.channels[size_t(channel)].stream = stream;
    stream->channel = channel;
    return channel;
}

signed char FSOUND_Stream_Stop(FSOUND_STREAM* stream) {
    Engine& e = E();
    std::lock_guard lock(e.mutex);
    if (!e.Valid(stream)) return 0;
    if (stream->channel >= 0) e.Detach(stream->channel);
    // The rewind is the difference from FSOUND_StopSound, which leaves the stream where it was.
    stream->SeekFrame(0);
    return 1;
}

signed char FSOUND_Stream_Close(FSOUND_STREAM* stream) {
    Engine& e = E();
    {
        std::lock_guard lock(e.mutex);
        if (!e.Valid(stream)) return 0;
        if (stream->channel >= 0) e.Detach(stream->channel);
        e.streams.erase(stream);
    }
    // Out of the set and off its channel, the stream can no longer be reached by Render, so
    // deleting it needs no lock.
    delete stream;
    return 1;
}

int FSOUND_Stream_GetOpenState(FSOUND_STREAM* stream) {
    std::lock_guard lock(E().mutex);
    if (!E().Valid(stream)) return FSOUND_OPENSTATE_INVALID;
    return stream->failed ? FSOUND_OPENSTATE_FAILED : FSOUND_OPENSTATE_READY;
}

int FSOUND_Stream_GetTime(FSOUND_STREAM* stream) {
    std::lock_guard lock(E().mutex);
    if (!E().Valid(stream)) return 0;
    // This is time in the file, whatever the mix rate: frame 12000 at 8000 Hz gives 1500 ms.
    return int(stream->PositionFrames() * 1000 / stream->info.samplerate);
}

int FSOUND_Stream_GetLengthMs(FSOUND_STREAM* stream) {
    std::lock_guard lock(E().mutex);
    if (!E().Valid(stream)) return 0;
    return int(stream->frames * 1000 / stream->info.samplerate);
}

int FSOUND_Stream_GetLength(FSOUND_STREAM* stream) {
    std::lock_guard lock(E().mutex);
    if (!E().Valid(stream)) return 0;
    // A length that does not fit the return type is reported as its largest value.
    return int(std::min<qint64>(stream->dataBytes, INT32_MAX));
}

unsigned FSOUND_Stream_GetPosition(FSOUND_STREAM* stream) {
    std::lock_guard lock(E().mutex);
    if (!E().Valid(stream) || stream->frames <= 0) return 0;
    // Frames are mapped to bytes by proportion, since a frame of a compressed file may have no
    // whole byte size: frame 4000 of 16000 with 8000 data bytes gives 2000.
    return unsigned(stream->PositionFrames() * stream->dataBytes / stream->frames);
}

signed char FSOUND_Stream_SetPosition(FSOUND_STREAM* stream, unsigned position) {
    std::lock_guard lock(E().mutex);
    if (!E().Valid(stream) || stream->dataBytes <= 0) return 0;
    // A position beyond the data is cut to its length and so seeks to the end. Otherwise this
    // reverses FSOUND_Stream_GetPosition: byte 2000 of 8000 leads to frame 4000 of 16000.
    const qint64 bytes = std::min<qint64>(position, stream->dataBytes);
    stream->SeekFrame(bytes * stream->frames / stream->dataBytes);
    return stream->failed ? 0 : 1;
}

signed char FSOUND_SetVolume(int channel, int volume) {
    Engine& e = E();
    std::lock_guard lock(e.mutex);
    const float v = float(std::clamp(volume, 0, 255)) / 255.0f;
    // Free channels are set too, but FSOUND_Stream_Play resets a channel before using it, so a
    // volume has to be set after the stream has started.
    if (channel == FSOUND_ALL) {
        for (Channel& c : e.channels)
            c.volume = v;
        return 1;
    }
    Channel* c = e.Active(channel);
    if (!c) return 0;
    c->volume = v;
    return 1;
}

signed char FSOUND_SetPan(int channel, int pan) {
    // The output is mono: the pan is kept, both speakers get the same signal.
    Engine& e = E();
    std::lock_guard lock(e.mutex);
    Channel* c = e.Active(channel);
    if (!c) return 0;
    c->pan = pan;
    return 1;
}

signed char FSOUND_SetPaused(int channel, signed char paused) {
    Engine& e = E();
    std::lock_guard lock(e.mutex);
    // As with the volume, a pause set on a free channel is lost when a stream starts there.
    if (channel == FSOUND_ALL) {
        for (Channel& c : e.channels)
            c.paused = paused != 0;
        return 1;
    }
    Channel* c = e.Active(channel);
    if (!c) return 0;
    c->paused = paused != 0;
    return 1;
}

signed char FSOUND_GetPaused(int channel) {
    std::lock_guard lock(E().mutex);
    Channel* c = E().Active(channel);
    return c && c->paused ? 1 : 0;
}

signed char FSOUND_IsPlaying(int channel) {
    std::lock_guard lock(E().mutex);
    // A paused channel counts as playing, because its stream is still attached.
    return E().Active(channel) ? 1 : 0;
}

signed char FSOUND_StopSound(int channel) {
    Engine& e = E();
    std::lock_guard lock(e.mutex);
    if (channel == FSOUND_ALL) {
        for (int c = 0; c < FSOUND_MAX_CHANNELS; ++c)
            e.Detach(c);
        return 1;
    }
    if (!e.Active(channel)) return 0;
    e.Detach(channel);
    return 1;
}

// Takes effect at the next FSOUND_Init; with an empty factory the Qt output is used.
void SoundSetOutputFactory(SoundOutputFactory factory) {
    std::lock_guard lock(E().mutex);
    E().factory = std::move(factory);
}

// ---- Sound card through Qt Multimedia ----

namespace {

// Hands the sink whatever the mixer renders; the sink pulls on its own thread.
class CPullDevice : public QIODevice {
public:
    explicit CPullDevice(ISoundOutput::RenderFn render) : m_render(std::move(render)) {}
    bool isSequential() const override { return true; }
    // Sound is rendered on demand, so there is no real backlog to report; the fixed figure tells
    // the sink that there is something to read.
    qint64 bytesAvailable() const override { return 1 << 20; }

protected:
    qint64 readData(char* data, qint64 maxlen) override {
        // A mono frame has two bytes, so an odd maxlen is rounded down to whole frames. The cap
        // bounds the scratch buffer at 65536 frames.
        const int frames = int(std::min<qint64>(maxlen / 2, 1 << 16));
        // Rendering goes through a buffer of its own because data need not be aligned for 16-bit
        // samples.
        m_scratch.resize(size_t(frames));
        m_render(m_scratch.data(), frames);
        std::memcpy(data, m_scratch.data(), size_t(frames) * 2);
        return qint64(frames) * 2;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    ISoundOutput::RenderFn m_render;
    std::vector<std::int16_t> m_scratch;
};

// Runs a QAudioSink on a thread of its own. m_context lives on that thread and is the target for
// work sent there, so that the sink and its pull device are made and deleted on the same thread.
class CQtSoundOutput : public ISoundOutput {
public:
    explicit CQtSoundOutput(QAudioDevice device) : m_device(std::move(device)) {}
    ~CQtSoundOutput() override { Stop(); }

    bool Start(int rate, RenderFn render) override {
        QAudioFormat fmt;
        fmt.setSampleRate(rate);
        fmt.setChannelCount(1);
        fmt.setSampleFormat(QAudioFormat::Int16);
        if (!m_device.isFormatSupported(fmt)) return false;
        m_thread = std::make_unique<QThread>();
        m_context = new QObject;
        m_context->moveToThread(m_thread.get());
        m_thread->start();
        // Shared with the queued function, which may still set the promise after the wait below
        // has timed out.
        auto started = std::make_shared<std::promise<bool>>();
        std::future<bool> result = started->get_future();
        QueueOnThreadOf(m_context, [this, fmt, render, started] {
            m_pull = new CPullDevice(render);
            m_pull->open(QIODevice::ReadOnly);
            m_sink = new QAudioSink(m_device, fmt);
            // The duration is in microseconds: a tenth of a second, or 8820 bytes at 44100 Hz.
            m_sink->setBufferSize(fmt.bytesForDuration(100000));
            m_sink->start(m_pull);
            started->set_value(m_sink->error() == QAudio::NoError);
        });
        const bool ok = result.wait_for(std::chrono::seconds(5)) == std::future_status::ready && result.get();
        // Also clears up after a partial start, so a failed Start leaves no thread running.
        if (!ok) Stop();
        return ok;
    }

    void Stop() override {
        // Lets the destructor call Stop again after an earlier one.
        if (!m_thread) return;
        RunOnThreadOf(m_context, [this] {
            if (m_sink) m_sink->stop();
            // The sink goes before the device it reads from.
            delete m_sink;
            delete m_pull;
            m_sink = nullptr;
            m_pull = nullptr;
        });
        m_thread->quit();
        // Only when the thread has finished may m_context, which belongs to it, be deleted from
        // here.
        m_thread->wait();
        m_thread.reset();
        delete m_context;
        m_context = nullptr;
    }

private:
    QAudioDevice m_device;
    std::unique_ptr<QThread> m_thread;
    QObject* m_context = nullptr; // lives in m_thread: the sink is made and used there
    QAudioSink* m_sink = nullptr;
    CPullDevice* m_pull = nullptr;
};

} // namespace

std::unique_ptr<ISoundOutput> CreateQtSoundOutput(int driver) {
    if (!QCoreApplication::instance()) return nullptr;
    const QList<QAudioDevice> outputs = QMediaDevices::audioOutputs();
    if (outputs.isEmpty()) return nullptr;
    // Driver 0 means the default device, or the first in the list if there is no default. Higher
    // numbers index the list directly, so 1 is its second entry; a number past the end gives no
    // output.
    QAudioDevice device = driver == 0 ? QMediaDevices::defaultAudioOutput() : QAudioDevice();
    if (device.isNull() && driver >= 0 && driver < outputs.size()) device = outputs[driver];
    if (device.isNull()) return nullptr;
    return std::make_unique<CQtSoundOutput>(device);
}
