#include "BandSplitter.h"

#include <cmath>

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

// Two crossovers at a time: the states and coefficients of all four at once would not fit
// in SSE2's sixteen registers, and one alone would leave the processor waiting on its states.
void BandSplitter::process (const StereoFrame* input, Bands* output, int numFrames) noexcept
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

    for (int i = 0; i < numFrames; ++i)
        for (size_t silent = (size_t) numSplits + 1; silent < (size_t) numBands; ++silent)
            output[i][silent] = StereoFrame {};
}
