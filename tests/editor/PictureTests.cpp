// The picture: the editor rendered with the framework's software renderer at the smallest,
// the default and the largest size, checked pixel by pixel at design coordinates where the
// display's state shows: the meters, their hold lines and scale, the correlation bar and its
// readout, and the dots; the MONO button in each of its states; and the picture composed from
// cached layers against the step-by-step drawing. StaticDesignTests.cpp checks what the design
// draws where no display state reaches.

#include "EditorTestSupport.h"

#include <cmath>

using editortest::designHeight;
using editortest::designWidth;
using editortest::distance;
using editortest::isColour;
using editortest::Picture;
using editortest::Rig;
using editortest::snapshot;

namespace
{
using namespace editortest::palette;

juce::Colour blended (juce::Colour under, juce::Colour colour, juce::uint8 alpha)
{
    return under.overlaidWith (colour.withAlpha (alpha));
}

constexpr float tickYs[] { 151.0f, 200.0f, 249.0f, 298.0f, 347.0f, 396.0f, 494.0f, 641.0f };

// A point inside segment i, as far from the scale ticks (drawn across the meters) as the
// segment allows.
float segmentSampleY (int i)
{
    // Segment i spans 16 units upward from the bottom segment's top at 630; the three candidates
    // sit 2.5, 5.5 and 8.5 units below its top. For i = 0 they are 632.5, 635.5 and 638.5, which
    // lie 9, 6 and 3 from the tick centred at 641.5, so 632.5 wins.
    const auto top = 630.0f - 16.0f * (float) i;
    auto best = top + 5.5f;
    auto bestDistance = 0.0f;

    for (const auto candidate : { top + 2.5f, top + 5.5f, top + 8.5f })
    {
        auto nearest = 1000.0f;

        for (const auto tick : tickYs)
            nearest = std::min (nearest, std::abs (candidate - (tick + 0.5f)));

        // The strict comparison keeps the earlier candidate on a tie.
        if (nearest > bestDistance)
        {
            best = candidate;
            bestDistance = nearest;
        }
    }

    return best;
}

juce::Colour segmentBase (int i)
{
    // Segments 27 to 29 are red, 23 to 26 amber, and 0 to 22 the accent colour.
    return i >= 27 ? red : (i >= 23 ? amber : accent);
}
} // namespace

//==============================================================================
TEST_P (Picture, SegmentsLightByGainInTheirColourBands)
{
    struct Case
    {
        float gain;
        int lit;
    };

    // Each gain is paired with the number of segments from the bottom it must light. Gains past
    // full scale light no more than the 30 segments.
    for (const auto c : { Case { 0.0f, 0 }, Case { 0.001f, 0 }, Case { 0.01f, 10 }, Case { 0.1f, 20 }, Case { 0.5f, 27 }, Case { 0.891f, 29 }, Case { 0.9f, 30 }, Case { 1.5f, 30 } })
    {
        editor->inputPanel.levelLeft = c.gain;
        // The right level stays at zero, so every right segment is checked as unlit.
        editor->inputPanel.levelRight = 0.0f;
        const auto image = snapshot (*editor);

        for (int i = 0; i < 30; ++i)
        {
            const auto y = segmentSampleY (i);
            // Sampled 2.5 units above the segment's top, so the unlit colour is judged against the
            // real background there rather than a fixed colour.
            const auto gap = 630.0f - 16.0f * (float) i - 2.5f; // background just above the segment

            // A lit segment shows its band colour. An unlit one shows that colour at alpha 0x21
            // over the background, with one step more tolerance for the blend.
            if (i < c.lit)
                EXPECT_TRUE (isColour (at (image, 94.0f, y), segmentBase (i), 2)) << "gain " << c.gain << ", segment " << i;
            else
                EXPECT_TRUE (isColour (at (image, 94.0f, y), blended (at (image, 94.0f, gap), segmentBase (i), 0x21), 3))
                    << "gain " << c.gain << ", segment " << i;

            EXPECT_TRUE (isColour (at (image, 166.0f, y), blended (at (image, 166.0f, gap), segmentBase (i), 0x21), 3))
                << "right meter, segment " << i;
        }
    }
}

TEST_P (Picture, HoldLinesSitOnTheScale)
{
    for (const auto hold : { 0.1f, 0.5f })
    {
        editor->inputPanel.holdLeft = hold;
        editor->inputPanel.holdRight = 0.0f;
        const auto image = snapshot (*editor);

        // The hold in decibels over the range −60 to 0 dB is mapped to 0..1. A hold of 0.1 is −20
        // dB, so n = 40/60 and the line lands at 641 − 326.7 + 0.7 ≈ 315.0. A hold of 0.5 lands
        // near 200.9.
        const auto n = (20.0f * std::log10 (hold) + 60.0f) / 60.0f;
        const auto line = 641.0f - 490.0f * n + 0.7f;
        EXPECT_GT (at (image, 94.0f, line).getGreen(), 90) << "hold " << hold;
        // Four units above and below the line, the meter must be dark again, so the line is thin
        // and not a filled bar.
        EXPECT_LT (at (image, 94.0f, line - 4.0f).getGreen(), 60);
        EXPECT_LT (at (image, 94.0f, line + 4.0f).getGreen(), 60);
        EXPECT_LT (at (image, 166.0f, line).getGreen(), 60); // the right hold is at the bottom
    }

    // A hold of 0 lies on the bottom edge of segment 0, at y = 641.
    editor->inputPanel.holdRight = 0.0f;
    EXPECT_GT (at (snapshot (*editor), 166.0f, 641.7f).getGreen(), 90);
}

TEST_P (Picture, ScaleTicksCrossBothMeters)
{
    const auto image = snapshot (*editor);

    for (const auto y : tickYs)
    {
        // Each tick's row must be at least 8 blue steps brighter than four units below it, in both
        // checked columns.
        const auto tick = at (image, 130.0f, y + 0.5f);
        const auto below = at (image, 130.0f, y + 4.5f);
        EXPECT_GE (tick.getBlue() - below.getBlue(), 8) << "tick at " << y;
        EXPECT_GE (at (image, 64.0f, y + 0.5f).getBlue() - at (image, 64.0f, y + 4.5f).getBlue(), 8) << "tick at " << y;
    }
}

TEST_P (Picture, CorrelationBarMarkerAndReadout)
{
    struct Case
    {
        float c;
        juce::Colour bar, readout;
        float insideBar, outsideBar;
    };

    // Negative correlation uses red, brightened more for the readout text than for the bar.
    const auto negativeBar = red.brighter (0.35f);
    const auto negativeText = red.brighter (0.55f);

    // insideBar is a y on the bar and outsideBar a y off it. −1 means the bar is too short to
    // sample, as at −0.004.
    for (const auto& c : { Case { 1.0f, accent, accent, 264.0f, 540.0f },
                           Case { 0.5f, accent, accent, 311.0f, 240.0f },
                           Case { -0.004f, negativeBar, negativeText, -1.0f, 250.0f },
                           Case { -1.0f, negativeBar, negativeText, 454.0f, 300.0f } })
    {
        editor->correlationPanel.audioActive = true;
        editor->correlationPanel.correlationDisplay = c.c;
        const auto image = snapshot (*editor);
        // The marker y moves 190 units per unit of correlation from 549 at −1. That gives 359 at
        // 0, 264 at 0.5 and 169 at 1. The bar runs from 359 to this y.
        const auto yc = 549.0f + (1.0f + c.c) * -190.0f;

        if (c.insideBar > 0.0f)
        {
            EXPECT_TRUE (isColour (at (image, 1017.0f, c.insideBar), c.bar, 2)) << "c = " << c.c;
        }

        EXPECT_TRUE (isColour (at (image, 1017.0f, c.outsideBar), panelInner, 3)) << "c = " << c.c;
        // Near zero the marker covers part of a pixel row, so only its brightness is checked and
        // not its exact colour.
        if (std::abs (c.c) > 0.01f) // the marker spans whole pixel rows
            EXPECT_TRUE (isColour (at (image, 1017.0f, yc), labelText, 2)) << "marker, c = " << c.c;
        else
            EXPECT_GT (at (image, 1017.0f, yc).getGreen(), 120) << "marker, c = " << c.c;

        // The readout text is drawn in the colour of the sign and in no other colour.
        int matching = 0, otherSign = 0;
        // The opposite sign's colour gets a wider tolerance, so even a faint trace of it fails.
        const auto other = c.c < 0.0f ? accent : negativeText;

        // The readout area is scanned at half-unit steps, so each device pixel is sampled at the
        // larger sizes.
        for (float y = 584.0f; y < 622.0f; y += 0.5f)
        {
            for (float x = 1000.0f; x < 1090.0f; x += 0.5f)
            {
                const auto pixel = at (image, x, y);
                matching += distance (pixel, c.readout) <= 12 ? 1 : 0;
                otherSign += distance (pixel, other) <= 40 ? 1 : 0;
            }
        }

        EXPECT_GT (matching, 20) << "c = " << c.c;
        EXPECT_EQ (otherSign, 0) << "c = " << c.c;
    }
}

TEST_P (Picture, CorrelationReadsZeroWhileAudioIsIdle)
{
    // The display value of 1 would put the bar above the centre. While idle, the marker must sit
    // at the centre 359 with no bar at 264 or 454.
    editor->correlationPanel.audioActive = false;
    editor->correlationPanel.correlationDisplay = 1.0f;
    const auto image = snapshot (*editor);
    EXPECT_TRUE (isColour (at (image, 1017.0f, 359.0f), labelText, 2));
    EXPECT_TRUE (isColour (at (image, 1017.0f, 264.0f), panelInner, 3));
    EXPECT_TRUE (isColour (at (image, 1017.0f, 454.0f), panelInner, 3));
}

TEST_P (Picture, DotsLieWhereTheStereoImagePutsThem)
{
    // The scope's full-scale radius around the centre (591, 427).
    constexpr float R = 256.68f;

    struct Case
    {
        const char* name;
        float left, right;
        juce::Point<float> dot, elsewhere;
    };

    // The dot y comes from 1.25·R·0.4 = 128.34: equal channels put it straight up at 298.66, and
    // opposite channels put it 128.34 to the right. elsewhere is where the dot would appear with
    // the axes swapped or mirrored. Beyond full scale the dot stops at distance R.
    for (const auto& c : { Case { "equal", 0.4f, 0.4f, { 591.0f, 427.0f - 1.25f * R * 0.4f }, { 719.34f, 427.0f } },
                           Case { "opposite", 0.4f, -0.4f, { 591.0f + 1.25f * R * 0.4f, 427.0f }, { 591.0f, 298.66f } },
                           Case { "left only", 1.0f, 0.0f, { 591.0f + 0.625f * R, 427.0f - 0.625f * R }, { 591.0f - 0.625f * R, 427.0f - 0.625f * R } },
                           Case { "beyond full scale", 2.0f, 2.0f, { 591.0f, 427.0f - R }, { 591.0f, 298.66f } } })
    {
        fillHistory (c.left, c.right);
        const auto image = snapshot (*editor);
        EXPECT_TRUE (isColour (at (image, c.dot.x, c.dot.y), accent, 8)) << c.name;
        // A point 1.6 units off the dot's centre must still be bright, which checks the glow
        // around it.
        EXPECT_GT (at (image, c.dot.x + 1.6f, c.dot.y + 1.6f).getGreen(), 150) << c.name << " (halo)";
        // A point offset from the wrong position must stay dark, so no dot was drawn there.
        EXPECT_LT (at (image, c.elsewhere.x + 6.0f, c.elsewhere.y + 9.0f).getGreen(), 40) << c.name;
    }
}

TEST_P (Picture, SilenceDrawsNoDots)
{
    const auto empty = snapshot (*editor);
    // The tiny levels are compared with the picture of an empty history every third unit over the
    // scope. A single drawn dot fails.
    fillHistory (0.000004f, -0.000004f);
    const auto silent = snapshot (*editor);

    for (float y = 130.0f; y < 724.0f; y += 3.0f)
        for (float x = 294.0f; x < 888.0f; x += 3.0f)
            ASSERT_EQ (at (silent, x, y), at (empty, x, y)) << x << ", " << y;
}

// The window widths: smallest, default and largest.
INSTANTIATE_TEST_SUITE_P (Sizes, Picture, testing::Values (708, designWidth, 1888));

//==============================================================================
TEST (PictureAtDefaultSize, ButtonStates)
{
    struct Case
    {
        bool on, over, down;
        juce::Colour body, border, label;
    };

    const auto white = juce::Colours::white;

    // Hover and press brighten the body by the same 0.08. Being on switches the body, border and
    // label colours.
    for (const auto& c : { Case { false, false, false, panelInner, edge, labelText },
                           Case { false, true, false, panelInner.brighter (0.08f), edge, labelText },
                           Case { false, true, true, panelInner.brighter (0.08f), edge, labelText },
                           Case { true, false, false, accentDim, accent, white },
                           Case { true, true, false, accentDim.brighter (0.08f), accent, white },
                           Case { true, true, true, accentDim.brighter (0.08f), accent, white } })
    {
        ScopeButton button ("MONO");
        button.setSize (172, 44);
        button.setToggleState (c.on, juce::dontSendNotification);

        // A black ground makes any translucent part of the button show as a blend instead of
        // vanishing.
        juce::Image image (juce::Image::ARGB, 172, 44, true);
        {
            juce::Graphics g (image);
            g.fillAll (juce::Colours::black);
            // Painting directly with the flags tests each state without simulating the mouse.
            button.paintButton (g, c.over, c.down);
        }

        // For example "on down" or "off over", printed with any failure.
        const auto state = juce::String (c.on ? "on" : "off") + (c.down ? " down" : (c.over ? " over" : ""));
        EXPECT_TRUE (isColour (image.getPixelAt (14, 22), c.body, 1)) << state;

        // Left edge, halfway down: the border covers column 0 whole, opaque only while down.
        if (c.down)
            EXPECT_TRUE (isColour (image.getPixelAt (0, 22), c.border, 1)) << state;
        else
            EXPECT_GE (distance (image.getPixelAt (0, 22), c.border), 3) << state;

        // 1.5 units wide when on: it reaches into column 1.
        EXPECT_EQ (distance (image.getPixelAt (1, 22), c.body) > 4, c.on) << state;

        // The label area is counted in two colours. The off state must have no white pixel, while
        // the on label is white itself.
        int labelPixels = 0, whitePixels = 0;

        for (int y = 10; y < 34; ++y)
        {
            for (int x = 60; x < 112; ++x)
            {
                labelPixels += distance (image.getPixelAt (x, y), c.label) <= 4 ? 1 : 0;
                whitePixels += distance (image.getPixelAt (x, y), white) <= 4 ? 1 : 0;
            }
        }

        EXPECT_GT (labelPixels, 10) << state;

        if (! c.on)
        {
            EXPECT_EQ (whitePixels, 0) << state;
        }
    }
}

//==============================================================================
// A window size and a display scale (device pixels per window unit)
struct Display
{
    int width;
    float pixelScale;
};

// Lets the test framework name each parameter, for example "708 at 2".
static void PrintTo (const Display& d, std::ostream* out) { *out << d.width << " at " << d.pixelScale; }

class CachedPicture : public testing::TestWithParam<Display>
{
protected:
    void SetUp() override
    {
        editor = &rig.open();
        // The height keeps the design's aspect ratio, rounded to the nearest whole unit.
        editor->setSize (GetParam().width, (int) std::nearbyint ((float) (GetParam().width * designHeight) / (float) designWidth));
    }

    Rig rig;
    TessavikScopeEditor* editor = nullptr;
};

// The window composes its picture from layers cached per size in device pixels; it must be
// the picture the step-by-step drawing makes, up to the rounding of blended dots.
TEST_P (CachedPicture, MatchesTheStepByStepDrawing)
{
    const auto pixelScale = GetParam().pixelScale;
    // A second editor fills its scope history through the real play-and-tick path, so the dot
    // history is realistic rather than synthetic.
    Rig source;
    source.open();

    for (int tick = 0; tick < 8; ++tick)
    {
        // Offsetting i by 768 per tick keeps the slow sine continuous across blocks. The left
        // channel adds a faster ripple so that the dots spread out.
        source.play (
            768,
            [tick] (int i)
            { return 0.6f * std::sin (0.031f * (float) (i + 768 * tick)) + 0.1f * std::sin (0.37f * (float) i); },
            [tick] (int i)
            { return 0.5f * std::sin (0.031f * (float) (i + 768 * tick) + 0.7f); });
        source.tick();
    }

    // The filled history and fixed meter and correlation values are copied onto the editor under
    // test, so both drawings share one state.
    std::copy (std::begin (source.editor->scopePanel.historyLeft), std::end (source.editor->scopePanel.historyLeft), editor->scopePanel.historyLeft);
    std::copy (std::begin (source.editor->scopePanel.historyRight), std::end (source.editor->scopePanel.historyRight), editor->scopePanel.historyRight);
    editor->scopePanel.historyCount = source.editor->scopePanel.historyCount;
    editor->inputPanel.levelLeft = 0.7f;
    editor->inputPanel.levelRight = 0.05f;
    editor->inputPanel.holdLeft = 0.8f;
    editor->inputPanel.holdRight = 0.3f;
    editor->correlationPanel.audioActive = true;
    editor->correlationPanel.correlationDisplay = -0.37f;

    // Each paint starts from the previous one's picture; the third repeats the second, so
    // nothing drawn live may build up.
    for (int paint = 0; paint < 3; ++paint)
    {
        // The snapshot at pixelScale goes through the editor's cached layers at that device
        // resolution.
        const auto cached = editor->createComponentSnapshot (editor->getLocalBounds(), true, pixelScale);

        juce::Image direct (juce::Image::ARGB, cached.getWidth(), cached.getHeight(), true);
        {
            juce::Graphics g (direct);
            // The step-by-step drawing is scaled the same way, so pixel (x, y) in both images
            // covers the same window area.
            g.addTransform (juce::AffineTransform::scale (pixelScale));
            EditorPaintPaths::paintDirect (*editor, g);
        }

        int worst = 0;
        juce::int64 total = 0;

        for (int y = 0; y < direct.getHeight(); ++y)
        {
            for (int x = 0; x < direct.getWidth(); ++x)
            {
                const auto unit = juce::Point<float> ((float) x, (float) y) / pixelScale;

                // The 60 by 24 corner at the bottom right and the button, widened by one unit, are
                // skipped.
                if (editor->monoButton.getBounds().toFloat().expanded (1.0f).contains (unit) || (unit.x > (float) editor->getWidth() - 60.0f && unit.y > (float) editor->getHeight() - 24.0f))
                    continue; // the button and the version label are drawn over the paint

                const auto d = distance (cached.getPixelAt (x, y), direct.getPixelAt (x, y));
                worst = std::max (worst, d);
                total += d;
            }
        }

        // Dots may differ by rounding: at most 12 in any pixel and less than 0.05 on average over
        // the picture.
        EXPECT_LE (worst, 12) << "paint " << paint;
        EXPECT_LT ((double) total / (double) (direct.getWidth() * direct.getHeight()), 0.05) << "paint " << paint;

        // The state changes only after the first paint. Paints 1 and 2 share a state, so the third
        // shows whether anything accumulated.
        if (paint > 0)
            continue;

        // The second time: fewer dots (the old ones must go), one meter falling and the
        // other rising, both hold lines and the bar moved.
        editor->scopePanel.historyCount = 1000;
        editor->inputPanel.levelLeft = 0.2f;
        editor->inputPanel.levelRight = 0.6f;
        editor->inputPanel.holdLeft = 0.5f;
        editor->inputPanel.holdRight = 0.65f;
        editor->correlationPanel.correlationDisplay = 0.8f;
    }
}

// The fractional scale 1.5 and the double scale 2 make the cached layers' device size differ from
// the window size.
INSTANTIATE_TEST_SUITE_P (Displays,
                          CachedPicture,
                          testing::Values (Display { 708, 1.0f }, Display { designWidth, 1.0f }, Display { 1888, 1.0f }, Display { 708, 2.0f }, Display { designWidth, 1.5f }));
