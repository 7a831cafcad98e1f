// Clicks on the window as a user makes them, through the window system's mouse events: a
// click on the INPUT meters resets the holds, one on the scope freezes its dots, and the
// double-clicks of the design (the background for the default size, MONO to turn it off)
// keep working.

#include "EditorTestSupport.h"
#include "Headless.h"

#include <cmath>
#include <memory>

using editortest::designWidth;
using editortest::HostLog;
using editortest::Pointer;
using editortest::Rig;
using editortest::settingsFile;
using editortest::writeSettings;
using headless::heightFor;
using headless::HostScreen;

namespace
{
using namespace editortest::palette;

// Design points on what can be clicked
const juce::Point<float> onTheMeters { 130.0f, 400.0f };
const juce::Point<float> onTheScope { 591.0f, 600.0f };
const juce::Point<float> onTheHeader { 590.0f, 30.0f };
const juce::Point<float> onTheCorrelationTrack { 1017.0f, 300.0f };
const juce::Point<float> onMono { 1044.0f, 677.0f };

const juce::Rectangle<float> scopeWell { 294.0f, 130.0f, 594.0f, 594.0f };
const juce::Rectangle<float> frozenMark { 306.0f, 140.0f, 84.0f, 24.0f };
const juce::Rectangle<float> readoutBox { 958.0f, 580.0f, 172.0f, 46.0f };

// The window open in a host, at a width, with the settings file left as each test finds it
class Clicks : public testing::Test
{
protected:
    void SetUp() override { settingsFile().getParentDirectory().deleteRecursively(); }

    void TearDown() override
    {
        screen.reset();
        settingsFile().getParentDirectory().deleteRecursively();
    }

    TessavikScopeEditor& open (int width = designWidth)
    {
        auto& editor = rig.open();
        editor.setSize (width, heightFor (width));
        screen = std::make_unique<HostScreen> (editor, 1.0f);
        pointer = std::make_unique<Pointer> (*screen);
        return editor;
    }

    juce::Point<float> inWindow (juce::Point<float> design) const { return design * scale(); }
    float scale() const { return (float) rig.editor->getWidth() / (float) designWidth; }

    // A tick's worth of a tone at 48 kHz: `gain` on the left, `rightGain` times it on the right
    void playTick (float gain, float rightGain = 1.0f)
    {
        rig.play (
            768,
            [this, gain] (int i)
            { return gain * std::sin (0.05f * (float) (position + i)); },
            [this, gain, rightGain] (int i)
            { return rightGain * gain * std::sin (0.05f * (float) (position + i) + 0.3f); });
        position += 768;
        rig.tick();
    }

    juce::Image shown()
    {
        screen->paintPending();
        return screen->screen.createCopy();
    }

    juce::Rectangle<int> pixelsOf (juce::Rectangle<float> design) const { return (design * scale()).getSmallestIntegerContainer(); }

    // Pixels in a design area of the picture that are nearly the accent colour
    int accentPixels (const juce::Image& image, juce::Rectangle<float> design) const
    {
        int count = 0;
        const auto area = pixelsOf (design);

        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                count += std::abs (image.getPixelAt (x, y).getGreen() - accent.getGreen()) < 20 && std::abs (image.getPixelAt (x, y).getRed() - accent.getRed()) < 20 ? 1 : 0;

        return count;
    }

    bool sameIn (const juce::Image& a, const juce::Image& b, juce::Rectangle<float> design) const
    {
        const auto area = pixelsOf (design);

        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                    return false;

        return true;
    }

    Rig rig;
    std::unique_ptr<HostScreen> screen;
    std::unique_ptr<Pointer> pointer;
    int position = 0;
};

struct Place
{
    const char* name;
    juce::Point<float> at;
    bool resetsHolds, freezes;
    std::vector<std::string> hostSees; // of the mono parameter
};

void PrintTo (const Place& place, std::ostream* out) { *out << place.name; }

class ClickOn : public Clicks
    , public testing::WithParamInterface<Place>
{
};
} // namespace

//==============================================================================
// Holds raised by a loud passage and kept over a quiet one; then one click.
TEST_P (ClickOn, ActsOnWhatIsUnderThePointerAndTellsTheHostNothingElse)
{
    auto& editor = open();
    HostLog mono (*rig.processor.mono);

    for (int i = 0; i < 6; ++i)
        playTick (0.8f, 0.6f);

    for (int i = 0; i < 25; ++i)
        playTick (0.1f, 0.6f);

    ASSERT_NEAR (editor.inputPanel.holdLeft, 0.8f, 0.01f);
    // The host's stand-in has no window for the window system to show a cursor in.
    editor.monoButton.setMouseCursor (juce::MouseCursor::NormalCursor);
    pointer->click (inWindow (GetParam().at));
    playTick (0.1f, 0.6f);

    EXPECT_NEAR (editor.inputPanel.holdLeft, GetParam().resetsHolds ? 0.1f : 0.8f, 0.01f);
    EXPECT_NEAR (editor.inputPanel.holdRight, GetParam().resetsHolds ? 0.06f : 0.48f, 0.01f);
    EXPECT_EQ (editor.isFrozen(), GetParam().freezes);
    EXPECT_EQ (mono.events, GetParam().hostSees);
    EXPECT_EQ (editor.getWidth(), designWidth);
}

INSTANTIATE_TEST_SUITE_P (Places,
                          ClickOn,
                          testing::Values (Place { "INPUT meters", onTheMeters, true, false, {} },
                                           Place { "VECTOR SCOPE", onTheScope, false, true, {} },
                                           Place { "header", onTheHeader, false, false, {} },
                                           Place { "correlation track", onTheCorrelationTrack, false, false, {} },
                                           Place { "MONO", onMono, false, false, { "begin", "1", "end" } }));

//==============================================================================
TEST_F (Clicks, ResetHoldsShowAtTheNextPeak)
{
    open();

    for (int i = 0; i < 6; ++i)
        playTick (0.8f);

    // Long enough for the levels to fall to it, not for the holds to start falling
    for (int i = 0; i < 25; ++i)
        playTick (0.1f);

    // A hold line's pixel rows, against those just above and below it
    const auto holdShownAt = [this] (const juce::Image& image, float gain)
    {
        const auto y = 641.0f - 490.0f * (20.0f * std::log10 (gain) + 60.0f) / 60.0f + 0.7f;
        const auto pixel = [&] (float designY)
        { return image.getPixelAt ((int) (94.0f * scale()), (int) (designY * scale())).getGreen(); };
        return pixel (y) > 90 && pixel (y - 5.0f) < 60 && pixel (y + 5.0f) < 60;
    };

    auto before = shown();
    EXPECT_TRUE (holdShownAt (before, 0.8f));
    EXPECT_FALSE (holdShownAt (before, 0.1f));

    pointer->click (inWindow (onTheMeters));
    playTick (0.1f);
    const auto after = shown();
    EXPECT_FALSE (holdShownAt (after, 0.8f));
    EXPECT_TRUE (holdShownAt (after, 0.1f));
}

// Frozen, the scope keeps its dots under a FROZEN mark while the history, the meters and the
// correlation follow the audio; the dots stay through the display clearing itself when the
// host stops, and a second click shows the live scope again.
TEST_F (Clicks, FreezeKeepsTheDotsWhileTheMetersRunOn)
{
    auto& editor = open();

    for (int i = 0; i < 8; ++i)
        playTick (0.5f);

    const auto live = shown();
    EXPECT_EQ (accentPixels (live, frozenMark), 0);

    pointer->click (inWindow (onTheScope));
    playTick (0.5f);
    ASSERT_TRUE (editor.isFrozen());
    const auto dots = EditorPaintPaths::scene (editor).dots;
    const auto frozen = shown();
    EXPECT_GT (accentPixels (frozen, frozenMark), 20);

    // The right channel upside down and quieter: the levels and the correlation follow it.
    for (int i = 0; i < 30; ++i)
        playTick (0.3f, -1.0f);

    EXPECT_NEAR (editor.inputPanel.levelLeft, 0.3f, 0.01f);
    EXPECT_LT (editor.correlationPanel.correlationDisplay, -0.9f);
    EXPECT_EQ (EditorPaintPaths::scene (editor).dots, dots);

    const auto later = shown();
    EXPECT_TRUE (sameIn (later, frozen, scopeWell));
    EXPECT_FALSE (sameIn (later, frozen, readoutBox));

    for (int i = 0; i < 13; ++i)
        rig.tick();

    ASSERT_EQ (editor.scopePanel.historyCount, 0);
    EXPECT_EQ (EditorPaintPaths::scene (editor).dots, dots);
    EXPECT_TRUE (sameIn (shown(), frozen, scopeWell));

    pointer->click (inWindow (onTheScope));
    rig.tick();
    EXPECT_FALSE (editor.isFrozen());
    EXPECT_TRUE (EditorPaintPaths::scene (editor).dots.empty());
    const auto released = shown();
    EXPECT_EQ (accentPixels (released, frozenMark), 0);
    EXPECT_FALSE (sameIn (released, frozen, scopeWell));
}

//==============================================================================
// A double-click is two clicks and then the double-click: on a panel the two clicks undo each
// other, and the double-click returns the window to its default size; on MONO the two clicks
// toggle it and the double-click turns it off, leaving the size alone.
struct DoubleClickCase
{
    const char* name;
    juce::Point<float> at;
    int widthAfter;
    bool monoAfter;
};

static void PrintTo (const DoubleClickCase& c, std::ostream* out) { *out << c.name; }

class DoubleClickOn : public Clicks
    , public testing::WithParamInterface<DoubleClickCase>
{
};

TEST_P (DoubleClickOn, KeepsTheDesignsMeaning)
{
    writeSettings ("1500");
    rig.processor.mono->setValueNotifyingHost (1.0f);
    auto& editor = open (1500);

    for (int i = 0; i < 4; ++i)
        playTick (0.5f);

    editor.monoButton.setMouseCursor (juce::MouseCursor::NormalCursor); // as above
    pointer->doubleClick (inWindow (GetParam().at));
    playTick (0.5f);

    EXPECT_EQ (editor.getWidth(), GetParam().widthAfter);
    EXPECT_EQ (rig.processor.mono->get(), GetParam().monoAfter);
    EXPECT_EQ (editor.monoButton.getToggleState(), GetParam().monoAfter);
    EXPECT_FALSE (editor.isFrozen());
}

INSTANTIATE_TEST_SUITE_P (Places,
                          DoubleClickOn,
                          testing::Values (DoubleClickCase { "MONO", onMono, 1500, false },
                                           DoubleClickCase { "header", onTheHeader, designWidth, true },
                                           DoubleClickCase { "VECTOR SCOPE", onTheScope, designWidth, true },
                                           DoubleClickCase { "INPUT meters", onTheMeters, designWidth, true }));
