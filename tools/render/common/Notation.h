#pragma once

#include <juce_core/juce_core.h>

/** How the renderer writes times, rates and counts in its summaries, warnings and pictures. */

/** Minutes and seconds, "m:ss" with `decimals` digits after the seconds; hours when needed. */
juce::String formatClock (double seconds, int decimals);

/** A sample rate as people write it: "44100 Hz", "1000000 Hz", "44100.5 Hz". */
juce::String formatSampleRate (double rate);

/** A word length as people write it: "24-bit", "32-bit float". */
juce::String formatWordLength (int bits, bool isFloat);

/** A figure with its sign, "+0.25" or "-1.00", as correlations and differences are written. */
juce::String formatSigned (double value, int decimals);

/** A count of samples that are not numbers and the time of the first, as a warning and the text
    report say it. */
juce::String formatNotNumbers (juce::int64 samples, double firstAtSeconds);
