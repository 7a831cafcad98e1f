#pragma once

#include "BandSplitter.h"
#include "BandStatistics.h"

/** The band measurement as the audio thread runs it: the splitter and the statistics over
    every frame of every block, in chunks that fit the processor's first-level cache. */
class BandMeter
{
public:
    /** Sets the filters and the window for a rate and clears everything. A rate that
        is not a positive number leaves the meter off: it measures nothing and reads inactive. */
    void prepare (double sampleRate) noexcept;

    /** Forgets what was measured; the filters run on. */
    void resetStatistics() noexcept { statistics.reset(); }

    /** Measures a block. A frame with a sample that is not a number (NaN or infinite) would
        stay in the filters' state for good: it is skipped, as the correlation meter's sums skip it. */
    void process (const float* left, const float* right, int numFrames) noexcept;

    /** The lanes of the splitter and the statistics, for the benchmark to compare them;
        prepare() chooses the widest. */
    void setLanes (BandSplitter::Lanes lanes) noexcept
    {
        splitter.setLanes (lanes);
        statistics.setLanes (lanes);
    }

    BandReading read() const noexcept { return prepared ? statistics.read() : BandReading {}; }

    /** The statistics' segments, for whoever follows the bands more closely than a reading. */
    const BandStatistics& getStatistics() const noexcept { return statistics; }

private:
    static constexpr int chunkFrames = 128;

    BandSplitter splitter;
    BandStatistics statistics;
    bool prepared = false;

    StereoFrame input[chunkFrames] {};
    BandSplitter::Bands bands[chunkFrames] {};
};
