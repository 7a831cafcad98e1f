#include "BandsView.h"

#include "CorrelationMeterView.h"
#include "FrameCache.h"
#include "Look.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <optional>

namespace bandsView
{
namespace
{
    using namespace look;
    using correlationMeterView::barCorner;
    using correlationMeterView::trackCorner;

    // BANDS: a row per band, LOW at the top, between the toggle and the readout: the band's name,
    // its track (-1 at the left, +1 at the right) and its mono loss. Every text is 14 units high,
    // 8.4 pixels in the smallest window, and has room for its longest value, so none is cut. The
    // rows share the height between the scale and the readout, whatever the number of bands.
    constexpr float textRowHeight = 16.0f;
    constexpr float bandsX = 28.0f;
    constexpr float bandsWidth = 172.0f;
    constexpr float bandsScaleY = 78.0f;
    constexpr float firstBandY = 98.0f;
    constexpr float lastBandBottom = correlationMeterView::readoutTop - 32.0f;
    constexpr float bandTrackOffset = 18.0f; // below the name
    constexpr float bandTrackHeight = 24.0f;
    constexpr float bandLossOffset = 44.0f;
    constexpr float bandRowHeight = bandLossOffset + textRowHeight;
    constexpr float bandPitch = (lastBandBottom - firstBandY - bandRowHeight) / (float) std::max (1, BandReading::numBands - 1);
    static_assert (bandPitch >= bandRowHeight, "a row per band no longer fits above the readout: make the rows smaller");
    constexpr float bandBarInset = 5.0f; // from the track's ends and edges, as the meter view's bar
    constexpr float bandMarkerOverhang = 2.0f; // beyond the bar's edges, as the meter view's marker
    constexpr float bandMarkerWidth = 2.0f;
    constexpr float lossLabelWidth = 80.0f;
    constexpr float bandZeroX = bandsX + bandsWidth / 2.0f;
    constexpr float bandHalfSpan = bandsWidth / 2.0f - bandBarInset;

    const juce::Rectangle<float> bandsFrozenMarkArea { 116.0f, 44.0f, 84.0f, 24.0f };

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
        g.setFont (condensed (textHeight, true));
        drawBandsText (g, lossText (f), lossFigureArea (o, band), juce::Justification::centredRight);
    }
} // namespace

void paintStatic (juce::Graphics& g, juce::Point<float> o)
{
    g.setFont (condensed (textHeight, true));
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
void paintParts (juce::Graphics& g, juce::Point<float> o, const BandReading& reading, bool frozen)
{
    for (int band = 0; band < BandReading::numBands; ++band)
    {
        drawBandBar (g, o, band, reading.bands[(size_t) band]);
        drawLossFigure (g, o, band, reading.bands[(size_t) band]);
    }

    if (frozen)
        drawMark (g, bandsFrozenMarkArea + o, "FROZEN", textHeight);
}

void paintContents (juce::Graphics& g, juce::Point<float> o, const BandReading& reading, bool frozen)
{
    paintStatic (g, o);
    paintParts (g, o, reading, frozen);
}

void describe (LiveScene& scene, juce::Point<float> o, const BandReading& reading, bool frozen)
{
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
} // namespace bandsView
