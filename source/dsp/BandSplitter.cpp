#include "BandSplitter.h"

#include <cmath>

namespace
{
// Butterworth damping, 1 / Q for Q = 1 / sqrt (2): two of these in a row make a
// Linkwitz-Riley filter, -6 dB at the crossover on either side.
constexpr double damping = 1.4142135623730951;

// One step of a state-variable filter in trapezoidal form: returns the low-pass output and
// gives the band-pass one (scaled to 1 / Q at its peak) through `bandpass`.
inline StereoFrame step (StereoFrame& ic1, StereoFrame& ic2, StereoFrame x, double a1, double a2, double a3, StereoFrame& bandpass) noexcept
{
    const StereoFrame v3 = x - ic2;
    const StereoFrame v1 = a1 * ic1 + a2 * v3;
    const StereoFrame v2 = ic2 + a2 * ic1 + a3 * v3;
    ic1 = v1 + v1 - ic1;
    ic2 = v2 + v2 - ic2;
    bandpass = v1;
    return v2;
}
} // namespace

void BandSplitter::prepare (double sampleRate) noexcept
{
    numSplits = 0;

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

template <int splits>
void BandSplitter::processSplits (const StereoFrame* input, Bands* output, int numFrames) noexcept
{
    // The states live in locals through the loop: written through `output`, which may alias
    // anything of their type, they would go back to memory at every frame.
    auto c = crossovers;

    for (int i = 0; i < numFrames; ++i)
    {
        auto rest = input[i];
        auto& bands = output[i];

        for (size_t s = 0; s < (size_t) splits; ++s)
        {
            StereoFrame bandpass, unused;
            const auto lowOnce = step (c[s].first.ic1, c[s].first.ic2, rest, c[s].a1, c[s].a2, c[s].a3, bandpass);
            const auto low = step (c[s].second.ic1, c[s].second.ic2, lowOnce, c[s].a1, c[s].a2, c[s].a3, unused);
            bands[s] = low;
            rest = rest - (2.0 * damping) * bandpass - low; // the allpass minus the low band
        }

        bands[(size_t) splits] = rest;

        for (size_t silent = (size_t) splits + 1; silent < (size_t) numBands; ++silent)
            bands[silent] = StereoFrame {};
    }

    crossovers = c;
}

void BandSplitter::process (const StereoFrame* input, Bands* output, int numFrames) noexcept
{
    switch (numSplits)
    {
        case 4:
            processSplits<4> (input, output, numFrames);
            break;
        case 3:
            processSplits<3> (input, output, numFrames);
            break;
        case 2:
            processSplits<2> (input, output, numFrames);
            break;
        case 1:
            processSplits<1> (input, output, numFrames);
            break;
        default:
            processSplits<0> (input, output, numFrames);
            break;
    }
}
