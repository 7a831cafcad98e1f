#pragma once

#include "model/Figures.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <optional>
#include <vector>

/** How the two channels of a stereo file stand to each other over the whole file: their
    correlation and level difference from all their samples, whether one looks polarity-inverted
    against the other, and the stretches where one is silent or far quieter than the other. A
    mono file has none of these. Samples that are not numbers are left out. */
class ChannelBalance
{
public:
    /** At or below this whole-file correlation, with levels within invertedWithinDb, one channel
        looks polarity-inverted. */
    static constexpr double invertedCorrelation = -0.8, invertedWithinDb = 3.0;

    /** A channel this far below the other (in the 100 ms steps' mean squares) for longer than
        quietForSeconds is listed. */
    static constexpr double quieterByDb = 20.0, quietForSeconds = 1.0;

    /** The stretches listed; the rest are counted. */
    static constexpr size_t listedStretches = 10;

    ChannelBalance (double sampleRate, int numChannels);

    void add (const juce::AudioBuffer<float>& block, int frames) noexcept;

    using Stretch = BalanceFigures::Stretch;
    using Figures = BalanceFigures;

    Figures summarise() const;

private:
    void endStep() noexcept;
    void endStretch() noexcept;

    double sampleRate;
    bool stereo;
    int framesPerStep;
    int inStep = 0;
    juce::int64 steps = 0; // whole steps so far
    double stepLL = 0.0, stepRR = 0.0, stepLR = 0.0;
    double wholeLL = 0.0, wholeRR = 0.0, wholeLR = 0.0;

    // The stretch under way: the quieter channel, -1 for none, since which step, and whether it
    // has been silent all along.
    int quietChannel = -1;
    juce::int64 quietSince = 0;
    bool quietSilent = true;
    std::vector<Stretch> stretches;
    juce::int64 moreStretches = 0, moreSilent = 0;
};
