#include "CorrelationMeterView.h"

#include "FrameCache.h"
#include "Look.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace correlationMeterView
{
namespace
{
    using namespace look;

    // Every position is from the panel's top left corner, `o` in the window.

    // The track: -1 at its bottom, +1 at its top, the bar inset from the well's edges
    const juce::Rectangle<float> trackWell { 64.0f, 86.0f, 46.0f, 390.0f };
    constexpr float barBottom = 471.0f; // c = -1
    constexpr float barSpan = 380.0f; // from -1 to +1
    constexpr float zeroLineY = 281.0f;
    constexpr float barX = 69.0f;
    constexpr float barWidth = 36.0f;
    constexpr float markerX = 67.0f; // across the bar and a little beyond
    constexpr float markerWidth = 40.0f;
    constexpr float markerHeight = 2.0f;

    constexpr float scaleLabelX = 124.0f;
    constexpr float scaleLabelWidth = 38.0f;
    constexpr float scaleLabelHeight = 15.0f;

    const juce::Rectangle<float> readoutWell { 28.0f, readoutTop, 172.0f, 46.0f };
    constexpr float readoutCorner = 3.0f;

    float correlationY (juce::Point<float> o, float c)
    {
        return o.y + barBottom + (1.0f + c) * (-barSpan) * 0.5f;
    }

    // Where drawCorrelationBar draws: the bar from the zero line and the marker across it
    juce::Rectangle<float> correlationBarArea (juce::Point<float> o, float c)
    {
        const auto yc = correlationY (o, c);
        const auto zero = o.y + zeroLineY;
        return juce::Rectangle<float>::leftTopRightBottom (o.x + markerX,
                                                           std::min (yc - markerHeight / 2.0f, zero),
                                                           o.x + markerX + markerWidth,
                                                           std::max (yc + markerHeight / 2.0f, zero));
    }

    void drawCorrelationBar (juce::Graphics& g, juce::Point<float> o, float c)
    {
        const auto yc = correlationY (o, c);
        const auto zero = o.y + zeroLineY;

        if (c < 0.0f)
        {
            g.setColour (red.brighter (0.35f));
            g.fillRoundedRectangle (o.x + barX, zero, barWidth, yc - zero, barCorner);
        }
        else
        {
            g.setColour (accent);
            g.fillRoundedRectangle (o.x + barX, yc, barWidth, zero - yc, barCorner);
        }

        g.setColour (labelText);
        g.fillRect (o.x + markerX, yc - markerHeight / 2.0f, markerWidth, markerHeight);
    }

    void drawCorrelationScale (juce::Graphics& g, juce::Point<float> o)
    {
        g.setColour (muted);
        g.setFont (condensed (10.0f, true));

        for (const auto& [text, y] : { std::pair { "+1", 79.0f }, std::pair { "0", 274.0f }, std::pair { "-1", 468.0f } })
            g.drawText (text, juce::Rectangle<float> (o.x + scaleLabelX, o.y + y, scaleLabelWidth, scaleLabelHeight), juce::Justification::centredLeft, true);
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
    void drawCorrelationReadout (juce::Graphics& g, juce::Point<float> o, float c)
    {
        g.setColour (c >= 0.0f ? accent : red.brighter (0.55f));
        g.setFont (condensed (20.0f, true));
        g.drawText (correlationReadout (c), readoutWell + o, juce::Justification::centred, true);
    }
} // namespace

void paintStatic (juce::Graphics& g, juce::Point<float> o)
{
    drawInsetWell (g, trackWell + o, trackCorner);
    drawCorrelationScale (g, o);
}

void paintParts (juce::Graphics& g, juce::Point<float> o, float c)
{
    drawCorrelationBar (g, o, c);
}

void paintContents (juce::Graphics& g, juce::Point<float> o, float c)
{
    drawInsetWell (g, trackWell + o, trackCorner);
    drawCorrelationBar (g, o, c);
    drawCorrelationScale (g, o);
}

void describe (LiveScene& scene, juce::Point<float> o, float c)
{
    std::uint32_t cBits = 0;
    std::memcpy (&cBits, &c, sizeof (cBits));
    scene.parts.push_back ({ correlationBarArea (o, c), cBits });
}

//==============================================================================
void paintReadoutWell (juce::Graphics& g, juce::Point<float> o)
{
    drawInsetWell (g, readoutWell + o, readoutCorner);
}

void paintReadout (juce::Graphics& g, juce::Point<float> o, float c)
{
    drawCorrelationReadout (g, o, c);
}

void describeReadout (LiveScene& scene, juce::Point<float> o, float c)
{
    scene.parts.push_back ({ readoutWell + o, readoutLook (c) });
}

juce::String readoutText (float c)
{
    return correlationReadout (c);
}
} // namespace correlationMeterView
