#pragma once
// Microsoft ADPCM encoder. Each block's predictor and initial step are chosen by encoding the
// whole block with every candidate and keeping the one with the least error; the winner is then
// encoded once more choosing each code with a look at the next sample. The output is the standard
// format every MS ADPCM decoder reads.
#include <QByteArray>

#include <cstdint>
#include <vector>

class CMsAdpcmEncoder {
public:
    CMsAdpcmEncoder(int channels, int sampleRate);

    int Channels() const { return m_nChannels; }
    int SampleRate() const { return m_nSampleRate; }
    int BlockAlign() const { return m_nBlockAlign; }
    int SamplesPerBlock() const { return m_nSamplesPerBlock; }

    // RIFF header up to the data chunk's size, for a file of `frames` sample frames.
    QByteArray FileHeader(std::uint32_t frames) const;
    // Encodes up to SamplesPerBlock() interleaved frames into one block of BlockAlign() bytes;
    // a short last block is padded with silence (the fact chunk holds the true length).
    void EncodeBlock(const std::int16_t* frames, int count, std::uint8_t* out);

    static constexpr int kPredictors = 7;
    static const int kCoef1[kPredictors];
    static const int kCoef2[kPredictors];
    // The step's scale after each code, in 256ths.
    static const int kAdaptation[16];

private:
    // Candidate encodings of one block run side by side, one lane each: the chains are
    // independent, so the processor overlaps them.
    static constexpr int kMaxLanes = 32;
    struct Lanes {
        int n = 0;
        int predictor[kMaxLanes];
        int delta[kMaxLanes];   // the step: initial before Run, final after it
        int initial[kMaxLanes]; // the initial step
        std::int64_t error[kMaxLanes];
    };
    // Encodes s[2..count) in every lane; with nibbles (count x lanes) keeps every lane's codes.
    static void Run(const int* s, int count, Lanes& lanes, std::uint8_t* nibbles);
    // One encoding that picks each code by its own error and the next sample's.
    static std::int64_t EncodeLookahead(const int* s, int n, int predictor, int delta, std::uint8_t* nibbles,
                                        int* endDelta);
    static void AddLane(Lanes& lanes, int predictor, int delta);
    // Runs the lanes over the block keeping their codes in m_laneNibbles; the least error's lane.
    int RunAndPick(const int* s, int count, Lanes& lanes);

    int m_nChannels;
    int m_nSampleRate;
    int m_nBlockAlign;
    int m_nSamplesPerBlock;
    std::vector<int> m_lastDelta; // each channel's step at the end of the previous block
    std::vector<int> m_samples;
    std::vector<std::uint8_t> m_nibbles;     // codes of the chosen lane, channel by channel
    std::vector<std::uint8_t> m_laneNibbles; // codes of every lane of one run
    std::vector<std::uint8_t> m_lookNibbles;
};
