#pragma once

#include <juce_graphics/juce_graphics.h>

struct LiveScene;

//==============================================================================
/** The whole signal's correlation as the correlation panel shows it: in the meter view, a bar
    on a track from -1 (bottom) to +1 (top), from the zero line to a marker at the value, with
    the track's scale beside it; in both views, the signed readout under it. Positive values are
    in the accent colour, negative ones in red. Every position is from the panel's top left
    corner, `o` in the window, and `c` is the correlation as shown, within -1 to +1.
*/
namespace correlationMeterView
{
// What the BANDS rows share with the meter: its track's and bar's corners, and the readout
// whose top they stay above.
constexpr float trackCorner = 3.0f;
constexpr float barCorner = 2.0f;
constexpr float readoutTop = 502.0f;

/** The meter view as Panel draws it (see Panel): what shows whatever the correlation, the
    parts that follow it, both step by step, and the parts in the scene. */
void paintStatic (juce::Graphics&, juce::Point<float> o);
void paintParts (juce::Graphics&, juce::Point<float> o, float c);
void paintContents (juce::Graphics&, juce::Point<float> o, float c);
void describe (LiveScene&, juce::Point<float> o, float c);

/** The readout, in both views: its well, its text and its part of the scene. */
void paintReadoutWell (juce::Graphics&, juce::Point<float> o);
void paintReadout (juce::Graphics&, juce::Point<float> o, float c);
void describeReadout (LiveScene&, juce::Point<float> o, float c);

/** The readout's text: c with two decimals, after a "+" when c >= 0. */
juce::String readoutText (float c);
} // namespace correlationMeterView
