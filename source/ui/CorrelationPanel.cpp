#include "CorrelationPanel.h"

#include "UserSettings.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <optional>

namespace
{
using namespace look;

// Every position is from the panel's top left corner, `o` in the window.

// The track: -1 at its bottom, +1 at its top, the bar inset from the well's edges
const juce::Rectangle<float> trackWell { 64.0f, 86.0f, 46.0f, 390.0f };
constexpr float trackCorner = 3.0f;
constexpr float barBottom = 471.0f; // c = -1
constexpr float barSpan = 380.0f; // from -1 to +1
constexpr float zeroLineY = 281.0f;
constexpr float barX = 69.0f;
constexpr float barWidth = 36.0f;
constexpr float barCorner = 2.0f;
constexpr float markerX = 67.0f; // across the bar and a little beyond
constexpr float markerWidth = 40.0f;
constexpr float markerHeight = 2.0f;

constexpr float scaleLabelX = 124.0f;
constexpr float scaleLabelWidth = 38.0f;
constexpr float scaleLabelHeight = 15.0f;

constexpr float readoutTop = 502.0f;
const juce::Rectangle<float> readoutWell { 28.0f, readoutTop, 172.0f, 46.0f };
constexpr float readoutCorner = 3.0f;

// The toggle between the views, and the MONO button below the readout
const juce::Rectangle<int> bandsToggleArea { 28, 44, 84, 24 };
const juce::Rectangle<float> monoButtonPlace { 28.0f, 577.0f, 172.0f, 44.0f };

// BANDS: a row per band, LOW at the top, between the toggle and the readout: the band's name,
// its track (-1 at the left, +1 at the right) and its mono loss. Every text is 14 units high,
// 8.4 pixels in the smallest window, and has room for its longest value, so none is cut. The
// rows share the height between the scale and the readout, whatever the number of bands.
constexpr float bandsTextHeight = 14.0f;
constexpr float textRowHeight = 16.0f;
constexpr float bandsX = 28.0f;
constexpr float bandsWidth = 172.0f;
constexpr float bandsScaleY = 78.0f;
constexpr float firstBandY = 98.0f;
constexpr float lastBandBottom = readoutTop - 32.0f;
constexpr float bandTrackOffset = 18.0f; // below the name
constexpr float bandTrackHeight = 24.0f;
constexpr float bandLossOffset = 44.0f;
constexpr float bandRowHeight = bandLossOffset + textRowHeight;
constexpr float bandPitch = (lastBandBottom - firstBandY - bandRowHeight) / (float) std::max (1, BandReading::numBands - 1);
static_assert (bandPitch >= bandRowHeight, "a row per band no longer fits above the readout: make the rows smaller");
constexpr float bandBarInset = 5.0f; // from the track's ends and edges, as the design's bar
constexpr float bandMarkerOverhang = 2.0f; // beyond the bar's edges, as the design's marker
constexpr float bandMarkerWidth = 2.0f;
constexpr float lossLabelWidth = 80.0f;
constexpr float bandZeroX = bandsX + bandsWidth / 2.0f;
constexpr float bandHalfSpan = bandsWidth / 2.0f - bandBarInset;

const juce::Rectangle<float> bandsFrozenMarkArea { 116.0f, 44.0f, 84.0f, 24.0f };

// The display update
constexpr float correlationSmoothing = 0.2f;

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

//==============================================================================
float bandRowY (juce::Point<float> o, int band)
{
    return o.y + firstBandY + bandPitch * (float) band;
}

juce::Rectangle<float> bandTrack (juce::Point<float> o, int band)
{
    return { o.x + bandsX, bandRowY (o, band) + bandTrackOffset, bandsWidth, bandTrackHeight };
}

juce::Rectangle<float> lossFigureArea (juce::Point<float> o, int band)
{
    return { o.x + bandsX + lossLabelWidth, bandRowY (o, band) + bandLossOffset, bandsWidth - lossLabelWidth, textRowHeight };
}

// A band's correlation as its bar shows it, or nothing for an inactive band
std::optional<float> bandValue (const BandFigures& figures)
{
    if (! figures.active)
        return {};

    return std::isfinite (figures.correlation) ? juce::jlimit (-1.0f, 1.0f, figures.correlation) : 0.0f;
}

float bandX (juce::Point<float> o, float c)
{
    return o.x + bandZeroX + c * bandHalfSpan;
}

// Where drawBandBar draws: the bar from the zero line and the marker across it
juce::Rectangle<float> bandBarArea (juce::Point<float> o, int band, const BandFigures& figures)
{
    const auto c = bandValue (figures);

    if (! c)
        return {};

    const auto track = bandTrack (o, band);
    const auto xc = bandX (o, *c);
    const auto zero = o.x + bandZeroX;
    return juce::Rectangle<float>::leftTopRightBottom (std::min (xc - bandMarkerWidth / 2.0f, zero),
                                                       track.getY() + bandBarInset - bandMarkerOverhang,
                                                       std::max (xc + bandMarkerWidth / 2.0f, zero),
                                                       track.getBottom() - bandBarInset + bandMarkerOverhang);
}

void drawBandBar (juce::Graphics& g, juce::Point<float> o, int band, const BandFigures& figures)
{
    const auto c = bandValue (figures);

    if (! c)
        return;

    const auto bar = bandTrack (o, band).reduced (0.0f, bandBarInset);
    const auto xc = bandX (o, *c);
    const auto zero = o.x + bandZeroX;

    g.setColour (*c < 0.0f ? red.brighter (0.35f) : accent);
    g.fillRoundedRectangle (juce::Rectangle<float>::leftTopRightBottom (std::min (xc, zero), bar.getY(), std::max (xc, zero), bar.getBottom()), barCorner);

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

void drawLossFigure (juce::Graphics& g, juce::Point<float> o, int band, const BandFigures& figures)
{
    const auto f = lossFigureOf (figures);
    g.setColour (! f.active ? muted : (f.negative ? red.brighter (0.55f) : accent));
    g.setFont (condensed (bandsTextHeight, true));
    drawBandsText (g, lossText (f), lossFigureArea (o, band), juce::Justification::centredRight);
}

juce::Rectangle<int> toggleArea (juce::Point<float> o)
{
    return bandsToggleArea + o.toInt();
}

void drawBandsToggle (juce::Graphics& g, juce::Point<float> o, bool bandsShown)
{
    drawButton (g, toggleArea (o), "BANDS", bandsTextHeight, bandsShown, false, false);
}
} // namespace

//==============================================================================
CorrelationPanel::CorrelationPanel (layout::Box box)
    : Panel (box, "PHASE CORRELATION")
{
}

void CorrelationPanel::update (const DisplayTick& tick)
{
    audioActive = tick.audioActive;

    if (tick.clears())
    {
        correlationDisplay = 0.0f;
        bands = {};
        return;
    }

    if (tick.audioActive)
        correlationDisplay += (tick.correlation - correlationDisplay) * correlationSmoothing;

    if (tick.bands != nullptr)
        bands = *tick.bands;
}

Panel::WindowRequest CorrelationPanel::click (juce::Point<float> where)
{
    if (! toggleArea (bounds.getPosition()).toFloat().contains (where))
        return WindowRequest::none;

    bandsShown = ! bandsShown;
    return WindowRequest::redrawView;
}

void CorrelationPanel::restoreView (const juce::PropertiesFile& settings)
{
    bandsShown = settings.getValue (userSettings::correlationView) == userSettings::bandsView;
}

void CorrelationPanel::saveView (juce::PropertiesFile& settings) const
{
    settings.setValue (userSettings::correlationView, bandsShown ? userSettings::bandsView : userSettings::meterView);
}

juce::Rectangle<float> CorrelationPanel::monoButtonArea() const noexcept
{
    return monoButtonPlace + bounds.getPosition();
}

// While audio is idle the meter reads 0, whatever it last showed.
float CorrelationPanel::shownCorrelation() const
{
    const auto c = audioActive ? correlationDisplay : 0.0f;
    return std::isfinite (c) ? juce::jlimit (-1.0f, 1.0f, c) : 0.0f;
}

juce::String CorrelationPanel::readoutText() const
{
    return correlationReadout (shownCorrelation());
}

void CorrelationPanel::setFrozen (bool shouldBeFrozen) noexcept
{
    if (shouldBeFrozen && ! frozen)
        frozenBands = bands;

    frozen = shouldBeFrozen;
}

const BandReading& CorrelationPanel::shownBands() const noexcept
{
    return frozen ? frozenBands : bands;
}

void CorrelationPanel::paintDesignStatic (juce::Graphics& g) const
{
    drawInsetWell (g, trackWell + bounds.getPosition(), trackCorner);
    drawCorrelationScale (g, bounds.getPosition());
}

void CorrelationPanel::paintBandsStatic (juce::Graphics& g) const
{
    const auto o = bounds.getPosition();
    g.setFont (condensed (bandsTextHeight, true));
    g.setColour (muted);

    for (const auto& [text, justification] : { std::pair { "-1", juce::Justification::centredLeft },
                                               std::pair { "0", juce::Justification::centred },
                                               std::pair { "+1", juce::Justification::centredRight } })
        drawBandsText (g, text, { o.x + bandsX, o.y + bandsScaleY, bandsWidth, textRowHeight }, justification);

    for (int band = 0; band < BandReading::numBands; ++band)
    {
        const auto y = bandRowY (o, band);
        g.setColour (labelText);
        drawBandsText (g, BandReading::names[(size_t) band], { o.x + bandsX, y, bandsWidth, textRowHeight }, juce::Justification::centredLeft);

        const auto track = bandTrack (o, band);
        drawInsetWell (g, track, trackCorner);
        g.setColour (grid.withAlpha ((juce::uint8) 0x99));
        g.fillRect (o.x + bandZeroX - 0.5f, track.getY() + 1.0f, 1.0f, track.getHeight() - 2.0f);

        g.setColour (muted);
        drawBandsText (g, "MONO LOSS", { o.x + bandsX, y + bandLossOffset, lossLabelWidth, textRowHeight }, juce::Justification::centredLeft);
    }
}

// The bars and the loss figures, band by band, then the FROZEN mark
void CorrelationPanel::paintBandParts (juce::Graphics& g) const
{
    const auto o = bounds.getPosition();
    const auto& reading = shownBands();

    for (int band = 0; band < BandReading::numBands; ++band)
    {
        drawBandBar (g, o, band, reading.bands[(size_t) band]);
        drawLossFigure (g, o, band, reading.bands[(size_t) band]);
    }

    if (frozen)
        drawMark (g, bandsFrozenMarkArea + o, "FROZEN", bandsTextHeight);
}

void CorrelationPanel::paintStatic (juce::Graphics& g, bool) const
{
    drawBandsToggle (g, bounds.getPosition(), bandsShown);

    if (bandsShown)
        paintBandsStatic (g);
    else
        paintDesignStatic (g);

    drawInsetWell (g, readoutWell + bounds.getPosition(), readoutCorner);
}

void CorrelationPanel::paintContents (juce::Graphics& g) const
{
    const auto o = bounds.getPosition();
    const auto c = shownCorrelation();
    drawBandsToggle (g, o, bandsShown);

    if (bandsShown)
    {
        paintBandsStatic (g);
        paintBandParts (g);
    }
    else
    {
        drawInsetWell (g, trackWell + o, trackCorner);
        drawCorrelationBar (g, o, c);
        drawCorrelationScale (g, o);
    }

    drawInsetWell (g, readoutWell + o, readoutCorner);
    drawCorrelationReadout (g, o, c);
}

void CorrelationPanel::describe (LiveScene& scene) const
{
    const auto o = bounds.getPosition();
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

            scene.parts.push_back ({ bandBarArea (o, band, figures), figures.active ? (std::uint64_t) 1 << 32 | valueBits : 0 });
            scene.parts.push_back ({ lossFigureArea (o, band), lossLook (lossFigureOf (figures)) });
        }

        if (frozen)
            scene.parts.push_back ({ bandsFrozenMarkArea + o, 0 });
    }
    else
    {
        std::uint32_t cBits = 0;
        std::memcpy (&cBits, &c, sizeof (cBits));
        scene.parts.push_back ({ correlationBarArea (o, c), cBits });
    }

    scene.parts.push_back ({ readoutWell + o, readoutLook (c) });
}

void CorrelationPanel::paintParts (juce::Graphics& g) const
{
    const auto o = bounds.getPosition();
    const auto c = shownCorrelation();

    if (bandsShown)
        paintBandParts (g);
    else
        drawCorrelationBar (g, o, c);

    drawCorrelationReadout (g, o, c);
}
