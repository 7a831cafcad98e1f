#include "InputPanel.h"

#include "../MeterParameters.h"

#include <algorithm>
#include <cmath>

namespace
{
using namespace look;

// Every position is from the panel's top left corner, `o` in the window.

// Two meter columns, each with its channel's letter above it
constexpr float leftMeterX = 56.0f;
constexpr float rightMeterX = 128.0f;
constexpr float meterWidth = 32.0f;
constexpr float letterY = 41.0f;
constexpr float letterHeight = 20.0f;

// Segment 0 at the bottom; they climb 16 units per 2 dB.
constexpr float bottomSegmentTop = 552.0f;
constexpr float segmentPitch = 16.0f;
constexpr float segmentHeight = 11.0f;
constexpr float segmentCorner = 1.5f;
constexpr int firstAmberSegment = 23;
constexpr int firstRedSegment = 27;

// The hold lines and the scale: 490 units for the 60 dB from the bottom edge of segment 0
constexpr float floorDecibels = -60.0f;
constexpr float scaleBottom = 563.0f;
constexpr float scaleHeight = 490.0f;
constexpr float holdLineHeight = 1.4f;
constexpr float tickX = 39.0f; // across both meters
constexpr float tickWidth = 137.0f;
constexpr float numberX = 179.0f;
constexpr float numberWidth = 30.0f;
constexpr float numberHeight = 14.0f;
constexpr int scaleMarks[] { 0, -6, -12, -18, -24, -30, -42, -60 };

const juce::Rectangle<float> captionArea { 36.0f, 597.0f, 150.0f, 18.0f };

// The display update
constexpr float levelRelease = 0.88f;
constexpr int holdTicks = 90;
constexpr float holdRelease = 0.97f;

// A gain mapped onto the meter scale: 0 at -60 dBFS (and below), 1 at 0 dBFS.
float meterPosition (float gain)
{
    auto decibels = meters::gainToDecibels (gain, floorDecibels);

    if (! (decibels >= floorDecibels))
        decibels = floorDecibels;

    return juce::jlimit (0.0f, 1.0f, (decibels - floorDecibels) / -floorDecibels);
}

juce::Rectangle<float> segmentArea (juce::Point<float> o, float meterX, int index)
{
    return { o.x + meterX, o.y + bottomSegmentTop - segmentPitch * (float) index, meterWidth, segmentHeight };
}

juce::Colour segmentColour (int index)
{
    return index >= firstRedSegment ? red : (index >= firstAmberSegment ? amber : accent);
}

void drawSegments (juce::Graphics& g, juce::Point<float> o, float meterX, int lit)
{
    for (int i = 0; i < InputPanel::segmentCount; ++i)
    {
        const auto base = segmentColour (i);
        g.setColour (i < lit ? base : base.withAlpha ((juce::uint8) 0x21));
        g.fillRoundedRectangle (segmentArea (o, meterX, i), segmentCorner);
    }
}

juce::Rectangle<float> holdLineArea (juce::Point<float> o, float meterX, float hold)
{
    return { o.x + meterX, o.y + scaleBottom - scaleHeight * meterPosition (hold), meterWidth, holdLineHeight };
}

void drawHoldLine (juce::Graphics& g, juce::Point<float> o, float meterX, float hold)
{
    g.setColour (labelText.withAlpha ((juce::uint8) 0xE6));
    g.fillRect (holdLineArea (o, meterX, hold));
}

float scaleMarkY (juce::Point<float> o, int decibels)
{
    return o.y + scaleBottom - scaleHeight * ((float) decibels - floorDecibels) / -floorDecibels;
}

juce::Rectangle<float> scaleTickArea (juce::Point<float> o, int decibels)
{
    return { o.x + tickX, std::round (scaleMarkY (o, decibels)), tickWidth, 1.0f };
}

void drawScaleTick (juce::Graphics& g, juce::Point<float> o, int decibels)
{
    g.setColour (grid.withAlpha ((juce::uint8) 0x99));
    g.fillRect (scaleTickArea (o, decibels));
}

void drawScaleNumber (juce::Graphics& g, juce::Point<float> o, int decibels)
{
    g.setColour (muted);
    g.drawText (juce::String (decibels),
                juce::Rectangle<float> (o.x + numberX, scaleMarkY (o, decibels) - numberHeight / 2.0f, numberWidth, numberHeight),
                juce::Justification::centredRight,
                true);
}

void drawChannelLetter (juce::Graphics& g, juce::Point<float> o, const char* letter, float meterX)
{
    g.setColour (labelText);
    g.drawText (letter, juce::Rectangle<float> (o.x + meterX, o.y + letterY, meterWidth, letterHeight), juce::Justification::centred, true);
}

void drawCaption (juce::Graphics& g, juce::Point<float> o)
{
    g.setColour (muted);
    g.setFont (condensed (10.0f, true));
    g.drawText ("PEAK  dBFS", captionArea + o, juce::Justification::centred, true);
}

// The level rises at once and falls by a factor per tick; the hold stays for a while after
// its last peak, then falls by a factor per tick until a peak reaches it again.
void follow (float peak, float& level, float& hold, int& ticks)
{
    level = std::max (level * levelRelease, peak);

    if (peak >= hold)
    {
        hold = peak;
        ticks = 0;
    }
    else
    {
        if (ticks >= holdTicks)
            hold *= holdRelease;

        ++ticks;
    }
}
} // namespace

//==============================================================================
InputPanel::InputPanel (layout::Box box)
    : Panel (box, "INPUT")
{
}

void InputPanel::update (const DisplayTick& tick)
{
    if (tick.clears())
    {
        levelLeft = levelRight = 0.0f;
        resetHolds();
        return;
    }

    follow (tick.peakLeft, levelLeft, holdLeft, holdTicksLeft);
    follow (tick.peakRight, levelRight, holdRight, holdTicksRight);
}

void InputPanel::resetHolds() noexcept
{
    holdLeft = holdRight = 0.0f;
    holdTicksLeft = holdTicksRight = 0;
}

Panel::WindowRequest InputPanel::click (juce::Point<float>)
{
    resetHolds();
    return WindowRequest::none;
}

int InputPanel::litSegments (float gain)
{
    return (int) std::nearbyint (meterPosition (gain) * (float) segmentCount); // ties to even
}

void InputPanel::drawMeterColumns (juce::Graphics& g, int litLeft, int litRight, bool withHolds) const
{
    const auto o = bounds.getPosition();
    g.setFont (condensed (11.0f, true));
    drawChannelLetter (g, o, "L", leftMeterX);
    drawSegments (g, o, leftMeterX, litLeft);

    if (withHolds)
        drawHoldLine (g, o, leftMeterX, holdLeft);

    drawChannelLetter (g, o, "R", rightMeterX);
    drawSegments (g, o, rightMeterX, litRight);

    if (withHolds)
        drawHoldLine (g, o, rightMeterX, holdRight);
}

void InputPanel::paintContents (juce::Graphics& g) const
{
    const auto o = bounds.getPosition();
    drawMeterColumns (g, litSegments (levelLeft), litSegments (levelRight), true);

    g.setFont (condensed (9.5f, false));

    for (const auto mark : scaleMarks)
    {
        drawScaleTick (g, o, mark);
        drawScaleNumber (g, o, mark);
    }

    drawCaption (g, o);
}

void InputPanel::paintStatic (juce::Graphics& g, bool lit) const
{
    const auto o = bounds.getPosition();
    const auto segments = lit ? segmentCount : 0;
    drawMeterColumns (g, segments, segments, false);

    g.setFont (condensed (9.5f, false));

    for (const auto mark : scaleMarks)
        drawScaleNumber (g, o, mark);

    drawCaption (g, o);
}

// The lit segments show the lit picture, one area per meter (empty when none is lit): the
// segments are far enough apart that such an area holds nothing else but the background and
// the parts over it. The hold lines and the ticks across the meters are those parts.
void InputPanel::describe (LiveScene& scene) const
{
    const auto o = bounds.getPosition();

    for (const auto& [meterX, level] : { std::pair { leftMeterX, levelLeft }, std::pair { rightMeterX, levelRight } })
    {
        const auto lit = litSegments (level);
        scene.litAreas.push_back (lit > 0 ? segmentArea (o, meterX, 0).getUnion (segmentArea (o, meterX, lit - 1)) : juce::Rectangle<float>());
    }

    scene.parts.push_back ({ holdLineArea (o, leftMeterX, holdLeft), 0 });
    scene.parts.push_back ({ holdLineArea (o, rightMeterX, holdRight), 0 });

    for (const auto mark : scaleMarks)
        scene.parts.push_back ({ scaleTickArea (o, mark), 0 });
}

void InputPanel::paintParts (juce::Graphics& g) const
{
    const auto o = bounds.getPosition();
    drawHoldLine (g, o, leftMeterX, holdLeft);
    drawHoldLine (g, o, rightMeterX, holdRight);

    for (const auto mark : scaleMarks)
        drawScaleTick (g, o, mark);
}
