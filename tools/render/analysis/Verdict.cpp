#include "analysis/Verdict.h"

#include "common/Notation.h"

#include <cmath>

namespace
{
// A limit as it was written, or where it was not written, its value.
juce::String given (const juce::String& text, double value)
{
    return text.isNotEmpty() ? text : juce::String (value);
}

// The value with as many decimals as it takes to show on which side of the limit it lies: two
// at least, up to six.
juce::String against (double value, double limit)
{
    for (int decimals = 2;; ++decimals)
    {
        const auto scale = std::pow (10.0, decimals);
        const auto shown = std::round (value * scale) / scale;

        if (decimals == 6 || (value > limit ? shown > limit : shown < limit))
            return juce::String (shown, decimals);
    }
}

// What the delivery asks of the file's format: its rate, its samples' word length and the
// channels of the stream, before --channels picks two of them.
template <typename Fail>
void judgeFormat (const FileReport& file, const commandline::Limits& limits, Fail&& fail)
{
    if (limits.rate && juce::roundToInt (file.sampleRate) != *limits.rate)
        fail ("sample rate " + formatSampleRate (file.sampleRate) + ", " + formatSampleRate (*limits.rate) + " wanted");

    if (limits.bits)
    {
        const auto wanted = formatWordLength (limits.bits->count, limits.bits->isFloat) + " wanted";

        if (file.bitsPerSample <= 0)
            fail (file.format + " samples have no word length, " + wanted);
        else if (file.bitsPerSample != limits.bits->count || file.isFloat != limits.bits->isFloat)
            fail (formatWordLength (file.bitsPerSample, file.isFloat) + ", " + wanted);
    }

    if (limits.channelCount && file.channelsInStream != *limits.channelCount)
        fail (juce::String (file.channelsInStream) + (file.channelsInStream == 1 ? " channel, " : " channels, ") + juce::String (*limits.channelCount) + " wanted");
}
} // namespace

// A figure a limit needs and the file does not have fails the limit, saying which figure is
// missing and why: a limit that cannot be judged never passes.
std::optional<Verdict> judge (const FileReport& file, const commandline::Limits& limits)
{
    if (! limits.any())
        return std::nullopt;

    const auto& figures = file.figures;
    const auto& loudness = file.loudness;
    const auto& samples = file.samples;
    const auto numChannels = file.channels;

    Verdict verdict;
    const auto fail = [&verdict] (const juce::String& reason)
    {
        verdict.pass = false;
        verdict.reasons.add (reason);
    };

    // A finding fails with what was found: those forbidden, and those no delivery takes.
    for (const auto& finding : file.findings)
        if (findings::row (finding.kind).alwaysForbidden || limits.forbidden.count (finding.kind) > 0)
            fail (findings::text (finding));

    judgeFormat (file, limits, fail);

    if (limits.maxTruePeak)
    {
        // Digital silence has no true peak, and passes.
        const auto highest = numChannels == 2 ? juce::jmax (loudness.truePeak[0], loudness.truePeak[1]) : loudness.truePeak[0];
        const auto limit = given (limits.maxTruePeakText, *limits.maxTruePeak);

        if (highest > *limits.maxTruePeak)
            fail ("true peak " + against (highest, *limits.maxTruePeak) + " dBTP, above " + limit + " dBTP");
    }

    if (limits.loudness)
    {
        const auto tolerance = limits.loudnessTolerance.value_or (0.0);
        const auto wanted = given (limits.loudnessText, *limits.loudness) + " LUFS";

        if (! loudness.integrated)
            fail ("no integrated loudness (" + loudness.whyNoIntegrated + "), " + wanted + " wanted");
        else if (const auto off = *loudness.integrated - *limits.loudness; std::abs (off) > tolerance)
            fail ("integrated loudness " + against (*loudness.integrated, *limits.loudness + (off > 0.0 ? tolerance : -tolerance)) + " LUFS, outside " + wanted);
    }

    if (limits.maxMonoLoss)
    {
        const auto limit = given (limits.maxMonoLossText, *limits.maxMonoLoss) + " LU";

        // A fold that cancels loses more than any limit allows.
        if (! loudness.integrated)
            fail ("no mono loss without an integrated loudness (" + loudness.whyNoIntegrated + "), at most " + limit + " wanted");
        else if (! loudness.monoFoldIntegrated)
            fail ("the fold to mono cancels everything (" + loudness.whyNoFold + "), more than " + limit);
        else if (const auto loss = *loudness.integrated - *loudness.monoFoldIntegrated; loss > *limits.maxMonoLoss)
            fail ("the fold to mono loses " + against (loss, *limits.maxMonoLoss) + " LU, more than " + limit);
    }

    if (limits.minCorrelation)
    {
        const auto limit = given (limits.minCorrelationText, *limits.minCorrelation);

        if (! figures.correlation)
            fail ("no correlation (" + juce::String (figures.silentSeconds >= figures.seconds ? "the file is silent throughout" : "no block above -90 dBFS to measure")
                  + "), at least " + limit + " wanted");
        else if (figures.correlation->lowest < *limits.minCorrelation)
            fail ("correlation down to " + against (figures.correlation->lowest, *limits.minCorrelation) + ", below " + limit);
    }

    // The loudest moments and the range: a file with no such figure (too short, silent, or at a
    // rate without K-weighting) fails the limit, saying why.
    const auto atMost = [&] (const std::optional<double>& value, const juce::String& whyNone, const std::optional<double>& limit, const juce::String& text, const char* figure, const char* unit)
    {
        if (! limit)
            return;

        const auto wanted = given (text, *limit) + " " + unit;

        if (! value)
            fail ("no " + juce::String (figure) + " (" + whyNone + "), at most " + wanted + " wanted");
        else if (*value > *limit)
            fail (juce::String (figure) + " " + against (*value, *limit) + " " + unit + ", above " + wanted);
    };

    atMost (loudness.highestMomentary, loudness.whyNoMomentary, limits.maxMomentary, limits.maxMomentaryText, "highest momentary loudness", "LUFS");
    atMost (loudness.highestShortTerm, loudness.whyNoShortTerm, limits.maxShortTerm, limits.maxShortTermText, "highest short-term loudness", "LUFS");
    atMost (loudness.range, loudness.whyNoRange, limits.maxRange, limits.maxRangeText, "loudness range", "LU");

    // Silence is always measured: a silent file is silence from end to end.
    atMost (samples.headSilenceSeconds, {}, limits.maxHeadSilence, limits.maxHeadSilenceText, "silence at the head", "s");
    atMost (samples.tailSilenceSeconds, {}, limits.maxTailSilence, limits.maxTailSilenceText, "silence at the tail", "s");

    return verdict;
}
