#pragma once

#include <cstddef>
#include <vector>

/** The true peak of each channel after ITU-R BS.1770-4 Annex 2: the samples oversampled four
    times below 96 kHz, twice below 192 kHz and not at all from there, by a polyphase FIR
    interpolator, and the largest magnitude seen, never below the sample peak. Samples that are
    not numbers are measured as silence. Blocks of any length; nothing is allocated after
    construction. The interpolation runs eight samples at a time where the processor has AVX2,
    four otherwise, with the same result to the bit.
*/
class TruePeak
{
public:
    TruePeak (double sampleRate, int numChannels);

    void add (const float* const* channels, int frames) noexcept;

    /** dBTP; minus infinity for digital silence. */
    double decibels (int channel) const noexcept;

    /** For tests and benchmarks: eight samples at a time (only where the processor has AVX2)
        or four. */
    void setEightWide (bool eight) noexcept { eightWide = eight; }

private:
    void addChunk (const float* const* channels, int offset, int frames) noexcept;

    int numChannels;
    int factor; // 4, 2 or 1
    int history = 0; // the samples before a chunk that the filter still reaches
    std::vector<float> coefficients; // per phase but the first, in the order they meet the samples
    std::vector<float> work; // per channel: history, then the chunk
    std::vector<float> peaks; // linear
    bool eightWide = false;
};
