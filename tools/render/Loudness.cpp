#include "Loudness.h"

#include <ebur128.h>

#include <cmath>
#include <limits>

struct Loudness::State
{
    State (int channels, double rate, int modes)
        : meter (ebur128_init ((unsigned int) channels, (unsigned long) std::lround (rate), modes | EBUR128_MODE_HISTOGRAM))
    {
        // A mono file is one channel, as BS.1770 weighs it, not a dual-mono pair.
        if (meter != nullptr && channels == 1)
            ebur128_set_channel (meter, 0, EBUR128_CENTER);
    }

    ~State()
    {
        if (meter != nullptr)
            ebur128_destroy (&meter);
    }

    ebur128_state* meter;
};

namespace
{
std::optional<double> lufs (double value)
{
    // Gated out, or digital silence: the library answers minus infinity.
    return std::isfinite (value) ? std::optional<double> (value) : std::nullopt;
}
} // namespace

Loudness::Loudness (double sampleRate, int channels)
    // The fold needs only its integrated loudness; the true peak's oversampling costs most.
    : file (std::make_unique<State> (channels, sampleRate, EBUR128_MODE_I | EBUR128_MODE_LRA | EBUR128_MODE_S | EBUR128_MODE_TRUE_PEAK))
    , fold (std::make_unique<State> (channels, sampleRate, EBUR128_MODE_I))
    , numChannels (channels)
    , framesPerStep (juce::jmax (1, (int) std::lround (sampleRate / 10.0)))
    , interleaved ((size_t) (framesPerStep * channels))
    , folded ((size_t) (framesPerStep * channels))
{
}

Loudness::~Loudness() = default;

void Loudness::add (const juce::AudioBuffer<float>& block, int frames)
{
    for (int i = 0; i < frames; ++i)
    {
        float sum = 0.0f;

        for (int channel = 0; channel < numChannels; ++channel)
        {
            const auto sample = block.getSample (channel, i);
            const auto value = std::isfinite (sample) ? sample : 0.0f;
            interleaved[(size_t) (pending * numChannels + channel)] = value;
            sum += value;
        }

        const auto mono = numChannels == 2 ? sum * 0.5f : sum;

        for (int channel = 0; channel < numChannels; ++channel)
            folded[(size_t) (pending * numChannels + channel)] = mono;

        if (++pending == framesPerStep)
            feed (pending);
    }
}

// Hands a step over; after each whole 100 ms step the momentary and short-term loudness are
// read, as a meter's display would show them.
void Loudness::feed (int frames)
{
    if (file->meter == nullptr || fold->meter == nullptr)
        return;

    ebur128_add_frames_float (file->meter, interleaved.data(), (size_t) frames);
    ebur128_add_frames_float (fold->meter, folded.data(), (size_t) frames);
    pending = 0;

    double momentary = 0.0, shortTerm = 0.0;

    const auto raise = [] (std::optional<double>& highest, std::optional<double> value)
    {
        if (value && (! highest || *value > *highest))
            highest = value;
    };

    if (ebur128_loudness_momentary (file->meter, &momentary) == EBUR128_SUCCESS)
        raise (highestMomentary, lufs (momentary));

    // Until three seconds have been heard the short-term window is not yet full.
    if (ebur128_loudness_shortterm (file->meter, &shortTerm) == EBUR128_SUCCESS)
        raise (highestShortTerm, lufs (shortTerm));
}

Loudness::Figures Loudness::measure()
{
    Figures figures;

    if (file->meter == nullptr || fold->meter == nullptr)
        return figures;

    if (pending > 0)
        feed (pending);

    double value = 0.0;

    if (ebur128_loudness_global (file->meter, &value) == EBUR128_SUCCESS)
        figures.integrated = lufs (value);

    if (ebur128_loudness_global (fold->meter, &value) == EBUR128_SUCCESS)
        figures.monoFoldIntegrated = lufs (value);

    if (ebur128_loudness_range (file->meter, &value) == EBUR128_SUCCESS && std::isfinite (value))
        figures.range = value;

    figures.highestMomentary = highestMomentary;
    figures.highestShortTerm = highestShortTerm;

    for (int channel = 0; channel < 2; ++channel)
    {
        double peak = 0.0;
        ebur128_true_peak (file->meter, (unsigned int) juce::jmin (channel, numChannels - 1), &peak);
        figures.truePeak[channel] = peak > 0.0 ? 20.0 * std::log10 (peak) : -std::numeric_limits<double>::infinity();
    }

    return figures;
}
