#pragma once

#include "../dsp/BandReading.h"

#include <juce_graphics/juce_graphics.h>

struct LiveScene;

//==============================================================================
/** BANDS, the correlation panel's second view: in place of the meter's bar, a row per band,
    LOW at the top, each with its name, a bar on a track from -1 (left) to +1 (right) in the
    meter's colours, and what folding to mono costs it, between the toggle and the readout.
    Frozen, it marks the bands FROZEN. Every position is from the panel's top left corner, `o`
    in the window.
*/
namespace bandsView
{
/** The height of every text of BANDS, and of the toggle that shows it. */
constexpr float textHeight = 14.0f;

/** The view as Panel draws it (see Panel): what shows whatever the reading, the parts that
    follow it, both step by step, and the parts in the scene. */
void paintStatic (juce::Graphics&, juce::Point<float> o);
void paintParts (juce::Graphics&, juce::Point<float> o, const BandReading&, bool frozen);
void paintContents (juce::Graphics&, juce::Point<float> o, const BandReading&, bool frozen);
void describe (LiveScene&, juce::Point<float> o, const BandReading&, bool frozen);
} // namespace bandsView
