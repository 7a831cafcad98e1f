/*
 * Checks a file's figures against the delivery limits given on the command line, and returns
 * nothing when none was given. Each limit that is exceeded marks the verdict as failed and adds
 * one reason, so every failure is listed rather than only the first.
 */
#include "Verdict.h"

#include <cmath>

std::optional<Verdict> judge (const Figures& figures, const Loudness::Figures& loudness, int numChannels, const commandline::Limits& limits)
{
    if (! limits.any())
        return std::nullopt;

    Verdict verdict;
    const auto fail = [&verdict] (const juce::String& reason)
    {
        verdict.pass = false;
        verdict.reasons.add (reason);
    };

    if (limits.maxTruePeak)
    {
        // Digital silence has no true peak, and passes.
        const auto highest = numChannels == 2 ? juce::jmax (loudness.truePeak[0], loudness.truePeak[1]) : loudness.truePeak[0];

        if (highest > *limits.maxTruePeak)
            fail ("true peak " + juce::String (highest, 2) + " dBTP, above " + juce::String (*limits.maxTruePeak, 2) + " dBTP");
    }

    if (limits.loudness)
    {
        // Without a tolerance the loudness must match exactly; a target of -14 with tolerance 1
        // accepts -15.0 but not -15.3.
        const auto tolerance = limits.loudnessTolerance.value_or (0.0);
        const auto wanted = juce::String (*limits.loudness, 1) + " +- " + juce::String (tolerance, 1) + " LUFS";

        if (! loudness.integrated)
            fail ("no integrated loudness (nothing above the gates), " + wanted + " wanted");
        else if (std::abs (*loudness.integrated - *limits.loudness) > tolerance)
            fail ("integrated loudness " + juce::String (*loudness.integrated, 1) + " LUFS, outside " + wanted);
    }

    // Mono loss is judged only when the file has an integrated loudness; a file with none passes
    // this limit.
    if (limits.maxMonoLoss && loudness.integrated)
    {
        if (! loudness.monoFoldIntegrated)
            fail ("the fold to mono cancels everything, more than " + juce::String (*limits.maxMonoLoss, 1) + " LU");
        else if (const auto loss = *loudness.integrated - *loudness.monoFoldIntegrated; loss > *limits.maxMonoLoss)
            fail ("the fold to mono loses " + juce::String (loss, 1) + " LU, more than " + juce::String (*limits.maxMonoLoss, 1) + " LU");
    }

    // A file with no correlation reading, such as a silent one, passes the correlation limit.
    if (limits.minCorrelation && figures.correlation && figures.correlation->lowest < *limits.minCorrelation)
        fail ("correlation down to " + juce::String (figures.correlation->lowest, 2) + ", below " + juce::String (*limits.minCorrelation, 2));

    return verdict;
}
