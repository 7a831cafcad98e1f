/*
 * Turns seconds, sample rates, word lengths and counts into the short texts that summaries,
 * warnings and reports show. Each function stands alone except formatNotNumbers, which writes its
 * time through formatClock.
 */
#include "common/Notation.h"

#include <cmath>

juce::String formatClock (double seconds, int decimals)
{
    const auto scale = std::pow (10.0, decimals);
    // Rounding once to whole units of the last decimal keeps every field consistent with a carry.
    // For example, 75.25 s at two decimals is 7525 units and 75 whole seconds, which is written
    // "1:15.25". A negative time counts as zero.
    const auto units = (juce::int64) std::llround (juce::jmax (0.0, seconds) * scale);
    const auto whole = units / (juce::int64) scale;
    const auto hours = whole / 3600;
    const auto minutes = (whole / 60) % 60;
    auto text = hours > 0 ? juce::String (hours) + ":" + juce::String (minutes).paddedLeft ('0', 2) : juce::String (minutes);
    text << ":" << juce::String (whole % 60).paddedLeft ('0', 2);

    if (decimals > 0)
        text << "." << juce::String (units % (juce::int64) scale).paddedLeft ('0', decimals);

    return text;
}

juce::String formatSampleRate (double rate)
{
    // The framework writes a double with six significant digits, which makes 1 MHz "1e+06".
    const auto tenths = std::llround (rate * 10.0);
    auto text = juce::String (tenths / 10);

    if (tenths % 10 != 0)
        text << "." << juce::String (tenths % 10);

    return text + " Hz";
}

juce::String formatWordLength (int bits, bool isFloat)
{
    return juce::String (bits) + "-bit" + (isFloat ? " float" : "");
}

juce::String formatSigned (double value, int decimals)
{
    return (value >= 0.0 ? "+" : "") + juce::String (value, decimals);
}

juce::String formatNotNumbers (juce::int64 samples, double firstAtSeconds)
{
    return juce::String (samples) + (samples == 1 ? " sample is" : " samples are") + " not a number (NaN or infinite), the first at "
           + formatClock (firstAtSeconds, 3) + "; they are left out of the figures";
}
