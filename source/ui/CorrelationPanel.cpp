#include "CorrelationPanel.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <optional>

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

// BANDS: a row per band, LOW at the top, between the toggle and the readout: the band's name,
// its track (-1 at the left, +1 at the right) and its mono loss. Every text is 14 units high,
// 8.4 pixels in the smallest window, and has room for its longest value, so none is cut.
constexpr float bandsTextHeight = 14.0f;
constexpr float textRowHeight = 16.0f;
constexpr float bandsX = 958.0f;
constexpr float bandsWidth = 172.0f;
constexpr float bandsScaleY = 156.0f;
constexpr float firstBandY = 176.0f;
constexpr float bandPitch = 78.0f;
constexpr float bandTrackOffset = 18.0f; // below the name
constexpr float bandTrackHeight = 24.0f;
constexpr float bandLossOffset = 44.0f;
constexpr float bandBarInset = 5.0f; // from the track's ends and edges, as the design's bar
constexpr float bandMarkerOverhang = 2.0f; // beyond the bar's edges, as the design's marker
constexpr float bandMarkerWidth = 2.0f;
constexpr float lossLabelWidth = 80.0f;
constexpr float bandZeroX = bandsX + bandsWidth / 2.0f;
constexpr float bandHalfSpan = bandsWidth / 2.0f - bandBarInset;

const juce::Rectangle<float> bandsFrozenMarkArea { 1046.0f, 122.0f, 84.0f, 24.0f };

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
//==============================================================================
float bandRowY (int band)
{
    return firstBandY + bandPitch * (float) band;
}

juce::Rectangle<float> bandTrack (int band)
{
    return { bandsX, bandRowY (band) + bandTrackOffset, bandsWidth, bandTrackHeight };
}

juce::Rectangle<float> lossFigureArea (int band)
{
    return { bandsX + lossLabelWidth, bandRowY (band) + bandLossOffset, bandsWidth - lossLabelWidth, textRowHeight };
}

// A band's correlation as its bar shows it, or nothing for an inactive band
std::optional<float> bandValue (const BandFigures& figures)
{
    if (! figures.active)
        return {};

    return std::isfinite (figures.correlation) ? juce::jlimit (-1.0f, 1.0f, figures.correlation) : 0.0f;
}

float bandX (float c)
{
    return bandZeroX + c * bandHalfSpan;
}

// Where drawBandBar draws: the bar from the zero line and the marker across it
juce::Rectangle<float> bandBarArea (int band, const BandFigures& figures)
{
    const auto c = bandValue (figures);

    if (! c)
        return {};

    const auto track = bandTrack (band);
    const auto xc = bandX (*c);
    return juce::Rectangle<float>::leftTopRightBottom (std::min (xc - bandMarkerWidth / 2.0f, bandZeroX),
                                                       track.getY() + bandBarInset - bandMarkerOverhang,
                                                       std::max (xc + bandMarkerWidth / 2.0f, bandZeroX),
                                                       track.getBottom() - bandBarInset + bandMarkerOverhang);
}

void drawBandBar (juce::Graphics& g, int band, const BandFigures& figures)
{
    const auto c = bandValue (figures);

    if (! c)
        return;

    const auto bar = bandTrack (band).reduced (0.0f, bandBarInset);
    const auto xc = bandX (*c);

    g.setColour (*c < 0.0f ? red.brighter (0.35f) : accent);
    g.fillRoundedRectangle (juce::Rectangle<float>::leftTopRightBottom (std::min (xc, bandZeroX), bar.getY(), std::max (xc, bandZeroX), bar.getBottom()), barCorner);

    g.setColour (labelText);
    g.fillRect (xc - bandMarkerWidth / 2.0f, bar.getY() - bandMarkerOverhang, bandMarkerWidth, bar.getHeight() + 2.0f * bandMarkerOverhang);
}

// The loss in tenths of a dB as it is shown, a capped loss as "> 30 dB", or INACTIVE
struct LossFigure
{
    bool active, capped;
    bool negative; // the band's correlation: the figure takes the readout's colours
    int tenths;
};

LossFigure lossFigureOf (const BandFigures& figures)
{
    const auto c = bandValue (figures);
    const auto loss = std::isfinite (figures.monoLossDb) ? std::max (0.0f, figures.monoLossDb) : 0.0f;
    return { c.has_value(), figures.isLossCapped(), c.value_or (0.0f) < 0.0f, (int) std::nearbyint (std::min (loss, BandFigures::maxMonoLossDb) * 10.0f) };
}

std::uint64_t lossLook (const LossFigure& f)
{
    if (! f.active)
        return 0;

    return (std::uint64_t) f.tenths << 3 | (std::uint64_t) f.negative << 2 | (std::uint64_t) f.capped << 1 | 1;
}

juce::String lossText (const LossFigure& f)
{
    if (! f.active)
        return "INACTIVE";

    if (f.capped)
        return "> " + juce::String ((int) BandFigures::maxMonoLossDb) + " dB";

    return juce::String (f.tenths / 10) + "." + juce::String (f.tenths % 10) + " dB";
}

// A text of BANDS is never cut short: the layout leaves each room for its longest value.
void drawBandsText (juce::Graphics& g, const juce::String& text, juce::Rectangle<float> area, juce::Justification justification)
{
    g.drawText (text, area, justification, false);
}

void drawLossFigure (juce::Graphics& g, int band, const BandFigures& figures)
{
    const auto f = lossFigureOf (figures);
    g.setColour (! f.active ? muted : (f.negative ? red.brighter (0.55f) : accent));
    g.setFont (condensed (bandsTextHeight, true));
    drawBandsText (g, lossText (f), lossFigureArea (band), juce::Justification::centredRight);
}

void drawBandsToggle (juce::Graphics& g, bool bandsShown)
{
    drawButton (g, CorrelationPanel::bandsToggleArea, "BANDS", bandsTextHeight, bandsShown, false, false);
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

void CorrelationPanel::setFrozen (bool shouldBeFrozen) noexcept
{
    if (shouldBeFrozen && ! frozen)
        frozenBands = correlation.bands;

    frozen = shouldBeFrozen;
}

const BandReading& CorrelationPanel::shownBands() const noexcept
{
    return frozen ? frozenBands : correlation.bands;
}

void CorrelationPanel::paintDesignStatic (juce::Graphics& g) const
{
    drawInsetWell (g, trackWell, trackCorner);
    drawCorrelationScale (g);
}

void CorrelationPanel::paintBandsStatic (juce::Graphics& g) const
{
    g.setFont (condensed (bandsTextHeight, true));
    g.setColour (muted);

    for (const auto& [text, justification] : { std::pair { "-1", juce::Justification::centredLeft },
                                               std::pair { "0", juce::Justification::centred },
                                               std::pair { "+1", juce::Justification::centredRight } })
        drawBandsText (g, text, { bandsX, bandsScaleY, bandsWidth, textRowHeight }, justification);

    for (int band = 0; band < BandReading::numBands; ++band)
    {
        const auto y = bandRowY (band);
        g.setColour (labelText);
        drawBandsText (g, BandReading::names[(size_t) band], { bandsX, y, bandsWidth, textRowHeight }, juce::Justification::centredLeft);

        const auto track = bandTrack (band);
        drawInsetWell (g, track, trackCorner);
        g.setColour (grid.withAlpha ((juce::uint8) 0x99));
        g.fillRect (bandZeroX - 0.5f, track.getY() + 1.0f, 1.0f, track.getHeight() - 2.0f);

        g.setColour (muted);
        drawBandsText (g, "MONO LOSS", { bandsX, y + bandLossOffset, lossLabelWidth, textRowHeight }, juce::Justification::centredLeft);
    }
}

// The bars and the loss figures, band by band, then the FROZEN mark
void CorrelationPanel::paintBandParts (juce::Graphics& g) const
{
    const auto& reading = shownBands();

    for (int band = 0; band < BandReading::numBands; ++band)
    {
        drawBandBar (g, band, reading.bands[(size_t) band]);
        drawLossFigure (g, band, reading.bands[(size_t) band]);
    }

    if (frozen)
        drawMark (g, bandsFrozenMarkArea, "FROZEN", bandsTextHeight);
}

void CorrelationPanel::paintStatic (juce::Graphics& g, bool) const
{
    drawBandsToggle (g, bandsShown);

    if (bandsShown)
        paintBandsStatic (g);
    else
        paintDesignStatic (g);

    drawInsetWell (g, readoutWell, readoutCorner);
}

void CorrelationPanel::paintContents (juce::Graphics& g) const
{
    const auto c = shownCorrelation();
    drawBandsToggle (g, bandsShown);

    if (bandsShown)
    {
        paintBandsStatic (g);
        paintBandParts (g);
    }
    else
    {
        drawInsetWell (g, trackWell, trackCorner);
        drawCorrelationBar (g, c);
        drawCorrelationScale (g);
    }

    drawInsetWell (g, readoutWell, readoutCorner);
    drawCorrelationReadout (g, c);
}

void CorrelationPanel::describe (LiveScene& scene) const
{
    const auto c = shownCorrelation();

    if (bandsShown)
    {
        const auto& reading = shownBands();

        for (int band = 0; band < BandReading::numBands; ++band)
        {
            const auto& figures = reading.bands[(size_t) band];
            const auto value = bandValue (figures).value_or (0.0f);
            std::uint32_t valueBits = 0;
            std::memcpy (&valueBits, &value, sizeof (valueBits));

            scene.parts.push_back ({ bandBarArea (band, figures), figures.active ? (std::uint64_t) 1 << 32 | valueBits : 0 });
            scene.parts.push_back ({ lossFigureArea (band), lossLook (lossFigureOf (figures)) });
        }

        if (frozen)
            scene.parts.push_back ({ bandsFrozenMarkArea, 0 });
    }
    else
    {
        std::uint32_t cBits = 0;
        std::memcpy (&cBits, &c, sizeof (cBits));
        scene.parts.push_back ({ correlationBarArea (c), cBits });
    }

    scene.parts.push_back ({ readoutWell, readoutLook (c) });
}

void CorrelationPanel::paintParts (juce::Graphics& g) const
{
    const auto c = shownCorrelation();

    if (bandsShown)
        paintBandParts (g);
    else
        drawCorrelationBar (g, c);

    drawCorrelationReadout (g, c);
}
