#pragma once

#include "analysis/MeterLog.h"

#include <juce_graphics/juce_graphics.h>

/** The correlation and both peak levels over a whole file, as the engine published them block
    by block, in the window's palette and typeface: a time axis in minutes and seconds, the
    correlation on a -1 to +1 scale with a lane per band under it that marks where the band was
    out of phase, and the peaks on the meters' 0 to -60 dBFS scale. The picture is a stack of
    lanes (Timeline.cpp), laid out top down from their heights. */
namespace timeline
{
constexpr int width = 1600;
extern const int height; // follows the lanes

// The plot areas, in pixels, for anyone who needs to find a value in the picture: where the
// stack puts them.
extern const juce::Rectangle<int> correlationPlot;
extern const juce::Rectangle<int> bandLanes; // LOW at the top to HIGH at the bottom
extern const juce::Rectangle<int> peakPlot;

juce::Image draw (const MeterLog& log, const juce::String& title);

/** The y pixel of a correlation and of a peak gain in their plots. */
float correlationY (float correlation);
float peakY (float gain);

/** The rows a band's out-of-phase marks fill, LOW (0) to HIGH. */
juce::Rectangle<float> bandLane (size_t band);
} // namespace timeline
