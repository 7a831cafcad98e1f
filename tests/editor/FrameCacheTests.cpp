// What lights up is the panels' business: the frame cache shows its lit picture in exactly
// the areas a scene names, one scene after another, however many areas that is, and the
// repaint tracker asks for every area whose pixels that changes.

#include "ui/FrameCache.h"
#include "ui/RepaintTracker.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
const juce::Colour dark { 0xFF102030 };
const juce::Colour lit { 0xFFE0C040 };
constexpr int width = 120, height = 80;

// A design of nothing but a static picture, all dark or all lit, drawn at one pixel per unit
FrameCache::Design plainDesign()
{
    return { { width, height }, 6.0f, 1.5f, juce::Colours::white, [] (juce::Graphics& g, bool isLit)
             { g.fillAll (isLit ? lit : dark); },
             [] (juce::Graphics&) {} };
}

juce::Image painted (FrameCache& cache, const LiveScene& scene)
{
    juce::Image image (juce::Image::RGB, width, height, true);
    juce::Graphics g (image);
    cache.paint (g, { width, height }, 1.0f, scene, juce::RectangleList<int> (juce::Rectangle<int> (width, height)));
    return image;
}

// The lit picture shows in the whole units around each lit area, for its anti-aliased edges.
bool litAt (const LiveScene& scene, int x, int y)
{
    for (const auto& area : scene.litAreas)
        if (! area.isEmpty() && coveringArea (area, 1.0f).contains (x, y))
            return true;

    return false;
}
} // namespace

TEST (FrameCacheLitAreas, LightExactlyWhatEachSceneNamesAndRepaintWhereThatChanged)
{
    const juce::Rectangle<float> a { 10.0f, 10.0f, 20.0f, 30.0f }, b { 60.0f, 20.0f, 30.0f, 10.0f }, c { 20.0f, 30.0f, 40.0f, 20.5f };
    const std::vector<std::vector<juce::Rectangle<float>>> scenes {
        { a, b },
        { a }, // one fewer: the last goes dark
        {},
        { b, a }, // back, in each other's places
        { c, {}, b }, // a grown, an empty one between
        { a },
    };

    FrameCache cache (plainDesign());
    RepaintTracker tracker (6.0f);
    auto before = painted (cache, {});

    for (size_t i = 0; i < scenes.size(); ++i)
    {
        SCOPED_TRACE (testing::Message() << "scene " << i);
        LiveScene scene;
        scene.litAreas = scenes[i];

        juce::RectangleList<int> asked;
        tracker.update (scene, { width, height }, 1.0f, [&asked] (juce::Rectangle<int> area)
                        { asked.add (area); });

        const auto after = painted (cache, scene);
        int wrong = 0, unasked = 0;

        for (int y = 0; y < height; ++y)
        {
            for (int x = 0; x < width; ++x)
            {
                const auto pixel = after.getPixelAt (x, y);
                wrong += pixel != (litAt (scene, x, y) ? lit : dark) ? 1 : 0;
                unasked += pixel != before.getPixelAt (x, y) && ! asked.containsPoint (juce::Point<int> (x, y)) ? 1 : 0;
            }
        }

        EXPECT_EQ (wrong, 0) << "pixels lit where the scene says dark, or dark where it says lit";
        EXPECT_EQ (unasked, 0) << "pixels changed where no repaint was asked for";
        before = after;
    }
}
