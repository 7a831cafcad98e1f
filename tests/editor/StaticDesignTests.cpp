// The picture's static design, what it draws where no display state reaches: the background,
// frames, panels, wells, titles, grid, scales and labels at their design coordinates and in
// their colours, at the smallest, the default and the largest size; the version label in its
// corner; and the scanlines below the panels. PictureTests.cpp instantiates the Picture tests
// at those sizes.

#include "EditorTestSupport.h"

#include <cmath>

using editortest::designHeight;
using editortest::isColour;
using editortest::Picture;
using editortest::Rig;
using editortest::snapshot;

namespace
{
using namespace editortest::palette;

// Where a pixel lies between the colour under a mark and the mark's colour over it:
// `amount` 0 is the colour under, 1 the mark's; `off` is how far it lies from the line
// between the two, in the largest channel.
struct Blend
{
    float amount, off;
};

Blend blendOf (juce::Colour pixel, juce::Colour under, juce::Colour over)
{
    const float towards[] { (float) (over.getRed() - under.getRed()), (float) (over.getGreen() - under.getGreen()), (float) (over.getBlue() - under.getBlue()) };
    const float seen[] { (float) (pixel.getRed() - under.getRed()), (float) (pixel.getGreen() - under.getGreen()), (float) (pixel.getBlue() - under.getBlue()) };
    float along = 0.0f, length = 0.0f;

    for (int c = 0; c < 3; ++c)
    {
        along += seen[c] * towards[c];
        length += towards[c] * towards[c];
    }

    const auto amount = length > 0.0f ? along / length : 0.0f;
    auto off = 0.0f;

    for (int c = 0; c < 3; ++c)
        off = std::max (off, std::abs (seen[c] - amount * towards[c]));

    return { amount, off };
}
} // namespace

// What the design draws where no display state reaches, and how the picture must show it
struct Mark
{
    enum Kind
    {
        // The pixel at `from` is `colour`.
        fill,
        // The pixels from `from` to `to`, a row or a column across a line that starts on what
        // lies under the line, hold `width` design units of `colour` over that, centred on
        // `at` along the row or column.
        line,
        // In the area from `from` to `to`, whose corner `from` shows what lies under the text,
        // every pixel is `colour` blended over that, some nearly all `colour`, and the text
        // sits at the area's side or centre that `justification` names, vertically centred.
        text,
        // Ink of `colour` as for text, in window pixels from the bottom right corner (the
        // version label is drawn unscaled).
        label
    };

    Kind kind;
    const char* what;
    juce::Point<float> from, to;
    juce::Colour colour;
    float width = 0.0f;
    juce::Justification justification = juce::Justification::centred;
    float at = 0.0f;
};

static Mark fill (const char* what, juce::Point<float> at, juce::Colour colour) { return { Mark::fill, what, at, at, colour }; }

static Mark line (const char* what, juce::Point<float> from, juce::Point<float> to, float at, juce::Colour colour, float width)
{
    return { Mark::line, what, from, to, colour, width, juce::Justification::centred, at };
}

static Mark text (const char* what, juce::Point<float> from, juce::Point<float> to, juce::Colour colour, juce::Justification justification)
{
    return { Mark::text, what, from, to, colour, 0.0f, justification };
}

static Mark label (const char* what, juce::Point<float> from, juce::Point<float> to, juce::Colour colour) { return { Mark::label, what, from, to, colour }; }

static juce::Colour withAlpha (juce::Colour colour, int alpha) { return colour.withAlpha ((juce::uint8) alpha); }

static juce::Colour backgroundAt (float y) { return backgroundTop.interpolatedWith (backgroundBottom, y / (float) designHeight); }

// A panel's body: a gradient from its top left to its bottom right corner
static juce::Colour panelBodyAt (juce::Rectangle<float> bounds, juce::Point<float> p)
{
    const auto diagonal = bounds.getBottomRight() - bounds.getTopLeft();
    const auto along = p - bounds.getTopLeft();
    const auto t = (along.x * diagonal.x + along.y * diagonal.y) / (diagonal.x * diagonal.x + diagonal.y * diagonal.y);
    return panel.brighter (0.04f).interpolatedWith (panel.darker (0.18f), t);
}

const juce::Rectangle<float> inputPanel { 22.0f, 78.0f, 230.0f, 660.0f };
const juce::Rectangle<float> scopePanel { 266.0f, 78.0f, 650.0f, 660.0f };
const juce::Rectangle<float> phasePanel { 930.0f, 78.0f, 228.0f, 660.0f };

const auto leftAligned = juce::Justification::centredLeft;
const auto centred = juce::Justification::centred;
const auto rightAligned = juce::Justification::centredRight;

// The edges of the outer frame, of the PHASE CORRELATION panel and of the wells are taken
// where they lie on whole pixels at all three sizes. A column crosses the circles 22.5
// degrees from the vertical axis, where it meets 1.0824 units of a ring 1 unit wide, and the
// diagonals at 45 degrees, 1.4142 units. A text's area keeps the side or the centre of its
// box that its justification names and its vertical centre, and leaves out whatever else
// the box holds.
const Mark marks[] {
    fill ("background near the top", { 100.0f, 24.0f }, backgroundAt (24.0f)),
    fill ("background near the bottom", { 100.0f, 748.0f }, backgroundAt (748.0f)),
    line ("outer frame", { 12.0f, 400.0f }, { 2.0f, 400.0f }, 4.5f, withAlpha (edge, 0xE6), 1.0f),
    text ("title", { 290.0f, 15.0f }, { 890.0f, 40.0f }, labelText, centred),
    line ("title rule", { 560.0f, 44.0f }, { 560.0f, 51.0f }, 47.75f, accent, 1.5f),
    text ("subtitle", { 290.0f, 52.0f }, { 890.0f, 65.0f }, muted, centred),
    fill ("INPUT panel body", { 40.0f, 400.0f }, panelBodyAt (inputPanel, { 40.0f, 400.0f })),
    fill ("VECTOR SCOPE panel body", { 280.0f, 400.0f }, panelBodyAt (scopePanel, { 280.0f, 400.0f })),
    fill ("PHASE CORRELATION panel body", { 960.0f, 400.0f }, panelBodyAt (phasePanel, { 960.0f, 400.0f })),
    line ("PHASE CORRELATION panel border", { 936.0f, 400.0f }, { 930.05f, 400.0f }, 930.5f, withAlpha (edge, 0xD1), 1.0f),
    text ("INPUT title", { 32.0f, 87.0f }, { 242.0f, 111.0f }, accent, centred),
    text ("VECTOR SCOPE title", { 491.0f, 87.0f }, { 691.0f, 111.0f }, accent, centred),
    text ("PHASE CORRELATION title", { 940.0f, 87.0f }, { 1148.0f, 111.0f }, accent, centred),
    line ("INPUT title rule", { 167.0f, 108.0f }, { 167.0f, 118.0f }, 113.5f, withAlpha (accent, 0xA6), 1.0f),
    line ("VECTOR SCOPE title rule", { 621.0f, 108.0f }, { 621.0f, 118.0f }, 113.5f, withAlpha (accent, 0xA6), 1.0f),
    line ("PHASE CORRELATION title rule", { 1074.0f, 108.0f }, { 1074.0f, 118.0f }, 113.5f, withAlpha (accent, 0xA6), 1.0f),
    fill ("scope well", { 310.0f, 400.0f }, panelInner),
    fill ("correlation track well", { 1017.0f, 200.0f }, panelInner),
    fill ("readout well", { 970.0f, 590.0f }, panelInner),
    line ("scope well border", { 400.0f, 136.0f }, { 400.0f, 130.05f }, 130.5f, withAlpha (edge, 0xB8), 1.0f),
    line ("correlation track well border", { 1034.0f, 300.0f }, { 1039.95f, 300.0f }, 1039.5f, withAlpha (edge, 0xB8), 1.0f),
    line ("readout well border", { 970.0f, 586.0f }, { 970.0f, 580.05f }, 580.5f, withAlpha (edge, 0xB8), 1.0f),
    line ("grid circle R/4", { 615.56f, 371.72f }, { 615.56f, 363.72f }, 367.72f, withAlpha (grid, 0x6B), 1.0824f),
    line ("grid circle R/2", { 640.11f, 312.43f }, { 640.11f, 304.43f }, 308.43f, withAlpha (grid, 0x6B), 1.0824f),
    line ("grid circle 3R/4", { 664.67f, 253.14f }, { 664.67f, 245.14f }, 249.14f, withAlpha (grid, 0x6B), 1.0824f),
    line ("grid circle R", { 689.23f, 193.86f }, { 689.23f, 185.86f }, 189.86f, withAlpha (grid, 0x6B), 1.0824f),
    line ("horizontal axis", { 559.0f, 431.0f }, { 559.0f, 423.0f }, 427.0f, withAlpha (grid, 0x6B), 1.0f),
    line ("vertical axis", { 587.0f, 523.0f }, { 595.0f, 523.0f }, 591.0f, withAlpha (grid, 0x6B), 1.0f),
    line ("diagonal up to the right", { 691.0f, 333.0f }, { 691.0f, 321.0f }, 327.0f, withAlpha (grid, 0x6B), 1.4142f),
    line ("diagonal down to the right", { 491.0f, 333.0f }, { 491.0f, 321.0f }, 327.0f, withAlpha (grid, 0x6B), 1.4142f),
    text ("MID", { 566.0f, 148.0f }, { 616.0f, 164.0f }, withAlpha (muted, 0xCC), centred),
    text ("SIDE", { 849.0f, 419.0f }, { 870.0f, 435.0f }, withAlpha (muted, 0xCC), rightAligned),
    text ("correlation scale +1", { 1054.0f, 157.0f }, { 1092.0f, 172.0f }, muted, leftAligned),
    text ("correlation scale 0", { 1054.0f, 352.0f }, { 1092.0f, 367.0f }, muted, leftAligned),
    text ("correlation scale -1", { 1054.0f, 546.0f }, { 1092.0f, 561.0f }, muted, leftAligned),
    text ("L", { 78.0f, 119.0f }, { 110.0f, 139.0f }, labelText, centred),
    text ("R", { 150.0f, 119.0f }, { 182.0f, 139.0f }, labelText, centred),
    text ("scale 0", { 201.0f, 144.0f }, { 231.0f, 158.0f }, muted, rightAligned),
    text ("scale -6", { 201.0f, 193.0f }, { 231.0f, 207.0f }, muted, rightAligned),
    text ("scale -12", { 201.0f, 242.0f }, { 231.0f, 256.0f }, muted, rightAligned),
    text ("scale -18", { 201.0f, 291.0f }, { 231.0f, 305.0f }, muted, rightAligned),
    text ("scale -24", { 201.0f, 340.0f }, { 231.0f, 354.0f }, muted, rightAligned),
    text ("scale -30", { 201.0f, 389.0f }, { 231.0f, 403.0f }, muted, rightAligned),
    text ("scale -42", { 201.0f, 487.0f }, { 231.0f, 501.0f }, muted, rightAligned),
    text ("scale -60", { 201.0f, 634.0f }, { 231.0f, 648.0f }, muted, rightAligned),
    text ("caption", { 58.0f, 675.0f }, { 208.0f, 693.0f }, muted, centred),
    label ("version", { -48.0f, -11.0f }, { -20.0f, -9.0f }, withAlpha (juce::Colours::white, 0x4C)),
};

// How much of a colour, blended over the first pixel's colour, the pixels from `from` to `to`
// hold
struct Ink
{
    float total = 0.0f, most = 0.0f, worstOff = 0.0f;
    float centre = 0.0f; // along a single row or column, in pixels
    juce::Rectangle<int> bounds; // of the pixels that are at least 0.3 of the colour
};

static Ink inkIn (const juce::Image& image, juce::Point<int> from, juce::Point<int> to, juce::Colour colour)
{
    const auto under = image.getPixelAt (from.x, from.y);
    const auto over = under.overlaidWith (colour);
    const auto vertical = from.x == to.x;
    Ink ink;
    auto weight = 0.0f;

    for (int y = std::min (from.y, to.y); y <= std::max (from.y, to.y); ++y)
    {
        for (int x = std::min (from.x, to.x); x <= std::max (from.x, to.x); ++x)
        {
            const auto blend = blendOf (image.getPixelAt (x, y), under, over);
            ink.total += blend.amount;
            ink.most = std::max (ink.most, blend.amount);
            ink.worstOff = std::max (ink.worstOff, blend.off);
            weight += std::max (0.0f, blend.amount);
            ink.centre += std::max (0.0f, blend.amount) * ((float) (vertical ? y : x) + 0.5f);

            if (blend.amount >= 0.3f)
                ink.bounds = ink.bounds.isEmpty() ? juce::Rectangle<int> (x, y, 1, 1) : ink.bounds.getUnion ({ x, y, 1, 1 });
        }
    }

    ink.centre /= std::max (weight, 1.0e-6f);
    return ink;
}

TEST_P (Picture, StaticDesignShowsWhereItIsDrawn)
{
    const auto image = snapshot (*editor);

    const auto pixelAt = [this, &image] (const Mark& mark, juce::Point<float> p)
    {
        if (mark.kind == Mark::label)
            return juce::Point<int> (image.getWidth() + (int) p.x, image.getHeight() + (int) p.y);

        return juce::Point<int> ((int) std::floor (p.x * scale), (int) std::floor (p.y * scale));
    };

    for (const auto& mark : marks)
    {
        SCOPED_TRACE (mark.what);

        if (mark.kind == Mark::fill)
        {
            EXPECT_TRUE (isColour (at (image, mark.from.x, mark.from.y), mark.colour, 3));
            continue;
        }

        const auto ink = inkIn (image, pixelAt (mark, mark.from), pixelAt (mark, mark.to), mark.colour);
        EXPECT_LE (ink.worstOff, 4.0f);
        EXPECT_LE (ink.most, 1.1f);

        if (mark.kind == Mark::line)
        {
            EXPECT_NEAR (ink.total / scale, mark.width, 0.15f * mark.width);
            // A column meets a sloping line up to half a pixel away from where its design
            // coordinate does.
            EXPECT_NEAR (ink.centre / scale, mark.at, 0.5f + 0.5f / scale);
            continue;
        }

        EXPECT_GE (ink.most, 0.5f);

        if (mark.kind != Mark::text)
            continue;

        // Where the text's ink begins, ends or has its middle against the area's side or
        // middle; glyphs start and end within a unit of their advance, and capitals sit a
        // little above the middle of the font's height.
        const auto bounds = ink.bounds.toFloat() / scale;

        if (mark.justification.testFlags (juce::Justification::left))
            EXPECT_NEAR (bounds.getX(), mark.from.x, 2.0f);
        else if (mark.justification.testFlags (juce::Justification::right))
            EXPECT_NEAR (bounds.getRight(), mark.to.x, 2.0f);
        else
            EXPECT_NEAR (bounds.getCentreX(), (mark.from.x + mark.to.x) / 2.0f, 2.0f);

        EXPECT_NEAR (bounds.getCentreY(), (mark.from.y + mark.to.y) / 2.0f, 3.0f);
    }
}

TEST_P (Picture, VersionLabelSitsInTheBottomRightCorner)
{
    const auto image = snapshot (*editor);
    const auto width = image.getWidth(), height = image.getHeight();
    const juce::Rectangle<int> area (width - 52, height - 19, 44, 14);

    const auto litPixels = [&image] (juce::Rectangle<int> r)
    {
        int count = 0;

        for (int y = r.getY(); y < r.getBottom(); ++y)
            for (int x = r.getX(); x < r.getRight(); ++x)
                count += image.getPixelAt (x, y).getGreen() - image.getPixelAt (x - 50, y).getGreen() >= 15 ? 1 : 0;

        return count;
    };

    // Pixels brighter than the background 50 pixels to their left; only the left part of the
    // area, since the corner resizer covers its right end.
    EXPECT_GT (litPixels (area.withWidth (28)), 5);
    EXPECT_EQ (litPixels (area.translated (-44, 0)), 0);
    EXPECT_EQ (litPixels (area.withWidth (20).translated (0, -16)), 0);
}

//==============================================================================
TEST (PictureAtDefaultSize, ScanlinesEveryFourUnitsUpTo758)
{
    Rig rig;
    auto& editor = rig.open();
    const auto image = snapshot (editor);

    // Below the panels; the outer frame's bottom edge lies on rows 755 and 756.
    for (const auto y : { 742, 746, 750, 754, 758 })
    {
        const auto line = image.getPixelAt (600, y);
        EXPECT_GE (line.getGreen() - image.getPixelAt (600, y - 1).getGreen(), 3) << y;

        if (y != 754)
        {
            EXPECT_GE (line.getGreen() - image.getPixelAt (600, y + 1).getGreen(), 3) << y;
        }
    }
}
