#include "FrameCache.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
// Rows per strip in which the dots are drawn, at least; a strip is never smaller than a sprite
constexpr int minimumStripHeight = 32;
} // namespace

juce::Rectangle<int> coveringArea (juce::Rectangle<float> designArea, float scale) noexcept
{
    // one design unit wider all round, for the anti-aliased edges
    return designArea.expanded (1.0f).transformedBy (juce::AffineTransform::scale (scale)).getSmallestIntegerContainer();
}

juce::Rectangle<float> changedBetween (juce::Rectangle<float> before, juce::Rectangle<float> after)
{
    if (before.isEmpty() || after.isEmpty())
        return before.isEmpty() ? after : before;

    juce::RectangleList<float> changed (before);
    changed.subtract (after);

    juce::RectangleList<float> added (after);
    added.subtract (before);
    changed.add (added);

    return changed.getBounds();
}

//==============================================================================
FrameCache::FrameCache (Design d)
    : design (std::move (d))
{
    dotColours.reserve (256);

    for (int alpha = 0; alpha < 256; ++alpha)
        dotColours.emplace_back (design.dotColour.withAlpha ((juce::uint8) alpha).getPixelARGB());
}

void FrameCache::paint (juce::Graphics& g, juce::Point<int> windowSize, float pixelScale, const LiveScene& scene, const juce::RectangleList<int>& areasAsked)
{
    // Enough pixels to cover the window, not one more for a product that is whole but for rounding
    const auto pixels = [pixelScale] (int units)
    { return (int) std::ceil ((float) units * pixelScale - 1.0e-3f); };
    const auto newWidth = pixels (windowSize.x);

    // Drawn at the window's own scale. Where the window's edge falls inside a device pixel
    // (709 units at 150 %), the frame's last pixels reach past it rather than the picture
    // being stretched to whole pixels.
    const auto wholePixels = std::abs ((float) windowSize.x * pixelScale - (float) newWidth) < 1.0e-3f;
    const auto designScale = (wholePixels ? (float) newWidth : (float) windowSize.x * pixelScale) / (float) design.bounds.getWidth();
    prepare (newWidth, pixels (windowSize.y), designScale);

    if (width <= 0 || height <= 0)
        return;

    if (! frameComposed || scene != frameScene)
        compose (scene);

    show (g, windowSize, pixelScale, areasAsked);
}

// Copies the frame into the window. The renderer clips one large image to a clip of many
// small areas at a cost that grows with all that lies outside them, so the areas the window
// asked to repaint are copied one by one, and whatever else the clip holds (a child's
// repaint, an exposed window) in one go.
void FrameCache::show (juce::Graphics& g, juce::Point<int> windowSize, float pixelScale, const juce::RectangleList<int>& areasAsked) const
{
    const juce::Graphics::ScopedSaveState saved (g);

    // Back to window units: device pixels land one to one on the display's pixels, also where
    // the window's edge falls inside one. Scaled by the frame's size to the window's instead,
    // a part would land a fraction of a pixel away from where the whole frame puts it.
    const auto copy = [&] (juce::Rectangle<int> pixels)
    {
        const auto part = frame.getClippedImage (pixels);

        if (width == windowSize.x && height == windowSize.y)
            g.drawImageAt (part, pixels.getX(), pixels.getY());
        else
            g.drawImageTransformed (part, juce::AffineTransform::translation ((float) pixels.getX(), (float) pixels.getY()).scaled (1.0f / pixelScale));
    };

    const juce::Rectangle<int> wholeFrame (width, height);

    for (const auto& area : areasAsked)
    {
        if (! g.clipRegionIntersects (area))
            continue;

        copy ((area.toFloat() * pixelScale).getSmallestIntegerContainer().getIntersection (wholeFrame));
        g.excludeClipRegion (area);
    }

    if (! g.isClipEmpty())
        copy (wholeFrame);
}

void FrameCache::prepare (int newWidth, int newHeight, float designScale)
{
    if (newWidth == width && newHeight == height && juce::exactlyEqual (designScale, scale))
        return;

    width = newWidth;
    height = newHeight;
    scale = designScale;
    frameComposed = false;

    if (width <= 0 || height <= 0)
        return;

    // RGB: the layers are opaque wherever the window is, and an opaque image is the
    // cheapest to draw into the window.
    const auto makeLayer = [this] (bool lit)
    {
        juce::Image layer (juce::Image::RGB, width, height, true, juce::SoftwareImageType());
        juce::Graphics g (layer);
        g.addTransform (juce::AffineTransform::scale (scale));
        design.paintStatic (g, lit);
        return layer;
    };

    unlitLayer = makeLayer (false);
    litLayer = makeLayer (true);
    frame = unlitLayer.createCopy();
    frameScene.litAreas.clear();
    frameScene.parts.clear();
    frameScene.dots.clear();

    halo.build (design.haloDiameter * scale);
    core.build (design.coreDiameter * scale);
    stripHeight = std::max ({ minimumStripHeight, halo.size, core.size });
    stripStarts.resize ((size_t) ((height + stripHeight - 1) / stripHeight + 1));
    stripEnds.resize (stripStarts.size());
    stripColumns.assign (stripStarts.size() - 1, {});
    dotRows = {};
}

juce::Rectangle<int> FrameCache::toPixels (juce::Rectangle<float> designArea) const noexcept
{
    return coveringArea (designArea, scale);
}

// Restores from the layers what looks different in the scene, then draws it. None of the
// parts overlaps a static part that the step-by-step drawing draws after it, and the dots lie
// where no part is, so the picture is the same.
void FrameCache::compose (const LiveScene& scene)
{
    findChanges (scene);

    {
        const Bitmap unlit (unlitLayer, Bitmap::readOnly);
        const Bitmap lit (litLayer, Bitmap::readOnly);
        Bitmap target (frame, Bitmap::readWrite);

        for (const auto& area : changed)
            restore (target, unlit, lit, area, scene);

        drawDots (target, unlit, scene.dots);
    }

    // Every part is drawn again where anything changed, and nowhere else: a part drawn over a
    // changed one is whole again, and one that did not change keeps its pixels (its text is
    // not laid out again).
    if (! changed.isEmpty())
    {
        juce::Graphics g (frame);
        g.reduceClipRegion (changed);
        g.addTransform (juce::AffineTransform::scale (scale));
        design.paintParts (g);
    }

    frameScene = scene;
    frameComposed = true;
}

// Where the frame must change: where each lit area grew or shrank, and where each part that
// moved or looks different was and is.
void FrameCache::findChanges (const LiveScene& scene)
{
    changed.clear();

    forEachLitChange (frameScene, scene, [this] (juce::Rectangle<float> area)
                      { changed.add (toPixels (area)); });

    const auto sameParts = scene.parts.size() == frameScene.parts.size();
    const auto addPartArea = [this] (const std::vector<LiveScene::Part>& parts, size_t i)
    {
        if (i < parts.size() && ! parts[i].area.isEmpty())
            changed.add (toPixels (parts[i].area));
    };

    for (size_t i = 0; i < std::max (scene.parts.size(), frameScene.parts.size()); ++i)
    {
        if (sameParts && scene.parts[i] == frameScene.parts[i])
            continue;

        addPartArea (frameScene.parts, i);
        addPartArea (scene.parts, i);
    }

    changed.clipTo (juce::Rectangle<int> (width, height));
}

// An area as the layers have it, lit inside the scene's lit areas
void FrameCache::restore (Bitmap& target, const Bitmap& unlit, const Bitmap& lit, juce::Rectangle<int> area, const LiveScene& scene) const
{
    const auto copyArea = [&target] (const Bitmap& source, juce::Rectangle<int> a)
    {
        a = a.getIntersection ({ target.width, target.height });

        for (int y = a.getY(); y < a.getBottom(); ++y)
            std::memcpy (target.getPixelPointer (a.getX(), y), source.getPixelPointer (a.getX(), y), (size_t) (a.getWidth() * target.pixelStride));
    };

    copyArea (unlit, area);

    for (const auto& litArea : scene.litAreas)
        if (! litArea.isEmpty())
            copyArea (lit, area.getIntersection (toPixels (litArea)));
}

//==============================================================================
// Blends the dots into the frame from their coverage sprites, after restoring what the
// frame's previous dots touched. Every dot has the same colour, and blending one colour over
// a pixel at several opacities gives the same result in any order (up to rounding), so the
// dots are drawn in strips of rows, top to bottom, which keeps the pixels they touch in the
// processor's cache; within a strip halos still come before cores, each oldest first.
void FrameCache::drawDots (Bitmap& target, const Bitmap& unlit, const std::vector<LiveScene::Dot>& dots)
{
    const auto area = placeDots (dots);
    const auto previous = dotRows;
    dotRows = area;

    const auto stripOfRow = [this] (int row)
    { return row / stripHeight; };

    // The strips that had dots or will have them
    auto firstStrip = area.isEmpty() ? (int) stripColumns.size() : stripOfRow (area.getY());
    auto lastStrip = area.isEmpty() ? -1 : stripOfRow (area.getBottom() - 1);

    if (! previous.isEmpty())
    {
        firstStrip = std::min (firstStrip, stripOfRow (previous.getY()));
        lastStrip = std::max (lastStrip, stripOfRow (previous.getBottom() - 1));
    }

    if (firstStrip > lastStrip)
        return;

    if (! area.isEmpty())
        sortIntoStrips ((int) dots.size());

    // A dot starts in its strip and ends before the next strip does (sprites are no larger
    // than a strip), so the next strip is restored before a strip's dots are drawn.
    restoreStrip (target, unlit, firstStrip);

    for (int strip = firstStrip; strip <= lastStrip; ++strip)
    {
        restoreStrip (target, unlit, strip + 1);

        if (! area.isEmpty())
            for (int i = stripStarts[(size_t) strip]; i < stripStarts[(size_t) strip + 1]; ++i)
                blendDot (target, sorted[(size_t) i]);
    }
}

// Places each dot's halo and core sprite in the frame; returns the area they cover.
juce::Rectangle<int> FrameCache::placeDots (const std::vector<LiveScene::Dot>& dots)
{
    if (halos.size() < dots.size())
    {
        halos.resize (dots.size());
        cores.resize (dots.size());
        sorted.resize (2 * dots.size());
    }

    // The position in sixteenths of a pixel, rounded to the nearest (ties to even, as
    // nearbyint does): adding and taking away 1.5 x 2^23 leaves no fraction to a float.
    static_assert (DotSprites::steps == 16);

    const auto place = [] (float position, int& whole, int& step)
    {
        constexpr auto rounder = 12582912.0f;
        const auto sixteenths = (int) ((position * 16.0f + rounder) - rounder);
        whole = sixteenths >> 4;
        step = sixteenths & 15;
    };

    const auto placed = [this, &place] (const DotSprites& sprites, float diameter, const LiveScene::Dot& dot, juce::uint8 alpha)
    {
        PlacedDot result;
        result.core = &sprites == &core;
        result.alpha = alpha;
        int stepX = 0, stepY = 0;
        place ((dot.x - 0.5f * diameter) * scale, result.x, stepX);
        place ((dot.y - 0.5f * diameter) * scale, result.y, stepY);
        result.sprite = sprites.index (stepX, stepY);
        return result;
    };

    int left = width, top = height, right = 0, bottom = 0;

    // A core lies inside its halo, so the halos bound the area.
    for (size_t i = 0; i < dots.size(); ++i)
    {
        const auto& h = halos[i] = placed (halo, design.haloDiameter, dots[i], dots[i].haloAlpha);
        cores[i] = placed (core, design.coreDiameter, dots[i], dots[i].coreAlpha);
        left = std::min (left, h.x);
        top = std::min (top, h.y);
        right = std::max (right, h.x + halo.size);
        bottom = std::max (bottom, h.y + halo.size);
    }

    return (! dots.empty() ? juce::Rectangle<int>::leftTopRightBottom (left, top, right, bottom) : juce::Rectangle<int>())
        .getIntersection ({ width, height });
}

// Counting sort of the halos, then the cores, by the strip of their top row; stable, so
// each strip keeps the drawing order.
void FrameCache::sortIntoStrips (int count)
{
    const auto stripCount = (int) stripStarts.size() - 1;
    std::fill (stripStarts.begin(), stripStarts.end(), 0);

    const auto stripOf = [this, stripCount] (const PlacedDot& dot)
    { return juce::jlimit (0, stripCount - 1, dot.y / stripHeight); };

    for (int i = 0; i < count; ++i)
    {
        stripStarts[(size_t) stripOf (halos[(size_t) i]) + 1] += 1;
        stripStarts[(size_t) stripOf (cores[(size_t) i]) + 1] += 1;
    }

    for (int strip = 0; strip < stripCount; ++strip)
        stripStarts[(size_t) strip + 1] += stripStarts[(size_t) strip];

    std::copy (stripStarts.begin(), stripStarts.end(), stripEnds.begin());

    for (const auto* dots : { &halos, &cores })
        for (int i = 0; i < count; ++i)
            sorted[(size_t) stripEnds[(size_t) stripOf ((*dots)[(size_t) i])]++] = (*dots)[(size_t) i];
}

// Restores the columns of a strip that dots touched, on every row of the strip.
void FrameCache::restoreStrip (Bitmap& target, const Bitmap& unlit, int strip)
{
    if (strip < 0 || strip >= (int) stripColumns.size())
        return;

    auto& columns = stripColumns[(size_t) strip];

    if (columns.isEmpty())
        return;

    const auto bytes = (size_t) (columns.getLength() * target.pixelStride);

    for (int y = strip * stripHeight; y < std::min ((strip + 1) * stripHeight, height); ++y)
        std::memcpy (target.getPixelPointer (columns.getStart(), y), unlit.getPixelPointer (columns.getStart(), y), bytes);

    columns = {};
}

// Dots lie in the scope, far from the window's edges, so a sprite row can nearly always be
// blended in whole 16-byte groups; a dot too close to an edge for that is clipped.
void FrameCache::blendDot (Bitmap& target, const PlacedDot& dot)
{
    const auto& sprites = dot.core ? core : halo;
    const auto& colour = dotColours[dot.alpha];
    const auto size = sprites.size;
    const auto sprite = (size_t) dot.sprite;
    const auto* levels = sprites.levels.data() + dot.sprite * size * sprites.rowLevels;
    const auto* spans = sprites.rowSpans.data() + dot.sprite * size * 2;
    const auto inside = dot.x >= 0 && dot.x + size + 6 <= target.width && dot.y >= 0 && dot.y + size <= target.height;

    if (inside)
    {
        DotBlend::SpriteRows rows;
        rows.line = target.getPixelPointer (dot.x, dot.y);
        rows.lineStride = target.lineStride;
        rows.levels = levels;
        rows.levelStride = sprites.rowLevels;
        rows.spans = spans;
        rows.firstRow = sprites.firstRow[sprite];
        rows.endRow = sprites.endRow[sprite];
        DotBlend::blendRows (rows, colour);
    }
    else
    {
        const auto firstColumn = std::max (0, -dot.x);
        const auto endColumn = std::min (size, target.width - dot.x);

        for (int row = std::max (0, -dot.y); row < std::min (size, target.height - dot.y); ++row)
        {
            const auto start = std::max (firstColumn, (int) spans[2 * row]);
            const auto end = std::min (endColumn, (int) spans[2 * row + 1]);

            if (start < end)
                DotBlend::blendRowExact (target.getPixelPointer (dot.x + start, dot.y + row), levels + row * sprites.rowLevels + 3 * start, end - start, colour);
        }
    }

    // What the dot touched, for the next restore: its columns in the strips its rows lie in
    const auto top = std::max (0, dot.y + sprites.firstRow[sprite]);
    const auto bottom = std::min (height, dot.y + sprites.endRow[sprite]);
    const juce::Range<int> columns (std::max (0, dot.x + sprites.firstColumn[sprite]), std::min (width, dot.x + sprites.endColumn[sprite]));

    if (top >= bottom || columns.isEmpty())
        return;

    for (auto strip = top / stripHeight; strip <= (bottom - 1) / stripHeight; ++strip)
    {
        auto& touched = stripColumns[(size_t) strip];
        touched = touched.isEmpty() ? columns : touched.getUnionWith (columns);
    }
}

void FrameCache::DotSprites::build (float diameterInPixels)
{
    size = (int) std::ceil (diameterInPixels) + 2;
    rowLevels = 3 * size + 16;
    levels.assign ((size_t) (steps * steps * size * rowLevels), 0);
    rowSpans.assign ((size_t) (steps * steps * size * 2), 0);

    for (auto* extent : { &firstRow, &endRow, &firstColumn, &endColumn })
        extent->fill (0);

    juce::Image shape (juce::Image::SingleChannel, size, size, true, juce::SoftwareImageType());

    for (int stepY = 0; stepY < steps; ++stepY)
    {
        for (int stepX = 0; stepX < steps; ++stepX)
        {
            shape.clear (shape.getBounds());

            {
                juce::Graphics g (shape);
                g.setColour (juce::Colours::white);
                g.fillEllipse ((float) stepX / (float) steps, (float) stepY / (float) steps, diameterInPixels, diameterInPixels);
            }

            const juce::Image::BitmapData pixels (shape, juce::Image::BitmapData::readOnly);
            const auto sprite = index (stepX, stepY);
            auto* target = levels.data() + sprite * size * rowLevels;
            auto* spans = rowSpans.data() + sprite * size * 2;

            for (int y = 0; y < size; ++y)
            {
                int first = size, end = 0;

                for (int x = 0; x < size; ++x)
                {
                    const auto level = *pixels.getPixelPointer (x, y);
                    std::fill_n (target + y * rowLevels + 3 * x, 3, DotBlend::levelFor (level));

                    if (level != 0)
                    {
                        first = std::min (first, x);
                        end = x + 1;
                    }
                }

                spans[2 * y] = (std::uint8_t) std::min (first, end);
                spans[2 * y + 1] = (std::uint8_t) end;
            }

            // The rows and columns with any coverage
            int top = size, bottom = 0, left = size, right = 0;

            for (int y = 0; y < size; ++y)
            {
                if (spans[2 * y] < spans[2 * y + 1])
                {
                    top = std::min (top, y);
                    bottom = y + 1;
                    left = std::min (left, (int) spans[2 * y]);
                    right = std::max (right, (int) spans[2 * y + 1]);
                }
            }

            firstRow[(size_t) sprite] = std::min (top, bottom);
            endRow[(size_t) sprite] = bottom;
            firstColumn[(size_t) sprite] = std::min (left, right);
            endColumn[(size_t) sprite] = right;
        }
    }
}
