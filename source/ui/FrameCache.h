#pragma once

#include "DotBlend.h"

#include <juce_graphics/juce_graphics.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <vector>

//==============================================================================
/** What the window shows that follows the display state, in design units: the panels
    describe it from what they hold, the frame cache draws it and the repaint tracker
    compares two of them. Everything else in the picture never changes at a given size.
*/
struct LiveScene
{
    /** One vectorscope dot: its centre and the opacities of its halo and its core. */
    struct Dot
    {
        float x = 0.0f, y = 0.0f;
        juce::uint8 haloAlpha = 0, coreAlpha = 0;

        bool operator== (const Dot& other) const noexcept
        {
            return juce::exactlyEqual (x, other.x) && juce::exactlyEqual (y, other.y) && haloAlpha == other.haloAlpha && coreAlpha == other.coreAlpha;
        }
    };

    /** A shape drawn over the static picture. Its pixels depend on nothing but its area and
        its look, a value that changes whenever anything else it is drawn from changes.
    */
    struct Part
    {
        juce::Rectangle<float> area;
        std::uint64_t look = 0;

        bool operator== (const Part& other) const noexcept { return area == other.area && look == other.look; }
    };

    std::vector<juce::Rectangle<float>> litAreas; // where the lit static picture shows, each area in its place from one scene to the next
    std::vector<Part> parts; // drawn in this order over the layers
    std::vector<Dot> dots; // drawn over the layers, oldest first: all halos, then all cores

    bool operator== (const LiveScene& other) const noexcept
    {
        return litAreas == other.litAreas && parts == other.parts && dots == other.dots;
    }

    bool operator!= (const LiveScene& other) const noexcept { return ! operator== (other); }
};

/** The smallest area of whole units at `scale` that holds everything drawn in a design
    area, anti-aliased edges included.
*/
juce::Rectangle<int> coveringArea (juce::Rectangle<float> designArea, float scale) noexcept;

/** The bounds of the area that one of two rectangles covers and the other does not. */
juce::Rectangle<float> changedBetween (juce::Rectangle<float> before, juce::Rectangle<float> after);

/** Calls changedArea (area) for the bounds of what each lit area of one scene covers and the
    same of the other does not; a scene without an area lights nothing there. The frame cache
    and the repaint tracker both go by it, so that they agree on what a lit area changes.
*/
template <typename Callback>
void forEachLitChange (const LiveScene& before, const LiveScene& after, Callback&& changedArea)
{
    const auto areaAt = [] (const LiveScene& scene, size_t i)
    { return i < scene.litAreas.size() ? scene.litAreas[i] : juce::Rectangle<float>(); };

    for (size_t i = 0; i < std::max (before.litAreas.size(), after.litAreas.size()); ++i)
        if (areaAt (before, i) != areaAt (after, i))
            changedArea (changedBetween (areaAt (before, i), areaAt (after, i)));
}

//==============================================================================
/** The window's picture, composed in device pixels and kept between paints.

    What never changes at a given size is rendered once into two layers: the static picture
    with everything that can light up dark, and again with all of it lit. The frame always
    holds the layers (the lit one inside the scene's lit areas) with the scene's parts and
    dots drawn over them, so a paint only restores from the layers what it draws anew: where
    a lit area grew or shrank, the areas of the parts that changed and the strips of rows of
    the previous dots. The dots are blended from coverage sprites rendered once per size, the
    parts are drawn by the editor, only where something changed. A paint of an unchanged
    scene only shows the frame.

    What lights up, and where, is the panels' business. A panel names areas that hold
    nothing of its static picture but what lights up and the background, so that a lit area
    that grows or shrinks only changes what lights up.
*/
class FrameCache
{
public:
    struct Design
    {
        juce::Rectangle<int> bounds; // the design space, from the origin
        float haloDiameter = 0.0f;
        float coreDiameter = 0.0f;
        juce::Colour dotColour;
        std::function<void (juce::Graphics&, bool lit)> paintStatic; // in design units
        std::function<void (juce::Graphics&)> paintParts; // the scene's parts, in design units
    };

    explicit FrameCache (Design);

    /** Draws the scene into a window of `windowSize` units, `pixelScale` device pixels each.
        `areasAsked` are the window areas repainted since the last paint: copying them one by
        one is quicker than clipping the whole picture to them.
    */
    void paint (juce::Graphics&, juce::Point<int> windowSize, float pixelScale, const LiveScene&, const juce::RectangleList<int>& areasAsked);

    /** The static picture changed (another view): the next paint renders the layers again. */
    void forgetLayers() noexcept { width = height = 0; }

private:
    struct DotSprites
    {
        static constexpr int steps = 16; // sub-pixel positions per axis

        int size = 0; // each sprite covers size x size pixels
        int rowLevels = 0; // a sprite row's levels: 3 equal ones per pixel, then zeros for a wide blend
        std::vector<DotBlend::Level> levels; // coverage per channel byte
        std::vector<std::uint8_t> rowSpans; // per sprite row: first and one past the last covered column
        std::array<int, steps * steps> firstRow {}, endRow {}, firstColumn {}, endColumn {}; // per sprite: what any row covers

        void build (float diameterInPixels);
        int index (int stepX, int stepY) const noexcept { return stepY * steps + stepX; }
    };

    // One sprite placed in the frame: its top-left pixel, which sprite, and its opacity
    struct PlacedDot
    {
        int x = 0, y = 0, sprite = 0;
        bool core = false;
        juce::uint8 alpha = 0;
    };

    using Bitmap = juce::Image::BitmapData;

    void prepare (int width, int height, float designScale);
    void compose (const LiveScene&);
    void show (juce::Graphics&, juce::Point<int> windowSize, float pixelScale, const juce::RectangleList<int>& areasAsked) const;
    void findChanges (const LiveScene&);
    void restore (Bitmap& frame, const Bitmap& unlit, const Bitmap& lit, juce::Rectangle<int> area, const LiveScene&) const;
    juce::Rectangle<int> placeDots (const std::vector<LiveScene::Dot>&);
    void sortIntoStrips (int count);
    void restoreStrip (Bitmap& frame, const Bitmap& unlit, int strip);
    void blendDot (Bitmap& frame, const PlacedDot&);
    void drawDots (Bitmap& frame, const Bitmap& unlit, const std::vector<LiveScene::Dot>&);
    juce::Rectangle<int> toPixels (juce::Rectangle<float> designArea) const noexcept;

    const Design design;
    std::vector<DotBlend::Colour> dotColours; // the dots' colour at every opacity, ready to blend

    int width = 0, height = 0; // the frame, in device pixels
    float scale = 0.0f; // device pixels per design unit
    juce::Image unlitLayer, litLayer, frame;
    bool frameComposed = false;
    LiveScene frameScene; // what the frame shows over the layers
    juce::RectangleList<int> changed; // where the next scene looks different from frameScene

    DotSprites halo, core;
    std::vector<PlacedDot> halos, cores, sorted; // grown to the most dots seen, never shrunk: no allocation once grown
    int stripHeight = 0; // the dots are drawn strip by strip, each of this many rows
    std::vector<int> stripStarts, stripEnds;
    std::vector<juce::Range<int>> stripColumns; // per strip: the columns the frame's dots touch
    juce::Rectangle<int> dotRows; // where the frame has dots
};
