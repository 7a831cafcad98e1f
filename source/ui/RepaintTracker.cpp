#include "RepaintTracker.h"

#include <algorithm>

RepaintTracker::RepaintTracker (float dotDiameter)
    : dotRadius (0.5f * dotDiameter)
{
}

void RepaintTracker::update (const LiveScene& next, juce::Point<int> windowSize, float windowScale, const std::function<void (juce::Rectangle<int>)>& repaint)
{
    if (next == shown)
        return;

    juce::RectangleList<int> areas;

    const auto add = [&areas, windowScale] (juce::Rectangle<float> designArea)
    {
        if (! designArea.isEmpty())
            areas.add (coveringArea (designArea, windowScale));
    };

    forEachLitChange (shown, next, add);

    const auto sameParts = shown.parts.size() == next.parts.size();

    for (size_t i = 0; i < std::max (shown.parts.size(), next.parts.size()); ++i)
    {
        if (sameParts && shown.parts[i] == next.parts[i])
            continue;

        if (i < shown.parts.size())
            add (shown.parts[i].area);

        if (i < next.parts.size())
            add (next.parts[i].area);
    }

    if (shown.dots != next.dots)
    {
        const auto newColumns = (windowSize.x + cellSize - 1) / cellSize;
        const auto newRows = (windowSize.y + cellSize - 1) / cellSize;

        // The cells of the shown dots are kept from the last update, unless the window changed.
        if (newColumns != columns || newRows != rows || ! juce::exactlyEqual (windowScale, cellScale))
        {
            columns = std::max (0, newColumns);
            rows = std::max (0, newRows);
            cellScale = windowScale;
            cells.assign ((size_t) (columns * rows), 0);
            markDots (shown.dots, windowScale, shownDot);
        }

        markDots (next.dots, windowScale, nextDot);

        addDotAreas (areas);
    }

    shown = next;

    areas.clipTo (juce::Rectangle<int> (windowSize.x, windowSize.y));
    areas.consolidate();

    for (const auto& area : areas)
        repaint (area);
}

// The marked cells as areas, and the next dots' cells kept as the shown ones. Each row of
// cells gives its runs of marked cells, runs a few cells apart joined, and rows of one run
// that follow each other are merged while that adds little area: a few larger areas cost
// the window system less than many small ones.
void RepaintTracker::addDotAreas (juce::RectangleList<int>& areas)
{
    constexpr int joinedGap = 3; // cells

    juce::Rectangle<int> merged;
    int mergedCovered = 0;

    const auto flush = [&]
    {
        if (! merged.isEmpty())
            areas.add (merged);

        merged = {};
        mergedCovered = 0;
    };

    const auto areaOf = [] (juce::Rectangle<int> r)
    { return r.getWidth() * r.getHeight(); };

    for (int row = 0; row < rows; ++row)
    {
        auto* cell = cells.data() + row * columns;
        runs.clear();

        for (int column = 0; column < columns; ++column)
        {
            if (cell[column] == 0)
                continue;

            if (! runs.empty() && column - runs.back().getEnd() <= joinedGap)
                runs.back().setEnd (column + 1);
            else
                runs.push_back ({ column, column + 1 });

            cell[column] >>= 1;
        }

        if (runs.size() != 1)
            flush();

        for (const auto& run : runs)
        {
            const juce::Rectangle<int> area (run.getStart() * cellSize, row * cellSize, run.getLength() * cellSize, cellSize);

            if (runs.size() == 1 && ! merged.isEmpty() && merged.getBottom() == area.getY()
                && 4 * areaOf (merged.getUnion (area)) <= 5 * (mergedCovered + areaOf (area)))
            {
                merged = merged.getUnion (area);
                mergedCovered += areaOf (area);
            }
            else if (runs.size() == 1)
            {
                flush();
                merged = area;
                mergedCovered = areaOf (area);
            }
            else
            {
                areas.add (area);
            }
        }
    }

    flush();
}

// Marks the cells that each dot may draw in, anti-aliased edges included.
void RepaintTracker::markDots (const std::vector<LiveScene::Dot>& dots, float windowScale, std::uint8_t mark)
{
    if (columns <= 0 || rows <= 0)
        return;

    // As coveringArea: one design unit wider all round, then whole window units.
    const auto reach = dotRadius + 1.0f;

    // Truncation is the floor for the positions that count; one left of the window counts as
    // its first cell, as the clamping below would make it.
    const auto cellsPerUnit = windowScale / (float) cellSize;
    const auto cellOf = [cellsPerUnit] (float designPosition)
    { return (int) (designPosition * cellsPerUnit); };

    for (const auto& dot : dots)
    {
        const auto left = std::max (0, cellOf (dot.x - reach));
        const auto top = std::max (0, cellOf (dot.y - reach));
        const auto right = std::min (columns - 1, cellOf (dot.x + reach));
        const auto bottom = std::min (rows - 1, cellOf (dot.y + reach));

        for (int row = top; row <= bottom; ++row)
            for (int column = left; column <= right; ++column)
                cells[(size_t) (row * columns + column)] |= mark;
    }
}
