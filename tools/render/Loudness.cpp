#include "Loudness.h"

#include <ebur128.h>

#include <cmath>
#include <limits>

struct Loudness::State
{
    State (int channels, double rate, int modes, int monoChannel)
        : meter (ebur128_init ((unsigned int) channels, (unsigned long) std::lround (rate), modes | EBUR128_MODE_HISTOGRAM))
    {
        if (meter != nullptr && channels == 1)
            ebur128_set_channel (meter, 0, monoChannel);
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

// The library's own conversions between a mean square and loudness, so that a window put
// together from steps reads as the library would read it whole.
double energy (double loudness) { return std::pow (10.0, (loudness + 0.691) / 10.0); }
double loudnessOf (double energy) { return energy > 0.0 ? 10.0 * (std::log (energy) / std::log (10.0)) - 0.691 : -std::numeric_limits<double>::infinity(); }

float measured (float sample) { return std::isfinite (sample) ? sample : 0.0f; }
} // namespace

Loudness::Loudness (double sampleRate, int channels)
    // The library's true peak is left out: its oversampling, per sample and not vectorised, cost
    // more than everything else the renderer does together.
    : file (std::make_unique<State> (channels, sampleRate, EBUR128_MODE_I | EBUR128_MODE_LRA | EBUR128_MODE_S, EBUR128_CENTER))
    // A mono file is one channel, as BS.1770 weighs it, not a dual-mono pair. The fold needs
    // only its integrated loudness, and its two channels are the same: the library weighs one
    // channel as two, which reads the same as the pair for half the filtering.
    , fold (std::make_unique<State> (1, sampleRate, EBUR128_MODE_I, channels == 2 ? EBUR128_DUAL_MONO : EBUR128_CENTER))
    , truePeak (sampleRate, channels)
    , numChannels (channels)
    , framesPerStep (juce::jmax (1, (int) std::lround (sampleRate / 10.0)))
    , interleaved ((size_t) (framesPerStep * channels))
    , folded ((size_t) framesPerStep)
    // The library's window of 100 ms is rounded down, its steps to the nearest frame.
    , stepsReadable (std::lround (sampleRate) * 100 / 1000 == framesPerStep)
{
}

Loudness::~Loudness() = default;

void Loudness::add (const juce::AudioBuffer<float>& block, int frames)
{
    truePeak.add (block.getArrayOfReadPointers(), frames);

    for (int start = 0; start < frames;)
    {
        const auto run = juce::jmin (frames - start, framesPerStep - pending);
        collect (block, start, run);
        start += run;

        if ((pending += run) == framesPerStep)
            feed (pending);
    }
}

// Interleaves frames for the library, and folds them; a mono file is its own fold.
void Loudness::collect (const juce::AudioBuffer<float>& block, int start, int frames)
{
    auto* out = interleaved.data() + pending * numChannels;

    if (numChannels == 1)
    {
        const auto* in = block.getReadPointer (0, start);

        for (int i = 0; i < frames; ++i)
            out[i] = measured (in[i]);

        return;
    }

    const auto* left = block.getReadPointer (0, start);
    const auto* right = block.getReadPointer (1, start);
    auto* mono = folded.data() + pending;

    for (int i = 0; i < frames; ++i)
    {
        const auto l = measured (left[i]), r = measured (right[i]);
        out[2 * i] = l;
        out[2 * i + 1] = r;
        mono[i] = (l + r) * 0.5f;
    }
}

// Hands a step over; after each whole 100 ms step the momentary and short-term loudness are
// read, as a meter's display would show them.
void Loudness::feed (int frames)
{
    if (file->meter == nullptr || fold->meter == nullptr)
        return;

    ebur128_add_frames_float (file->meter, interleaved.data(), (size_t) frames);
    ebur128_add_frames_float (fold->meter, numChannels == 2 ? folded.data() : interleaved.data(), (size_t) frames);
    pending = 0;
    readWindows (frames);
}

// The library sums every sample of a window each time it is read, 30 steps for the short-term
// loudness; reading each step once and adding the steps up here costs a thirtieth of that. A
// part step (the end, or a measurement between the steps) breaks the run of whole steps, and
// until enough follow again the windows are read from the library itself.
void Loudness::readWindows (int frames)
{
    const auto raise = [] (std::optional<double>& highest, std::optional<double> value)
    {
        if (value && (! highest || *value > *highest))
            highest = value;
    };

    const auto sumOfLast = [this] (int steps)
    {
        auto sum = 0.0;

        for (int i = stepsPerShortTerm - steps; i < stepsPerShortTerm; ++i)
            sum += stepEnergies[(size_t) ((nextStep + i) % stepsPerShortTerm)];

        return sum;
    };

    double step = 0.0;

    if (frames == framesPerStep && stepsReadable && ebur128_loudness_window (file->meter, 100, &step) == EBUR128_SUCCESS)
    {
        stepEnergies[(size_t) nextStep] = energy (step);
        nextStep = (nextStep + 1) % stepsPerShortTerm;
        wholeSteps = juce::jmin (wholeSteps + 1, stepsPerShortTerm);
    }
    else
    {
        wholeSteps = 0;
    }

    double momentary = 0.0, shortTerm = 0.0;

    if (wholeSteps >= stepsPerMomentary)
        raise (highestMomentary, lufs (loudnessOf (sumOfLast (stepsPerMomentary) / stepsPerMomentary)));
    else if (ebur128_loudness_momentary (file->meter, &momentary) == EBUR128_SUCCESS)
        raise (highestMomentary, lufs (momentary));

    // Until three seconds have been heard the short-term window holds silence for the rest.
    if (wholeSteps >= stepsPerShortTerm)
        raise (highestShortTerm, lufs (loudnessOf (sumOfLast (stepsPerShortTerm) / stepsPerShortTerm)));
    else if (ebur128_loudness_shortterm (file->meter, &shortTerm) == EBUR128_SUCCESS)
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
        figures.truePeak[channel] = truePeak.decibels (juce::jmin (channel, numChannels - 1));

    return figures;
}
