#include "PhaseEvents.h"

PhaseEvents::PhaseEvents (double rate, Rule r)
    : sampleRate (rate)
    , rule (r)
{
    events.reserve (listed);
}

void PhaseEvents::close (std::vector<Event>& into, juce::int64& beyond) const
{
    if (start < 0 || (double) (frames - start) < rule.forSeconds * sampleRate)
        return;

    if (into.size() < listed)
        into.push_back ({ (double) start / sampleRate, (double) frames / sampleRate, lowest });
    else
        ++beyond;
}

void PhaseEvents::add (float correlation, bool hasReading, int blockFrames)
{
    const auto below = hasReading && correlation < rule.below;

    if (below && start < 0)
    {
        start = frames;
        lowest = correlation;
    }
    else if (below)
    {
        lowest = juce::jmin (lowest, correlation);
    }
    else if (start >= 0)
    {
        close (events, unlisted);
        start = -1;
    }

    frames += blockFrames;
}

PhaseEvents::Summary PhaseEvents::summarise() const
{
    Summary summary { events, unlisted };
    close (summary.listed, summary.more);
    return summary;
}
