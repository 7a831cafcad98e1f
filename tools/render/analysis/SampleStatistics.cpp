#include "analysis/SampleStatistics.h"

#include <algorithm>
#include <cmath>

SampleStatistics::SampleStatistics (double rate, int channels)
    : sampleRate (rate)
    , numChannels (juce::jlimit (1, 2, channels))
{
    firstClips.reserve (listedClips);
}

void SampleStatistics::endRun (int channel)
{
    if (run[channel] >= shortestClip)
    {
        ++clips;

        if (firstClips.size() < listedClips)
            firstClips.push_back ({ channel, (double) (frames - run[channel]) / sampleRate, run[channel] });
    }

    run[channel] = 0;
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

            sum[channel] += sample;
            ++counted[channel];
            peak[channel] = juce::jmax (peak[channel], std::abs (sample));

            if (std::abs (sample) >= (double) fullScale)
                ++run[channel];
            else if (run[channel] > 0)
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
    if (run[0] > 0 || run[1] > 0)
        return false;

    float largest[2] {};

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

        largest[channel] = top;
    }

    const auto* left = block.getReadPointer (0);
    const auto* right = block.getReadPointer (numChannels > 1 ? 1 : 0);
    double sums[2] { sum[0], sum[1] };

    for (int i = 0; i < blockFrames; ++i)
    {
        sums[0] += (double) left[i];
        sums[1] += (double) right[i];
    }

    for (int channel = 0; channel < numChannels; ++channel)
    {
        sum[channel] = sums[channel];
        counted[channel] += blockFrames;
        peak[channel] = std::max (peak[channel], (double) largest[channel]);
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

    for (int channel = 0; channel < 2; ++channel)
    {
        const auto from = juce::jmin (channel, numChannels - 1);
        figures.dcOffset[channel] = counted[from] > 0 ? sum[from] / (double) counted[from] : 0.0;
        figures.samplePeak[channel] = peak[from];
    }

    return figures;
}
