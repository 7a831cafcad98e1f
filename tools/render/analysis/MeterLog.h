#pragma once

#include "PluginProcessor.h"
#include "analysis/PhaseEvents.h"
#include "model/FileReport.h"

#include <array>
#include <optional>
#include <vector>

/** What a stretch of the file showed, for the timeline: the extremes of the blocks in it. */
struct Span
{
    juce::int64 frames = 0;
    float peak[2] {};
    float lowest = 0.0f, highest = 0.0f; // the correlation's range, where hasCorrelation
    bool hasCorrelation = false;
};

/** Two neighbouring spans as one: their frames added, the larger of each peak and the
    correlation's range over both. Spans merged in any grouping give the same span, so the log
    can merge its spans in pairs as the file grows and the timeline the spans a pixel column
    covers. */
Span merge (const Span& earlier, const Span& later) noexcept;

/** Follows the meters after every processed block, and the played samples. It keeps running
    figures and a timeline of at most `maxSpans` spans, so a file of any length needs the same
    memory: when the spans run out, neighbours are merged and each new span takes twice as long.
*/
class MeterLog
{
public:
    /** Frames below the silence gate count as silence in runs at least this long (or in a block the
        engine gated): a waveform crossing zero passes the gate for a sample or two. */
    static constexpr double shortestSilenceSeconds = 0.01;

    static constexpr size_t maxSpans = 16384;

    /** The short runs of frames whose own correlation places the edges of the broadband
        stretches out of phase: the smallest block, so that an edge lands within one block of
        where the signal crossed. */
    static constexpr int granuleFrames = 16;

    MeterLog (double sampleRate, int numChannels, PhaseEvents::Rule outOfPhase = {});

    /** Call after each processBlock with the block it processed (as played, after any fold). */
    void add (const TessavikScopeProcessor& processor, const juce::AudioBuffer<float>& played, int frames);

    Figures summarise() const;

    /** The timeline's spans, oldest first, covering the whole file. */
    const std::vector<Span>& getSpans() const noexcept { return spans; }
    double getSampleRate() const noexcept { return sampleRate; }
    int getNumChannels() const noexcept { return numChannels; }
    juce::int64 getFrames() const noexcept { return frames; }

private:
    struct Reading
    {
        float correlation = 0.0f;
        bool valid = false; // the block was above the gate and its correlation is a number
    };

    // Running sums over the frames that count for the correlation.
    struct Sums
    {
        juce::int64 measured = 0, belowZero = 0, belowMinusHalf = 0, silent = 0;
        double weightedSum = 0.0;

        void count (const Reading&, juce::int64 weight);
    };

    // Frames below the gate, up to the newest frame: silence once it is long enough.
    struct QuietRun
    {
        juce::int64 length = 0;
        juce::int64 inLatestBlock = 0;
        bool holdsAWholeBlock = false;
        Reading startBlock; // the block it started in, whose frames it holds until it is judged
        juce::int64 inStartBlock = 0;
    };

    // The lowest correlation, from readings over a meter's whole window (the broadband meter's
    // time constant, or the bands' window) seen since its sums were last cleared. A reading of
    // the first few frames after a clear says little and depends on where the host's blocks
    // fall; a stretch of sound too short for the window gives its last reading, the one over
    // all of it.
    struct Lowest
    {
        juce::int64 window = 0;
        float value = 2.0f;
        double atSeconds = 0.0;
        juce::int64 sinceCleared = 0;
        std::optional<std::pair<float, double>> ofShortRun; // the latest reading while under the window

        void add (float correlation, bool valid, bool gated, juce::int64 blockFrames, double endSeconds);
        void endShortRun();
    };

    // A band's running figures, over the blocks that showed it active.
    struct BandSums
    {
        juce::int64 activeFrames = 0;
        double correlation = 0.0, monoLoss = 0.0; // weighted by frames
        Lowest lowest;

        void add (const BandFigures&, bool gated, juce::int64 blockFrames, double endSeconds);
        std::optional<Figures::Band> summarise (double sampleRate) const;
    };

    // The granule being filled, of the frames as played.
    struct Granule
    {
        juce::int64 start = 0;
        int frames = 0;
        double ll = 0.0, rr = 0.0, lr = 0.0;
    };

    void addGranules (const juce::AudioBuffer<float>& played, int blockFrames);
    void addBandSegments (const BandStatistics&);

    bool isSilence (const QuietRun&) const noexcept;
    static void endRun (QuietRun&, Sums&, bool silence, juce::int64& nonSilentInLatestBlock);
    void addToTimeline (const Span&);

    double sampleRate;
    int numChannels;
    juce::int64 shortestSilence;
    juce::int64 frames = 0;

    float peak[2] {};
    Sums sums;
    QuietRun run;
    Lowest lowest;
    Figures::NonFinite nonFinite;
    PhaseEvents outOfPhase;
    Granule granule;
    std::vector<PhaseEvents> bandOutOfPhase; // LOW to HIGH
    std::uint64_t bandSegmentsSeen = 0;
    std::array<BandSums, BandReading::numBands> bandSums;
    BandSums wholeBandSums;

    std::vector<Span> spans;
    juce::int64 framesPerSpan = 1;
};
