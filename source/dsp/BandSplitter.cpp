#include "BandSplitter.h"

#include "FourLanes.h"

#include <algorithm>
#include <cmath>

void BandSplitter::prepare (double sampleRate) noexcept
{
    numSplits = 0;
    lanes = widestLanes();

    for (auto& crossover : crossovers)
        crossover = {};

    for (size_t i = 0; i < crossovers.size(); ++i)
    {
        // At or above Nyquist the crossover and every one above it are left out.
        if (! (sampleRate > 0.0) || crossoverHz[i] >= 0.5 * sampleRate)
            break;

        const auto g = std::tan (M_PI * crossoverHz[i] / sampleRate);
        auto& c = crossovers[i];
        c.a1 = 1.0 / (1.0 + g * (g + damping));
        c.a2 = g * c.a1;
        c.a3 = g * c.a2;
        ++numSplits;
    }
}

void BandSplitter::reset() noexcept
{
    for (auto& crossover : crossovers)
        crossover.first = crossover.second = {};
}

BandSplitter::Lanes BandSplitter::widestLanes() noexcept
{
#if defined(__x86_64__)
    return __builtin_cpu_supports ("avx2") && __builtin_cpu_supports ("fma") ? Lanes::four : Lanes::two;
#else
    return Lanes::two;
#endif
}

// Crossovers `from` to `to` - 1 over a chunk: their low bands, and what is left above them in
// band `to`. The first takes the input, the others what the one before left in band `from`.
template <size_t from, size_t to>
void BandSplitter::split (const StereoFrame* input, Bands* output, int numFrames) noexcept
{
    // The states live in locals through the loop: written through `output`, which may alias
    // anything of their type, they would go back to memory at every frame.
    auto c = crossovers;

    for (int i = 0; i < numFrames; ++i)
    {
        auto& bands = output[i];
        auto rest = from == 0 ? input[i] : bands[from];

        for (size_t s = from; s < to; ++s)
        {
            StereoFrame bandpass, unused;
            const auto lowOnce = c[s].first.step (rest, c[s].a1, c[s].a2, c[s].a3, bandpass);
            const auto low = c[s].second.step (lowOnce, c[s].a1, c[s].a2, c[s].a3, unused);
            bands[s] = low;
            rest = rest - (2.0 * damping) * bandpass - low; // the allpass minus the low band
        }

        bands[to] = rest;
    }

    crossovers = c;
}

#if defined(__x86_64__)

using namespace fourlanes;

/*  Two crossovers side by side in a register, the lower one's left and right in lanes 0 and 1,
    the upper one's in lanes 2 and 3. The upper one takes what the lower one left above it, so
    it works `lag` frames behind: at each step the lower one takes a new frame and the upper one
    what the lower one left `lag` steps before. One frame behind would do, but then each step
    would wait for the whole of the step before; two let the processor overlap them.

    With all four crossovers, the second pair works one step behind the first pair's upper
    crossover, for the same reason. What a crossover leaves for the next one waits in the next
    one's band of the output, which that one then overwrites with its low band, as in two
    lanes: the registers are kept for the filters' states.

    A call runs its frames through to the end, so its first and last steps have crossovers
    without a frame: those keep their states and write nothing.
*/
struct BandSplitter::FourLanes
{
    static constexpr int lag = 2;

    // How many frames each crossover works behind crossover 0.
    static constexpr int behind[numCrossovers] { 0, lag, lag + 1, 2 * lag + 1 };

    struct Filter
    {
        __m256d ic1, ic2;
    };

    struct Pair
    {
        __m256d a1, a2, a3;
        Filter first, second;
    };

    QVSCOPE_FOUR_LANES static Filter load (const BandSplitter::Filter& lower, const BandSplitter::Filter& upper) noexcept
    {
        return { join (lower.ic1, upper.ic1), join (lower.ic2, upper.ic2) };
    }

    QVSCOPE_FOUR_LANES static Pair load (const Crossover& lower, const Crossover& upper) noexcept
    {
        return { _mm256_set_pd (upper.a1, upper.a1, lower.a1, lower.a1),
                 _mm256_set_pd (upper.a2, upper.a2, lower.a2, lower.a2),
                 _mm256_set_pd (upper.a3, upper.a3, lower.a3, lower.a3),
                 load (lower.first, upper.first),
                 load (lower.second, upper.second) };
    }

    QVSCOPE_FOUR_LANES static void save (const Filter& f, BandSplitter::Filter& lower, BandSplitter::Filter& upper) noexcept
    {
        lower = { lowerOf (f.ic1), lowerOf (f.ic2) };
        upper = { upperOf (f.ic1), upperOf (f.ic2) };
    }

    QVSCOPE_FOUR_LANES static void save (const Pair& pair, Crossover& lower, Crossover& upper) noexcept
    {
        save (pair.first, lower.first, upper.first);
        save (pair.second, lower.second, upper.second);
    }

    // Lanes where `moved` is set take `now`, the others go back to `was`.
    QVSCOPE_FOUR_LANES static void keep (Filter& now, const Filter& was, __m256d moved) noexcept
    {
        now.ic1 = _mm256_blendv_pd (was.ic1, now.ic1, moved);
        now.ic2 = _mm256_blendv_pd (was.ic2, now.ic2, moved);
    }

    // The two-lane Filter::step in four lanes, with FMA: a product that waits on the input is
    // fused with the sum it goes into, which shortens the chain from one frame's states to
    // the next. v + v - ic rounds the same fused, as the doubling is exact.
    QVSCOPE_FOUR_LANES static __m256d step (Filter& f, __m256d x, const Pair& c, __m256d& bandpass) noexcept
    {
        const auto two = _mm256_set1_pd (2.0);
        const auto v3 = x - f.ic2;
        const auto v1 = _mm256_fmadd_pd (c.a2, v3, c.a1 * f.ic1);
        const auto v2 = _mm256_fmadd_pd (c.a3, v3, _mm256_fmadd_pd (c.a2, f.ic1, f.ic2));
        f.ic1 = _mm256_fmsub_pd (two, v1, f.ic1);
        f.ic2 = _mm256_fmsub_pd (two, v2, f.ic2);
        bandpass = v1;
        return v2;
    }

    // Crossovers `lower` and `lower` + 1 at step i, on the frames they have: each takes its
    // low band off what is left in its band, and leaves what is above it in the next band.
    // Inlined by force: called out of line, it would pass the pair through memory.
    template <size_t lower, bool edge>
    QVSCOPE_FOUR_LANES __attribute__ ((always_inline)) static void run (Pair& pair, const StereoFrame* input, Bands* output, int i, int numFrames) noexcept
    {
        const auto has = [numFrames] (int frame)
        { return ! edge || (frame >= 0 && frame < numFrames); };

        constexpr auto upper = lower + 1;
        const int frameL = i - behind[lower], frameU = i - behind[upper];
        const bool hasL = has (frameL), hasU = has (frameU);

        const StereoFrame nothing {};
        const auto x = join (hasL ? (lower == 0 ? input[frameL] : output[frameL][lower]) : nothing,
                             hasU ? output[frameU][upper] : nothing);

        const auto before = pair;
        __m256d bandpass, unused;
        const auto low = step (pair.second, step (pair.first, x, pair, bandpass), pair, unused);
        const auto left = _mm256_fnmadd_pd (_mm256_set1_pd (2.0 * damping), bandpass, x) - low;

        if (edge)
        {
            const auto l = -(long long) hasL, u = -(long long) hasU;
            const auto moved = _mm256_castsi256_pd (_mm256_set_epi64x (u, u, l, l));
            keep (pair.first, before.first, moved);
            keep (pair.second, before.second, moved);
        }

        if (hasL)
        {
            output[frameL][lower] = lowerOf (low);
            output[frameL][upper] = lowerOf (left);
        }

        if (hasU)
        {
            output[frameU][upper] = upperOf (low);
            output[frameU][upper + 1] = upperOf (left);
        }
    }

    // Step i: crossover 0 on frame i, the others on the frames behind it they have.
    template <bool allFour, bool edge>
    QVSCOPE_FOUR_LANES static void advance (Pair& first, Pair& second, const StereoFrame* input, Bands* output, int i, int numFrames) noexcept
    {
        if (allFour)
            run<2, edge> (second, input, output, i, numFrames);

        run<0, edge> (first, input, output, i, numFrames);
    }

    // Crossovers 0 and 1, and with `allFour` 2 and 3 as well; band 2, or 4, gets what is left.
    template <bool allFour>
    QVSCOPE_FOUR_LANES static void split (Crossovers& c, const StereoFrame* input, Bands* output, int numFrames) noexcept
    {
        auto first = load (c[0], c[1]);
        auto second = allFour ? load (c[2], c[3]) : Pair {};
        const int depth = behind[allFour ? 3 : 1];
        int i = 0;

        if (numFrames > 0)
        {
            for (const auto head = std::min (depth, numFrames); i < head; ++i)
                advance<allFour, true> (first, second, input, output, i, numFrames);

            for (; i < numFrames; ++i)
                advance<allFour, false> (first, second, input, output, i, numFrames);

            for (; i < numFrames + depth; ++i)
                advance<allFour, true> (first, second, input, output, i, numFrames);
        }

        save (first, c[0], c[1]);

        if (allFour)
            save (second, c[2], c[3]);
    }
};

#endif

// Two crossovers at a time: the states and coefficients of all four at once would not fit
// in SSE2's sixteen registers, and one alone would leave the processor waiting on its states.
// Four lanes take the first two, or all four, in one pass.
void BandSplitter::process (const StereoFrame* input, Bands* output, int numFrames) noexcept
{
#if defined(__x86_64__)
    if (lanes == Lanes::four && numSplits >= 2)
    {
        if (numSplits == 4)
            FourLanes::split<true> (crossovers, input, output, numFrames);
        else
            FourLanes::split<false> (crossovers, input, output, numFrames);

        if (numSplits == 3)
            split<2, 3> (input, output, numFrames);
    }
    else
#endif
    {
        switch (numSplits)
        {
            case 4:
                split<0, 2> (input, output, numFrames);
                split<2, 4> (input, output, numFrames);
                break;
            case 3:
                split<0, 2> (input, output, numFrames);
                split<2, 3> (input, output, numFrames);
                break;
            case 2:
                split<0, 2> (input, output, numFrames);
                break;
            case 1:
                split<0, 1> (input, output, numFrames);
                break;
            default:
                split<0, 0> (input, output, numFrames);
                break;
        }
    }

    for (int i = 0; i < numFrames; ++i)
        for (size_t silent = (size_t) numSplits + 1; silent < (size_t) numBands; ++silent)
            output[i][silent] = StereoFrame {};
}
