#pragma once

#include "FrameCache.h"
#include "Look.h"

#include <juce_graphics/juce_graphics.h>

//==============================================================================
/** One titled panel of the window, drawn in the window's 1180 x 760 design space from the
    part of the editor's display state that it is given at construction.

    The window is drawn in two ways that must give the same picture: step by step, straight
    into a context, and from the frame cache, which renders what never changes once per size
    and draws over it the scene that the display state describes. A panel takes part in both.
*/
class Panel
{
public:
    Panel (juce::Rectangle<float> bounds, const char* title);
    virtual ~Panel();

    /** The panel's frame: shadow, body, border and title. */
    void paintFrame (juce::Graphics&) const;

    /** What the panel shows whatever the display state, with every meter segment unlit or
        lit. */
    virtual void paintStatic (juce::Graphics&, bool segmentsLit) const = 0;

    /** Adds what the panel shows of the display state to the scene: parts in the order
        paintParts draws them. */
    virtual void describe (LiveScene&) const = 0;

    /** Draws the parts that describe added, over the static picture. */
    virtual void paintParts (juce::Graphics&) const = 0;

    /** Draws the panel's contents step by step, over its frame. */
    virtual void paintContents (juce::Graphics&) const = 0;

    const juce::Rectangle<float> bounds;
    const char* const title;

private:
    JUCE_DECLARE_NON_COPYABLE (Panel)
};
