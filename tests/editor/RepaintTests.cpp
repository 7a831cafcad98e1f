// The window repaints only what changed on a tick. Driven tick by tick through a signal that
// moves every panel, the screen (repainted only where the editor asked) must show exactly
// what a whole repaint of the same state shows, after every tick.

#include "EditorTestSupport.h"
#include "Headless.h"
#include "SanitizerBuild.h"

#include <cmath>
#include <cstring>
#include <sstream>

using editortest::designWidth;
using editortest::Rig;
using headless::heightFor;
using headless::HostScreen;

namespace
{
// A window size and the host's content scale (2 on a display at 200 %)
struct Display
{
    int width;
    float contentScale;
};

void PrintTo (const Display& d, std::ostream* out) { *out << d.width << " at " << d.contentScale; }

// Where two pictures differ: the count and the first pixel
testing::AssertionResult samePixels (const juce::Image& a, const juce::Image& b)
{
    const juce::Image::BitmapData da (a, juce::Image::BitmapData::readOnly);
    const juce::Image::BitmapData db (b, juce::Image::BitmapData::readOnly);
    int differing = 0;
    juce::Point<int> first;

    for (int y = 0; y < a.getHeight(); ++y)
    {
        if (std::memcmp (da.getLinePointer (y), db.getLinePointer (y), (size_t) (a.getWidth() * da.pixelStride)) == 0)
            continue;

        for (int x = 0; x < a.getWidth(); ++x)
            if (a.getPixelAt (x, y) != b.getPixelAt (x, y) && differing++ == 0)
                first = { x, y };
    }

    if (differing == 0)
        return testing::AssertionSuccess();

    return testing::AssertionFailure() << differing << " pixels differ, the first at " << first.toString()
                                       << ": " << a.getPixelAt (first.x, first.y).toDisplayString (true)
                                       << " on screen, " << b.getPixelAt (first.x, first.y).toDisplayString (true) << " repainted whole";
}

// The editor drawn step by step without its cached frame, compared away from the children
// (the button, the corner resizer and the version label drawn over them): the same picture
// up to the rounding of blended dots, which adds up where many of them overlap. A part left
// stale or misplaced is off by far more.
testing::AssertionResult nearTheStepByStepDrawing (TessavikScopeEditor& editor, const juce::Image& screen, float scale)
{
    juce::Image direct (juce::Image::ARGB, screen.getWidth(), screen.getHeight(), true);
    {
        juce::Graphics g (direct);
        g.addTransform (juce::AffineTransform::scale (scale));
        EditorPaintPaths::paintDirect (editor, g);
    }

    const auto button = editor.monoButton.getBounds().toFloat().expanded (1.0f);
    int worst = 0;

    for (int y = 0; y < direct.getHeight(); ++y)
    {
        for (int x = 0; x < direct.getWidth(); ++x)
        {
            const auto unit = juce::Point<float> ((float) x, (float) y) / scale;

            if (button.contains (unit) || (unit.x > (float) editor.getWidth() - 60.0f && unit.y > (float) editor.getHeight() - 24.0f))
                continue;

            const auto a = screen.getPixelAt (x, y), b = direct.getPixelAt (x, y);
            worst = std::max ({ worst, std::abs (a.getRed() - b.getRed()), std::abs (a.getGreen() - b.getGreen()), std::abs (a.getBlue() - b.getBlue()) });
        }
    }

    if (worst <= 24)
        return testing::AssertionSuccess();

    return testing::AssertionFailure() << "off by up to " << worst;
}

// Under the sanitizers every display and every tick still runs, painted where the editor asks,
// so every path the Release run takes is checked for memory and undefined behaviour; only the
// comparisons with a whole repaint, which cost as much again and check the pixels that the
// Release run checks at every tick, are made at every fourth tick.
#ifdef QVSCOPE_SANITIZER_BUILD
constexpr int ticksPerComparison = 4;
#else
constexpr int ticksPerComparison = 1;
#endif

class PartialRepaints : public testing::TestWithParam<Display>
{
protected:
    // One block of 768 frames (a tick's worth at 48 kHz) of a tone whose stereo position
    // turns slowly; `inverted` plays the right channel upside down.
    void play (float gain, bool inverted = false)
    {
        rig.play (
            768,
            [this, gain] (int i)
            { return gain * std::sin (0.05f * (float) (position + i)) * (0.6f + 0.4f * std::cos (0.0007f * (float) (position + i))); },
            [this, gain, inverted] (int i)
            { return (inverted ? -gain : gain) * std::sin (0.05f * (float) (position + i) + 0.4f) * (0.6f + 0.4f * std::sin (0.0007f * (float) (position + i))); });
        position += 768;
    }

    // One tick, then the screen repainted where asked and compared with a whole repaint
    juce::RectangleList<int> tick (const char* stage)
    {
        rig.tick();
        ++ticks;
        const auto repainted = screen->paintPending();

        if (ticks % ticksPerComparison != 0)
            return repainted;

        const auto whole = screen->paintWhole();

        EXPECT_TRUE (samePixels (screen->screen, whole)) << stage << ", tick " << ticks;

        if (ticks % (8 * ticksPerComparison) == 0)
        {
            EXPECT_TRUE (nearTheStepByStepDrawing (*editor, whole, GetParam().contentScale)) << stage << ", tick " << ticks;
        }

        return repainted;
    }

    void SetUp() override
    {
        editor = &rig.open();
        editor->setSize (GetParam().width, heightFor (GetParam().width));
        screen = std::make_unique<HostScreen> (*editor, GetParam().contentScale);
    }

    void TearDown() override { screen.reset(); }

    Rig rig;
    TessavikScopeEditor* editor = nullptr;
    std::unique_ptr<HostScreen> screen;
    int position = 0;
    int ticks = 0;
};

double shareOf (const juce::RectangleList<int>& areas, const HostScreen& screen)
{
    double pixels = 0;

    for (const auto& area : areas)
        pixels += (double) area.getWidth() * area.getHeight();

    return pixels / ((double) screen.getWidth() * screen.getHeight());
}
} // namespace

TEST_P (PartialRepaints, LeaveTheScreenAsAWholeRepaintWould)
{
    // Meters rise, holds refresh, the correlation settles positive and the dots fill the scope.
    for (int i = 0; i < 30; ++i)
    {
        play (0.05f + 0.03f * (float) i);
        tick ("rising");
    }

    // Quieter: the levels fall at once, the holds stay for 90 ticks and then fall. Only what
    // moves is repainted: a small part of the window.
    double largestShare = 0;

    for (int i = 0; i < 100; ++i)
    {
        play (0.1f);
        largestShare = std::max (largestShare, shareOf (tick ("falling"), *screen));
    }

    EXPECT_LT (largestShare, 0.5);

    // The right channel turned upside down: the correlation crosses zero to negative.
    for (int i = 0; i < 30; ++i)
    {
        play (0.5f, true);
        tick ("inverted");
    }

    // Silence while the host still plays: once the history holds nothing but silence there
    // are no dots, yet the meters go on falling.
    for (int i = 0; i < 20; ++i)
    {
        play (0.0f);
        tick ("silence");
    }

    // The host stops: the last frame is held for 11 ticks, then everything is cleared, and
    // from then on nothing changes and nothing is repainted.
    for (int i = 0; i < 12; ++i)
        tick ("stopping");

    for (int i = 0; i < 5; ++i)
        EXPECT_TRUE (tick ("idle").isEmpty()) << "idle tick " << i;

    // Audio returns, MONO is switched on by the host and off with the button.
    for (int i = 0; i < 10; ++i)
    {
        play (0.7f);
        tick ("returning");
    }

    rig.processor.mono->setValueNotifyingHost (1.0f);

    for (int i = 0; i < 4; ++i)
    {
        play (0.7f);
        tick ("mono from the host");
        EXPECT_TRUE (editor->monoButton.getToggleState());
    }

    editor->monoButton.setToggleState (false, juce::sendNotificationSync);

    for (int i = 0; i < 4; ++i)
    {
        play (0.7f);
        tick ("mono off with the button");
        EXPECT_FALSE (rig.processor.mono->get());
    }

    // The window resized by the host, then the signal carries on.
    const auto otherWidth = GetParam().width == designWidth ? 1000 : designWidth;
    editor->setSize (otherWidth, heightFor (otherWidth));

    for (int i = 0; i < 10; ++i)
    {
        play (0.3f + 0.05f * (float) i, i % 2 == 0);
        tick ("resized");
    }
}

// A window that is not painted for a while (hidden, or a busy message thread) gathers the
// areas of many ticks; the paint that follows still leaves the screen as a whole repaint.
TEST_P (PartialRepaints, ManyTicksWithoutAPaintThenOne)
{
    screen->paintsWhenAsked = false;

    for (int i = 0; i < 40; ++i)
    {
        play (0.2f + 0.02f * (float) i, i > 20);
        rig.tick();
    }

    screen->paintPending();
    EXPECT_TRUE (samePixels (screen->screen, screen->paintWhole()));
}

INSTANTIATE_TEST_SUITE_P (Displays,
                          PartialRepaints,
                          testing::Values (Display { 708, 1.0f },
                                           Display { designWidth, 1.0f },
                                           Display { 1888, 1.0f },
                                           Display { designWidth, 2.0f },
                                           Display { 708, 1.5f },
                                           Display { 708, 1.25f },
                                           Display { 709, 1.5f }, // 1063.5 x 685.5 device pixels
                                           Display { 709, 1.25f },
                                           Display { 1001, 1.75f }));
