#pragma once

#include "model/Figures.h"

#include <juce_core/juce_core.h>

#include <vector>

/** The moments a file is out of phase: the stretches of blocks whose correlation stays below a
    threshold for at least a minimum time, each with its start, end and lowest value. Blocks
    without a reading (silence, or nothing that is a number) end a stretch.

    A meter's reading lags behind the signal, by more the louder its past was, so a stretch is
    found from the readings and its edges are then moved back to where the signal's own
    short-time correlation crossed the threshold: that of granules, short runs of frames given
    with addGranule(), searched back no further than the meter can lag.
*/
class PhaseEvents
{
public:
    using Rule = OutOfPhase::Rule;
    using Event = OutOfPhase::Event;
    using Summary = OutOfPhase::Summary;

    /** The events whose times are listed; the rest are counted. */
    static constexpr size_t listed = 50;

    /** `maxLagFrames` is how far behind the signal the readings can be: the edges move back
        no further, and the granules of twice as long are kept. With 0 the edges stay where
        the readings put them, on the blocks' starts. */
    PhaseEvents (double sampleRate, Rule, juce::int64 maxLagFrames = 0, juce::int64 granuleFrames = 1);

    /** The sums of left x left, right x right and left x right over frames [start, end) of the
        signal the readings are of: each granule before the block that holds its end. Granules
        that do not follow on from the one before (after frames that could not be seen) break
        the search there. A granule under the silence gate is never below the threshold. */
    void addGranule (juce::int64 start, juce::int64 end, double ll, double rr, double lr);

    /** One block's reading, in the order they were played. */
    void add (float correlation, bool hasReading, int frames);

    /** The events up to now, a stretch still going at the end included: the first `listed`
        of them, and how many more there were. */
    Summary summarise() const;

    const Rule& getRule() const noexcept { return rule; }

private:
    struct Granule
    {
        juce::int64 start = 0, end = 0;
        double correlation = 0.0;
        bool heard = false, below = false;
    };

    void close (juce::int64 end, std::vector<Event>&, juce::int64& unlisted) const;

    // The granule `back` granules before the newest, where it follows on from `after` (or
    // `after` is none) and lies from `notBefore` on; otherwise none.
    const Granule* before (size_t back, const Granule* after, juce::int64 notBefore) const;

    // The stretch's edges, for the block whose reading started or ended it, from the granules
    // up to the block's end.
    juce::int64 startBefore (juce::int64 blockStart) const;
    juce::int64 endBefore (juce::int64 blockStart) const;

    double sampleRate;
    Rule rule;
    juce::int64 maxLag;
    juce::int64 frames = 0;
    juce::int64 start = -1; // the first frame of the stretch going on, or -1
    juce::int64 previousEnd = 0; // of the last stretch, which the next may not reach back into
    float lowest = 0.0f;
    std::vector<Event> events;
    juce::int64 unlisted = 0;

    std::vector<Granule> granules; // a ring
    size_t granulesAdded = 0;
};
