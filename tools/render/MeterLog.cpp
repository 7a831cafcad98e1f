/*
 * Keeps one record of the processor's meter readings per played block and reduces them to
 * whole-file figures. add reads the meters and turns the published phase back into a correlation.
 * summarise takes peaks over every block and counts silent time. It then averages correlation over
 * the remaining finite blocks, weighted by their frame counts.
 */
#include "MeterLog.h"

#include <cmath>

MeterLog::MeterLog (double rate, int channels)
    : sampleRate (rate)
    , numChannels (channels)
{
}

void MeterLog::add (const TessavikScopeProcessor& processor, int blockFrames)
{
    // The correlation is published as phase = correlation * 0.5 + 0.5.
    blocks.push_back ({ processor.inputLeft->get(), processor.inputRight->get(), 2.0f * processor.phase->get() - 1.0f, blockFrames });
    frames += blockFrames;
}

Figures MeterLog::summarise() const
{
    Figures figures;
    figures.seconds = (double) frames / sampleRate;

    juce::int64 end = 0, measured = 0, silent = 0, belowZero = 0, belowMinusHalf = 0;
    double weightedSum = 0.0;
    Figures::Correlation correlation;
    // Starts above the -1 to +1 range, so the first measured block in that range replaces it.
    correlation.lowest = 2.0f;

    for (const auto& block : blocks)
    {
        end += block.frames;
        figures.peak[0] = juce::jmax (figures.peak[0], block.peakLeft);
        figures.peak[1] = juce::jmax (figures.peak[1], block.peakRight);

        if (isSilent (block))
        {
            silent += block.frames;
            continue;
        }

        // A NaN in the file stays in the engine's sums until the next silence: no reading.
        if (! std::isfinite (block.correlation))
            continue;

        measured += block.frames;
        // Weighting by frames keeps short blocks from counting as much as long ones: 512 frames at
        // +0.5 and 1024 at -0.25 give a mean of 0.
        weightedSum += (double) block.correlation * block.frames;
        belowZero += block.correlation < 0.0f ? block.frames : 0;
        belowMinusHalf += block.correlation < -0.5f ? block.frames : 0;

        if (block.correlation < correlation.lowest)
        {
            correlation.lowest = block.correlation;
            correlation.lowestAtSeconds = (double) end / sampleRate;
        }
    }

    figures.silentSeconds = (double) silent / sampleRate;

    if (measured > 0)
    {
        correlation.mean = weightedSum / (double) measured;
        correlation.shareBelowZero = (double) belowZero / (double) measured;
        correlation.shareBelowMinusHalf = (double) belowMinusHalf / (double) measured;
        figures.correlation = correlation;
    }

    return figures;
}
