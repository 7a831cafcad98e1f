#include "analysis/SampleStatistics.h"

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

SampleStatistics::Figures SampleStatistics::summarise() const
{
    // A run still going at the end of the file is a clip too.
    auto finished = *this;

    for (int channel = 0; channel < numChannels; ++channel)
        finished.endRun (channel);

    Figures figures;
    figures.clips = finished.clips;
    figures.firstClips = finished.firstClips;

    for (int channel = 0; channel < 2; ++channel)
    {
        const auto from = juce::jmin (channel, numChannels - 1);
        figures.dcOffset[channel] = counted[from] > 0 ? sum[from] / (double) counted[from] : 0.0;
        figures.samplePeak[channel] = peak[from];
    }

    return figures;
}
