#pragma once

#include "DisplayTick.h"
#include "FrameCache.h"
#include "Layout.h"
#include "Look.h"

#include <juce_data_structures/juce_data_structures.h>
#include <juce_graphics/juce_graphics.h>

//==============================================================================
/** One titled panel of the window: it holds what it shows, takes it in from each display
    tick, answers clicks on it and draws itself in its bounds, a box of the layout table in
    the window's design space. Its own positions are relative to those bounds, and it adds
    the bounds' origin to them before it computes anything from them: the positions are whole
    or half units, so the sums are exact and every shape lies where the same position written
    in the window's units would put it.

    The window is drawn in two ways that must give the same picture: step by step, straight
    into a context, and from the frame cache, which renders what never changes once per size
    and draws over it the scene that the display state describes. A panel takes part in both.
*/
class Panel
{
public:
    Panel (layout::Box bounds, const char* title);
    virtual ~Panel();

    /** Takes in what the editor read from the processor on this tick. */
    virtual void update (const DisplayTick&) = 0;

    /** What a click on a panel asks of the window besides what the panel changed in itself. */
    enum class WindowRequest
    {
        none,
        toggleFreeze, // every panel that freezes holds what it shows, or runs on again, together
        redrawView // the panel's static picture changed: keep its view in the settings, draw all anew
    };

    /** A click inside the bounds, at `where` in the window's design units. */
    virtual WindowRequest click (juce::Point<float> where);

    /** Holds what the panel shows as it is now, or runs on; a panel that never freezes ignores it. */
    virtual void setFrozen (bool shouldBeFrozen) noexcept;

    /** The panel's choice of view, in the user's settings; a panel of one view keeps nothing. */
    virtual void restoreView (const juce::PropertiesFile&);
    virtual void saveView (juce::PropertiesFile&) const;

    /** The panel's frame: shadow, body, border and title. */
    void paintFrame (juce::Graphics&) const;

    /** What the panel shows whatever the display state, with everything that it lights (see
        describe) either all dark or all lit. */
    virtual void paintStatic (juce::Graphics&, bool lit) const = 0;

    /** Adds what the panel shows of the display state to the scene: the areas of the lit
        picture that show, and parts in the order paintParts draws them. */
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
