#pragma once

#include "FrameCache.h"

#include <juce_graphics/juce_graphics.h>

#include <cstdint>
#include <functional>
#include <vector>

//==============================================================================
/** Follows the scene on screen from one display tick to the next and names the areas of
    the window whose pixels the next scene may change, so that only those are repainted.
*/
class RepaintTracker
{
public:
    /** Dots are followed on a grid of square cells of this many window units. */
    static constexpr int cellSize = 16;

    /** `dotDiameter` is the largest dot's diameter in design units. */
    explicit RepaintTracker (float dotDiameter);

    /** Calls repaint (area) for each area of the window, in window units, that may look
        different with `next` than with the scene shown until now, then takes `next` as shown.
        Calls nothing when nothing changed.
    */
    void update (const LiveScene& next, juce::Point<int> windowSize, float windowScale, const std::function<void (juce::Rectangle<int>)>& repaint);

private:
    static constexpr std::uint8_t shownDot = 1, nextDot = 2;

    void markDots (const std::vector<LiveScene::Dot>&, float windowScale, std::uint8_t mark);
    void addDotAreas (juce::RectangleList<int>&);

    const float dotRadius;
    LiveScene shown;
    int columns = 0, rows = 0;
    float cellScale = 0.0f;
    std::vector<std::uint8_t> cells; // per cell: whether a shown dot, a next dot or both may draw there
    std::vector<juce::Range<int>> runs; // of marked cells in a row, kept to save allocations
};
