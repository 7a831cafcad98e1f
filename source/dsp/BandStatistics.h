#pragma once

#include "BandSplitter.h"

#include <array>

/** The running statistics of the five bands and of the whole signal: for each, the powers of
    left and right and their cross product, summed over the frames with weights that fall by
    1/e every integrationSeconds, from which a reading gives the correlation and the mono loss.

    The time constant is one of time, not of samples, because the bands are defined in hertz:
    the lowest band then holds the same number of its own periods at every rate.
*/
class BandStatistics
{
public:
    static constexpr double integrationSeconds = 0.3;

    /** A band is active while the mean power of its two channels reaches the silence gate
        (an RMS level of -90 dBFS) and lies within this many dB of the loudest band. */
    static constexpr double activeRangeDb = 60.0;

    void prepare (double sampleRate, int numBandsInRange) noexcept;
    void reset() noexcept;

    /** Adds frames of the whole signal and their bands. */
    void add (const StereoFrame* whole, const BandSplitter::Bands* bands, int numFrames) noexcept;

    BandReading read() const noexcept;

private:
    static constexpr int numViews = BandReading::numBands + 1; // the bands, then the whole signal

    struct Sums
    {
        std::array<StereoFrame, numViews> squares {}; // left x left, right x right
        std::array<StereoFrame, numViews / 2> crossProducts {}; // left x right of two views a register
        double weight = 0.0; // the sum of the weights, for mean powers
    };

    BandFigures figuresOf (int view, double gatePower) const noexcept;

    Sums sums;
    double decay = 0.0;
    int bandsInRange = 0;
};
