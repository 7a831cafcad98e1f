#include "ScopePanel.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>

namespace
{
using namespace look;

// Every position is from the panel's top left corner, `o` in the window.
const juce::Rectangle<float> scopeWell { 28.0f, 52.0f, 594.0f, 594.0f };
constexpr float scopeWellCorner = 4.0f;

// The plane: full scale (after the display gain) on the outer circle
constexpr float centreX = 325.0f;
constexpr float centreY = 349.0f;
constexpr float radius = 256.68f;
constexpr float displayGain = 1.25f;
constexpr float silenceThreshold = 0.00001f;
constexpr float diagonalReach = 0.72f; // of the radius

const juce::Rectangle<float> midLabelArea { 300.0f, 70.0f, 50.0f, 16.0f };
const juce::Rectangle<float> sideLabelArea { 556.0f, 341.0f, 48.0f, 16.0f };

// A full history is thinned to this many dots, every second frame.
constexpr int mostDotsUnthinned = 2048;

// In the well's top left corner, above where any dot can lie
const juce::Rectangle<float> frozenMarkArea { 40.0f, 62.0f, 84.0f, 24.0f };

void drawScopeFrame (juce::Graphics& g, juce::Point<float> o)
{
    drawInsetWell (g, scopeWell + o, scopeWellCorner);

    g.setColour (grid.withAlpha ((juce::uint8) 0x6B));

    const auto cx = o.x + centreX;
    const auto cy = o.y + centreY;

    for (const auto fraction : { 0.25f, 0.5f, 0.75f, 1.0f })
    {
        const auto rho = radius * fraction;
        g.drawEllipse (cx - rho, cy - rho, 2.0f * rho, 2.0f * rho, 1.0f);
    }

    const auto R = radius;
    const auto d = diagonalReach * R;
    g.drawLine (cx - R, cy, cx + R, cy, 1.0f);
    g.drawLine (cx, cy - R, cx, cy + R, 1.0f);
    g.drawLine (cx - d, cy + d, cx + d, cy - d, 1.0f);
    g.drawLine (cx - d, cy - d, cx + d, cy + d, 1.0f);

    g.setColour (muted.withAlpha ((juce::uint8) 0xCC));
    g.setFont (condensed (10.0f, true));
    g.drawText ("MID", midLabelArea + o, juce::Justification::centred, true);
    g.drawText ("SIDE", sideLabelArea + o, juce::Justification::centredRight, true);
}

// Maps one sample pair to its point in the scope, or returns false when it is not drawn.
bool scopePoint (juce::Point<float> o, float left, float right, float& x, float& y)
{
    const auto mid = (left + right) * 0.5f;
    const auto side = (left - right) * 0.5f;

    if (std::abs (mid) + std::abs (side) < silenceThreshold)
        return false;

    const auto m = juce::jlimit (-1.0f, 1.0f, displayGain * mid);
    const auto s = juce::jlimit (-1.0f, 1.0f, displayGain * side);
    x = o.x + centreX + radius * s;
    y = o.y + centreY - radius * m;
    return std::isfinite (x) && std::isfinite (y);
}

juce::Colour haloColour (float age) { return accent.withAlpha (0.025f + 0.04f * age); }
juce::Colour coreColour (float age) { return accent.withAlpha (0.1f + 0.62f * age); }

// Calls visit (x, y, age) for every drawn pair of the history, oldest first.
template <typename Visitor>
void forEachScopePoint (juce::Point<float> o, const float* historyLeft, const float* historyRight, int count, Visitor&& visit)
{
    if (count <= 0)
        return;

    const auto step = std::max (1, count / mostDotsUnthinned);
    const auto first = ScopePanel::historySize - count;
    const auto ageScale = 1.0f / (float) std::max (1, count);

    for (int i = 0; i < count; i += step)
    {
        float x = 0.0f, y = 0.0f;

        if (scopePoint (o, historyLeft[first + i], historyRight[first + i], x, y))
            visit (x, y, (float) (i + 1) * ageScale);
    }
}

void drawFrozenMark (juce::Graphics& g, juce::Point<float> o)
{
    drawMark (g, frozenMarkArea + o, "FROZEN", 14.0f);
}
} // namespace

//==============================================================================
ScopePanel::ScopePanel (layout::Box box)
    : Panel (box, "VECTOR SCOPE")
{
}

void ScopePanel::update (const DisplayTick& tick)
{
    if (tick.clears())
    {
        std::fill (std::begin (historyLeft), std::end (historyLeft), 0.0f);
        std::fill (std::begin (historyRight), std::end (historyRight), 0.0f);
        historyCount = 0;
    }
    else
    {
        append (tick.left, tick.right, tick.frames);
    }
}

// The oldest frames fall off the front; the new ones, in order, end the history.
void ScopePanel::append (const float* left, const float* right, int count) noexcept
{
    const auto kept = (size_t) (historySize - count);
    std::memmove (historyLeft, historyLeft + count, kept * sizeof (float));
    std::memmove (historyRight, historyRight + count, kept * sizeof (float));
    std::memcpy (historyLeft + kept, left, (size_t) count * sizeof (float));
    std::memcpy (historyRight + kept, right, (size_t) count * sizeof (float));
    historyCount = std::min (historyCount + count, historySize);
}

Panel::WindowRequest ScopePanel::click (juce::Point<float>)
{
    return WindowRequest::toggleFreeze;
}

void ScopePanel::setFrozen (bool shouldBeFrozen) noexcept
{
    if (shouldBeFrozen && ! frozen)
    {
        std::memcpy (frozenLeft.data(), historyLeft, sizeof (frozenLeft));
        std::memcpy (frozenRight.data(), historyRight, sizeof (frozenRight));
        frozenCount = historyCount;
    }

    frozen = shouldBeFrozen;
}

// Calls visit (x, y, age) for every dot shown, oldest first.
template <typename Visitor>
void ScopePanel::forEachDot (Visitor&& visit) const
{
    if (frozen)
        forEachScopePoint (bounds.getPosition(), frozenLeft.data(), frozenRight.data(), frozenCount, visit);
    else
        forEachScopePoint (bounds.getPosition(), historyLeft, historyRight, historyCount, visit);
}

void ScopePanel::paintStatic (juce::Graphics& g, bool) const
{
    drawScopeFrame (g, bounds.getPosition());
}

// All halos, then all cores, each pass oldest first
void ScopePanel::paintContents (juce::Graphics& g) const
{
    drawScopeFrame (g, bounds.getPosition());

    forEachDot ([&g] (float x, float y, float age)
                {
        g.setColour (haloColour (age));
        g.fillEllipse (x - 0.5f * haloDiameter, y - 0.5f * haloDiameter, haloDiameter, haloDiameter); });

    forEachDot ([&g] (float x, float y, float age)
                {
        g.setColour (coreColour (age));
        g.fillEllipse (x - 0.5f * coreDiameter, y - 0.5f * coreDiameter, coreDiameter, coreDiameter); });

    if (frozen)
        drawFrozenMark (g, bounds.getPosition());
}

void ScopePanel::describe (LiveScene& scene) const
{
    forEachDot ([&scene] (float x, float y, float age)
                { scene.dots.push_back ({ x, y, haloColour (age).getAlpha(), coreColour (age).getAlpha() }); });

    if (frozen)
        scene.parts.push_back ({ frozenMarkArea + bounds.getPosition(), 0 });
}

void ScopePanel::paintParts (juce::Graphics& g) const
{
    if (frozen)
        drawFrozenMark (g, bounds.getPosition());
}
