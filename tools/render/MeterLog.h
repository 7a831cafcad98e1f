#pragma once

#include "PluginProcessor.h"

#include <optional>
#include <vector>

/** What the processor's meter parameters held after one block. */
struct BlockMeters
{
    float peakLeft = 0.0f; // linear gain, clipped at full scale as the meters are
    float peakRight = 0.0f;
    float correlation = 0.0f; // -1 to +1
    int frames = 0;
};

/** The figures for a whole file, from the meters the engine published block by block. */
struct Figures
{
    struct Correlation
    {
        float lowest = 0.0f;
        double lowestAtSeconds = 0.0; // the end of the block that showed it
        double mean = 0.0;
        double shareBelowZero = 0.0;
        double shareBelowMinusHalf = 0.0;
    };

    double seconds = 0.0;
    float peak[2] {}; // linear, per channel
    double silentSeconds = 0.0;
    std::optional<Correlation> correlation; // none when every block was silent
};

/** Records the meters after every processed block. */
class MeterLog
{
public:
    /** The engine sets its correlation to 0 below this larger peak (-90 dBFS); such blocks
        say nothing about the stereo image and stay out of the correlation figures. */
    static constexpr float silenceGate = 3.16228e-5f;

    MeterLog (double sampleRate, int numChannels);

    /** Call after each processBlock with the block's frame count. */
    void add (const TessavikScopeProcessor& processor, int frames);

    Figures summarise() const;

    const std::vector<BlockMeters>& getBlocks() const noexcept { return blocks; }
    double getSampleRate() const noexcept { return sampleRate; }
    int getNumChannels() const noexcept { return numChannels; }
    juce::int64 getFrames() const noexcept { return frames; }

    static bool isSilent (const BlockMeters& block) noexcept
    {
        return juce::jmax (block.peakLeft, block.peakRight) < silenceGate;
    }

private:
    double sampleRate;
    int numChannels;
    juce::int64 frames = 0;
    std::vector<BlockMeters> blocks;
};
