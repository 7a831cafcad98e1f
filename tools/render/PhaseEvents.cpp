#include "PhaseEvents.h"

#include "dsp/MeterParameters.h"

#include <algorithm>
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

    const auto gate = (double) meters::silenceGate;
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
// How much of a granule that holds the turn lies on the side of `inside`, from the granules
// either side of it, as if it were a mix of the two in proportion: exact for a turn between
// steady material of one level, and within the granule whatever the material.
template <typename Granule>
double shareInside (const Granule* outside, const Granule& turn, const Granule& inside)
{
    if (outside == nullptr || ! (outside->heard && turn.heard && inside.heard) || outside->correlation <= inside.correlation)
        return 0.0;

    return std::clamp ((outside->correlation - turn.correlation) / (outside->correlation - inside.correlation), 0.0, 1.0);
}

template <typename Granule>
juce::int64 lengthOf (const Granule& g)
{
    return g.end - g.start;
}
} // namespace

// The start of the run of granules below the threshold that the block's reading found, or of
// the last such run before it; a granule inside the block that is not below is passed over, as
// the crossing lies in the block.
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
            return juce::jmin (blockStart, firstBelow->start - (juce::int64) std::llround (shareInside (before (back + 1, g, notBefore), *g, *firstBelow) * (double) lengthOf (*g)));

        break;
    }

    return firstBelow != nullptr ? juce::jmin (blockStart, firstBelow->start) : blockStart;
}

// The end of the last granule below the threshold before the block whose reading ended the
// stretch, or within it.
juce::int64 PhaseEvents::endBefore (juce::int64 blockStart) const
{
    const auto notBefore = juce::jmax (start, blockStart - maxLag);
    const Granule* after = nullptr;
    const Granule* afterThat = nullptr;
    for (size_t back = 1; const auto* g = before (back, after, notBefore); ++back, afterThat = after, after = g)
    {
        if (! g->below)
            continue;

        if (after == nullptr)
            return g->end;

        return g->end + (juce::int64) std::llround (shareInside (afterThat, *after, *g) * (double) lengthOf (*after));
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
