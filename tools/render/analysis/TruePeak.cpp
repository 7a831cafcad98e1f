#include "analysis/TruePeak.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace
{
// The filter is a 49-tap windowed sinc (Hann window, cut off at the original Nyquist frequency),
// the design libebur128 uses, rather than the 48-tap example printed in BS.1770-4: the one design
// serves both factors, the example is given for four times only, and its first phase does not
// return the samples themselves. Here every factor's first phase is exactly the sample, which
// the sample peak already covers, so only the phases between the samples are computed.
constexpr int prototypeTaps = 49;

// Samples filtered per pass: the work buffer's size, and how often the history is moved.
constexpr int chunkFrames = 1024;

// Four floats in one SSE register (or its like elsewhere), and eight in one AVX register, as
// the compiler's vector extension. The eight are only ever passed between functions inlined
// into one compiled for AVX2, so how they would be passed to a function without it (-Wpsabi,
// in GCC and clang) does not arise.
#if defined(__GNUC__)
    #pragma GCC diagnostic ignored "-Wpsabi"
#endif
typedef float Four __attribute__ ((vector_size (16)));
typedef float Eight __attribute__ ((vector_size (32)));

template <typename Vector = Four>
[[gnu::always_inline]] inline Vector load (const float* samples)
{
    Vector v;
    std::memcpy (&v, samples, sizeof (v));
    return v;
}

template <typename Vector>
[[gnu::always_inline]] inline Vector larger (Vector a, Vector b)
{
    return a > b ? a : b;
}

template <typename Vector>
[[gnu::always_inline]] inline Vector smaller (Vector a, Vector b)
{
    return a < b ? a : b;
}

// Infinity fails the comparison as well as NaN does, and is measured as silence too.
float measured (float sample) { return std::abs (sample) <= std::numeric_limits<float>::max() ? sample : 0.0f; }

// Copies samples as they are measured and answers their largest magnitude, four at a time:
// the compiler does not reduce a maximum of floats in vectors by itself, as it must keep the
// order in which a NaN would meet the comparisons.
float copyAsMeasured (const float* in, float* out, int frames)
{
    constexpr auto largest = std::numeric_limits<float>::max();
    const Four limit { largest, largest, largest, largest };
    Four highest {};
    int i = 0;

    for (; i + 4 <= frames; i += 4)
    {
        auto v = load (in + i);
        const auto magnitude = larger (v, -v);
        v = magnitude <= limit ? v : Four {};
        std::memcpy (out + i, &v, sizeof (v));
        highest = larger (highest, larger (v, -v));
    }

    auto result = std::max ({ highest[0], highest[1], highest[2], highest[3] });

    for (; i < frames; ++i)
    {
        out[i] = measured (in[i]);
        result = std::max (result, std::abs (out[i]));
    }

    return result;
}

// The largest magnitude between the samples of a chunk, two vectors of outputs of each phase at
// a time: the phases' sums are independent, so the multiplications need not wait on the
// additions. Every output is summed tap by tap in the same order whatever the vectors' width,
// so the widths agree to the bit.
template <typename Vector, std::size_t phases, std::size_t taps>
[[gnu::always_inline]] inline float interpolatedPeak (const float* g, const float* samples, std::size_t frames) noexcept
{
    constexpr auto width = sizeof (Vector) / sizeof (float);
    Vector highest {}, lowest {};
    std::size_t n = 0;

    for (; n + 2 * width <= frames; n += 2 * width)
    {
        Vector first[phases] {}, second[phases] {};

        for (std::size_t i = 0; i < taps; ++i)
        {
            const auto a = load<Vector> (samples + n + i);
            const auto b = load<Vector> (samples + n + i + width);

            for (std::size_t p = 0; p < phases; ++p)
            {
                const auto c = Vector {} + g[p * taps + i];
                first[p] += c * a;
                second[p] += c * b;
            }
        }

        for (std::size_t p = 0; p < phases; ++p)
        {
            highest = larger (highest, larger (first[p], second[p]));
            lowest = smaller (lowest, smaller (first[p], second[p]));
        }
    }

    auto result = 0.0f;

    for (std::size_t lane = 0; lane < width; ++lane)
        result = std::max ({ result, highest[lane], -lowest[lane] });

    for (; n < frames; ++n)
    {
        for (std::size_t p = 0; p < phases; ++p)
        {
            float y = 0.0f;

            for (std::size_t i = 0; i < taps; ++i)
                y += g[p * taps + i] * samples[n + i];

            result = std::max (result, std::abs (y));
        }
    }

    return result;
}

template <std::size_t phases, std::size_t taps>
float fourAtATime (const float* g, const float* samples, std::size_t frames) noexcept
{
    return interpolatedPeak<Four, phases, taps> (g, samples, frames);
}

#if defined(__x86_64__)
// Called only where the processor has AVX2.
template <std::size_t phases, std::size_t taps>
__attribute__ ((target ("avx2"))) float eightAtATime (const float* g, const float* samples, std::size_t frames) noexcept
{
    return interpolatedPeak<Eight, phases, taps> (g, samples, frames);
}
#endif

template <std::size_t phases, std::size_t taps>
float peakBetweenSamples (bool eight, const float* g, const float* samples, std::size_t frames) noexcept
{
#if defined(__x86_64__)
    if (eight)
        return eightAtATime<phases, taps> (g, samples, frames);
#else
    (void) eight;
#endif
    return fourAtATime<phases, taps> (g, samples, frames);
}

int oversampling (double sampleRate)
{
    if (sampleRate < 96000.0)
        return 4;

    return sampleRate < 192000.0 ? 2 : 1;
}

double prototype (int tap, int factor)
{
    const auto m = tap - (prototypeTaps - 1) / 2;
    const auto x = M_PI * m / factor;
    const auto sinc = m == 0 ? 1.0 : std::sin (x) / x;
    const auto window = 0.5 * (1.0 - std::cos (2.0 * M_PI * tap / (prototypeTaps - 1)));
    return sinc * window;
}
} // namespace

TruePeak::TruePeak (double sampleRate, int channels)
    : numChannels (channels)
    , factor (oversampling (sampleRate))
    , peaks ((std::size_t) channels, 0.0f)
{
#if defined(__x86_64__)
    eightWide = __builtin_cpu_supports ("avx2");
#endif

    if (factor > 1)
    {
        // Phase p's taps are every factor-th tap of the prototype from p on; they meet the
        // samples oldest first, so that an output is a plain dot product with the samples in
        // memory order.
        const auto taps = (prototypeTaps - 1) / factor;
        history = taps - 1;

        for (int phase = 1; phase < factor; ++phase)
            for (int i = 0; i < taps; ++i)
                coefficients.push_back ((float) prototype (factor * (taps - 1 - i) + phase, factor));
    }

    work.assign ((std::size_t) (channels * (history + chunkFrames)), 0.0f);
}

void TruePeak::add (const float* const* channels, int frames) noexcept
{
    for (int offset = 0; offset < frames; offset += chunkFrames)
        addChunk (channels, offset, std::min (chunkFrames, frames - offset));
}

void TruePeak::addChunk (const float* const* channels, int offset, int frames) noexcept
{
    for (int channel = 0; channel < numChannels; ++channel)
    {
        const auto* in = channels[channel] + offset;
        auto* samples = work.data() + channel * (history + chunkFrames);
        auto* chunk = samples + history;
        auto top = peaks[(std::size_t) channel];

        top = std::max (top, copyAsMeasured (in, chunk, frames));

        if (factor == 4)
            top = std::max (top, peakBetweenSamples<3, 12> (eightWide, coefficients.data(), samples, (std::size_t) frames));
        else if (factor == 2)
            top = std::max (top, peakBetweenSamples<1, 24> (eightWide, coefficients.data(), samples, (std::size_t) frames));

        peaks[(std::size_t) channel] = top;

        if (history > 0)
            std::memmove (samples, samples + frames, (std::size_t) history * sizeof (float));
    }
}

double TruePeak::decibels (int channel) const noexcept
{
    const auto top = peaks[(std::size_t) channel];
    return top > 0.0f ? 20.0 * std::log10 ((double) top) : -std::numeric_limits<double>::infinity();
}
