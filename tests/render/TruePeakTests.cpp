// The true-peak meter against libebur128's and against known answers: sines at rates from 44.1 to
// 192 kHz, square waves, noise, an impulse, a crest between two samples, samples that are not
// numbers and silence; a crest wherever it falls against the blocks; and its eight-wide and
// four-wide filters, which agree to the bit.

#include "RenderTestSupport.h"
#include "analysis/TruePeak.h"

#include <ebur128.h>

#include <limits>
#include <optional>

using namespace rendertest;

namespace
{
constexpr auto silence = -std::numeric_limits<double>::infinity();

// libebur128's own true peak of a signal, the independent reference; it is handed the samples
// that are not numbers as silence, as the renderer measures them.
std::vector<double> libraryTruePeaks (const juce::AudioBuffer<float>& audio, double sampleRate)
{
    const auto channels = audio.getNumChannels();
    auto* meter = ebur128_init ((unsigned int) channels, (unsigned long) sampleRate, EBUR128_MODE_TRUE_PEAK);
    std::vector<float> interleaved;

    for (int i = 0; i < audio.getNumSamples(); ++i)
        for (int channel = 0; channel < channels; ++channel)
        {
            const auto sample = audio.getSample (channel, i);
            interleaved.push_back (std::isfinite (sample) ? sample : 0.0f);
        }

    ebur128_add_frames_float (meter, interleaved.data(), (size_t) audio.getNumSamples());
    std::vector<double> peaks;

    for (int channel = 0; channel < channels; ++channel)
    {
        double peak = 0.0;
        ebur128_true_peak (meter, (unsigned int) channel, &peak);
        peaks.push_back (peak > 0.0 ? 20.0 * std::log10 (peak) : silence);
    }

    ebur128_destroy (&meter);
    return peaks;
}

// Blocks of an odd length, so that some end partway through the filter's groups of samples.
std::vector<double> truePeaks (const juce::AudioBuffer<float>& audio, double sampleRate, int block = 997, std::optional<bool> eightWide = {})
{
    TruePeak meter (sampleRate, audio.getNumChannels());

    if (eightWide)
        meter.setEightWide (*eightWide);

    for (int start = 0; start < audio.getNumSamples(); start += block)
    {
        std::vector<const float*> channels;

        for (int channel = 0; channel < audio.getNumChannels(); ++channel)
            channels.push_back (audio.getReadPointer (channel, start));

        meter.add (channels.data(), std::min (block, audio.getNumSamples() - start));
    }

    std::vector<double> peaks;

    for (int channel = 0; channel < audio.getNumChannels(); ++channel)
        peaks.push_back (meter.decibels (channel));

    return peaks;
}

// Two samples of 0.9 in silence: the crest between them rises well above them.
juce::AudioBuffer<float> crestAt (int frame, int frames)
{
    return makeSignal (1, frames, [frame] (int, int i)
                       { return i == frame || i == frame + 1 ? 0.9 : 0.0; });
}
} // namespace

TEST (TruePeak, AgreesWithLibebur128AndKnownAnswers)
{
    const auto pi = juce::MathConstants<double>::pi;
    juce::Random random (5);

    struct Case
    {
        const char* name;
        double sampleRate;
        juce::AudioBuffer<float> audio;
        std::optional<double> known; // dBTP of the first channel, where the answer is known
    };

    // Faded in over 10 ms: a sine that starts at once overshoots its amplitude at the start, as
    // any band-limited signal does at a corner.
    const auto sine = [] (double sampleRate, double hz, double phase, double amplitude)
    {
        return stereo (
            1.0, [=] (double t)
            {
                           const auto s = std::min (1.0, t / 0.01) * amplitude * std::sin (twoPi * hz * t + phase);
                           return std::pair { s, -0.5 * s }; },
            sampleRate);
    };

    const auto noise = [&random] (double sampleRate)
    {
        return stereo (
            1.0, [&random] (double)
            { return std::pair { random.nextDouble() * 1.6 - 0.8, random.nextDouble() * 0.2 - 0.1 }; },
            sampleRate);
    };

    const auto square = [] (double sampleRate)
    {
        return stereo (
            1.0, [] (double t)
            {
                           const auto s = std::fmod (t * 1000.0, 1.0) < 0.5 ? 1.0 : -1.0;
                           return std::pair { s, 0.5 * s }; },
            sampleRate);
    };

    auto withNonNumbers = sine (48000.0, 997.0, 0.0, 0.5);

    for (int i = 100; i < withNonNumbers.getNumSamples(); i += 1000)
    {
        withNonNumbers.setSample (0, i, std::numeric_limits<float>::quiet_NaN());
        withNonNumbers.setSample (1, i, std::numeric_limits<float>::infinity());
    }

    auto impulse = makeSignal (2, 48000, [] (int channel, int i)
                               { return i == 20000 ? (channel == 0 ? 1.0 : -0.25) : 0.0; });
    juce::AudioBuffer<float> silent (2, 48000);
    silent.clear();

    const std::vector<Case> cases {
        { "fs/4 at 45 degrees, sampled at +-0.7071", 48000.0, sine (48000.0, 12000.0, 0.25 * pi, 1.0), 0.0 },
        { "fs/4 at 45 degrees, 44.1 kHz", 44100.0, sine (44100.0, 11025.0, 0.25 * pi, 0.5), -6.02 },
        { "near fs/4, drifting through the phases", 48000.0, sine (48000.0, 11993.0, 0.3, 0.8), -1.94 },
        { "fs/6 with its crests between the samples", 48000.0, sine (48000.0, 8000.0, 0.0, 1.0), 0.0 },
        { "near fs/6", 44100.0, sine (44100.0, 7351.0, 0.1, 0.7), -3.10 },
        { "fs/4 at 45 degrees, 96 kHz", 96000.0, sine (96000.0, 24000.0, 0.25 * pi, 1.0), std::nullopt },
        { "near fs/6, 96 kHz", 96000.0, sine (96000.0, 16003.0, 0.2, 0.9), -0.92 },
        { "192 kHz: the sample peak", 192000.0, sine (192000.0, 48000.0, 0.25 * pi, 1.0), -3.01 },
        { "full-scale square wave", 48000.0, square (48000.0), std::nullopt },
        { "full-scale square wave, 96 kHz", 96000.0, square (96000.0), std::nullopt },
        { "noise", 48000.0, noise (48000.0), std::nullopt },
        { "noise, 44.1 kHz", 44100.0, noise (44100.0), std::nullopt },
        { "noise, 96 kHz", 96000.0, noise (96000.0), std::nullopt },
        { "noise, 192 kHz", 192000.0, noise (192000.0), std::nullopt },
        { "a single impulse", 48000.0, std::move (impulse), 0.0 },
        { "a crest between two samples, mono", 48000.0, crestAt (30000, 48000), std::nullopt },
        { "NaN and infinity among the samples", 48000.0, std::move (withNonNumbers), std::nullopt },
        { "silence", 48000.0, std::move (silent), silence },
    };

    for (const auto& c : cases)
    {
        const auto ours = truePeaks (c.audio, c.sampleRate);
        const auto library = libraryTruePeaks (c.audio, c.sampleRate);

        for (int channel = 0; channel < c.audio.getNumChannels(); ++channel)
        {
            const auto index = (size_t) channel;

            if (std::isinf (library[index]))
            {
                EXPECT_EQ (ours[index], library[index]) << c.name << ", channel " << channel;
            }
            else
            {
                EXPECT_NEAR (ours[index], library[index], 0.1) << c.name << ", channel " << channel;
            }

            // Never below the sample peak.
            const auto samplePeak = c.audio.getMagnitude (channel, 0, c.audio.getNumSamples());

            if (std::isfinite (samplePeak) && samplePeak > 0.0f)
            {
                EXPECT_GE (ours[index], 20.0 * std::log10 (samplePeak) - 1e-6) << c.name << ", channel " << channel;
            }
        }

        if (c.known && std::isinf (*c.known))
        {
            EXPECT_EQ (ours[0], *c.known) << c.name;
        }
        else if (c.known)
        {
            EXPECT_NEAR (ours[0], *c.known, 0.1) << c.name;
        }
    }
}

// The filter's history carries over from block to block and from one pass of the work buffer
// to the next, and the last few outputs of a pass are computed one by one: wherever the crest
// falls against these, it reads the same as in the middle of a block.
TEST (TruePeak, ACrestReadsTheSameWhereverItFallsAgainstTheBlocks)
{
    const auto expected = truePeaks (crestAt (5000, 10000), 48000.0, 10000)[0];
    ASSERT_GT (expected, 20.0 * std::log10 (0.9) + 1.0) << "the crest should rise above its samples";

    for (const auto block : { 997, 5000 })
        for (const auto& [from, to] : { std::pair { 0, 12 }, std::pair { 985, 1035 }, std::pair { 1985, 2060 } })
            for (int frame = from; frame < to; ++frame)
                EXPECT_NEAR (truePeaks (crestAt (frame, 10000), 48000.0, block)[0], expected, 1e-5) << "crest at " << frame << " in blocks of " << block;
}

// Eight samples at a time, where the processor has AVX2, and four give the same peaks to the
// bit: at every oversampling factor, on noise and on crests that fall anywhere in a vector.
TEST (TruePeak, EightAtATimeAndFourAgreeToTheBit)
{
    if (! __builtin_cpu_supports ("avx2"))
        GTEST_SKIP() << "this processor has no AVX2";

    juce::Random random (3);
    juce::AudioBuffer<float> noise (2, 48000);

    for (int channel = 0; channel < 2; ++channel)
        for (int i = 0; i < noise.getNumSamples(); ++i)
            noise.setSample (channel, i, random.nextFloat() * 1.8f - 0.9f);

    for (const auto sampleRate : { 44100.0, 96000.0, 192000.0 })
    {
        EXPECT_EQ (truePeaks (noise, sampleRate, 997, true), truePeaks (noise, sampleRate, 997, false)) << sampleRate;

        for (int frame = 1000; frame < 1017; ++frame)
            EXPECT_EQ (truePeaks (crestAt (frame, 4000), sampleRate, 512, true), truePeaks (crestAt (frame, 4000), sampleRate, 512, false)) << sampleRate << ", crest at " << frame;
    }
}
