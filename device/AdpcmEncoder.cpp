/*
 * Compresses 16-bit frames into fixed-size MS ADPCM blocks and builds the matching RIFF header.
 * For each channel EncodeBlock makes a short trial run, encodes the block with several predictors
 * and starting steps side by side, retries the winner with a one-sample look ahead, and then packs
 * all channels into the output. Each channel's final step is carried to the next block, so one
 * stream's blocks must go through one object in order. The work buffers are members too, so an
 * object can encode only one block at a time. FileHeader depends on just the format and the frame
 * count.
 */
#include "device/AdpcmEncoder.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace {

// The format's smallest step; it also keeps the divisions by the step away from zero.
constexpr int kMinDelta = 16;
constexpr int kProbe = 32; // samples of the short runs that suggest initial steps

// Widening a negative value extends its sign, so its low bytes stay right: -256 as 16 bits is
// written 00 FF.
template <typename T> void PutLE(QByteArray& b, T v) {
    for (unsigned i = 0; i < sizeof(T); ++i)
        b.append(static_cast<char>((static_cast<std::uint64_t>(v) >> (8 * i)) & 0xFF));
}

// Takes the pointer by reference and leaves it behind the two bytes written.
void Put16(std::uint8_t*& p, int v) {
    const auto u = static_cast<std::uint16_t>(static_cast<std::int16_t>(v));
    *p++ = static_cast<std::uint8_t>(u & 0xFF);
    *p++ = static_cast<std::uint8_t>(u >> 8);
}

} // namespace

// Indexed by the code's four bits, so entries 0 to 7 serve codes 0 to 7 and entries 8 to 15 serve
// -8 to -1. Small codes shrink the step (230/256), while -8 triples it (768/256).
const int CMsAdpcmEncoder::kAdaptation[16] = {230, 230, 230, 230, 307, 409, 512, 614,
                                              768, 614, 512, 409, 307, 230, 230, 230};
// Weights of the last and the last but one sample, in 256ths: 512 and -256 continue a straight
// line through both.
const int CMsAdpcmEncoder::kCoef1[kPredictors] = {256, 512, 0, 192, 240, 460, 392};
const int CMsAdpcmEncoder::kCoef2[kPredictors] = {0, -256, 0, 64, 0, -208, -232};

CMsAdpcmEncoder::CMsAdpcmEncoder(int channels, int sampleRate)
    : m_nChannels(std::max(1, channels)), m_nSampleRate(sampleRate) {
    // The block sizes the common encoders use for these rates.
    const int perChannel = sampleRate < 12000 ? 256 : sampleRate < 23000 ? 512 : 1024;
    m_nBlockAlign = perChannel * m_nChannels;
    // Each channel spends 7 bytes on its predictor, step and two whole samples; the rest holds two
    // codes a byte. Mono at 8000 Hz: (256 - 7) * 2 + 2 = 500 samples.
    m_nSamplesPerBlock = (m_nBlockAlign - 7 * m_nChannels) * 2 / m_nChannels + 2;
    m_lastDelta.assign(m_nChannels, kMinDelta);
    m_samples.resize(m_nSamplesPerBlock);
    m_nibbles.resize(static_cast<size_t>(m_nSamplesPerBlock) * m_nChannels);
    m_lookNibbles.resize(m_nSamplesPerBlock);
}

QByteArray CMsAdpcmEncoder::FileHeader(std::uint32_t frames) const {
    // Rounds up, as a partial block is still written whole: with 500 samples a block, 1000 frames
    // take 2 blocks and 1001 take 3.
    const std::uint32_t blocks = (frames + m_nSamplesPerBlock - 1) / m_nSamplesPerBlock;
    const std::uint32_t dataSize = blocks * m_nBlockAlign;
    constexpr std::uint32_t kFmtSize = 50; // 18 + 32 bytes of codec data
    QByteArray h;
    h.append("RIFF");
    // The RIFF size leaves out its own 8 bytes: "WAVE", the fmt and fact chunks and the data
    // chunk's head make 82, plus the data.
    PutLE<std::uint32_t>(h, 4 + (8 + kFmtSize) + (8 + 4) + 8 + dataSize);
    h.append("WAVEfmt ");
    PutLE<std::uint32_t>(h, kFmtSize);
    PutLE<std::uint16_t>(h, 2); // WAVE_FORMAT_ADPCM
    PutLE<std::uint16_t>(h, m_nChannels);
    PutLE<std::uint32_t>(h, m_nSampleRate);
    // Average bytes per second, multiplied in 64 bits to avoid overflow: 8000 * 256 / 500 = 4096.
    PutLE<std::uint32_t>(
        h, static_cast<std::uint32_t>(std::uint64_t(m_nSampleRate) * m_nBlockAlign / m_nSamplesPerBlock));
    PutLE<std::uint16_t>(h, m_nBlockAlign);
    PutLE<std::uint16_t>(h, 4);
    // Size of the codec data that follows: two 16-bit counts and seven coefficient pairs, 4 + 28
    // bytes.
    PutLE<std::uint16_t>(h, 32);
    PutLE<std::uint16_t>(h, m_nSamplesPerBlock);
    PutLE<std::uint16_t>(h, kPredictors);
    for (int k = 0; k < kPredictors; ++k) {
        PutLE<std::int16_t>(h, kCoef1[k]);
        PutLE<std::int16_t>(h, kCoef2[k]);
    }
    h.append("fact");
    PutLE<std::uint32_t>(h, 4);
    PutLE<std::uint32_t>(h, frames);
    h.append("data");
    PutLE<std::uint32_t>(h, dataSize);
    return h;
}

// The first two samples are stored whole in the block, so coding starts at the third and s must
// hold at least two. Every lane predicts from its own reconstructed values, as a decoder will, so
// the error measured is the one heard.
void CMsAdpcmEncoder::Run(const int* s, int count, Lanes& lanes, std::uint8_t* nibbles) {
    const int n = lanes.n;
    // Lane state in locals: the code stores below could otherwise alias it.
    int c1[kMaxLanes], c2[kMaxLanes], s1[kMaxLanes], s2[kMaxLanes], step[kMaxLanes];
    std::int64_t err[kMaxLanes];
    for (int l = 0; l < n; ++l) {
        step[l] = lanes.delta[l];
        err[l] = 0;
        c1[l] = kCoef1[lanes.predictor[l]];
        c2[l] = kCoef2[lanes.predictor[l]];
        s1[l] = s[1];
        s2[l] = s[0];
    }
    for (int i = 2; i < count; ++i) {
        const int x = s[i];
        for (int l = 0; l < n; ++l) {
            const int delta = step[l];
            // Coefficients 512 and -256 with samples 100 and 90 predict (51200 - 23040) >> 8 =
            // 110.
            const int predicted = (s1[l] * c1[l] + s2[l] * c2[l]) >> 8;
            // The nearest code: the reconstruction is linear in it, so rounding is best here.
            // Branch-free: the signs of speech residuals are as good as random.
            // (|quotient| stays far inside int: residuals are below 2^17 and steps at least 16.)
            const int biased =
                static_cast<int>(static_cast<float>(x - predicted) / static_cast<float>(delta) + 8.5f);
            // The bias keeps codes in range positive, so that truncation rounds. A residual of 40
            // at step 16 gives 2.5 + 8.5 = 11, hence code 3 and a correction of 48.
            const int code = std::min(std::max(biased, 0), 15) - 8;
            const int value = std::clamp(predicted + code * delta, -32768, 32767);
            const std::int64_t e = x - value;
            err[l] += e * e;
            if (nibbles) nibbles[i * n + l] = static_cast<std::uint8_t>(code & 0x0F);
            step[l] = std::max(kMinDelta, (kAdaptation[code & 0x0F] * delta) >> 8);
            // The older sample must be taken over before the newer one is replaced.
            s2[l] = s1[l];
            s1[l] = value;
        }
    }
    for (int l = 0; l < n; ++l) {
        lanes.delta[l] = step[l];
        lanes.error[l] = err[l];
    }
}

namespace {

struct Step {
    int code;
    int value;
    int delta; // the step after this code
};

// Does for one code what Run does in its loop. The two must agree, since EncodeBlock compares
// their errors. Codes out of range are clamped here, so callers needn't do it.
inline Step Quantize(int predicted, int delta, int code) {
    code = std::min(std::max(code, -8), 7);
    const int value = std::min(std::max(predicted + code * delta, -32768), 32767);
    return {code, value, std::max(kMinDelta, (CMsAdpcmEncoder::kAdaptation[code & 0x0F] * delta) >> 8)};
}

inline int Nearest(int x, int predicted, int delta) {
    return static_cast<int>(static_cast<float>(x - predicted) / static_cast<float>(delta) + 8.5f) - 8;
}

} // namespace

// Fills nibbles from index 2 on, as the first two samples have no codes, and returns the squared
// error in the same measure as a lane's.
std::int64_t CMsAdpcmEncoder::EncodeLookahead(const int* s, int n, int predictor, int delta,
                                              std::uint8_t* nibbles, int* endDelta) {
    const int c1 = kCoef1[predictor], c2 = kCoef2[predictor];
    int s1 = s[1], s2 = s[0];
    std::int64_t error = 0;
    for (int i = 2; i < n; ++i) {
        const int x = s[i];
        const int predicted = (s1 * c1 + s2 * c2) >> 8;
        const float q = static_cast<float>(x - predicted) / static_cast<float>(delta);
        // The offset makes truncation act as floor for negative quotients too: -2.4 + 9 = 6.6
        // gives 6 - 9 = -3.
        const int low = static_cast<int>(q + 9.0f) - 9; // floor
        Step best = Quantize(predicted, delta, low);
        // The last sample has no successor, and beyond the code range there is no pair to weigh;
        // both cases take the nearest code.
        if (i + 1 < n && low + 1 <= 7 && low >= -8) {
            // The two codes around the residual, judged by this sample and the next one.
            const Step up = Quantize(predicted, delta, low + 1);
            auto cost = [&](const Step& st) {
                const std::int64_t e = x - st.value;
                const int p2 = (st.value * c1 + s1 * c2) >> 8;
                const Step next = Quantize(p2, st.delta, Nearest(s[i + 1], p2, st.delta));
                const std::int64_t e2 = s[i + 1] - next.value;
                return e * e + e2 * e2;
            };
            // A tie keeps the lower code. The look reaches just one sample ahead, so the block's
            // total can still come out worse than the plain run's.
            if (cost(up) < cost(best)) best = up;
        } else {
            best = Quantize(predicted, delta, Nearest(x, predicted, delta));
        }
        const std::int64_t e = x - best.value;
        error += e * e;
        nibbles[i] = static_cast<std::uint8_t>(best.code & 0x0F);
        delta = best.delta;
        s2 = s1;
        s1 = best.value;
    }
    *endDelta = delta;
    return error;
}

void CMsAdpcmEncoder::AddLane(Lanes& lanes, int predictor, int delta) {
    if (lanes.n == kMaxLanes) return;
    lanes.predictor[lanes.n] = predictor;
    // The upper bound is what the block header's signed 16-bit step field can hold; a step carried
    // from a previous block may have grown past it.
    lanes.delta[lanes.n] = lanes.initial[lanes.n] = std::clamp(delta, kMinDelta, 32767);
    ++lanes.n;
}

// The codes in m_laneNibbles last until the next call. On equal errors the earlier lane wins.
int CMsAdpcmEncoder::RunAndPick(const int* s, int count, Lanes& lanes) {
    m_laneNibbles.resize(static_cast<size_t>(count) * lanes.n);
    Run(s, count, lanes, m_laneNibbles.data());
    int best = 0;
    for (int l = 1; l < lanes.n; ++l)
        if (lanes.error[l] < lanes.error[best]) best = l;
    return best;
}

void CMsAdpcmEncoder::EncodeBlock(const std::int16_t* frames, int count, std::uint8_t* out) {
    // Whatever the count, a full block of m_nBlockAlign bytes is written to out.
    count = std::clamp(count, 0, m_nSamplesPerBlock);
    const int n = m_nSamplesPerBlock;
    std::vector<int> chosen(m_nChannels), start(m_nChannels), first(m_nChannels), second(m_nChannels);
    for (int c = 0; c < m_nChannels; ++c) {
        for (int i = 0; i < n; ++i)
            m_samples[i] = i < count ? frames[i * m_nChannels + c] : 0;
        const int* s = m_samples.data();
        const int carried = m_lastDelta[c];

        // The step each predictor reaches after a short run from the carried step.
        Lanes probe;
        // Added in predictor order, so that lane k is predictor k when the blend below reads
        // probe.delta[k].
        for (int k = 0; k < kPredictors; ++k)
            AddLane(probe, k, carried);
        // Two starting samples plus kProbe coded ones; only the final steps matter, so no codes
        // are kept.
        Run(s, std::min(n, kProbe + 2), probe, nullptr);

        // Every predictor from the carried step and from a blend with where the short run led
        // (the greedy codes, all side by side).
        Lanes lanes;
        for (int k = 0; k < kPredictors; ++k) {
            AddLane(lanes, k, carried);
            // A carried step of 100 and a probe that ended at 200 give 125.
            AddLane(lanes, k, (3 * carried + probe.delta[k]) / 4);
        }
        const int lane = RunAndPick(s, n, lanes);
        const int bestPredictor = lanes.predictor[lane];
        const int bestStart = lanes.initial[lane];
        int bestEnd = lanes.delta[lane];
        // Run stores its codes sample by sample with all lanes together, while m_nibbles holds one
        // channel after another, so the winner's column is picked out.
        std::uint8_t* codes = m_nibbles.data() + static_cast<size_t>(c) * n;
        for (int i = 2; i < n; ++i)
            codes[i] = m_laneNibbles[static_cast<size_t>(i) * lanes.n + lane];
        // The winner once more with each code judged by its own error and the next sample's.
        int lookEnd = kMinDelta;
        // The second encoding replaces the first only when its error is strictly smaller; the
        // codes and the end step must change together.
        if (EncodeLookahead(s, n, bestPredictor, bestStart, m_lookNibbles.data(), &lookEnd) <
            lanes.error[lane]) {
            std::copy(m_lookNibbles.begin() + 2, m_lookNibbles.begin() + n, codes + 2);
            bestEnd = lookEnd;
        }
        chosen[c] = bestPredictor;
        start[c] = bestStart;
        m_lastDelta[c] = bestEnd;
        first[c] = s[0];
        second[c] = s[1];
    }

    // The header goes field by field, not channel by channel: all predictors, all steps, then the
    // two sample rows.
    std::uint8_t* p = out;
    for (int c = 0; c < m_nChannels; ++c)
        *p++ = static_cast<std::uint8_t>(chosen[c]);
    for (int c = 0; c < m_nChannels; ++c)
        Put16(p, start[c]);
    for (int c = 0; c < m_nChannels; ++c)
        Put16(p, second[c]); // the newer of the two starting samples comes first
    for (int c = 0; c < m_nChannels; ++c)
        Put16(p, first[c]);
    // Codes of samples 2.. interleaved by channel, two to a byte, high nibble first.
    bool high = true;
    for (int i = 2; i < n; ++i) {
        for (int c = 0; c < m_nChannels; ++c) {
            const std::uint8_t v = m_nibbles[static_cast<size_t>(c) * n + i];
            // The high nibble is assigned, which clears the byte; the low one is then added and
            // the pointer moves on. In stereo each byte thus holds the first channel's code above
            // the second's.
            if (high)
                *p = static_cast<std::uint8_t>(v << 4);
            else
                *p++ |= v;
            high = !high;
        }
    }
    // Clears whatever the codes leave of the block. Mono with 256 bytes leaves nothing: 7 + 498 /
    // 2 = 256.
    std::memset(p, 0, static_cast<size_t>(out + m_nBlockAlign - p));
}
