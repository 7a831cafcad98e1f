#include "ScopePanel.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
using namespace look;

const juce::Rectangle<float> panelBounds { 266.0f, 78.0f, 650.0f, 660.0f };
const juce::Rectangle<float> scopeWell { 294.0f, 130.0f, 594.0f, 594.0f };
constexpr float scopeWellCorner = 4.0f;

// The plane: full scale (after the display gain) on the outer circle
constexpr float centreX = 591.0f;
constexpr float centreY = 427.0f;
constexpr float radius = 256.68f;
constexpr float displayGain = 1.25f;
constexpr float silenceThreshold = 0.00001f;
constexpr float diagonalReach = 0.72f; // of the radius

const juce::Rectangle<float> midLabelArea { 566.0f, 148.0f, 50.0f, 16.0f };
const juce::Rectangle<float> sideLabelArea { 822.0f, 419.0f, 48.0f, 16.0f };

// A full history is thinned to this many dots, every second frame.
constexpr int mostDotsUnthinned = 2048;

// In the well's top left corner, above where any dot can lie
const juce::Rectangle<float> frozenMarkArea { 306.0f, 140.0f, 84.0f, 24.0f };

void drawScopeFrame (juce::Graphics& g)
{
    drawInsetWell (g, scopeWell, scopeWellCorner);

    g.setColour (grid.withAlpha ((juce::uint8) 0x6B));

    for (const auto fraction : { 0.25f, 0.5f, 0.75f, 1.0f })
    {
        const auto rho = radius * fraction;
        g.drawEllipse (centreX - rho, centreY - rho, 2.0f * rho, 2.0f * rho, 1.0f);
    }

    const auto R = radius;
    const auto d = diagonalReach * R;
    g.drawLine (centreX - R, centreY, centreX + R, centreY, 1.0f);
    g.drawLine (centreX, centreY - R, centreX, centreY + R, 1.0f);
    g.drawLine (centreX - d, centreY + d, centreX + d, centreY - d, 1.0f);
    g.drawLine (centreX - d, centreY - d, centreX + d, centreY + d, 1.0f);

    g.setColour (muted.withAlpha ((juce::uint8) 0xCC));
    g.setFont (condensed (10.0f, true));
    g.drawText ("MID", midLabelArea, juce::Justification::centred, true);
    g.drawText ("SIDE", sideLabelArea, juce::Justification::centredRight, true);
}

// Maps one sample pair to its point in the scope, or returns false when it is not drawn.
bool scopePoint (float left, float right, float& x, float& y)
{
    const auto mid = (left + right) * 0.5f;
    const auto side = (left - right) * 0.5f;

    if (std::abs (mid) + std::abs (side) < silenceThreshold)
        return false;

    const auto m = juce::jlimit (-1.0f, 1.0f, displayGain * mid);
    const auto s = juce::jlimit (-1.0f, 1.0f, displayGain * side);
    x = centreX + radius * s;
    y = centreY - radius * m;
    return std::isfinite (x) && std::isfinite (y);
}

juce::Colour haloColour (float age) { return accent.withAlpha (0.025f + 0.04f * age); }
juce::Colour coreColour (float age) { return accent.withAlpha (0.1f + 0.62f * age); }

// Calls visit (x, y, age) for every drawn pair of the history, oldest first.
template <typename Visitor>
void forEachScopePoint (const float* historyLeft, const float* historyRight, int count, Visitor&& visit)
{
    if (count <= 0)
        return;

    const auto step = std::max (1, count / mostDotsUnthinned);
    const auto first = ScopePanel::historySize - count;
    const auto ageScale = 1.0f / (float) std::max (1, count);

    for (int i = 0; i < count; i += step)
    {
        float x = 0.0f, y = 0.0f;

        if (scopePoint (historyLeft[first + i], historyRight[first + i], x, y))
            visit (x, y, (float) (i + 1) * ageScale);
    }
}
void drawFrozenMark (juce::Graphics& g)
{
    drawMark (g, frozenMarkArea, "FROZEN", 14.0f);
}
} // namespace

//==============================================================================
ScopePanel::ScopePanel (History shown)
    : Panel (panelBounds, "VECTOR SCOPE")
    , history (shown)
{
}

void ScopePanel::setFrozen (bool shouldBeFrozen) noexcept
{
    if (shouldBeFrozen && ! frozen)
    {
        std::memcpy (frozenLeft.data(), history.historyLeft, sizeof (frozenLeft));
        std::memcpy (frozenRight.data(), history.historyRight, sizeof (frozenRight));
        frozenCount = history.historyCount;
    }

    frozen = shouldBeFrozen;
}

// Calls visit (x, y, age) for every dot shown, oldest first.
template <typename Visitor>
void ScopePanel::forEachDot (Visitor&& visit) const
{
    if (frozen)
        forEachScopePoint (frozenLeft.data(), frozenRight.data(), frozenCount, visit);
    else
        forEachScopePoint (history.historyLeft, history.historyRight, history.historyCount, visit);
}

void ScopePanel::paintStatic (juce::Graphics& g, bool) const
{
    drawScopeFrame (g);
}

// All halos, then all cores, each pass oldest first
void ScopePanel::paintContents (juce::Graphics& g) const
{
    drawScopeFrame (g);

    forEachDot ([&g] (float x, float y, float age)
                {
        g.setColour (haloColour (age));
        g.fillEllipse (x - 0.5f * haloDiameter, y - 0.5f * haloDiameter, haloDiameter, haloDiameter); });

    forEachDot ([&g] (float x, float y, float age)
                {
        g.setColour (coreColour (age));
        g.fillEllipse (x - 0.5f * coreDiameter, y - 0.5f * coreDiameter, coreDiameter, coreDiameter); });

    if (frozen)
        drawFrozenMark (g);
}

void ScopePanel::describe (LiveScene& scene) const
{
    forEachDot ([&scene] (float x, float y, float age)
                { scene.dots.push_back ({ x, y, haloColour (age).getAlpha(), coreColour (age).getAlpha() }); });

    if (frozen)
        scene.parts.push_back ({ frozenMarkArea, 0 });
}

void ScopePanel::paintParts (juce::Graphics& g) const
{
    if (frozen)
        drawFrozenMark (g);
}
