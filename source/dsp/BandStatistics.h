#pragma once

#include "BandSplitter.h"

#include <array>
#include <cstdint>

/** The running statistics of the five bands and of the whole signal: for each, the powers of
    left and right and their cross product, summed over a sliding window of about 300 ms, from
    which a reading gives the correlation and the mono loss.

    The window is made of segments of segmentSeconds: the numSegments whole ones before the
    segment being filled, and that one, so it spans 300 to 330 ms. Whatever is older is
    forgotten entirely, so that a loud past cannot outweigh a quiet present, and a band's
    reading follows its last 300 ms however loud the seconds before were. The sums of each
    segment are kept apart and added at each reading, never subtracted from a running total,
    whose rounding would swamp a quiet present after a loud past.

    The window is one of time, not of samples, because the bands are defined in hertz: the
    lowest band then holds the same number of its own periods at every rate.
*/
class BandStatistics
{
public:
    static constexpr int numSegments = 10;
    static constexpr double segmentSeconds = 0.03;

    /** A band is active while the mean power of its two channels reaches the silence gate
        (an RMS level of -90 dBFS) and lies within this many dB of the loudest band, both
        over the window. */
    static constexpr double activeRangeDb = 60.0;

    /** The frames a segment holds at a rate: at least one. */
    static int segmentFramesAt (double sampleRate) noexcept;

    /** Also chooses the widest lanes the processor has, as the splitter does. */
    void prepare (double sampleRate, int numBandsInRange) noexcept;
    void reset() noexcept;

    /** Chooses the lanes, for the benchmark to compare them: four only where the processor has
        them. Both give the same sums to the last bit. */
    void setLanes (BandSplitter::Lanes wanted) noexcept { lanes = wanted == BandSplitter::Lanes::four ? BandSplitter::widestLanes() : BandSplitter::Lanes::two; }

    /** Adds frames of the whole signal and their bands. */
    void add (const StereoFrame* whole, const BandSplitter::Bands* bands, int numFrames) noexcept;

    BandReading read() const noexcept;

    /** The sums of one band (or numBands for the whole signal) over a completed segment: for
        a short-time correlation that follows the band more closely than the window does. */
    struct SegmentSums
    {
        double ll = 0.0, rr = 0.0, lr = 0.0;
    };

    /** `ago` 0 is the segment completed last, up to numSegments - 1. Segments from before the
        last reset() read as nothing. */
    SegmentSums completedSegment (int view, int ago) const noexcept;

    /** How many segments were completed since prepare(), resets included. */
    std::uint64_t getSegmentsCompleted() const noexcept { return segmentsCompleted; }

    /** How many frames the segment being filled holds, and how many a segment holds. */
    int getFramesInSegment() const noexcept { return ring[(size_t) current].frames; }
    int getSegmentFrames() const noexcept { return segmentFrames; }

private:
    static constexpr int numViews = BandReading::numBands + 1; // the bands, then the whole signal

    struct Sums
    {
        std::array<StereoFrame, numViews> squares {}; // left x left, right x right
        std::array<StereoFrame, numViews / 2> crossProducts {}; // left x right of two views a register
        int frames = 0;

        Sums& operator+= (const Sums&) noexcept;
    };

    static BandFigures figuresOf (const Sums&, int view, double gatePower) noexcept;

    // Adds frames `from` to `to` - 1 to `sums`, in two lanes or, on x86-64, in four.
    static void accumulate (Sums&, const StereoFrame* whole, const BandSplitter::Bands* bands, int from, int to) noexcept;
    struct FourLanes;

    std::array<Sums, numSegments + 1> ring {}; // fixed whatever the rate: only a segment's length changes
    int current = 0; // the segment being filled
    int segmentFrames = 1;
    std::uint64_t segmentsCompleted = 0;
    int bandsInRange = 0;
    BandSplitter::Lanes lanes = BandSplitter::Lanes::two;
};
