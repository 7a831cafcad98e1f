#include "report/Timeline.h"

#include "common/Notation.h"
#include "ui/Look.h"

#include <cmath>
#include <limits>

namespace
{
constexpr float outOfPhaseMark = 4.0f; // the height of the strip over a stretch out of phase
constexpr float bandLanePitch = 10.0f;
constexpr float bandMark = 5.0f; // the height of a band's mark in its lane

// The window's palette, typeface, panels and wells
using namespace look;

// The timeline's panels are shorter than the window's, with their titles closer to the top.
constexpr PanelTitle panelTitle { 34.0f, 30.0f };

void drawScaleLabel (juce::Graphics& g, const juce::String& text, float y)
{
    g.setColour (muted);
    g.drawText (text, juce::Rectangle<float> (30.0f, y - 7.0f, 42.0f, 14.0f), juce::Justification::centredRight, true);
}

// What one pixel column of the plots shows: the extremes of the spans it covers.
struct Column
{
    float lowest = std::numeric_limits<float>::max();
    float highest = std::numeric_limits<float>::lowest();
    float peak[2] {};
    bool covered = false;

    bool hasCorrelation() const noexcept { return lowest <= highest; }
};

std::vector<Column> columnsOf (const MeterLog& log, int count)
{
    std::vector<Column> columns ((size_t) count);
    const auto total = (double) juce::jmax ((juce::int64) 1, log.getFrames());
    juce::int64 start = 0;

    for (const auto& span : log.getSpans())
    {
        const auto end = start + span.frames;
        const auto first = juce::jlimit (0, count - 1, (int) std::floor ((double) start * count / total));
        const auto last = juce::jlimit (first, count - 1, (int) std::ceil ((double) end * count / total) - 1);

        for (auto i = first; i <= last; ++i)
        {
            auto& column = columns[(size_t) i];
            column.covered = true;
            column.peak[0] = juce::jmax (column.peak[0], span.peak[0]);
            column.peak[1] = juce::jmax (column.peak[1], span.peak[1]);

            if (span.hasCorrelation)
            {
                column.lowest = juce::jmin (column.lowest, span.lowest);
                column.highest = juce::jmax (column.highest, span.highest);
            }
        }

        start = end;
    }

    return columns;
}

double timeStep (double seconds)
{
    for (const auto step : { 0.1, 0.2, 0.5, 1.0, 2.0, 5.0, 10.0, 15.0, 30.0, 60.0, 120.0, 300.0, 600.0, 900.0, 1800.0, 3600.0 })
        if (seconds / step <= 12.0)
            return step;

    return 7200.0;
}

void drawCorrelation (juce::Graphics& g, const std::vector<Column>& columns)
{
    const auto plot = timeline::correlationPlot.toFloat();
    const auto zeroY = timeline::correlationY (0.0f);

    for (size_t i = 0; i < columns.size(); ++i)
    {
        const auto& column = columns[i];

        if (! column.hasCorrelation())
            continue;

        const auto x = plot.getX() + (float) i;
        auto top = timeline::correlationY (column.highest);
        auto bottom = timeline::correlationY (column.lowest);

        // A bar from the zero line as in the window, faint above it and solid below, so that
        // the stretches below zero stand out; the column's range on top in full colour.
        if (column.highest > 0.0f)
        {
            g.setColour (accent.withAlpha ((juce::uint8) 0x40));
            g.fillRect (x, top, 1.0f, zeroY - top);
        }

        if (column.lowest < 0.0f)
        {
            g.setColour (red.brighter (0.35f));
            g.fillRect (x, zeroY, 1.0f, bottom - zeroY);
        }

        if (bottom - top < 2.0f) // at least two whole pixel rows
        {
            top = std::round ((top + bottom) * 0.5f) - 1.0f;
            bottom = top + 2.0f;
        }

        if (column.highest >= 0.0f)
        {
            g.setColour (accent);
            g.fillRect (x, top, 1.0f, juce::jmin (bottom, zeroY) - top);
        }

        if (column.lowest < 0.0f)
        {
            g.setColour (red.brighter (0.55f));
            const auto from = juce::jmax (top, zeroY);
            g.fillRect (x, from, 1.0f, bottom - from);
        }
    }
}

void drawPeaks (juce::Graphics& g, const std::vector<Column>& columns, int numChannels)
{
    const auto plot = timeline::peakPlot.toFloat();

    for (int channel = numChannels - 1; channel >= 0; --channel)
    {
        juce::Path line;
        auto started = false;

        for (size_t i = 0; i < columns.size(); ++i)
        {
            if (! columns[i].covered)
                continue;

            const juce::Point<float> point { plot.getX() + (float) i + 0.5f, timeline::peakY (columns[i].peak[channel]) };

            if (started)
                line.lineTo (point);
            else
                line.startNewSubPath (point);

            started = true;
        }

        g.setColour (channel == 0 ? accent : labelText.withAlpha ((juce::uint8) 0xB3));
        g.strokePath (line, juce::PathStrokeType (channel == 0 ? 1.5f : 1.2f));
    }

    // Full scale reached: a mark along the top edge.
    g.setColour (red.brighter (0.55f));

    for (size_t i = 0; i < columns.size(); ++i)
        if (columns[i].peak[0] >= 1.0f || columns[i].peak[1] >= 1.0f)
            g.fillRect (plot.getX() + (float) i, plot.getY(), 1.0f, 4.0f);
}

void drawScales (juce::Graphics& g, const MeterLog& log)
{
    const auto correlation = timeline::correlationPlot.toFloat();
    const auto peaks = timeline::peakPlot.toFloat();
    g.setFont (condensed (10.0f, true));

    const std::pair<float, const char*> marks[] { { 1.0f, "+1" }, { 0.5f, "+0.5" }, { 0.0f, "0" }, { -0.5f, "-0.5" }, { -1.0f, "-1" } };

    for (const auto& [value, text] : marks)
    {
        const auto y = timeline::correlationY (value);
        g.setColour (grid.withAlpha ((juce::uint8) (std::abs (value) < 0.25f ? 0xCC : 0x6B)));
        g.fillRect (correlation.getX(), std::round (y), correlation.getWidth(), 1.0f);
        drawScaleLabel (g, text, y);
    }

    g.setFont (condensed (9.5f, false));

    for (const auto decibels : { 0, -6, -12, -18, -24, -30, -42, -60 })
    {
        const auto y = timeline::peakY (std::pow (10.0f, (float) decibels / 20.0f));
        g.setColour (grid.withAlpha ((juce::uint8) 0x99));
        g.fillRect (peaks.getX(), std::round (y), peaks.getWidth(), 1.0f);
        drawScaleLabel (g, juce::String (decibels), y);
    }

    // The time axis, under the peaks, with a line through both plots at each step.
    const auto seconds = juce::jmax (1.0e-3, (double) log.getFrames() / log.getSampleRate());
    const auto step = timeStep (seconds);
    g.setFont (condensed (10.0f, true));

    for (auto i = 0;; ++i)
    {
        const auto t = step * i;

        if (t > seconds + 1.0e-9)
            break;

        const auto x = correlation.getX() + (float) (t / seconds) * correlation.getWidth();
        g.setColour (grid.withAlpha ((juce::uint8) 0x4C));
        g.fillRect (std::round (x), correlation.getY(), 1.0f, correlation.getHeight());
        g.fillRect (std::round (x), peaks.getY(), 1.0f, peaks.getHeight());
        g.setColour (muted);
        g.drawText (formatClock (t, step < 1.0 ? 1 : 0), juce::Rectangle<float> (x - 40.0f, peaks.getBottom() + 4.0f, 80.0f, 14.0f), juce::Justification::centred, true);
    }
}

// The stretches out of phase: the whole signal's along the top of the correlation plot, each
// band's in its lane under the plot.
void drawOutOfPhase (juce::Graphics& g, const Figures& figures)
{
    g.setFont (condensed (9.5f, true));

    for (size_t band = 0; band < (size_t) BandReading::numBands; ++band)
    {
        const auto lane = timeline::bandLane (band);
        g.setColour (grid.withAlpha ((juce::uint8) 0x6B));
        g.fillRect (lane.withSizeKeepingCentre (lane.getWidth(), 1.0f));
        drawScaleLabel (g, BandReading::names[band], lane.getCentreY());
    }

    if (figures.seconds <= 0.0)
        return;

    const auto plot = timeline::correlationPlot.toFloat();

    const auto mark = [&] (const PhaseEvents::Summary& events, float top, float height)
    {
        for (const auto& event : events.listed)
        {
            const auto from = plot.getX() + (float) (event.startSeconds / figures.seconds) * plot.getWidth();
            const auto to = plot.getX() + (float) (event.endSeconds / figures.seconds) * plot.getWidth();
            g.fillRect (juce::Rectangle<float> (from, top, juce::jmax (1.0f, to - from), height));
        }
    };

    g.setColour (red.brighter (0.55f));
    mark (figures.outOfPhase, plot.getY(), outOfPhaseMark);

    for (size_t band = 0; band < figures.bandOutOfPhase.size(); ++band)
        mark (figures.bandOutOfPhase[band], timeline::bandLane (band).getY(), bandMark);
}

void drawHeader (juce::Graphics& g, const MeterLog& log, const Figures& figures, const juce::String& title)
{
    g.setColour (labelText);
    g.setFont (condensed (22.0f, true));
    g.drawText ("QV-SCOPE", juce::Rectangle<float> (28.0f, 14.0f, 300.0f, 27.0f), juce::Justification::centredLeft, true);
    g.setColour (muted);
    g.setFont (condensed (9.5f, true));
    g.drawText ("CORRELATION AND PEAK LEVEL OVER TIME", juce::Rectangle<float> (28.0f, 40.0f, 400.0f, 15.0f), juce::Justification::centredLeft, true);

    g.setColour (labelText);
    g.setFont (condensed (15.0f, true));
    g.drawText (title, juce::Rectangle<float> (440.0f, 14.0f, 1132.0f, 24.0f), juce::Justification::centredRight, true);

    auto details = formatSampleRate (log.getSampleRate()).toUpperCase() + "   " + (log.getNumChannels() == 1 ? "MONO" : "STEREO") + "   "
                   + formatClock (figures.seconds, 2);

    if (figures.correlation)
        details << "   LOWEST CORRELATION " << juce::String (figures.correlation->lowest, 2) << " AT "
                << formatClock (figures.correlation->lowestAtSeconds, 2);

    g.setColour (muted);
    g.setFont (condensed (10.0f, true));
    g.drawText (details, juce::Rectangle<float> (440.0f, 40.0f, 1132.0f, 15.0f), juce::Justification::centredRight, true);
}

void drawLegend (juce::Graphics& g, int numChannels)
{
    const auto y = (float) timeline::peakPlot.getY() - 26.0f;
    g.setFont (condensed (11.0f, true));
    g.setColour (accent);
    g.fillRect ((float) timeline::peakPlot.getRight() - 96.0f, y + 7.0f, 14.0f, 2.0f);
    g.drawText (numChannels == 1 ? "L = R" : "L", juce::Rectangle<float> ((float) timeline::peakPlot.getRight() - 78.0f, y, 30.0f, 16.0f), juce::Justification::centredLeft, true);

    if (numChannels > 1)
    {
        g.setColour (labelText.withAlpha ((juce::uint8) 0xB3));
        g.fillRect ((float) timeline::peakPlot.getRight() - 44.0f, y + 7.0f, 14.0f, 2.0f);
        g.setColour (labelText);
        g.drawText ("R", juce::Rectangle<float> ((float) timeline::peakPlot.getRight() - 26.0f, y, 26.0f, 16.0f), juce::Justification::centredLeft, true);
    }
}
} // namespace

namespace timeline
{
float correlationY (float correlation)
{
    const auto plot = correlationPlot.toFloat();
    return plot.getCentreY() - juce::jlimit (-1.0f, 1.0f, correlation) * (plot.getHeight() - 1.0f) * 0.5f;
}

// The meters' scale: linear in decibels from -60 (the bottom) to 0 dBFS (the top).
float peakY (float gain)
{
    const auto plot = peakPlot.toFloat();
    const auto decibels = gain > 0.0f ? juce::jmax (-60.0f, 20.0f * std::log10 (gain)) : -60.0f;
    return plot.getBottom() - 1.0f - juce::jlimit (0.0f, 1.0f, (decibels + 60.0f) / 60.0f) * (plot.getHeight() - 1.0f);
}

juce::Rectangle<float> bandLane (size_t band)
{
    return { (float) bandLanes.getX(), (float) bandLanes.getY() + (float) band * bandLanePitch, (float) bandLanes.getWidth(), bandMark };
}

juce::Image draw (const MeterLog& log, const juce::String& title)
{
    juce::Image image (juce::Image::RGB, width, height, true, juce::SoftwareImageType());
    juce::Graphics g (image);

    g.setGradientFill (juce::ColourGradient (backgroundTop, 0.0f, 0.0f, backgroundBottom, 0.0f, (float) height, false));
    g.fillAll();
    g.setColour (edge.withAlpha ((juce::uint8) 0xE6));
    g.drawRoundedRectangle (4.5f, 4.5f, (float) width - 9.0f, (float) height - 9.0f, 7.0f, 1.0f);

    // Everything the header and the marks say, summed up once.
    const auto figures = log.summarise();
    drawHeader (g, log, figures, title);
    drawPanel (g, { 16.0f, 66.0f, 1568.0f, 316.0f }, "PHASE CORRELATION", panelTitle);
    drawPanel (g, { 16.0f, 396.0f, 1568.0f, 240.0f }, "PEAK  dBFS", panelTitle);
    drawInsetWell (g, correlationPlot.toFloat().expanded (2.0f), 3.0f);
    drawInsetWell (g, peakPlot.toFloat().expanded (2.0f), 3.0f);
    drawScales (g, log);

    const auto columns = columnsOf (log, correlationPlot.getWidth());
    drawCorrelation (g, columns);
    drawPeaks (g, columns, log.getNumChannels());
    drawLegend (g, log.getNumChannels());

    drawOutOfPhase (g, figures);

    if (figures.correlation)
    {
        // The moment of the lowest correlation, marked across its plot.
        const auto x = (float) correlationPlot.getX()
                       + (float) (figures.correlation->lowestAtSeconds / figures.seconds) * ((float) correlationPlot.getWidth() - 1.0f);
        g.setColour (labelText);
        juce::Path marker;
        marker.addTriangle (x - 5.0f, (float) correlationPlot.getBottom() + 9.0f, x + 5.0f, (float) correlationPlot.getBottom() + 9.0f, x, (float) correlationPlot.getBottom() + 3.0f);
        g.fillPath (marker);
    }

    return image;
}
} // namespace timeline
