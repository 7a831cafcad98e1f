#include "analysis/PhaseEvents.h"

#include "dsp/StereoMeasurement.h"

#include <cmath>

PhaseEvents::PhaseEvents (double rate, Rule r, juce::int64 maxLagFrames, juce::int64 granuleFrames)
    : sampleRate (rate)
    , rule (r)
    , maxLag (maxLagFrames)
    , granules ((size_t) (maxLagFrames > 0 ? 2 * maxLagFrames / juce::jmax ((juce::int64) 1, granuleFrames) + 1 : 0))
{
    events.reserve (listed);
}

void PhaseEvents::addGranule (juce::int64 granuleStart, juce::int64 granuleEnd, double ll, double rr, double lr)
{
    if (granules.empty() || granuleEnd <= granuleStart)
        return;

    const auto gate = (double) StereoMeasurement::silenceGate;
    const auto heard = 0.5 * (ll + rr) >= gate * gate * (double) (granuleEnd - granuleStart);
    const auto norm = std::sqrt (ll) * std::sqrt (rr);
    const auto correlation = heard && norm > 0.0 ? lr / norm : 0.0;

    granules[granulesAdded++ % granules.size()] = { granuleStart, granuleEnd, correlation, heard, correlation < (double) rule.below };
}

const PhaseEvents::Granule* PhaseEvents::before (size_t back, const Granule* after, juce::int64 notBefore) const
{
    if (back > juce::jmin (granulesAdded, granules.size()))
        return nullptr;

    const auto& g = granules[(granulesAdded - back) % granules.size()];
    return g.start >= notBefore && (after == nullptr || g.end == after->start) ? &g : nullptr;
}

namespace
{
// Whether the granule next to a run below the threshold holds part of the turn: its
// correlation lies between those of the granules either side of it. Such a granule counts to
// the stretch, which then takes in the whole turn, and at most a granule more: the share of it
// on either side cannot be told from its sums when the level moves within it, as noise's does.
// Differences under this are rounding: channels alike to the bit may read 1 - 1e-16 and 1 + 1e-16.
constexpr double roundingOfCorrelation = 1.0e-9;

template <typename Granule>
bool holdsTheTurn (const Granule* outside, const Granule& turn, const Granule& inside)
{
    return outside != nullptr && outside->heard && turn.heard && inside.heard
           && turn.correlation < outside->correlation - roundingOfCorrelation && turn.correlation > inside.correlation;
}
} // namespace

// The start of the run of granules below the threshold that the block's reading found, or of
// the last such run before it, or of the granule holding the turn into it: in the block, where
// the meter was quick, or before it. A granule inside the block that is not below is passed
// over, as the crossing lies in the block.
juce::int64 PhaseEvents::startBefore (juce::int64 blockStart) const
{
    const auto notBefore = juce::jmax (previousEnd, blockStart - maxLag);
    const Granule* after = nullptr;
    const Granule* firstBelow = nullptr;

    for (size_t back = 1; const auto* g = before (back, after, notBefore); ++back, after = g)
    {
        if (g->below)
        {
            firstBelow = g;
            continue;
        }

        if (firstBelow == nullptr && g->end > blockStart)
            continue;

        if (firstBelow != nullptr)
            return holdsTheTurn (before (back + 1, g, notBefore), *g, *firstBelow) ? g->start : firstBelow->start;

        break;
    }

    return firstBelow != nullptr ? firstBelow->start : blockStart;
}

// The end of the last granule below the threshold before the block whose reading ended the
// stretch, or within it, or of the granule holding the turn out of it.
juce::int64 PhaseEvents::endBefore (juce::int64 blockStart) const
{
    const auto notBefore = juce::jmax (start, blockStart - maxLag);
    const Granule* after = nullptr;
    const Granule* afterThat = nullptr;

    for (size_t back = 1; const auto* g = before (back, after, notBefore); ++back, afterThat = after, after = g)
    {
        if (! g->below)
            continue;

        return after != nullptr && holdsTheTurn (afterThat, *after, *g) ? after->end : g->end;
    }

    return blockStart;
}

void PhaseEvents::close (juce::int64 end, std::vector<Event>& into, juce::int64& beyond) const
{
    if (start < 0 || (double) (end - start) < rule.forSeconds * sampleRate)
        return;

    if (into.size() < listed)
        into.push_back ({ (double) start / sampleRate, (double) end / sampleRate, lowest });
    else
        ++beyond;
}

void PhaseEvents::add (float correlation, bool hasReading, int blockFrames)
{
    const auto below = hasReading && correlation < rule.below;

    if (below && start < 0)
    {
        start = startBefore (frames);
        lowest = correlation;
    }
    else if (below)
    {
        lowest = juce::jmin (lowest, correlation);
    }
    else if (start >= 0)
    {
        const auto end = endBefore (frames);
        close (end, events, unlisted);
        previousEnd = end;
        start = -1;
    }

    frames += blockFrames;
}

PhaseEvents::Summary PhaseEvents::summarise() const
{
    Summary summary { events, unlisted };
    close (frames, summary.listed, summary.more);
    return summary;
}
