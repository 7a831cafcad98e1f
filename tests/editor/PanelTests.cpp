// Each panel draws everything relative to its own bounds: placed elsewhere, with the same
// display state, it draws the same picture moved there and describes the same scene moved
// there. A position left in the window's coordinates stays behind and shows.

#include "ui/CorrelationPanel.h"
#include "ui/InputPanel.h"
#include "ui/ScopePanel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>

namespace
{
// Whole units, so that a shape moved by them falls on the same pixels, moved
constexpr int moveX = 37;
constexpr int moveY = 11;

layout::Box moved (layout::Box box) { return { box.x + (float) moveX, box.y + (float) moveY, box.width, box.height }; }

BandFigures activeBand (float correlation, float monoLossDb) { return { correlation, monoLossDb, true }; }

struct PanelCase
{
    const char* name;
    std::function<std::unique_ptr<Panel> (layout::Box)> make; // a panel with something of every kind showing
    layout::Box place;
};

void PrintTo (const PanelCase& c, std::ostream* out) { *out << c.name; }

std::unique_ptr<Panel> inputShowing (layout::Box box)
{
    auto panel = std::make_unique<InputPanel> (box);
    panel->levelLeft = 0.7f;
    panel->levelRight = 0.05f;
    panel->holdLeft = 0.8f;
    panel->holdRight = 0.3f;
    return panel;
}

std::unique_ptr<Panel> scopeShowing (layout::Box box, bool frozen)
{
    auto panel = std::make_unique<ScopePanel> (box);

    for (int i = 0; i < ScopePanel::historySize; ++i)
    {
        panel->historyLeft[i] = 0.6f * std::sin (0.031f * (float) i);
        panel->historyRight[i] = 0.5f * std::sin (0.031f * (float) i + 0.7f);
    }

    panel->historyCount = 3000;
    panel->setFrozen (frozen);
    return panel;
}

std::unique_ptr<Panel> correlationShowing (layout::Box box, bool bands)
{
    auto panel = std::make_unique<CorrelationPanel> (box);
    panel->audioActive = true;
    panel->correlationDisplay = -0.37f;
    panel->bands.bands = { activeBand (-0.8f, 12.3f), activeBand (0.5f, 0.6f), BandFigures {}, activeBand (1.0f, 0.0f), activeBand (-1.0f, 30.0f) };
    panel->setBandsShown (bands);
    panel->setFrozen (bands);
    return panel;
}

// The panel as the window draws it step by step, at one pixel per unit, in a picture large
// enough for it at either place
juce::Image pictureOf (const Panel& panel)
{
    juce::Image image (juce::Image::ARGB, layout::designSize.width + moveX, layout::designSize.height + moveY, true);
    juce::Graphics g (image);
    panel.paintFrame (g);
    panel.paintContents (g);
    return image;
}

LiveScene sceneOf (const Panel& panel)
{
    LiveScene scene;
    panel.describe (scene);
    return scene;
}

// Positions computed from a moved origin round differently in their last bits.
testing::AssertionResult movedBy (juce::Rectangle<float> at, juce::Rectangle<float> atMoved, const char* what, size_t index)
{
    const auto expected = at.isEmpty() ? at : at.translated ((float) moveX, (float) moveY);

    if ((expected.isEmpty() && atMoved.isEmpty())
        || (std::abs (expected.getX() - atMoved.getX()) < 1.0e-3f && std::abs (expected.getY() - atMoved.getY()) < 1.0e-3f
            && std::abs (expected.getWidth() - atMoved.getWidth()) < 1.0e-3f && std::abs (expected.getHeight() - atMoved.getHeight()) < 1.0e-3f))
        return testing::AssertionSuccess();

    return testing::AssertionFailure() << what << " " << index << " is at " << atMoved.toString() << ", not " << expected.toString();
}

class PanelPlacement : public testing::TestWithParam<PanelCase>
{
};
} // namespace

// Anti-aliased edges and dots at other positions in the window round a little differently;
// a shape left behind is off by far more.
TEST_P (PanelPlacement, DrawsTheSamePictureWhereverItIs)
{
    const auto& c = GetParam();
    const auto atHome = pictureOf (*c.make (c.place));
    const auto elsewhere = pictureOf (*c.make (moved (c.place)));

    int differing = 0, drawn = 0;
    juce::Point<int> first;

    for (int y = 0; y < atHome.getHeight() - moveY; ++y)
    {
        for (int x = 0; x < atHome.getWidth() - moveX; ++x)
        {
            const auto pixel = atHome.getPixelAt (x, y);
            const auto other = elsewhere.getPixelAt (x + moveX, y + moveY);
            drawn += pixel.getAlpha() != 0 ? 1 : 0;

            const auto apart = std::max ({ std::abs (pixel.getRed() - other.getRed()),
                                           std::abs (pixel.getGreen() - other.getGreen()),
                                           std::abs (pixel.getBlue() - other.getBlue()),
                                           std::abs (pixel.getAlpha() - other.getAlpha()) });

            if (apart > 2 && differing++ == 0)
                first = { x, y };
        }
    }

    EXPECT_GT (drawn, 0);
    EXPECT_EQ (differing, 0) << "the first at " << first.toString() << " of the picture at home";
}

TEST_P (PanelPlacement, DescribesTheSameSceneWhereverItIs)
{
    const auto& c = GetParam();
    const auto atHome = sceneOf (*c.make (c.place));
    const auto elsewhere = sceneOf (*c.make (moved (c.place)));

    ASSERT_EQ (atHome.litAreas.size(), elsewhere.litAreas.size());
    ASSERT_EQ (atHome.parts.size(), elsewhere.parts.size());
    ASSERT_EQ (atHome.dots.size(), elsewhere.dots.size());
    EXPECT_FALSE (atHome.parts.empty() && atHome.dots.empty());

    for (size_t i = 0; i < atHome.litAreas.size(); ++i)
        EXPECT_TRUE (movedBy (atHome.litAreas[i], elsewhere.litAreas[i], "lit area", i));

    for (size_t i = 0; i < atHome.parts.size(); ++i)
    {
        EXPECT_TRUE (movedBy (atHome.parts[i].area, elsewhere.parts[i].area, "part", i));
        EXPECT_EQ (atHome.parts[i].look, elsewhere.parts[i].look) << "part " << i;
    }

    for (size_t i = 0; i < atHome.dots.size(); ++i)
    {
        const auto& dot = atHome.dots[i];
        EXPECT_TRUE (movedBy ({ dot.x, dot.y, 1.0f, 1.0f }, { elsewhere.dots[i].x, elsewhere.dots[i].y, 1.0f, 1.0f }, "dot", i));
    }
}

INSTANTIATE_TEST_SUITE_P (Panels,
                          PanelPlacement,
                          testing::Values (PanelCase { "INPUT", inputShowing, layout::inputPanel },
                                           PanelCase { "VECTOR SCOPE", [] (layout::Box b)
                                                       { return scopeShowing (b, false); },
                                                       layout::scopePanel },
                                           PanelCase { "VECTOR SCOPE frozen", [] (layout::Box b)
                                                       { return scopeShowing (b, true); },
                                                       layout::scopePanel },
                                           PanelCase { "PHASE CORRELATION", [] (layout::Box b)
                                                       { return correlationShowing (b, false); },
                                                       layout::correlationPanel },
                                           PanelCase { "BANDS frozen", [] (layout::Box b)
                                                       { return correlationShowing (b, true); },
                                                       layout::correlationPanel }));

// The MONO button and the toggle between the views go with their panel, and so do clicks.
TEST (PanelPlacement, TheCorrelationPanelsButtonAndToggleMoveWithIt)
{
    CorrelationPanel atHome (layout::correlationPanel), elsewhere (moved (layout::correlationPanel));
    EXPECT_EQ (elsewhere.monoButtonArea(), atHome.monoButtonArea().translated ((float) moveX, (float) moveY));

    // Inside the toggle's bottom right corner where the moved panel has it, outside where the
    // panel at home has it
    const juce::Rectangle<float> toggle { 28.0f, 44.0f, 84.0f, 24.0f };
    const auto onMovedToggle = atHome.bounds.getPosition() + toggle.getBottomRight() + juce::Point<float> ((float) moveX - 1.0f, (float) moveY - 1.0f);

    EXPECT_EQ (atHome.click (onMovedToggle), Panel::WindowRequest::none);
    EXPECT_FALSE (atHome.areBandsShown());
    EXPECT_EQ (elsewhere.click (onMovedToggle), Panel::WindowRequest::redrawView);
    EXPECT_TRUE (elsewhere.areBandsShown());
}
