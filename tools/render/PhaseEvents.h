#pragma once

#include <juce_core/juce_core.h>

#include <vector>

/** The moments a file is out of phase: the stretches of blocks whose correlation stays below a
    threshold for at least a minimum time, each with its start, end and lowest value. Blocks
    without a reading (silence, or nothing that is a number) end a stretch. */
class PhaseEvents
{
public:
    struct Rule
    {
        float below = -0.3f;
        double forSeconds = 0.5;
    };

    /** The events whose times are listed; the rest are counted. */
    static constexpr size_t listed = 50;

    struct Event
    {
        double startSeconds = 0.0, endSeconds = 0.0;
        float lowest = 0.0f;
    };

    PhaseEvents (double sampleRate, Rule);

    /** One block's reading, in the order they were played. */
    void add (float correlation, bool hasReading, int frames);

    /** The events up to now, a stretch still going at the end included: the first `listed`
        of them, and how many more there were. */
    struct Summary
    {
        std::vector<Event> listed;
        juce::int64 more = 0;
    };

    Summary summarise() const;

    const Rule& getRule() const noexcept { return rule; }

private:
    void close (std::vector<Event>&, juce::int64& unlisted) const;

    double sampleRate;
    Rule rule;
    juce::int64 frames = 0;
    juce::int64 start = -1; // the first frame of the stretch going on, or -1
    float lowest = 0.0f;
    std::vector<Event> events;
    juce::int64 unlisted = 0;
};
