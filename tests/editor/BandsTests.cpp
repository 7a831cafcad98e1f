// The PHASE CORRELATION panel's BANDS view: switched by its toggle and remembered for the
// user, drawn from the band reading that the display update takes from the processor, frozen
// with the scope, and legible in the smallest window.

#include "EditorTestSupport.h"
#include "Headless.h"

#include <cmath>
#include <cstring>
#include <memory>

using editortest::designWidth;
using editortest::Pointer;
using editortest::Rig;
using editortest::settingsFile;
using editortest::storedText;
using editortest::writeSettings;
using headless::heightFor;
using headless::HostScreen;

namespace
{
using namespace editortest::palette;

const juce::Rectangle<float> correlationPanel { 930.0f, 78.0f, 228.0f, 660.0f };
const juce::Point<float> onTheToggle { 1000.0f, 134.0f };
const juce::Point<float> onTheScope { 591.0f, 600.0f };

// Where band i's row lies: its name, its track (-1 at the left end, +1 at the right, inset by
// 5 units) and its mono loss
float rowTop (int band) { return 176.0f + 78.0f * (float) band; }
float trackMiddle (int band) { return rowTop (band) + 30.0f; }
float barX (float c) { return 1044.0f + 81.0f * c; }
juce::Rectangle<float> lossFigure (int band) { return { 1038.0f, rowTop (band) + 44.0f, 92.0f, 16.0f }; }

int distance (juce::Colour a, juce::Colour b)
{
    return std::max ({ std::abs (a.getRed() - b.getRed()), std::abs (a.getGreen() - b.getGreen()), std::abs (a.getBlue() - b.getBlue()) });
}

BandFigures active (float correlation, float lossDb) { return { correlation, lossDb, true }; }

BandReading readingOf (std::array<BandFigures, BandReading::numBands> bands)
{
    BandReading reading;
    reading.bands = bands;
    return reading;
}

bool sameReading (const BandReading& a, const BandReading& b)
{
    for (int i = 0; i < BandReading::numBands; ++i)
    {
        const auto &x = a.bands[(size_t) i], &y = b.bands[(size_t) i];

        if (x.active != y.active || ! juce::exactlyEqual (x.correlation, y.correlation) || ! juce::exactlyEqual (x.monoLossDb, y.monoLossDb))
            return false;
    }

    return true;
}

class SettingsFolder : public testing::Test
{
protected:
    void SetUp() override { settingsFile().getParentDirectory().deleteRecursively(); }
    void TearDown() override { settingsFile().getParentDirectory().deleteRecursively(); }
};
} // namespace

//==============================================================================
// A click on the toggle switches the view and stores it at once; the next window opens in it.
TEST_F (SettingsFolder, TheToggleSwitchesTheViewAndIsRemembered)
{
    {
        Rig rig;
        auto& editor = rig.open();
        HostScreen screen (editor, 1.0f);
        Pointer pointer (screen);
        EXPECT_FALSE (editor.areBandsShown());

        pointer.click (onTheToggle);
        EXPECT_TRUE (editor.areBandsShown());
        EXPECT_EQ (storedText ("correlationView"), "bands");
        EXPECT_EQ (editor.getWidth(), designWidth);

        {
            Rig second;
            EXPECT_TRUE (second.open().areBandsShown());
        }

        pointer.click (onTheToggle);
        EXPECT_FALSE (editor.areBandsShown());
        EXPECT_EQ (storedText ("correlationView"), "meter");

        // A double-click switches twice and leaves the view as it was.
        pointer.doubleClick (onTheToggle);
        EXPECT_FALSE (editor.areBandsShown());
    }

    Rig rig;
    EXPECT_FALSE (rig.open().areBandsShown());

    // A window that must leave the user's settings alone opens in the meter view.
    writeSettings (juce::String (designWidth));
    TessavikScopeEditor unremembering (rig.processor, TessavikScopeEditor::SizeMemory::none);
    unremembering.setBandsShown (true);
    EXPECT_EQ (storedText ("correlationView"), "");
}

class StoredViews : public SettingsFolder
    , public testing::WithParamInterface<std::pair<const char*, bool>>
{
};

// Only "bands" means BANDS; anything else is the meter view.
TEST_P (StoredViews, OpenInTheStoredViewOrTheDesigns)
{
    settingsFile().getParentDirectory().createDirectory();
    ASSERT_TRUE (settingsFile().replaceWithText (juce::String ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES>\n")
                                                 + "  <VALUE name=\"editorWidth\" val=\"1000\"/>\n"
                                                 + "  <VALUE name=\"correlationView\" val=\"" + GetParam().first + "\"/>\n"
                                                 + "</PROPERTIES>\n"));
    Rig rig;
    auto& editor = rig.open();
    EXPECT_EQ (editor.areBandsShown(), GetParam().second);
    EXPECT_EQ (editor.getWidth(), 1000);
}

INSTANTIATE_TEST_SUITE_P (Values,
                          StoredViews,
                          testing::Values (std::pair { "bands", true },
                                           std::pair { "meter", false },
                                           std::pair { "BANDS", false },
                                           std::pair { "1", false },
                                           std::pair { "", false },
                                           std::pair { "bands ", false }));

//==============================================================================
// The bars on the panel's scale and in its colours, the losses under them in the colour of
// their band's sign, and an inactive band's empty track marked INACTIVE.
class BandsPicture : public testing::TestWithParam<int>
{
protected:
    void SetUp() override
    {
        editor = &rig.open();
        editor->setSize (GetParam(), heightFor (GetParam()));
        editor->setBandsShown (true);
        scale = (float) GetParam() / (float) designWidth;
    }

    juce::Colour at (const juce::Image& image, float x, float y) const
    {
        return image.getPixelAt ((int) std::floor (x * scale), (int) std::floor (y * scale));
    }

    // Pixels of a design area near a colour
    int pixelsNear (const juce::Image& image, juce::Rectangle<float> area, juce::Colour colour) const
    {
        int count = 0;

        for (float y = area.getY(); y < area.getBottom(); y += 0.5f)
            for (float x = area.getX(); x < area.getRight(); x += 0.5f)
                count += distance (at (image, x, y), colour) <= 12 ? 1 : 0;

        return count;
    }

    Rig rig;
    TessavikScopeEditor* editor = nullptr;
    float scale = 1.0f;
};

TEST_P (BandsPicture, BarsLossesAndInactiveBands)
{
    editor->correlationPanel.audioActive = true;
    editor->correlationPanel.bands = readingOf ({ active (-0.8f, 12.3f), active (0.5f, 0.6f), BandFigures {}, active (1.0f, 0.0f), active (-1.0f, 30.0f) });
    const auto image = editor->createComponentSnapshot (editor->getLocalBounds());

    struct Case
    {
        int band;
        float inside, outside; // x on the bar, and on the track where no bar is
        juce::Colour bar, figure;
    };

    const auto negativeBar = red.brighter (0.35f), negativeText = red.brighter (0.55f);

    for (const auto& c : { Case { 0, barX (-0.4f), barX (0.4f), negativeBar, negativeText },
                           Case { 1, barX (0.25f), barX (-0.25f), accent, accent },
                           Case { 2, barX (-0.5f), barX (0.5f), panelInner, muted },
                           Case { 3, barX (0.9f), barX (-0.9f), accent, accent },
                           Case { 4, barX (-0.9f), barX (0.9f), negativeBar, negativeText } })
    {
        SCOPED_TRACE (testing::Message() << "band " << c.band);
        EXPECT_LE (distance (at (image, c.inside, trackMiddle (c.band)), c.bar), 3);
        EXPECT_LE (distance (at (image, c.outside, trackMiddle (c.band)), panelInner), 3);
        EXPECT_GT (pixelsNear (image, lossFigure (c.band), c.figure), 8);
    }

    // The markers, at the bars' ends; none on the inactive band
    EXPECT_GT (at (image, barX (0.5f), trackMiddle (1)).getRed(), 150);
    EXPECT_GT (at (image, barX (-0.8f), trackMiddle (0)).getRed(), 150);

    for (float x = barX (-1.0f); x <= barX (1.0f); x += 1.0f)
        EXPECT_LT (at (image, x, trackMiddle (2)).getRed(), 90) << x;
}

// The bars move with the reading and the cached picture stays the step-by-step drawing's.
TEST_P (BandsPicture, CachedPictureMatchesTheStepByStepDrawing)
{
    editor->correlationPanel.audioActive = true;
    editor->correlationPanel.correlationDisplay = 0.4f;

    for (const auto& reading : { readingOf ({ active (0.9f, 0.1f), active (-0.3f, 4.2f), active (0.0f, 3.0f), BandFigures {}, active (0.6f, 1.0f) }),
                                 readingOf ({ BandFigures {}, active (0.7f, 0.5f), active (-1.0f, 30.0f), active (0.2f, 2.5f), active (-0.6f, 8.0f) }),
                                 BandReading {} })
    {
        editor->correlationPanel.bands = reading;
        const auto cached = editor->createComponentSnapshot (editor->getLocalBounds());

        juce::Image direct (juce::Image::ARGB, cached.getWidth(), cached.getHeight(), true);
        {
            juce::Graphics g (direct);
            EditorPaintPaths::paintDirect (*editor, g);
        }

        int worst = 0;
        juce::Point<int> where;
        const auto area = (correlationPanel * scale).getSmallestIntegerContainer();

        // Away from the children drawn over the paint: the button and the corner resizer

        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                if (! editor->monoButton.getBounds().expanded (1).contains (x, y) && ! (x > editor->getWidth() - 60 && y > editor->getHeight() - 24) && distance (cached.getPixelAt (x, y), direct.getPixelAt (x, y)) > worst)
                {
                    worst = distance (cached.getPixelAt (x, y), direct.getPixelAt (x, y));
                    where = { x, y };
                }

        EXPECT_LE (worst, 2) << where.toString();
    }
}

INSTANTIATE_TEST_SUITE_P (Sizes, BandsPicture, testing::Values (708, designWidth, 1888));

//==============================================================================
// Every text drawn, as the framework's renderer receives it: the ink of its glyphs in design
// units and its height in pixels.
class GlyphRecorder : public juce::LowLevelGraphicsSoftwareRenderer
{
public:
    struct Run
    {
        juce::Rectangle<float> ink;
        float pixelHeight;
    };

    using LowLevelGraphicsSoftwareRenderer::LowLevelGraphicsSoftwareRenderer;

    void drawGlyphs (juce::Span<const uint16_t> glyphs, juce::Span<const juce::Point<float>> positions, const juce::AffineTransform& transform) override
    {
        const auto& font = getFont();
        const auto glyphScale = juce::AffineTransform::scale (font.getHeight() * font.getHorizontalScale(), font.getHeight());
        juce::Rectangle<float> ink;

        for (size_t i = 0; i < glyphs.size(); ++i)
        {
            const auto bounds = font.getTypefacePtr()->getGlyphBounds (font.getMetricsKind(), glyphs[i]).transformedBy (glyphScale.translated (positions[i]).followedBy (transform));

            if (! bounds.isEmpty())
                ink = ink.isEmpty() ? bounds : ink.getUnion (bounds);
        }

        if (! ink.isEmpty())
            runs.push_back ({ ink, font.getHeight() * getPhysicalPixelScaleFactor() });

        LowLevelGraphicsSoftwareRenderer::drawGlyphs (glyphs, positions, transform);
    }

    std::vector<Run> runs;
};

// At 708 x 456 every text in BANDS is at least 8 pixels high, inside the panel and clear of
// every other, with the longest figures and marks it can show.
TEST_F (SettingsFolder, BandsTextIsLegibleAndWholeInTheSmallestWindow)
{
    Rig rig;
    auto& editor = rig.open();
    editor.setSize (708, 456);
    editor.setBandsShown (true);
    editor.correlationPanel.audioActive = true;
    editor.correlationPanel.correlationDisplay = -1.0f;

    const auto capped = active (-1.0f, 30.0f), widest = active (-0.5f, 29.96f);

    for (const auto& reading : { readingOf ({ capped, capped, capped, capped, capped }),
                                 readingOf ({ widest, widest, widest, widest, widest }),
                                 BandReading {} })
    {
        for (const auto frozen : { false, true })
        {
            SCOPED_TRACE (frozen ? "frozen" : "live");
            editor.correlationPanel.bands = reading;
            editor.setFrozen (frozen);

            juce::Image image (juce::Image::ARGB, 708, 456, true);
            GlyphRecorder recorder (image);
            {
                juce::Graphics g (recorder);
                EditorPaintPaths::paintDirect (editor, g);
            }

            const auto inner = correlationPanel.reduced (8.0f).withTop (120.0f); // below the title
            std::vector<juce::Rectangle<float>> texts;

            for (const auto& run : recorder.runs)
            {
                if (! run.ink.intersects (correlationPanel.withTop (120.0f)))
                    continue;

                EXPECT_GE (run.pixelHeight, 8.0f) << run.ink.toString();
                EXPECT_TRUE (inner.contains (run.ink)) << run.ink.toString();

                for (const auto& other : texts)
                    EXPECT_FALSE (other.intersects (run.ink)) << other.toString() << " and " << run.ink.toString();

                texts.push_back (run.ink);
            }

            // The scale, the names, MONO LOSS and the figures, the toggle, the readout and
            // FROZEN when frozen
            EXPECT_EQ ((int) texts.size(), 3 + 3 * BandReading::numBands + 2 + (frozen ? 1 : 0));
        }
    }
}

//==============================================================================
// The display update copies the processor's reading while audio flows and shows every band
// inactive once the display clears itself; frozen, the bars keep the reading they froze with
// under a FROZEN mark while the readout follows the audio.
TEST_F (SettingsFolder, BandsFollowTheProcessorAndFreezeWithTheScope)
{
    Rig rig;
    auto& editor = rig.open();
    editor.setBandsShown (true);
    HostScreen screen (editor, 1.0f);
    Pointer pointer (screen);
    int position = 0;

    const auto playTick = [&] (float rightSign)
    {
        rig.play (
            768,
            [&] (int i)
            { return 0.4f * std::sin (0.01f * (float) (position + i)) + 0.1f * std::sin (0.9f * (float) (position + i)); },
            [&] (int i)
            { return rightSign * 0.4f * std::sin (0.01f * (float) (position + i)) + 0.1f * std::sin (0.9f * (float) (position + i)); });
        position += 768;
        rig.tick();
    };

    for (int i = 0; i < 30; ++i)
        playTick (1.0f);

    // The display update takes a reading every few ticks; audio still counts as flowing.
    rig.tick (5);

    BandReading published;
    ASSERT_TRUE (rig.processor.readBands (published));
    EXPECT_TRUE (sameReading (editor.correlationPanel.bands, published));

    pointer.click (onTheScope);
    ASSERT_TRUE (editor.isFrozen());
    playTick (1.0f);
    const auto frozenParts = EditorPaintPaths::scene (editor).parts;
    const auto frozenReading = editor.correlationPanel.bands;
    screen.paintPending();
    const auto frozenPicture = screen.screen.createCopy();

    // The bass (76 Hz) turned upside down on the right: the reading changes, the bars do not.
    for (int i = 0; i < 30; ++i)
        playTick (-1.0f);

    ASSERT_FALSE (sameReading (editor.correlationPanel.bands, frozenReading));
    const auto parts = EditorPaintPaths::scene (editor).parts;
    ASSERT_EQ (parts.size(), frozenParts.size());

    // The panel's parts come last: a bar and a figure per band, the FROZEN mark, the readout.
    const auto bandParts = (size_t) (2 * BandReading::numBands + 1);

    for (auto i = parts.size() - 1 - bandParts; i + 1 < parts.size(); ++i)
        EXPECT_TRUE (parts[i] == frozenParts[i]) << "part " << i;

    EXPECT_FALSE (parts.back() == frozenParts.back());
    screen.paintPending();

    for (int y = 120; y < 570; ++y)
        for (int x = 938; x < 1150; ++x)
            ASSERT_EQ (screen.screen.getPixelAt (x, y), frozenPicture.getPixelAt (x, y)) << x << ", " << y;

    pointer.click (onTheScope);
    rig.tick();
    EXPECT_FALSE (EditorPaintPaths::scene (editor).parts[parts.size() - 1 - bandParts] == frozenParts[parts.size() - 1 - bandParts]);

    // The host stops: once the display clears itself every band is inactive.
    for (int i = 0; i < 13; ++i)
        rig.tick();

    EXPECT_TRUE (sameReading (editor.correlationPanel.bands, BandReading {}));
}
