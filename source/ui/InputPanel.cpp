#include "InputPanel.h"

#include "../dsp/MeterParameters.h"

#include <cmath>

namespace
{
using namespace look;

const juce::Rectangle<float> panelBounds { 22.0f, 78.0f, 230.0f, 660.0f };

// Two meter columns, each with its channel's letter above it
constexpr float leftMeterX = 78.0f;
constexpr float rightMeterX = 150.0f;
constexpr float meterWidth = 32.0f;
constexpr float letterY = 119.0f;
constexpr float letterHeight = 20.0f;

// Segment 0 at the bottom; they climb 16 units per 2 dB.
constexpr float bottomSegmentTop = 630.0f;
constexpr float segmentPitch = 16.0f;
constexpr float segmentHeight = 11.0f;
constexpr float segmentCorner = 1.5f;
constexpr int firstAmberSegment = 23;
constexpr int firstRedSegment = 27;

// The hold lines and the scale: 490 units for the 60 dB from the bottom edge of segment 0
constexpr float floorDecibels = -60.0f;
constexpr float scaleBottom = 641.0f;
constexpr float scaleHeight = 490.0f;
constexpr float holdLineHeight = 1.4f;
constexpr float tickX = 61.0f; // across both meters
constexpr float tickWidth = 137.0f;
constexpr float numberX = 201.0f;
constexpr float numberWidth = 30.0f;
constexpr float numberHeight = 14.0f;
constexpr int scaleMarks[] { 0, -6, -12, -18, -24, -30, -42, -60 };

const juce::Rectangle<float> captionArea { 58.0f, 675.0f, 150.0f, 18.0f };

// A gain mapped onto the meter scale: 0 at -60 dBFS (and below), 1 at 0 dBFS.
float meterPosition (float gain)
{
    auto decibels = meters::gainToDecibels (gain, floorDecibels);

    if (! (decibels >= floorDecibels))
        decibels = floorDecibels;

    return juce::jlimit (0.0f, 1.0f, (decibels - floorDecibels) / -floorDecibels);
}

juce::Rectangle<float> segmentArea (float x, int index)
{
    return { x, bottomSegmentTop - segmentPitch * (float) index, meterWidth, segmentHeight };
}

juce::Colour segmentColour (int index)
{
    return index >= firstRedSegment ? red : (index >= firstAmberSegment ? amber : accent);
}

void drawSegments (juce::Graphics& g, float x, int lit)
{
    for (int i = 0; i < InputPanel::segmentCount; ++i)
    {
        const auto base = segmentColour (i);
        g.setColour (i < lit ? base : base.withAlpha ((juce::uint8) 0x21));
        g.fillRoundedRectangle (segmentArea (x, i), segmentCorner);
    }
}

juce::Rectangle<float> holdLineArea (float x, float hold)
{
    return { x, scaleBottom - scaleHeight * meterPosition (hold), meterWidth, holdLineHeight };
}

void drawHoldLine (juce::Graphics& g, float x, float hold)
{
    g.setColour (labelText.withAlpha ((juce::uint8) 0xE6));
    g.fillRect (holdLineArea (x, hold));
}

float scaleMarkY (int decibels)
{
    return scaleBottom - scaleHeight * ((float) decibels - floorDecibels) / -floorDecibels;
}

juce::Rectangle<float> scaleTickArea (int decibels)
{
    return { tickX, std::round (scaleMarkY (decibels)), tickWidth, 1.0f };
}

void drawScaleTick (juce::Graphics& g, int decibels)
{
    g.setColour (grid.withAlpha ((juce::uint8) 0x99));
    g.fillRect (scaleTickArea (decibels));
}

void drawScaleNumber (juce::Graphics& g, int decibels)
{
    g.setColour (muted);
    g.drawText (juce::String (decibels),
                juce::Rectangle<float> (numberX, scaleMarkY (decibels) - numberHeight / 2.0f, numberWidth, numberHeight),
                juce::Justification::centredRight,
                true);
}

void drawChannelLetter (juce::Graphics& g, const char* letter, float x)
{
    g.setColour (labelText);
    g.drawText (letter, juce::Rectangle<float> (x, letterY, meterWidth, letterHeight), juce::Justification::centred, true);
}

void drawCaption (juce::Graphics& g)
{
    g.setColour (muted);
    g.setFont (condensed (10.0f, true));
    g.drawText ("PEAK  dBFS", captionArea, juce::Justification::centred, true);
}
} // namespace

//==============================================================================
InputPanel::InputPanel (Levels shown)
    : Panel (panelBounds, "INPUT")
    , levels (shown)
{
}

int InputPanel::litSegments (float gain)
{
    return (int) std::nearbyint (meterPosition (gain) * (float) segmentCount); // ties to even
}

void InputPanel::drawMeterColumns (juce::Graphics& g, int litLeft, int litRight, bool withHolds) const
{
    g.setFont (condensed (11.0f, true));
    drawChannelLetter (g, "L", leftMeterX);
    drawSegments (g, leftMeterX, litLeft);

    if (withHolds)
        drawHoldLine (g, leftMeterX, levels.holdLeft);

    drawChannelLetter (g, "R", rightMeterX);
    drawSegments (g, rightMeterX, litRight);

    if (withHolds)
        drawHoldLine (g, rightMeterX, levels.holdRight);
}

void InputPanel::paintContents (juce::Graphics& g) const
{
    drawMeterColumns (g, litSegments (levels.levelLeft), litSegments (levels.levelRight), true);

    g.setFont (condensed (9.5f, false));

    for (const auto mark : scaleMarks)
    {
        drawScaleTick (g, mark);
        drawScaleNumber (g, mark);
    }

    drawCaption (g);
}

void InputPanel::paintStatic (juce::Graphics& g, bool segmentsLit) const
{
    const auto lit = segmentsLit ? segmentCount : 0;
    drawMeterColumns (g, lit, lit, false);

    g.setFont (condensed (9.5f, false));

    for (const auto mark : scaleMarks)
        drawScaleNumber (g, mark);

    drawCaption (g);
}

// The lit segments show the layer with every segment lit; the hold lines and the ticks
// across them are drawn over it.
void InputPanel::describe (LiveScene& scene) const
{
    const float meterXs[] { leftMeterX, rightMeterX };
    const int lit[] { litSegments (levels.levelLeft), litSegments (levels.levelRight) };

    for (size_t m = 0; m < 2; ++m)
        scene.litAreas[m] = lit[m] > 0 ? segmentArea (meterXs[m], 0).getUnion (segmentArea (meterXs[m], lit[m] - 1))
                                       : juce::Rectangle<float>();

    scene.parts.push_back ({ holdLineArea (leftMeterX, levels.holdLeft), 0 });
    scene.parts.push_back ({ holdLineArea (rightMeterX, levels.holdRight), 0 });

    for (const auto mark : scaleMarks)
        scene.parts.push_back ({ scaleTickArea (mark), 0 });
}

void InputPanel::paintParts (juce::Graphics& g) const
{
    drawHoldLine (g, leftMeterX, levels.holdLeft);
    drawHoldLine (g, rightMeterX, levels.holdRight);

    for (const auto mark : scaleMarks)
        drawScaleTick (g, mark);
}
