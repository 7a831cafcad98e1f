#pragma once

#include "BandReading.h"

#include <array>
#include <cstddef>

/** One frame, left in lane 0 and right in lane 1, in 64-bit floats. Both channels go through
    the same filters, so a pair is worked on as one SSE2 register (or NEON, or two scalars):
    each operation serves both channels at once. */
typedef double StereoFrame __attribute__ ((vector_size (16)));

/** Splits a stereo signal into five bands with Linkwitz-Riley crossovers of the fourth order
    (24 dB an octave) at 120 Hz, 500 Hz, 2 kHz and 8 kHz, the same filters on both channels so
    that their phase shifts are common to both and leave the channels' relation alone.

    The crossovers follow one another: the first takes LOW off the signal, the next takes
    LOW-MID off what is left above 120 Hz, and so on; HIGH is what is left above 8 kHz. The
    bands are only measured, never added back together, so they need no allpass compensation.

    Each Linkwitz-Riley low-pass is two Butterworth state-variable filters in a row, in the
    trapezoidal form whose coefficients stay well conditioned from the lowest crossover at a
    megahertz (where a biquad's poles crowd against the unit circle) to one just under Nyquist,
    and which is stable for any of them. The high-pass comes from the same first filter: a
    crossover's low and high outputs add up to an allpass, x - 2k * bandpass, so the high
    band is that allpass minus the low band, with no second filter of its own. A crossover at
    or above Nyquist is left out: the band under it takes everything above the one before, and
    the bands above it stay silent.

    Where the processor has AVX2, two crossovers run side by side in one register of four
    lanes, both channels of each: a crossover's input is what the one before left over, so
    the upper one of a pair works a couple of frames behind the lower. The four lanes fuse
    some products with the sums they go into (FMA), rounding once where two lanes round
    twice; the bands of either agree to some 1e-15 of full scale.
*/
class BandSplitter
{
public:
    static constexpr int numBands = BandReading::numBands;
    static constexpr int numCrossovers = numBands - 1;
    static constexpr std::array<double, numCrossovers> crossoverHz { 120.0, 500.0, 2000.0, 8000.0 };

    using Bands = std::array<StereoFrame, numBands>;

    /** Computes the filters for a rate and clears their state. */
    void prepare (double sampleRate) noexcept;
    void reset() noexcept;

    /** How many bands carry anything at the prepared rate: those whose lower edge lies under
        Nyquist. */
    int getNumBandsInRange() const noexcept { return numSplits + 1; }

    /** Splits `numFrames` frames; the bands beyond getNumBandsInRange() are silent. */
    void process (const StereoFrame* input, Bands* output, int numFrames) noexcept;

    /** How many doubles one operation works on: two (SSE2, NEON or scalars anywhere), or four
        (AVX2, on an x86-64 processor that has it). */
    enum class Lanes
    {
        two,
        four
    };

    /** The widest lanes this processor runs, which prepare() chooses. */
    static Lanes widestLanes() noexcept;

    /** Chooses the lanes, for the tests and the benchmark to compare them: four only where
        the processor has them, two otherwise. The filters' states carry over. */
    void setLanes (Lanes wanted) noexcept { lanes = wanted == Lanes::four ? widestLanes() : Lanes::two; }
    Lanes getLanes() const noexcept { return lanes; }

private:
    // Butterworth damping, 1 / Q for Q = 1 / sqrt (2): two of these in a row make a
    // Linkwitz-Riley filter, -6 dB at the crossover on either side.
    static constexpr double damping = 1.4142135623730951;

    // One Butterworth state-variable filter of the second order: its two integrators' states
    // for both channels.
    struct Filter
    {
        StereoFrame ic1 {}, ic2 {};

        // One step in trapezoidal form: returns the low-pass output and gives the band-pass
        // one (scaled to 1 / Q at its peak) through `bandpass`.
        StereoFrame step (StereoFrame x, double a1, double a2, double a3, StereoFrame& bandpass) noexcept
        {
            const StereoFrame v3 = x - ic2;
            const StereoFrame v1 = a1 * ic1 + a2 * v3;
            const StereoFrame v2 = ic2 + a2 * ic1 + a3 * v3;
            ic1 = v1 + v1 - ic1;
            ic2 = v2 + v2 - ic2;
            bandpass = v1;
            return v2;
        }
    };

    // A crossover: its coefficients, and its two filters in a row.
    struct Crossover
    {
        double a1 = 0.0, a2 = 0.0, a3 = 0.0;
        Filter first, second;
    };

    using Crossovers = std::array<Crossover, numCrossovers>;

    template <size_t from, size_t to>
    void split (const StereoFrame* input, Bands* output, int numFrames) noexcept;

    // The crossovers in four lanes, on x86-64 only.
    struct FourLanes;

    Crossovers crossovers {};
    int numSplits = 0;
    Lanes lanes = Lanes::two;
};
