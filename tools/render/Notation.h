#pragma once

#include <juce_core/juce_core.h>

/** How the renderer writes times and rates in its summaries and pictures. */

/** Minutes and seconds, "m:ss" with `decimals` digits after the seconds; hours when needed. */
juce::String formatClock (double seconds, int decimals);

/** A sample rate as people write it: "44100 Hz", "1000000 Hz", "44100.5 Hz". */
juce::String formatSampleRate (double rate);
