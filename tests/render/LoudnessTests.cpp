// Loudness: the EBU's test signals that can be made from sines, the fold to mono against what the
// fold must do to known signals, real mixes against ffmpeg's ebur128 filter, the true peaks of
// sines whose crests fall between the samples, and every loudness figure against libebur128 in
// its exact mode and a computation from the library's own windows read every 100 ms.

#include "RenderTestSupport.h"
#include "analysis/Loudness.h"

#include "Headless.h"

#include <ebur128.h>

#include <limits>
#include <optional>

using namespace rendertest;

namespace
{
constexpr double rate = 48000.0;

double gain (double decibels) { return std::pow (10.0, decibels / 20.0); }

// A 1 kHz sine in both channels whose level steps through (dBFS, seconds) pairs.
juce::AudioBuffer<float> steppedSine (std::vector<std::pair<double, double>> steps)
{
    double total = 0.0;

    for (const auto& step : steps)
        total += step.second;

    return stereo (total, [steps] (double t)
                   {
                       auto level = steps.back().first;

                       auto start = 0.0;

                       for (const auto& step : steps)
                       {
                           if (t < start + step.second)
                           {
                               level = step.first;
                               break;
                           }

                           start += step.second;
                       }

                       const auto s = gain (level) * std::sin (twoPi * 1000.0 * t);
                       return std::pair { s, s }; });
}

Loudness::Figures measure (const juce::AudioBuffer<float>& audio, int block = 512, double sampleRate = rate, bool fused = true)
{
    Loudness loudness (sampleRate, audio.getNumChannels());
    loudness.setFused (fused);
    juce::AudioBuffer<float> part (audio.getNumChannels(), block);

    for (int start = 0; start < audio.getNumSamples(); start += block)
    {
        const auto frames = std::min (block, audio.getNumSamples() - start);

        for (int channel = 0; channel < audio.getNumChannels(); ++channel)
            part.copyFrom (channel, 0, audio, channel, start, frames);

        loudness.add (part, frames);
    }

    return loudness.measure();
}
} // namespace

// EBU Tech 3341 (loudness) and 3342 (loudness range): the cases built from 1 kHz sines.
TEST (Loudness, TheEbuSineTestCasesReadTheirPublishedValues)
{
    struct Case
    {
        const char* name;
        juce::AudioBuffer<float> audio;
        std::optional<double> integrated, range;
    };

    const std::vector<Case> cases {
        { "3341 case 1: -23 dBFS", steppedSine ({ { -23.0, 20.0 } }), -23.0, std::nullopt },
        { "3341 case 2: -33 dBFS", steppedSine ({ { -33.0, 20.0 } }), -33.0, std::nullopt },
        { "3341 case 3: -36, -23, -36 dBFS", steppedSine ({ { -36.0, 10.0 }, { -23.0, 60.0 }, { -36.0, 10.0 } }), -23.0, std::nullopt },
        { "3341 case 4: -72 to -23 and back", steppedSine ({ { -72.0, 10.0 }, { -36.0, 10.0 }, { -23.0, 60.0 }, { -36.0, 10.0 }, { -72.0, 10.0 } }), -23.0, std::nullopt },
        { "3342 case 1: -20 then -30 dBFS", steppedSine ({ { -20.0, 20.0 }, { -30.0, 20.0 } }), std::nullopt, 10.0 },
        { "3342 case 2: -20 then -15 dBFS", steppedSine ({ { -20.0, 20.0 }, { -15.0, 20.0 } }), std::nullopt, 5.0 },
    };

    for (const auto& c : cases)
    {
        const auto figures = measure (c.audio);
        ASSERT_TRUE (figures.integrated) << c.name;

        if (c.integrated)
        {
            EXPECT_NEAR (*figures.integrated, *c.integrated, 0.1) << c.name;
        }

        if (c.range)
        {
            ASSERT_TRUE (figures.range) << c.name;
            EXPECT_NEAR (*figures.range, *c.range, 1.0) << c.name;
        }

        // A sine's true peak is its sample peak.
        EXPECT_NEAR (figures.truePeak[0], 20.0 * std::log10 (c.audio.getMagnitude (0, 0, c.audio.getNumSamples())), 0.2) << c.name;
    }
}

// The fold is (L + R) / 2 on both channels: the same signal in both loses nothing, unrelated
// signals of equal power lose 3 LU, a channel and its inverse leave nothing to measure.
TEST (Loudness, TheFoldToMonoLosesWhatTheFoldMustLose)
{
    juce::Random random (11);
    const auto noise = [&random]
    { return random.nextDouble() * 2.0 - 1.0; };

    struct Case
    {
        const char* name;
        juce::AudioBuffer<float> audio;
        std::optional<double> loss; // none: nothing left after the fold
    };

    const std::vector<Case> cases {
        { "identical", stereo (10.0, [] (double t)
                               {
                                   const auto s = 0.1 * std::sin (twoPi * 1000.0 * t);
                                   return std::pair { s, s }; }),
          0.0 },
        { "unrelated noise", stereo (10.0, [&noise] (double)
                                     { return std::pair { 0.1 * noise(), 0.1 * noise() }; }),
          3.0 },
        { "one side only", stereo (10.0, [] (double t)
                                   { return std::pair { 0.1 * std::sin (twoPi * 1000.0 * t), 0.0 }; }),
          3.0 },
        { "inverted", stereo (10.0, [] (double t)
                              {
                                  const auto s = 0.1 * std::sin (twoPi * 1000.0 * t);
                                  return std::pair { s, -s }; }),
          std::nullopt },
    };

    for (const auto& c : cases)
    {
        const auto figures = measure (c.audio, 1000);
        ASSERT_TRUE (figures.integrated) << c.name;

        if (! c.loss)
        {
            EXPECT_FALSE (figures.monoFoldIntegrated) << c.name;
            continue;
        }

        ASSERT_TRUE (figures.monoFoldIntegrated) << c.name;
        EXPECT_NEAR (*figures.integrated - *figures.monoFoldIntegrated, *c.loss, 0.1) << c.name;
    }
}

// A real mix, written to WAV and measured by ffmpeg's ebur128 filter as well.
TEST (Loudness, AgreesWithFfmpegsMeterOnARealMix)
{
    Folder folder;
    juce::WavAudioFormat wav;
    juce::AudioBuffer<float> mix (2, (int) (12.0 * rate));
    headless::StereoTestMix (rate).fill (mix);
    const auto file = folder / "mix.wav";
    writeAudio (file, wav, mix, rate, 32);

    const auto meter = ffmpegMeter ({ "-i", file.getFullPathName() });
    ASSERT_TRUE (meter.ok) << meter.report;

    const auto figures = measure (mix);
    ASSERT_TRUE (figures.integrated);
    EXPECT_NEAR (*figures.integrated, meter.integrated, 0.1) << meter.report;
    EXPECT_NEAR (std::max (figures.truePeak[0], figures.truePeak[1]), meter.truePeak, 0.2) << meter.report;
}

// Sines whose crests fall between the samples: their true peaks are their amplitudes, above
// their sample peaks; a quarter of the sample rate at 45 degrees is EBU Tech 3341's own case.
// (ffmpeg's meter reads up to 0.3 dB high on such steady sines.)
TEST (Loudness, TruePeaksBetweenTheSamplesAreTheSinesAmplitudes)
{
    const auto audio = stereo (2.0, [] (double t)
                               { return std::pair { 0.7 * std::sin (twoPi * 4001.0 * t + 0.7), 0.5 * std::sin (twoPi * 12000.0 * t + 0.25 * juce::MathConstants<double>::pi) }; });
    const auto figures = measure (audio);

    for (int channel = 0; channel < 2; ++channel)
    {
        const auto samplePeak = 20.0 * std::log10 (audio.getMagnitude (channel, 0, audio.getNumSamples()));
        const auto amplitude = 20.0 * std::log10 (channel == 0 ? 0.7 : 0.5);
        // EBU Tech 3341 allows a true-peak meter +0.2 to -0.4 dB.
        EXPECT_LE (figures.truePeak[(size_t) channel], amplitude + 0.2) << channel;
        EXPECT_GE (figures.truePeak[(size_t) channel], amplitude - 0.4) << channel;
        EXPECT_GT (amplitude - samplePeak, channel == 0 ? 0.0 : 0.5) << "the test signal should hide its crests between the samples";
    }
}

namespace
{
struct Expected
{
    std::optional<double> integrated, fold; // libebur128's own, in its exact mode
    std::optional<double> directIntegrated, directRange; // from its windows, gated here
    std::optional<double> highestMomentary, highestShortTerm;
};

std::optional<double> finite (double value)
{
    return std::isfinite (value) ? std::optional<double> (value) : std::nullopt;
}

double energyOf (double lufs) { return std::pow (10.0, (lufs + 0.691) / 10.0); }
double lufsOf (double energy) { return -0.691 + 10.0 * std::log10 (energy); }

// The windows above -70 LUFS and `relative` LU below their mean energy.
std::vector<double> aboveTheGates (const std::vector<double>& windows, double relative)
{
    std::vector<double> absolute;
    std::copy_if (windows.begin(), windows.end(), std::back_inserter (absolute), [] (double l)
                  { return l > -70.0; });
    double sum = 0.0;

    for (const auto l : absolute)
        sum += energyOf (l);

    std::vector<double> kept;

    if (! absolute.empty())
    {
        const auto gate = lufsOf (sum / (double) absolute.size()) + relative;
        std::copy_if (absolute.begin(), absolute.end(), std::back_inserter (kept), [gate] (double l)
                      { return l > gate; });
    }

    return kept;
}

// The percentile between the two nearest of the sorted values, at (n - 1) p.
double interpolatedPercentile (std::vector<double> values, double p)
{
    std::sort (values.begin(), values.end());
    double whole = 0.0;
    const auto fraction = std::modf (p * (double) (values.size() - 1), &whole);
    const auto lower = values[(size_t) whole];
    return lower + fraction * (values[std::min ((size_t) whole + 1, values.size() - 1)] - lower);
}

// libebur128 in its exact (not histogram) mode, fed 100 ms at a time, with its momentary and
// short-term loudness read after every step: its integrated loudness as it is, and from the
// 400 ms and 3 s windows read, gated here, the loudness range as BS.1770 and EBU Tech 3342
// define it, from a window every 100 ms (the library takes one a second for its own). The
// fold is its own pair of channels; samples that are not numbers are silence.
Expected expected (const juce::AudioBuffer<float>& audio, double sampleRate)
{
    const auto channels = audio.getNumChannels();
    const auto hz = (unsigned long) std::lround (sampleRate);
    auto* file = ebur128_init ((unsigned int) channels, hz, EBUR128_MODE_M | EBUR128_MODE_S | EBUR128_MODE_I);
    auto* fold = ebur128_init ((unsigned int) channels, hz, EBUR128_MODE_I);

    if (channels == 1)
    {
        ebur128_set_channel (file, 0, EBUR128_CENTER);
        ebur128_set_channel (fold, 0, EBUR128_CENTER);
    }

    const auto step = (int) std::lround (sampleRate / 10.0);
    std::vector<double> momentary, shortTerm;
    Expected result;

    const auto raise = [] (std::optional<double>& highest, double value)
    {
        if (std::isfinite (value) && (! highest || value > *highest))
            highest = value;
    };

    for (int start = 0, steps = 1; start < audio.getNumSamples(); start += step, ++steps)
    {
        const auto frames = std::min (step, audio.getNumSamples() - start);
        std::vector<float> interleaved, folded;

        for (int i = start; i < start + frames; ++i)
        {
            float sum = 0.0f;

            for (int channel = 0; channel < channels; ++channel)
            {
                const auto sample = audio.getSample (channel, i);
                interleaved.push_back (std::isfinite (sample) ? sample : 0.0f);
                sum += interleaved.back();
            }

            for (int channel = 0; channel < channels; ++channel)
                folded.push_back (channels == 2 ? sum * 0.5f : sum);
        }

        ebur128_add_frames_float (file, interleaved.data(), (size_t) frames);
        ebur128_add_frames_float (fold, folded.data(), (size_t) frames);

        if (frames < step)
            break;

        double value = 0.0;
        ebur128_loudness_momentary (file, &value);
        raise (result.highestMomentary, value);

        if (steps >= 4)
            momentary.push_back (value);

        ebur128_loudness_shortterm (file, &value);
        raise (result.highestShortTerm, value);

        if (steps >= 30)
            shortTerm.push_back (value);
    }

    double value = 0.0;
    ebur128_loudness_global (file, &value);
    result.integrated = finite (value);
    ebur128_loudness_global (fold, &value);
    result.fold = finite (value);
    ebur128_destroy (&file);
    ebur128_destroy (&fold);

    if (const auto blocks = aboveTheGates (momentary, -10.0); ! blocks.empty())
    {
        double sum = 0.0;

        for (const auto l : blocks)
            sum += energyOf (l);

        result.directIntegrated = lufsOf (sum / (double) blocks.size());
    }

    const auto windows = aboveTheGates (shortTerm, -20.0);
    result.directRange = windows.empty() ? 0.0 : interpolatedPercentile (windows, 0.95) - interpolatedPercentile (windows, 0.10);
    return result;
}

// A 1 kHz sine in both channels whose level swells between -30 and -10 dBFS and back every 10 s.
juce::AudioBuffer<float> swellingSine (double seconds)
{
    return stereo (seconds, [] (double t)
                   {
                       const auto s = gain (-20.0 + 10.0 * std::sin (twoPi * t / 10.0)) * std::sin (twoPi * 1000.0 * t);
                       return std::pair { s, s }; });
}

// Noise in stretches of 0.7 s, each at a level of its own from -50 to -5 dBFS, the right
// channel partly its own.
juce::AudioBuffer<float> randomMix (double seconds, int seed, double sampleRate = rate)
{
    juce::Random random (seed);
    auto level = 0.0;
    auto stretch = -1;

    return stereo (
        seconds, [&] (double t)
        {
                       if ((int) (t / 0.7) != stretch)
                       {
                           stretch = (int) (t / 0.7);
                           level = gain (-50.0 + 45.0 * random.nextDouble());
                       }

                       const auto shared = random.nextDouble() * 2.0 - 1.0;
                       return std::pair { level * shared, level * (0.6 * shared + 0.4 * (random.nextDouble() * 2.0 - 1.0)) }; },
        sampleRate);
}
} // namespace

// Every loudness figure, exact: against libebur128 in its exact mode and against the windows it
// reads every 100 ms, gated and ranked in the test, within 0.01 LU. A swell and random levels
// show what a range from one window a second gets wrong; the steps of EBU Tech 3342 do not.
TEST (Loudness, AgreesWithLibebur128AndADirectComputationWithinAHundredthOfALu)
{
    struct Case
    {
        const char* name;
        double sampleRate;
        juce::AudioBuffer<float> audio;
    };

    const auto channelsOf = [] (juce::AudioBuffer<float> audio, int channels)
    {
        audio.setSize (channels, audio.getNumSamples(), true);
        return audio;
    };

    const auto testMix = [] (double sampleRate)
    {
        juce::AudioBuffer<float> mix (2, (int) (12.0 * sampleRate));
        headless::StereoTestMix (sampleRate).fill (mix);
        // Louder in the middle, so that the highest windows are not the first ones.
        mix.applyGainRamp (0, mix.getNumSamples() / 2, 0.3f, 1.0f);
        return mix;
    };

    auto withNonNumbers = testMix (rate);

    for (int i = 1234; i < withNonNumbers.getNumSamples(); i += 4321)
    {
        withNonNumbers.setSample (0, i, std::numeric_limits<float>::quiet_NaN());
        withNonNumbers.setSample (1, i + 7, -std::numeric_limits<float>::infinity());
    }

    std::vector<Case> cases;
    cases.push_back ({ "3342 case 1: -20 then -30 dBFS", rate, steppedSine ({ { -20.0, 20.0 }, { -30.0, 20.0 } }) });
    cases.push_back ({ "3342 case 3: -40, -20, -40 dBFS", rate, steppedSine ({ { -40.0, 10.0 }, { -20.0, 10.0 }, { -40.0, 10.0 } }) });
    cases.push_back ({ "3341 case 4: -72 to -23 and back", rate, steppedSine ({ { -72.0, 10.0 }, { -36.0, 10.0 }, { -23.0, 60.0 }, { -36.0, 10.0 }, { -72.0, 10.0 } }) });
    cases.push_back ({ "a swell of +-10 dB over 10 s", rate, swellingSine (20.0) });
    cases.push_back ({ "a swell, 33.3 s", rate, swellingSine (33.3) });
    cases.push_back ({ "random levels", rate, randomMix (40.0, 3) });
    cases.push_back ({ "random levels, another draw", rate, randomMix (25.05, 17) });
    cases.push_back ({ "random levels, mono", rate, channelsOf (randomMix (30.0, 8), 1) });
    cases.push_back ({ "random levels, 44.1 kHz", 44100.0, randomMix (20.0, 4, 44100.0) });
    cases.push_back ({ "the test mix, 11025 Hz", 11025.0, testMix (11025.0) });
    cases.push_back ({ "the test mix with NaN and infinity", rate, std::move (withNonNumbers) });
    cases.push_back ({ "random levels just above the lowest rate, 3400 Hz", 3400.0, randomMix (20.0, 5, 3400.0) });
    cases.push_back ({ "random levels, 192 kHz", 192000.0, randomMix (10.0, 6, 192000.0) });
    // An hour of programme: 36,000 gating blocks and as many short-term windows, at a rate that
    // keeps the test quick.
    cases.push_back ({ "random levels for an hour, 8 kHz", 8000.0, randomMix (3600.0, 9, 8000.0) });

    for (const auto& c : cases)
    {
        const auto reference = expected (c.audio, c.sampleRate);
        ASSERT_TRUE (reference.integrated && reference.fold && reference.directIntegrated && reference.directRange) << c.name;

        // Both channels at once with fused multiply-adds, where the processor has them, and one
        // rounding after another: the same figures either way.
        const auto fused = measure (c.audio, 997, c.sampleRate, true), plain = measure (c.audio, 997, c.sampleRate, false);

        for (const auto* figures : { &fused, &plain })
        {
            const auto& ours = *figures;
            const auto name = juce::String (c.name) + (figures == &fused ? ", fused" : ", plain");

            ASSERT_TRUE (ours.integrated && ours.monoFoldIntegrated && ours.range && ours.highestMomentary && ours.highestShortTerm) << name;
            EXPECT_NEAR (*ours.integrated, *reference.integrated, 0.01) << name;
            EXPECT_NEAR (*ours.integrated, *reference.directIntegrated, 0.01) << name;
            EXPECT_NEAR (*ours.monoFoldIntegrated, *reference.fold, 0.01) << name;
            EXPECT_NEAR (*ours.range, *reference.directRange, 0.01) << name;
            EXPECT_NEAR (*ours.highestMomentary, *reference.highestMomentary, 0.01) << name;
            EXPECT_NEAR (*ours.highestShortTerm, *reference.highestShortTerm, 0.01) << name;
        }

        EXPECT_NEAR (*fused.integrated, *plain.integrated, 1e-9) << c.name;
        EXPECT_NEAR (*fused.monoFoldIntegrated, *plain.monoFoldIntegrated, 1e-9) << c.name;
        EXPECT_NEAR (*fused.highestShortTerm, *plain.highestShortTerm, 1e-9) << c.name;
    }
}

// A float file may be far louder than full scale, and reads as loud as it is; at a rate that
// cannot be K-weighted there is no loudness at all, only the true peak.
TEST (Loudness, MeasuresWhatIsThereOrNothing)
{
    const auto loud = steppedSine ({ { 32.0, 5.0 } });
    const auto figures = measure (loud);
    ASSERT_TRUE (figures.integrated && figures.highestMomentary);
    EXPECT_NEAR (*figures.integrated, 32.0, 0.02);
    EXPECT_NEAR (*figures.integrated, *expected (loud, rate).integrated, 0.01);
    EXPECT_NEAR (*figures.highestMomentary, 32.0, 0.02);

    for (const auto sampleRate : { 1000.0, 2000.0, 3000.0, 3363.0 })
    {
        const auto tone = stereo (
            2.0, [] (double t)
            {
                const auto s = 0.5 * std::sin (twoPi * 100.0 * t);
                return std::pair { s, s }; },
            sampleRate);
        const auto unweighed = measure (tone, 512, sampleRate);
        const auto where = juce::String (sampleRate) + " Hz";

        EXPECT_FALSE (unweighed.integrated || unweighed.monoFoldIntegrated || unweighed.range || unweighed.highestMomentary || unweighed.highestShortTerm) << where;
        EXPECT_TRUE (unweighed.whyNoIntegrated.contains ("cannot be measured at")) << unweighed.whyNoIntegrated;
        EXPECT_TRUE (Loudness::whyUnmeasurable (sampleRate)) << where;
        EXPECT_NEAR (unweighed.truePeak[0], 20.0 * std::log10 (0.5), 0.1) << where;
    }

    EXPECT_FALSE (Loudness::whyUnmeasurable (3364.0));
}
