// What the views show for a display state, read from the editor itself rather than from
// pixels: the scope's dots as it describes them for drawing, and the correlation readout's
// text.

#include "EditorTestSupport.h"

#include <algorithm>
#include <cmath>
#include <vector>

using editortest::Rig;

namespace
{
constexpr int history = TessavikScopeEditor::historySize;

// Every history slot holds a frame of its own, on a 64 x 64 grid of mid and side values, so
// that a dot tells which slot it was drawn from.
float sideOf (int slot) { return 0.01f * ((float) (slot % 64) - 31.5f); }
float midOf (int slot) { return 0.01f * ((float) (slot / 64) - 31.5f); }

int slotOf (const LiveScene::Dot& dot)
{
    constexpr float unitsPerGridStep = 256.68f * 1.25f * 0.01f;
    const auto column = (int) std::lround ((dot.x - 591.0f) / unitsPerGridStep + 31.5f);
    const auto row = (int) std::lround ((427.0f - dot.y) / unitsPerGridStep + 31.5f);
    return row * 64 + column;
}

struct Alphas
{
    int halo, core;
};
} // namespace

//==============================================================================
// Older dots fade: halo alpha 0.025 + 0.04 t and core alpha 0.1 + 0.62 t with the age
// factor t = (i + 1) / n; a full history is thinned to every second frame.
TEST (ScopeDots, FadeWithAgeAndThinAFullHistory)
{
    struct Case
    {
        int count; // historyCount
        int step; // every step-th frame is drawn, from the oldest
        int middle; // a drawn frame, counted from the oldest
        Alphas oldest, atMiddle, newest;
    };

    const Case cases[] {
        { 1, 1, 0, { 17, 184 }, { 17, 184 }, { 17, 184 } },
        { 2, 1, 1, { 11, 105 }, { 17, 184 }, { 17, 184 } },
        { 100, 1, 50, { 6, 27 }, { 12, 106 }, { 17, 184 } },
        { 2048, 1, 1024, { 6, 26 }, { 11, 105 }, { 17, 184 } },
        { 2049, 1, 1024, { 6, 26 }, { 11, 105 }, { 17, 184 } },
        { 4095, 1, 2047, { 6, 26 }, { 11, 105 }, { 17, 184 } },
        { 4096, 2, 2048, { 6, 26 }, { 11, 105 }, { 17, 184 } },
    };

    Rig rig;
    auto& editor = rig.open();

    for (int slot = 0; slot < history; ++slot)
    {
        editor.scopePanel.historyLeft[slot] = midOf (slot) + sideOf (slot);
        editor.scopePanel.historyRight[slot] = midOf (slot) - sideOf (slot);
    }

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "history of " << c.count);
        editor.scopePanel.historyCount = c.count;
        const auto dots = EditorPaintPaths::scene (editor).dots;

        // Oldest first, from the oldest valid frame on, every step-th one
        std::vector<int> expectedSlots, slots;

        for (int i = 0; i < c.count; i += c.step)
            expectedSlots.push_back (history - c.count + i);

        for (const auto& dot : dots)
            slots.push_back (slotOf (dot));

        ASSERT_EQ (slots.size(), expectedSlots.size());
        const auto firstWrong = std::mismatch (slots.begin(), slots.end(), expectedSlots.begin());
        ASSERT_TRUE (firstWrong.first == slots.end()) << "dot " << (firstWrong.first - slots.begin()) << " is from slot " << *firstWrong.first
                                                      << ", not " << *firstWrong.second;

        const auto expectAlphas = [] (const char* which, const LiveScene::Dot& dot, Alphas expected)
        {
            EXPECT_EQ (dot.haloAlpha, expected.halo) << which << " halo";
            EXPECT_EQ (dot.coreAlpha, expected.core) << which << " core";
        };

        expectAlphas ("oldest", dots.front(), c.oldest);
        expectAlphas ("middle", dots[(size_t) (c.middle / c.step)], c.atMiddle);
        expectAlphas ("newest", dots.back(), c.newest);
    }
}

//==============================================================================
// The readout shows the clamped value with its sign and two decimals, and 0 while idle.
TEST (CorrelationReadout, ShowsTheClampedValueWithItsSign)
{
    struct Case
    {
        bool audioActive;
        float correlationDisplay;
        const char* text;
    };

    const Case cases[] {
        { true, 0.5f, "+0.50" },
        { true, -0.004f, "-0.00" },
        { false, 1.0f, "+0.00" },
        { false, -0.7f, "+0.00" },
        { true, 1.7f, "+1.00" },
        { true, -3.0f, "-1.00" },
    };

    Rig rig;
    auto& editor = rig.open();

    for (const auto& c : cases)
    {
        editor.correlationPanel.audioActive = c.audioActive;
        editor.correlationPanel.correlationDisplay = c.correlationDisplay;
        EXPECT_EQ (EditorPaintPaths::correlationText (editor), c.text) << c.correlationDisplay << (c.audioActive ? "" : " idle");
    }
}

// The readout is built without printing; it must read exactly as String (c, 2) prints c,
// across the range and on both sides of every rounding edge, exact ties included.
TEST (CorrelationReadout, ReadsAsPrintingWithTwoDecimals)
{
    Rig rig;
    auto& editor = rig.open();
    editor.correlationPanel.audioActive = true;

    const auto expectPrinted = [&editor] (float c)
    {
        editor.correlationPanel.correlationDisplay = c;
        const auto printed = juce::String (c >= 0.0f ? "+" : "") + juce::String ((double) c, 2);
        ASSERT_EQ (EditorPaintPaths::correlationText (editor), printed) << std::hexfloat << c;
    };

    for (int i = -(1 << 16); i <= (1 << 16); ++i)
        expectPrinted ((float) i / (float) (1 << 16));

    for (int edge = -199; edge <= 199; edge += 2) // every x.xx5 between -1 and 1
    {
        auto c = (float) edge / 200.0f;

        for (int ulp = 0; ulp < 3; ++ulp)
            c = std::nextafter (c, -2.0f);

        for (int ulp = 0; ulp < 7; ++ulp, c = std::nextafter (c, 2.0f))
            expectPrinted (c);
    }

    expectPrinted (-0.0f);
}
