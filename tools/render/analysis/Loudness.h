#pragma once

#include "analysis/TruePeak.h"
#include "model/Figures.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <optional>
#include <vector>

/** Loudness after ITU-R BS.1770-4 and EBU R128 (Tech 3341 and 3342), and the true peak: of the
    file as it is, and of its fold to mono as the MONO button plays it ((L + R) / 2 on both
    channels, weighed as the two channels it is). A mono file is measured as its one channel, and
    its fold is the same signal. Samples that are not numbers are measured as silence. The
    integrated loudness and the range are exact, from every 100 ms step's energy kept: memory
    grows by 160 bytes a second of audio.
*/
class Loudness
{
public:
    Loudness (double sampleRate, int numChannels);

    /** A programme of any number of channels, each weighed as BS.1770 weighs its position
        (1.41 for a surround, 0 for the LFE, which is left out): the figures of the whole
        programme, without a fold. */
    Loudness (double sampleRate, std::vector<double> weights);
    ~Loudness();

    /** The next frames of the file, as played (not folded). */
    void add (const juce::AudioBuffer<float>& block, int frames);

    using Figures = LoudnessFigures;

    /** The figures for everything added so far; adding more afterwards goes on from there. */
    Figures measure() const;

    /** For tests and benchmarks: both channels at once with fused multiply-adds (only where
        the processor has them), or one rounding after another. Before the first frames. */
    void setFused (bool shouldFuse) noexcept;

    /** Whether the loudness can be measured at a rate at all; if not, why. */
    static std::optional<juce::String> whyUnmeasurable (double sampleRate);

private:
    struct Biquad
    {
        double b0, b1, b2, a1, a2;
    };

    struct Filter
    {
        double s1 = 0.0, s2 = 0.0; // the shelf's state, transposed direct form II
        double h1 = 0.0, h2 = 0.0; // the high-pass's

        double process (const Biquad& shelf, const Biquad& highPass, double x) noexcept;
    };

    void accumulate (const juce::AudioBuffer<float>& block, int start, int frames) noexcept;
    void accumulateProgramme (const juce::AudioBuffer<float>& block, int start, int frames) noexcept;
    void accumulateFused (const float* left, const float* right, int frames) noexcept;

    std::optional<juce::String> unmeasurable; // why, at this rate
    Biquad shelf {}, highPass {};
    std::vector<Filter> filters; // one a channel
    std::vector<double> weights; // a programme's, one a channel; empty for one or two channels
    std::vector<double> sums; // a programme's K-weighted squares in the step under way
    bool fused = false; // both channels at once with fused multiply-adds, where the processor has them
    TruePeak truePeak;
    int numChannels;
    int framesPerStep; // 100 ms, the step of the meters and of the gating blocks
    int pending = 0; // frames of the step under way
    double sumLL = 0.0, sumRR = 0.0, sumLR = 0.0; // its K-weighted squares and product
    // The energy of each whole 100 ms step: the mean square of the file, summed over its channels
    // as BS.1770 weighs them, and of its fold.
    std::vector<double> fileSteps, foldSteps;
};
