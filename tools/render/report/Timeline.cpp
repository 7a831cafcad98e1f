#include "report/Timeline.h"

#include "common/Notation.h"
#include "ui/Look.h"

#include <array>
#include <cmath>
#include <optional>

namespace
{
constexpr float outOfPhaseMark = 4.0f; // the height of the strip over a stretch out of phase

// The window's palette, typeface, panels and wells
using namespace look;

// The timeline's panels are shorter than the window's, with their titles closer to the top.
constexpr PanelTitle panelTitle { 34.0f, 30.0f };

// A pixel column of the plots: the spans it covers as one, or nothing where no span reaches.
using Column = std::optional<Span>;

// What the lanes draw from: the log, its figures summed up once, and its spans folded into the
// plots' pixel columns, left to right.
struct Source
{
    const MeterLog& log;
    Figures figures;
    std::vector<Column> columns;
};

// How a lane draws itself into its box; `index` tells alike lanes apart (a band's).
using Draw = void (*) (juce::Graphics&, juce::Rectangle<float> box, const Source&, size_t index);

/** One row of the picture. A lane with a title starts a panel under the one above; one without
    goes on in the panel above. Its box is as wide as the plots. */
struct Lane
{
    const char* title; // nullptr for a lane in the panel above
    int above; // the space between its box and what is over it: the panel's title or a box
    int height; // its box's
    Draw draw;
    size_t index = 0; // which band
};

void drawCorrelation (juce::Graphics&, juce::Rectangle<float>, const Source&, size_t);
void drawBand (juce::Graphics&, juce::Rectangle<float>, const Source&, size_t);
void drawPeaks (juce::Graphics&, juce::Rectangle<float>, const Source&, size_t);
void drawTimeAxis (juce::Graphics&, juce::Rectangle<float>, const Source&, size_t);

// The stack, top down: a new lane is one more `add`, and the panels, the picture's height and
// the plot boxes in Timeline.h follow.
template <typename Add>
constexpr void listLanes (Add&& add)
{
    add (Lane { "PHASE CORRELATION", 0, 200, drawCorrelation });

    // LOW at the top; the first clear of the lowest correlation's marker under the plot.
    for (size_t band = 0; band < (size_t) BandReading::numBands; ++band)
        add (Lane { nullptr, band == 0 ? 17 : 5, 5, drawBand, band });

    add (Lane { "PEAK  dBFS", 18, 150, drawPeaks }); // over the plot, its legend
    add (Lane { nullptr, 0, 18, drawTimeAxis });
}

constexpr size_t numLanes = []
{
    size_t count = 0;
    listLanes ([&count] (const Lane&)
               { ++count; });
    return count;
}();

constexpr std::array<Lane, numLanes> lanes = []
{
    std::array<Lane, numLanes> all {};
    size_t count = 0;
    listLanes ([&] (const Lane& lane)
               { all[count++] = lane; });
    return all;
}();

static_assert (lanes[0].title != nullptr, "the first lane starts a panel");

// Across: every lane's box spans the plots' columns, every panel the picture less its margin.
constexpr int plotX = 80, plotWidth = timeline::width - plotX - 60;
constexpr int panelX = 16, panelWidth = timeline::width - 2 * panelX;

// Down: the header, then the panels, each its title, its lanes and a margin.
constexpr int headerHeight = 66, titleHeight = 38, panelPadding = 16, panelGap = 14, bottomMargin = 24;

// Where the stack puts each lane's box and each panel, as rows of the picture.
struct Rows
{
    int top = 0, bottom = 0;
};

struct Layout
{
    std::array<Rows, numLanes> boxes {};
    std::array<Rows, numLanes> panels {}; // at the lane that starts each
    int height = 0;
};

constexpr Layout layOut()
{
    Layout layout;
    auto y = headerHeight;
    size_t panel = 0;

    for (size_t i = 0; i < numLanes; ++i)
    {
        if (lanes[i].title != nullptr)
        {
            if (i > 0)
            {
                layout.panels[panel].bottom = y + panelPadding;
                y = layout.panels[panel].bottom + panelGap;
            }

            panel = i;
            layout.panels[panel].top = y;
            y += titleHeight;
        }

        y += lanes[i].above;
        layout.boxes[i] = { y, y + lanes[i].height };
        y = layout.boxes[i].bottom;
    }

    layout.panels[panel].bottom = y + panelPadding;
    layout.height = layout.panels[panel].bottom + bottomMargin;
    return layout;
}

constexpr Layout layout = layOut();

// The rows from the top of the first lane that `draw` draws to the bottom of its last.
constexpr Rows rowsOf (Draw draw)
{
    Rows rows { -1, -1 };

    for (size_t i = 0; i < numLanes; ++i)
    {
        if (lanes[i].draw != draw)
            continue;

        rows.top = rows.top < 0 ? layout.boxes[i].top : rows.top;
        rows.bottom = layout.boxes[i].bottom;
    }

    return rows;
}

juce::Rectangle<int> plotBox (Rows rows) { return { plotX, rows.top, plotWidth, rows.bottom - rows.top }; }

void drawScaleLabel (juce::Graphics& g, const juce::String& text, float y)
{
    g.setColour (muted);
    g.drawText (text, juce::Rectangle<float> (30.0f, y - 7.0f, 42.0f, 14.0f), juce::Justification::centredRight, true);
}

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
            column = column ? merge (*column, span) : span;
        }

        start = end;
    }

    return columns;
}

float correlationYIn (juce::Rectangle<float> plot, float correlation)
{
    return plot.getCentreY() - juce::jlimit (-1.0f, 1.0f, correlation) * (plot.getHeight() - 1.0f) * 0.5f;
}

// The meters' scale: linear in decibels from -60 (the bottom) to 0 dBFS (the top).
float peakYIn (juce::Rectangle<float> plot, float gain)
{
    const auto decibels = gain > 0.0f ? juce::jmax (-60.0f, 20.0f * std::log10 (gain)) : -60.0f;
    return plot.getBottom() - 1.0f - juce::jlimit (0.0f, 1.0f, (decibels + 60.0f) / 60.0f) * (plot.getHeight() - 1.0f);
}

double timeStep (double seconds)
{
    for (const auto step : { 0.1, 0.2, 0.5, 1.0, 2.0, 5.0, 10.0, 15.0, 30.0, 60.0, 120.0, 300.0, 600.0, 900.0, 1800.0, 3600.0 })
        if (seconds / step <= 12.0)
            return step;

    return 7200.0;
}

// The time axis' steps: each one's time and its x in a box as wide as the plots.
template <typename Visit>
void forEachTimeStep (const MeterLog& log, juce::Rectangle<float> box, Visit&& visit)
{
    const auto seconds = juce::jmax (1.0e-3, (double) log.getFrames() / log.getSampleRate());
    const auto step = timeStep (seconds);

    for (auto i = 0;; ++i)
    {
        const auto t = step * i;

        if (t > seconds + 1.0e-9)
            break;

        visit (t, step, box.getX() + (float) (t / seconds) * box.getWidth());
    }
}

// A line through a plot at each step of the time axis.
void drawTimeLines (juce::Graphics& g, juce::Rectangle<float> plot, const MeterLog& log)
{
    g.setColour (grid.withAlpha ((juce::uint8) 0x4C));
    forEachTimeStep (log, plot, [&] (double, double, float x)
                     { g.fillRect (std::round (x), plot.getY(), 1.0f, plot.getHeight()); });
}

// Stretches of the file, as marks from `top` down across a box as wide as the plots.
void markStretches (juce::Graphics& g, juce::Rectangle<float> box, const PhaseEvents::Summary& events, double seconds, float top, float height)
{
    if (seconds <= 0.0)
        return;

    g.setColour (red.brighter (0.55f));

    for (const auto& event : events.listed)
    {
        const auto from = box.getX() + (float) (event.startSeconds / seconds) * box.getWidth();
        const auto to = box.getX() + (float) (event.endSeconds / seconds) * box.getWidth();
        g.fillRect (juce::Rectangle<float> (from, top, juce::jmax (1.0f, to - from), height));
    }
}

// The correlation's range in each column, with the stretches out of phase along the top and
// the moment of the lowest correlation marked under the plot.
void drawCorrelation (juce::Graphics& g, juce::Rectangle<float> plot, const Source& source, size_t)
{
    drawInsetWell (g, plot.expanded (2.0f), 3.0f);
    g.setFont (condensed (10.0f, true));

    const std::pair<float, const char*> marks[] { { 1.0f, "+1" }, { 0.5f, "+0.5" }, { 0.0f, "0" }, { -0.5f, "-0.5" }, { -1.0f, "-1" } };

    for (const auto& [value, text] : marks)
    {
        const auto y = correlationYIn (plot, value);
        g.setColour (grid.withAlpha ((juce::uint8) (std::abs (value) < 0.25f ? 0xCC : 0x6B)));
        g.fillRect (plot.getX(), std::round (y), plot.getWidth(), 1.0f);
        drawScaleLabel (g, text, y);
    }

    drawTimeLines (g, plot, source.log);
    const auto zeroY = correlationYIn (plot, 0.0f);

    for (size_t i = 0; i < source.columns.size(); ++i)
    {
        const auto& column = source.columns[i];

        if (! column || ! column->hasCorrelation)
            continue;

        const auto x = plot.getX() + (float) i;
        auto top = correlationYIn (plot, column->highest);
        auto bottom = correlationYIn (plot, column->lowest);

        // A bar from the zero line as in the window, faint above it and solid below, so that
        // the stretches below zero stand out; the column's range on top in full colour.
        if (column->highest > 0.0f)
        {
            g.setColour (accent.withAlpha ((juce::uint8) 0x40));
            g.fillRect (x, top, 1.0f, zeroY - top);
        }

        if (column->lowest < 0.0f)
        {
            g.setColour (red.brighter (0.35f));
            g.fillRect (x, zeroY, 1.0f, bottom - zeroY);
        }

        if (bottom - top < 2.0f) // at least two whole pixel rows
        {
            top = std::round ((top + bottom) * 0.5f) - 1.0f;
            bottom = top + 2.0f;
        }

        if (column->highest >= 0.0f)
        {
            g.setColour (accent);
            g.fillRect (x, top, 1.0f, juce::jmin (bottom, zeroY) - top);
        }

        if (column->lowest < 0.0f)
        {
            g.setColour (red.brighter (0.55f));
            const auto from = juce::jmax (top, zeroY);
            g.fillRect (x, from, 1.0f, bottom - from);
        }
    }

    const auto& figures = source.figures;
    markStretches (g, plot, figures.outOfPhase, figures.seconds, plot.getY(), outOfPhaseMark);

    if (figures.correlation)
    {
        const auto x = plot.getX() + (float) (figures.correlation->lowestAtSeconds / figures.seconds) * (plot.getWidth() - 1.0f);
        g.setColour (labelText);
        juce::Path marker;
        marker.addTriangle (x - 5.0f, plot.getBottom() + 9.0f, x + 5.0f, plot.getBottom() + 9.0f, x, plot.getBottom() + 3.0f);
        g.fillPath (marker);
    }
}

// A band's lane: a line with the band's name, marked where the band was out of phase.
void drawBand (juce::Graphics& g, juce::Rectangle<float> lane, const Source& source, size_t band)
{
    g.setFont (condensed (9.5f, true));
    g.setColour (grid.withAlpha ((juce::uint8) 0x6B));
    g.fillRect (lane.withSizeKeepingCentre (lane.getWidth(), 1.0f));
    drawScaleLabel (g, BandReading::names[band], lane.getCentreY());

    markStretches (g, lane, source.figures.bandOutOfPhase[band], source.figures.seconds, lane.getY(), lane.getHeight());
}

void drawLegend (juce::Graphics& g, juce::Rectangle<float> plot, int numChannels)
{
    const auto y = plot.getY() - 26.0f;
    g.setFont (condensed (11.0f, true));
    g.setColour (accent);
    g.fillRect (plot.getRight() - 96.0f, y + 7.0f, 14.0f, 2.0f);
    g.drawText (numChannels == 1 ? "L = R" : "L", juce::Rectangle<float> (plot.getRight() - 78.0f, y, 30.0f, 16.0f), juce::Justification::centredLeft, true);

    if (numChannels > 1)
    {
        g.setColour (labelText.withAlpha ((juce::uint8) 0xB3));
        g.fillRect (plot.getRight() - 44.0f, y + 7.0f, 14.0f, 2.0f);
        g.setColour (labelText);
        g.drawText ("R", juce::Rectangle<float> (plot.getRight() - 26.0f, y, 26.0f, 16.0f), juce::Justification::centredLeft, true);
    }
}

// Each channel's peak as a line, full scale marked along the top, the legend over the plot.
void drawPeaks (juce::Graphics& g, juce::Rectangle<float> plot, const Source& source, size_t)
{
    drawInsetWell (g, plot.expanded (2.0f), 3.0f);
    g.setFont (condensed (9.5f, false));

    for (const auto decibels : { 0, -6, -12, -18, -24, -30, -42, -60 })
    {
        const auto y = peakYIn (plot, std::pow (10.0f, (float) decibels / 20.0f));
        g.setColour (grid.withAlpha ((juce::uint8) 0x99));
        g.fillRect (plot.getX(), std::round (y), plot.getWidth(), 1.0f);
        drawScaleLabel (g, juce::String (decibels), y);
    }

    drawTimeLines (g, plot, source.log);
    const auto& columns = source.columns;
    const auto numChannels = source.log.getNumChannels();

    for (int channel = numChannels - 1; channel >= 0; --channel)
    {
        juce::Path line;
        auto started = false;

        for (size_t i = 0; i < columns.size(); ++i)
        {
            if (! columns[i])
                continue;

            const juce::Point<float> point { plot.getX() + (float) i + 0.5f, peakYIn (plot, columns[i]->peak[channel]) };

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
        if (columns[i] && (columns[i]->peak[0] >= 1.0f || columns[i]->peak[1] >= 1.0f))
            g.fillRect (plot.getX() + (float) i, plot.getY(), 1.0f, 4.0f);

    drawLegend (g, plot, numChannels);
}

// The times in minutes and seconds at the top of the box, under the plot above it.
void drawTimeAxis (juce::Graphics& g, juce::Rectangle<float> axis, const Source& source, size_t)
{
    g.setFont (condensed (10.0f, true));
    g.setColour (muted);
    forEachTimeStep (source.log, axis, [&] (double t, double step, float x)
                     { g.drawText (formatClock (t, step < 1.0 ? 1 : 0), juce::Rectangle<float> (x - 40.0f, axis.getY() + 4.0f, 80.0f, 14.0f), juce::Justification::centred, true); });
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
} // namespace

namespace timeline
{
const int height = layout.height;
const juce::Rectangle<int> correlationPlot = plotBox (rowsOf (drawCorrelation));
const juce::Rectangle<int> bandLanes = plotBox (rowsOf (drawBand));
const juce::Rectangle<int> peakPlot = plotBox (rowsOf (drawPeaks));

float correlationY (float correlation) { return correlationYIn (correlationPlot.toFloat(), correlation); }

float peakY (float gain) { return peakYIn (peakPlot.toFloat(), gain); }

juce::Rectangle<float> bandLane (size_t band)
{
    for (size_t i = 0; i < numLanes; ++i)
        if (lanes[i].draw == drawBand && lanes[i].index == band)
            return plotBox (layout.boxes[i]).toFloat();

    jassertfalse;
    return {};
}

juce::Image draw (const MeterLog& log, const juce::String& title)
{
    juce::Image image (juce::Image::RGB, width, height, true, juce::SoftwareImageType());
    juce::Graphics g (image);

    g.setGradientFill (juce::ColourGradient (backgroundTop, 0.0f, 0.0f, backgroundBottom, 0.0f, (float) height, false));
    g.fillAll();
    g.setColour (edge.withAlpha ((juce::uint8) 0xE6));
    g.drawRoundedRectangle (4.5f, 4.5f, (float) width - 9.0f, (float) height - 9.0f, 7.0f, 1.0f);

    const Source source { log, log.summarise(), columnsOf (log, plotWidth) };
    drawHeader (g, log, source.figures, title);

    for (size_t i = 0; i < numLanes; ++i)
    {
        const auto& lane = lanes[i];

        if (lane.title != nullptr)
        {
            const auto panel = layout.panels[i];
            drawPanel (g, juce::Rectangle<int> (panelX, panel.top, panelWidth, panel.bottom - panel.top).toFloat(), lane.title, panelTitle);
        }

        lane.draw (g, plotBox (layout.boxes[i]).toFloat(), source, lane.index);
    }

    return image;
}
} // namespace timeline
