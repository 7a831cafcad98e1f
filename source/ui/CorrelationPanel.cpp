#include "CorrelationPanel.h"

#include <cmath>
#include <cstdint>
#include <cstring>

namespace
{
using namespace look;

const juce::Rectangle<float> panelBounds { 930.0f, 78.0f, 228.0f, 660.0f };

// The track: -1 at its bottom, +1 at its top, the bar inset from the well's edges
const juce::Rectangle<float> trackWell { 994.0f, 164.0f, 46.0f, 390.0f };
constexpr float trackCorner = 3.0f;
constexpr float barBottom = 549.0f; // c = -1
constexpr float barSpan = 380.0f; // from -1 to +1
constexpr float zeroLineY = 359.0f;
constexpr float barX = 999.0f;
constexpr float barWidth = 36.0f;
constexpr float barCorner = 2.0f;
constexpr float markerX = 997.0f; // across the bar and a little beyond
constexpr float markerWidth = 40.0f;
constexpr float markerHeight = 2.0f;

constexpr float scaleLabelX = 1054.0f;
constexpr float scaleLabelWidth = 38.0f;
constexpr float scaleLabelHeight = 15.0f;

const juce::Rectangle<float> readoutWell { 958.0f, 580.0f, 172.0f, 46.0f };
constexpr float readoutCorner = 3.0f;

float correlationY (float c)
{
    return barBottom + (1.0f + c) * (-barSpan) * 0.5f;
}

// Where drawCorrelationBar draws: the bar from the zero line and the marker across it
juce::Rectangle<float> correlationBarArea (float c)
{
    const auto yc = correlationY (c);
    return juce::Rectangle<float>::leftTopRightBottom (markerX,
                                                       std::min (yc - markerHeight / 2.0f, zeroLineY),
                                                       markerX + markerWidth,
                                                       std::max (yc + markerHeight / 2.0f, zeroLineY));
}

void drawCorrelationBar (juce::Graphics& g, float c)
{
    const auto yc = correlationY (c);

    if (c < 0.0f)
    {
        g.setColour (red.brighter (0.35f));
        g.fillRoundedRectangle (barX, zeroLineY, barWidth, yc - zeroLineY, barCorner);
    }
    else
    {
        g.setColour (accent);
        g.fillRoundedRectangle (barX, yc, barWidth, zeroLineY - yc, barCorner);
    }

    g.setColour (labelText);
    g.fillRect (markerX, yc - markerHeight / 2.0f, markerWidth, markerHeight);
}

void drawCorrelationScale (juce::Graphics& g)
{
    g.setColour (muted);
    g.setFont (condensed (10.0f, true));

    for (const auto& [text, y] : { std::pair { "+1", 157.0f }, std::pair { "0", 352.0f }, std::pair { "-1", 546.0f } })
        g.drawText (text, juce::Rectangle<float> (scaleLabelX, y, scaleLabelWidth, scaleLabelHeight), juce::Justification::centredLeft, true);
}

// The readout is c with two decimals, after a "+" when c >= 0, as String (c, 2) prints it.
// It changes on nearly every tick, and printing through a stream is slow, so it is built
// from the hundredths that printing rounds to: c x 100 is exact in double for a float c, and
// rounding it to the nearest, ties to even, is the rounding printing uses.
struct Readout
{
    bool plus, minus; // "+" for c >= 0, "-" for a negative sign bit: -0 shows as "+-0.00"
    int hundredths; // of the magnitude, 0 to 100 for the clamped value
};

Readout readoutOf (float c)
{
    jassert (std::abs (c) <= 1.0f);
    return { c >= 0.0f, std::signbit (c), (int) std::abs (std::nearbyint ((double) c * 100.0)) };
}

juce::String correlationReadout (float c)
{
    const auto r = readoutOf (c);
    char text[16] {};
    auto* end = text;

    if (r.plus)
        *end++ = '+';

    if (r.minus)
        *end++ = '-';

    for (const auto digit : { r.hundredths / 100, -1, r.hundredths / 10 % 10, r.hundredths % 10 })
        *end++ = digit < 0 ? '.' : (char) ('0' + digit);

    return juce::String (text, (size_t) (end - text));
}

// A value that changes whenever the readout's text does
std::uint64_t readoutLook (float c)
{
    const auto r = readoutOf (c);
    return (std::uint64_t) r.hundredths << 2 | (std::uint64_t) r.plus << 1 | (std::uint64_t) r.minus;
}

// The readout's colour follows its sign, so its text alone decides how it looks.
void drawCorrelationReadout (juce::Graphics& g, float c)
{
    g.setColour (c >= 0.0f ? accent : red.brighter (0.55f));
    g.setFont (condensed (20.0f, true));
    g.drawText (correlationReadout (c), readoutWell, juce::Justification::centred, true);
}
} // namespace

//==============================================================================
CorrelationPanel::CorrelationPanel (Correlation shown)
    : Panel (panelBounds, "PHASE CORRELATION")
    , correlation (shown)
{
}

// While audio is idle the meter reads 0, whatever it last showed.
float CorrelationPanel::shownCorrelation() const
{
    const auto c = correlation.audioActive ? correlation.correlationDisplay : 0.0f;
    return std::isfinite (c) ? juce::jlimit (-1.0f, 1.0f, c) : 0.0f;
}

juce::String CorrelationPanel::readoutText() const
{
    return correlationReadout (shownCorrelation());
}

void CorrelationPanel::paintStatic (juce::Graphics& g, bool) const
{
    drawInsetWell (g, trackWell, trackCorner);
    drawCorrelationScale (g);
    drawInsetWell (g, readoutWell, readoutCorner);
}

void CorrelationPanel::paintContents (juce::Graphics& g) const
{
    const auto c = shownCorrelation();
    drawInsetWell (g, trackWell, trackCorner);
    drawCorrelationBar (g, c);
    drawCorrelationScale (g);
    drawInsetWell (g, readoutWell, readoutCorner);
    drawCorrelationReadout (g, c);
}

void CorrelationPanel::describe (LiveScene& scene) const
{
    const auto c = shownCorrelation();
    std::uint32_t cBits = 0;
    std::memcpy (&cBits, &c, sizeof (cBits));

    scene.parts.push_back ({ correlationBarArea (c), cBits });
    scene.parts.push_back ({ readoutWell, readoutLook (c) });
}

void CorrelationPanel::paintParts (juce::Graphics& g) const
{
    const auto c = shownCorrelation();
    drawCorrelationBar (g, c);
    drawCorrelationReadout (g, c);
}
