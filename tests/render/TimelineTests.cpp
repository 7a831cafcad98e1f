// The timeline's parts: the one rule that merges spans, as the log merges its spans when they
// run out and the picture the spans under one pixel column, and the stack of lanes that the
// plot boxes come from. PicturesTests.cpp reads the picture itself at those boxes.

#include "RenderTestSupport.h"
#include "report/Timeline.h"

#include <optional>
#include <tuple>

namespace
{
Span spanOf (juce::int64 frames, float left, float right, std::optional<std::pair<float, float>> range)
{
    Span span;
    span.frames = frames;
    span.peak[0] = left;
    span.peak[1] = right;
    span.hasCorrelation = range.has_value();
    // A block without a correlation is logged with the engine's 0 in its range, to be ignored.
    std::tie (span.lowest, span.highest) = range.value_or (std::pair { 0.0f, 0.0f });
    return span;
}

std::string describe (const Span& s)
{
    std::ostringstream text;
    text << s.frames << " frames, peaks " << s.peak[0] << " " << s.peak[1];

    if (s.hasCorrelation)
        text << ", correlation " << s.lowest << " to " << s.highest;

    return text.str();
}

// The range counts only where the span has one.
auto figuresOf (const Span& s)
{
    const auto range = s.hasCorrelation ? std::optional { std::pair { s.lowest, s.highest } } : std::nullopt;
    return std::tuple { s.frames, s.peak[0], s.peak[1], range };
}

bool same (const Span& a, const Span& b) { return figuresOf (a) == figuresOf (b); }

const auto wide = spanOf (512, 0.5f, 0.2f, std::pair { 0.2f, 0.4f });
const auto gated = spanOf (512, 0.1f, 0.9f, std::nullopt);
const auto inverted = spanOf (256, 0.7f, 0.7f, std::pair { -0.6f, -0.1f });
const auto silent = spanOf (1024, 0.0f, 0.0f, std::nullopt);
} // namespace

TEST (RenderTimeline, SpansMergeToTheSameSpanInAnyGrouping)
{
    const struct
    {
        const char* name;
        std::vector<Span> spans;
        Span merged;
    } cases[] {
        { "a gated span keeps the range of the one before", { wide, gated }, spanOf (1024, 0.5f, 0.9f, std::pair { 0.2f, 0.4f }) },
        { "and of the one after", { gated, wide }, spanOf (1024, 0.5f, 0.9f, std::pair { 0.2f, 0.4f }) },
        { "two without a correlation have none", { gated, silent }, spanOf (1536, 0.1f, 0.9f, std::nullopt) },
        { "ranges widen to cover both", { wide, inverted }, spanOf (768, 0.7f, 0.7f, std::pair { -0.6f, 0.4f }) },
        { "four in a row", { silent, inverted, gated, wide }, spanOf (2304, 0.7f, 0.9f, std::pair { -0.6f, 0.4f }) },
    };

    for (const auto& c : cases)
    {
        // From the left, as the log adds block after block to its newest span; from the right;
        // and in pairs, as it halves its spans when they run out.
        auto fromLeft = c.spans.front();
        auto fromRight = c.spans.back();

        for (size_t i = 1; i < c.spans.size(); ++i)
        {
            fromLeft = merge (fromLeft, c.spans[i]);
            fromRight = merge (c.spans[c.spans.size() - 1 - i], fromRight);
        }

        EXPECT_TRUE (same (fromLeft, c.merged)) << c.name << ": " << describe (fromLeft);
        EXPECT_TRUE (same (fromRight, c.merged)) << c.name << ": " << describe (fromRight);

        if (c.spans.size() == 4)
        {
            const auto inPairs = merge (merge (c.spans[0], c.spans[1]), merge (c.spans[2], c.spans[3]));
            EXPECT_TRUE (same (inPairs, c.merged)) << c.name << ": " << describe (inPairs);
        }
    }
}

TEST (RenderTimeline, TheLanesStackTopDownInsideThePicture)
{
    // The correlation, a lane per band under it, the peaks: each below the one before, all as
    // wide as the plots and within the picture.
    std::vector<juce::Rectangle<float>> stack { timeline::correlationPlot.toFloat() };

    for (size_t band = 0; band < (size_t) BandReading::numBands; ++band)
        stack.push_back (timeline::bandLane (band));

    stack.push_back (timeline::peakPlot.toFloat());

    for (size_t i = 0; i < stack.size(); ++i)
    {
        EXPECT_FALSE (stack[i].isEmpty()) << i;
        EXPECT_EQ (stack[i].getHorizontalRange(), stack.front().getHorizontalRange()) << i;

        if (i > 0)
        {
            EXPECT_GE (stack[i].getY(), stack[i - 1].getBottom()) << i;
        }
    }

    EXPECT_GT (stack.front().getY(), 0.0f);
    EXPECT_LE (stack.back().getBottom(), (float) timeline::height);
    EXPECT_LE (stack.front().getRight(), (float) timeline::width);

    // The bands' box is their lanes', first to last.
    EXPECT_EQ (timeline::bandLanes.toFloat(), stack[1].getUnion (stack[(size_t) BandReading::numBands]));
}
