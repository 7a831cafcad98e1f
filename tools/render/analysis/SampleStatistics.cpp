#include "analysis/SampleStatistics.h"

#include "reading/AudioInput.h"

#include <algorithm>
#include <array>
#include <cmath>

SampleStatistics::SampleStatistics (double rate, int channels)
    : sampleRate (rate)
    , numChannels (juce::jmax (1, channels))
    , sum ((size_t) numChannels)
    , counted ((size_t) numChannels)
    , peak ((size_t) numChannels)
    , run ((size_t) numChannels)
{
    firstClips.reserve (listedClips);
}

void SampleStatistics::endRun (int channel)
{
    auto& length = run[(size_t) channel];

    if (length >= shortestClip)
    {
        ++clips;

        if (firstClips.size() < listedClips)
            firstClips.push_back ({ channel, (double) (frames - length) / sampleRate, length });
    }

    length = 0;
}

void SampleStatistics::add (const juce::AudioBuffer<float>& block, int blockFrames)
{
    findSound (block, blockFrames);

    if (addPlain (block, blockFrames))
        return;

    for (int i = 0; i < blockFrames; ++i, ++frames)
    {
        for (int channel = 0; channel < numChannels; ++channel)
        {
            const auto sample = (double) block.getSample (channel, i);

            // Samples that are not numbers are reported elsewhere; they have no level here.
            if (! std::isfinite (sample))
            {
                endRun (channel);
                continue;
            }

            const auto c = (size_t) channel;
            sum[c] += sample;
            ++counted[c];
            peak[c] = juce::jmax (peak[c], std::abs (sample));

            if (std::abs (sample) >= (double) fullScale)
                ++run[c];
            else if (run[c] > 0)
                endRun (channel);
        }
    }
}

// The first and the last frame of the block with a sample at or above silenceLevel (a NaN or an
// infinity counts as sound), before the block's frames are counted.
void SampleStatistics::findSound (const juce::AudioBuffer<float>& block, int blockFrames) noexcept
{
    const auto isSound = [&] (int i)
    {
        for (int channel = 0; channel < numChannels; ++channel)
            if (! (std::abs (block.getSample (channel, i)) < silenceLevel))
                return true;

        return false;
    };

    auto last = blockFrames - 1;

    while (last >= 0 && ! isSound (last))
        --last;

    if (last < 0)
        return;

    lastSound = frames + last;

    if (firstSound < 0)
    {
        auto first = 0;

        while (! isSound (first))
            ++first;

        firstSound = frames + first;
    }
}

// Most blocks hold only numbers under full scale, outside any clip: for those only the sums and
// peaks move, taken here in one pass over both channels, each in the same order as sample by
// sample, so to the same bit. False, having changed nothing, for any other block.
bool SampleStatistics::addPlain (const juce::AudioBuffer<float>& block, int blockFrames) noexcept
{
    if (std::any_of (run.begin(), run.end(), [] (juce::int64 r)
                     { return r > 0; }))
        return false;

    // Nothing is allocated per block: a programme has at most this many channels.
    std::array<float, AudioInput::largestProgramme> largest {};

    for (int channel = 0; channel < numChannels; ++channel)
    {
        const auto* samples = block.getReadPointer (channel);
        auto top = 0.0f;
        auto plain = true;

        for (int i = 0; i < blockFrames; ++i)
        {
            const auto magnitude = std::abs (samples[i]);
            plain = plain & (magnitude < fullScale); // false for NaN and infinity too
            top = std::max (top, magnitude);
        }

        if (! plain)
            return false;

        largest[(size_t) channel] = top;
    }

    for (int channel = 0; channel < numChannels; ++channel)
    {
        const auto* samples = block.getReadPointer (channel);
        auto total = sum[(size_t) channel];

        for (int i = 0; i < blockFrames; ++i)
            total += (double) samples[i];

        sum[(size_t) channel] = total;
        counted[(size_t) channel] += blockFrames;
        peak[(size_t) channel] = std::max (peak[(size_t) channel], (double) largest[(size_t) channel]);
    }

    frames += blockFrames;
    return true;
}

SampleStatistics::Figures SampleStatistics::summarise() const
{
    // A run still going at the end of the file is a clip too.
    auto finished = *this;

    for (int channel = 0; channel < numChannels; ++channel)
        finished.endRun (channel);

    Figures figures;
    figures.clips = finished.clips;
    figures.headSilenceSeconds = (double) (firstSound < 0 ? frames : firstSound) / sampleRate;
    figures.tailSilenceSeconds = (double) (lastSound < 0 ? frames : frames - 1 - lastSound) / sampleRate;
    figures.firstClips = finished.firstClips;

    for (size_t channel = 0; channel < (size_t) numChannels; ++channel)
    {
        figures.dcOffset.push_back (counted[channel] > 0 ? sum[channel] / (double) counted[channel] : 0.0);
        figures.samplePeak.push_back (peak[channel]);
    }

    return figures;
}
