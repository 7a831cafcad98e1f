#pragma once

#include <juce_graphics/juce_graphics.h>

//==============================================================================
/** The window's look, also for the tools that draw in its style: the palette, the one
    typeface, "DIN Condensed" in "Bold" or "Regular", with the face built into the plug-in
    where the system lacks it, and the panels, wells and buttons everything is drawn in.
*/
namespace look
{
extern const juce::Colour backgroundTop, backgroundBottom, panel, panelInner, edge, grid, labelText, muted, accent, accentDim, amber, red;

juce::Font condensed (float height, bool bold);

/** Where a panel's title sits, from the panel's top edge: the row it is centred in and the
    rule under it. The window's panels have room for a taller row than the renderer's
    timeline.
*/
struct PanelTitle
{
    float height = 42.0f;
    float ruleY = 35.0f;
};

/** A titled panel: a shadow, a body lit from its top left corner, a border and the title
    with its rule. */
void drawPanel (juce::Graphics&, juce::Rectangle<float> bounds, const juce::String& title, PanelTitle = {});

/** A recessed area that a display is drawn into: a shadow under it, a dark body, a border. */
void drawInsetWell (juce::Graphics&, juce::Rectangle<float> area, float cornerSize);

/** A mark that something is held, such as FROZEN: its text in the accent colour, framed. */
void drawMark (juce::Graphics&, juce::Rectangle<float> area, const juce::String& text, float fontHeight);

/** A toggle button filling `area`: lit while on, brightened while the pointer is over it, its
    border opaque while it is held down. */
void drawButton (juce::Graphics&, juce::Rectangle<int> area, const juce::String& text, float fontHeight, bool on, bool highlighted, bool down);
} // namespace look
