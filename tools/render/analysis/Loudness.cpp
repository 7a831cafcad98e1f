#include "analysis/Loudness.h"

#include "common/Notation.h"

#include <algorithm>
#include <cmath>
#include <limits>

#if defined(__x86_64__)
    #include <immintrin.h>
#endif

namespace
{
// BS.1770-4's K-weighting as its analogue prototype: a high shelf, then a high-pass. The
// bilinear transform is prewarped at each filter's f0 with tan (pi f0 / rate), which is defined
// and positive only for f0 below half the rate: the shelf at 1682 Hz needs a rate above
// 3363.95 Hz, and the high-pass at 38 Hz any rate above that. Below it there is no K-weighting
// at all, and no loudness.
constexpr double shelfHz = 1681.974450955533, shelfDb = 3.999843853973347, shelfQ = 0.7071752369554196;
constexpr double highPassHz = 38.13547087602444, highPassQ = 0.5003270373238773;

constexpr double absoluteGate = -70.0; // LUFS
constexpr double integratedRelativeGate = -10.0, rangeRelativeGate = -20.0; // LU below the gated mean
constexpr int stepsPerMomentary = 4, stepsPerShortTerm = 30;

double energyOf (double lufs) { return std::pow (10.0, (lufs + 0.691) / 10.0); }
double lufsOf (double energy) { return -0.691 + 10.0 * std::log10 (energy); }

std::optional<double> lufsIfAny (double energy)
{
    return energy > 0.0 ? std::optional<double> (lufsOf (energy)) : std::nullopt;
}

float measured (float sample) { return std::isfinite (sample) ? sample : 0.0f; }

// The mean energy of each window of `length` steps that lies wholly within the file, one ending
// after each step from the first that completes one. A window that reached back before the start
// would be padded with silence: no BS.1770 figure, and never louder than the first whole one.
std::vector<double> windowsOf (const std::vector<double>& energies, int length)
{
    std::vector<double> windows;
    windows.reserve (energies.size() - std::min (energies.size(), (size_t) length - 1));

    for (auto end = (size_t) length; end <= energies.size(); ++end)
    {
        auto sum = 0.0;

        for (auto i = end - (size_t) length; i < end; ++i)
            sum += energies[i];

        windows.push_back (sum / length);
    }

    return windows;
}

std::optional<double> highestOf (const std::vector<double>& windows)
{
    return windows.empty() ? std::nullopt : lufsIfAny (*std::max_element (windows.begin(), windows.end()));
}

// The loudness of the blocks above the absolute gate and a gate relative to their mean energy.
std::vector<double> gated (const std::vector<double>& blocks, double relativeGate)
{
    const auto absolute = energyOf (absoluteGate);
    auto sum = 0.0;
    size_t count = 0;

    for (const auto block : blocks)
        if (block > absolute)
        {
            sum += block;
            ++count;
        }

    std::vector<double> kept;

    if (count == 0)
        return kept;

    const auto relative = sum / (double) count * std::pow (10.0, relativeGate / 10.0);

    for (const auto block : blocks)
        if (block > absolute && block > relative)
            kept.push_back (block);

    return kept;
}

std::optional<double> integratedOf (const std::vector<double>& blocks)
{
    const auto kept = gated (blocks, integratedRelativeGate);

    if (kept.empty())
        return std::nullopt;

    auto sum = 0.0;

    for (const auto block : kept)
        sum += block;

    return lufsOf (sum / (double) kept.size());
}

// EBU Tech 3342 leaves the percentile's definition open. Here it is the one interpolated
// between the two nearest ranks, at (n - 1) p from the lowest: a range that changes smoothly
// with the material, not in steps of whole windows.
double percentile (const std::vector<double>& sorted, double p)
{
    const auto position = p * (double) (sorted.size() - 1);
    const auto below = (size_t) position;
    const auto above = std::min (below + 1, sorted.size() - 1);
    return sorted[below] + (position - (double) below) * (sorted[above] - sorted[below]);
}

std::optional<double> rangeOf (const std::vector<double>& shortTerm)
{
    auto kept = gated (shortTerm, rangeRelativeGate);

    if (kept.empty())
        return std::nullopt;

    for (auto& energy : kept)
        energy = lufsOf (energy);

    std::sort (kept.begin(), kept.end());
    return percentile (kept, 0.95) - percentile (kept, 0.10);
}
} // namespace

double Loudness::Filter::process (const Biquad& s, const Biquad& h, double x) noexcept
{
    const auto shelved = s.b0 * x + s1;
    s1 = s.b1 * x - s.a1 * shelved + s2;
    s2 = s.b2 * x - s.a2 * shelved;

    const auto y = h.b0 * shelved + h1;
    h1 = h.b1 * shelved - h.a1 * y + h2;
    h2 = h.b2 * shelved - h.a2 * y;
    return y;
}

std::optional<juce::String> Loudness::whyUnmeasurable (double sampleRate)
{
    if (shelfHz < sampleRate / 2.0)
        return std::nullopt;

    return "the loudness cannot be measured at " + formatSampleRate (sampleRate) + ", where the K-weighting's shelf at "
           + juce::String (std::lround (shelfHz)) + " Hz is not below half the sample rate";
}

Loudness::Loudness (double sampleRate, std::vector<double> channelWeights)
    : Loudness (sampleRate, (int) channelWeights.size())
{
    weights = std::move (channelWeights);
    sums.assign (weights.size(), 0.0);
}

Loudness::Loudness (double sampleRate, int channels)
    : unmeasurable (whyUnmeasurable (sampleRate))
    , filters ((size_t) juce::jmax (1, channels))
    , truePeak (sampleRate, channels)
    , numChannels (channels)
    , framesPerStep (juce::jmax (1, (int) std::lround (sampleRate / 10.0)))
{
#if defined(__x86_64__)
    fused = __builtin_cpu_supports ("fma");
#endif

    if (unmeasurable)
        return;

    const auto pi = juce::MathConstants<double>::pi;

    {
        const auto k = std::tan (pi * shelfHz / sampleRate);
        const auto vh = std::pow (10.0, shelfDb / 20.0);
        const auto vb = std::pow (vh, 0.4996667741545416);
        const auto a0 = 1.0 + k / shelfQ + k * k;
        shelf = { (vh + vb * k / shelfQ + k * k) / a0, 2.0 * (k * k - vh) / a0, (vh - vb * k / shelfQ + k * k) / a0, 2.0 * (k * k - 1.0) / a0, (1.0 - k / shelfQ + k * k) / a0 };
    }

    {
        // BS.1770's high-pass keeps its numerator 1, -2, 1 unscaled; the 0.691 dB of its
        // loudness formula allows for the gain that leaves above the cut.
        const auto k = std::tan (pi * highPassHz / sampleRate);
        const auto a0 = 1.0 + k / highPassQ + k * k;
        highPass = { 1.0, -2.0, 1.0, 2.0 * (k * k - 1.0) / a0, (1.0 - k / highPassQ + k * k) / a0 };
    }
}

Loudness::~Loudness() = default;

void Loudness::add (const juce::AudioBuffer<float>& block, int frames)
{
    truePeak.add (block.getArrayOfReadPointers(), frames);

    if (unmeasurable)
        return;

    // A filter ringing out into silence would otherwise crawl through denormal numbers.
    juce::ScopedNoDenormals noDenormals;

    for (int start = 0; start < frames;)
    {
        const auto run = juce::jmin (frames - start, framesPerStep - pending);
        accumulate (block, start, run);
        start += run;

        if ((pending += run) < framesPerStep)
            continue;

        const auto n = (double) framesPerStep;

        // A programme's channels each weighed by their position; it has no fold.
        if (! weights.empty())
        {
            auto energy = 0.0;

            for (size_t channel = 0; channel < weights.size(); ++channel)
            {
                energy += weights[channel] * sums[channel] / n;
                sums[channel] = 0.0;
            }

            fileSteps.push_back (energy);
            pending = 0;
            continue;
        }

        // The fold's K-weighted signal is the mean of the channels' (the filter is linear),
        // weighed as two channels: (LL + RR + 2 LR) / 2.
        fileSteps.push_back (numChannels == 2 ? (sumLL + sumRR) / n : sumLL / n);
        foldSteps.push_back (numChannels == 2 ? (sumLL + sumRR + 2.0 * sumLR) / (2.0 * n) : sumLL / n);
        sumLL = sumRR = sumLR = 0.0;
        pending = 0;
    }
}

void Loudness::accumulateProgramme (const juce::AudioBuffer<float>& block, int start, int frames) noexcept
{
    for (size_t channel = 0; channel < weights.size(); ++channel)
    {
        // A channel left out of the loudness costs nothing.
        if (weights[channel] <= 0.0)
            continue;

        const auto* samples = block.getReadPointer ((int) channel, start);
        auto& filter = filters[channel];
        auto sum = sums[channel];

        for (int i = 0; i < frames; ++i)
        {
            const auto k = filter.process (shelf, highPass, measured (samples[i]));
            sum += k * k;
        }

        sums[channel] = sum;
    }
}

void Loudness::accumulate (const juce::AudioBuffer<float>& block, int start, int frames) noexcept
{
    if (! weights.empty())
        return accumulateProgramme (block, start, frames);

    const auto* left = block.getReadPointer (0, start);

    if (numChannels == 1)
    {
        for (int i = 0; i < frames; ++i)
        {
            const auto k = filters[0].process (shelf, highPass, measured (left[i]));
            sumLL += k * k;
        }

        return;
    }

    const auto* right = block.getReadPointer (1, start);

#if defined(__x86_64__)
    if (fused)
        return accumulateFused (left, right, frames);
#endif

    for (int i = 0; i < frames; ++i)
    {
        const auto l = filters[0].process (shelf, highPass, measured (left[i]));
        const auto r = filters[1].process (shelf, highPass, measured (right[i]));
        sumLL += l * l;
        sumRR += r * r;
        sumLR += l * r;
    }
}

void Loudness::setFused (bool shouldFuse) noexcept
{
#if defined(__x86_64__)
    fused = shouldFuse && __builtin_cpu_supports ("fma");
#else
    juce::ignoreUnused (shouldFuse);
#endif
}

#if defined(__x86_64__)
// Both channels at once, one in each lane of a pair of doubles, each product fused with the sum
// it goes into: a step of either filter then waits on one rounding instead of two, which
// halves the chain each sample must wait on, and rounds closer to the exact filter.
__attribute__ ((target ("fma"))) void Loudness::accumulateFused (const float* left, const float* right, int frames) noexcept
{
    const auto both = [] (double v)
    { return _mm_set1_pd (v); };
    const auto sb0 = both (shelf.b0), sb1 = both (shelf.b1), sb2 = both (shelf.b2), sa1 = both (-shelf.a1), sa2 = both (-shelf.a2);
    const auto hb0 = both (highPass.b0), hb1 = both (highPass.b1), hb2 = both (highPass.b2), ha1 = both (-highPass.a1), ha2 = both (-highPass.a2);

    auto s1 = _mm_set_pd (filters[1].s1, filters[0].s1), s2 = _mm_set_pd (filters[1].s2, filters[0].s2);
    auto h1 = _mm_set_pd (filters[1].h1, filters[0].h1), h2 = _mm_set_pd (filters[1].h2, filters[0].h2);
    auto squares = _mm_set_pd (sumRR, sumLL);
    auto product = sumLR;

    for (int i = 0; i < frames; ++i)
    {
        const auto x = _mm_set_pd ((double) measured (right[i]), (double) measured (left[i]));
        const auto shelved = _mm_fmadd_pd (sb0, x, s1);
        s1 = _mm_fmadd_pd (sa1, shelved, _mm_fmadd_pd (sb1, x, s2));
        s2 = _mm_fmadd_pd (sa2, shelved, _mm_mul_pd (sb2, x));

        const auto y = _mm_fmadd_pd (hb0, shelved, h1);
        h1 = _mm_fmadd_pd (ha1, y, _mm_fmadd_pd (hb1, shelved, h2));
        h2 = _mm_fmadd_pd (ha2, y, _mm_mul_pd (hb2, shelved));

        squares = _mm_fmadd_pd (y, y, squares);
        product = __builtin_fma (_mm_cvtsd_f64 (y), _mm_cvtsd_f64 (_mm_unpackhi_pd (y, y)), product);
    }

    const auto lower = [] (__m128d v)
    { return _mm_cvtsd_f64 (v); };
    const auto upper = [] (__m128d v)
    { return _mm_cvtsd_f64 (_mm_unpackhi_pd (v, v)); };

    filters[0] = { lower (s1), lower (s2), lower (h1), lower (h2) };
    filters[1] = { upper (s1), upper (s2), upper (h1), upper (h2) };
    sumLL = lower (squares);
    sumRR = upper (squares);
    sumLR = product;
}
#endif

// Everything is read from the whole steps alone: a meter reads every 100 ms, and a gating block
// is 400 ms of the file. A step under way at the end is too short for either.
Loudness::Figures Loudness::measure() const
{
    Figures figures;

    for (int channel = 0; channel < numChannels; ++channel)
        figures.truePeak.push_back (truePeak.decibels (channel));

    if (unmeasurable)
    {
        for (auto* why : { &figures.whyNoIntegrated, &figures.whyNoFold, &figures.whyNoRange, &figures.whyNoMomentary, &figures.whyNoShortTerm })
            *why = *unmeasurable;

        return figures;
    }

    const auto momentary = windowsOf (fileSteps, stepsPerMomentary);
    const auto shortTerm = windowsOf (fileSteps, stepsPerShortTerm);
    figures.highestMomentary = highestOf (momentary);
    figures.highestShortTerm = highestOf (shortTerm);
    figures.integrated = integratedOf (momentary);
    figures.monoFoldIntegrated = weights.empty() ? integratedOf (windowsOf (foldSteps, stepsPerMomentary)) : std::nullopt;
    figures.range = rangeOf (shortTerm);

    const auto gate = juce::String (absoluteGate, 0) + " LUFS gate";
    const auto shorterThan = [] (const char* window)
    { return juce::String ("the file is shorter than one ") + window; };

    // The highest window is not gated: only digital silence, or samples that are not numbers
    // throughout, leave it nothing to measure.
    const auto silent = juce::String ("the file is digital silence throughout");

    if (! figures.integrated)
        figures.whyNoIntegrated = momentary.empty() ? shorterThan ("400 ms gating block") : "nothing above the " + gate;

    if (! weights.empty())
        figures.whyNoFold = "a programme of " + juce::String (weights.size()) + " channels is folded from its downmix";
    else if (! figures.monoFoldIntegrated)
        figures.whyNoFold = figures.integrated ? "nothing of the fold is above the " + gate : figures.whyNoIntegrated;

    if (! figures.highestMomentary)
        figures.whyNoMomentary = momentary.empty() ? shorterThan ("400 ms momentary window") : silent;

    if (! figures.highestShortTerm)
        figures.whyNoShortTerm = shortTerm.empty() ? shorterThan ("3 s short-term window") : silent;

    if (! figures.range)
        figures.whyNoRange = shortTerm.empty() ? shorterThan ("3 s short-term window") : "no short-term window above the " + gate;

    return figures;
}
