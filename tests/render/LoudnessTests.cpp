// Loudness and true peak: the EBU's test signals that can be made from sines, the fold to mono
// against what the fold must do to known signals, real mixes against ffmpeg's ebur128 filter,
// an independent meter, and every figure against libebur128 driven directly, in the plainest
// way, as the renderer once drove it.

#include "Loudness.h"
#include "RenderTestSupport.h"
#include "TruePeak.h"

#include "Headless.h"

#include <ebur128.h>

#include <limits>
#include <regex>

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

Loudness::Figures measure (const juce::AudioBuffer<float>& audio, int block = 512)
{
    Loudness loudness (rate, audio.getNumChannels());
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
            EXPECT_NEAR (figures.range, *c.range, 1.0) << c.name;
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

    juce::ChildProcess ffmpeg;
    ASSERT_TRUE (ffmpeg.start (juce::StringArray { "ffmpeg", "-nostats", "-hide_banner", "-i", file.getFullPathName(), "-af", "ebur128=peak=true", "-f", "null", "-" }))
        << "ffmpeg is missing: scripts/deps.sh installs it";
    const auto report = ffmpeg.readAllProcessOutput().toStdString();
    ASSERT_EQ (ffmpeg.getExitCode(), 0u) << report;

    std::smatch integrated, peak;
    const auto summary = report.substr (std::min (report.size(), report.rfind ("Summary:")));
    ASSERT_TRUE (std::regex_search (summary, integrated, std::regex (R"(I:\s+(-?[0-9.]+) LUFS)"))) << report;
    ASSERT_TRUE (std::regex_search (summary, peak, std::regex (R"(True peak:\s+Peak:\s+(-?[0-9.]+) dBFS)"))) << report;

    const auto figures = measure (mix);
    ASSERT_TRUE (figures.integrated);
    EXPECT_NEAR (*figures.integrated, std::stod (integrated[1]), 0.1) << summary;
    EXPECT_NEAR (std::max (figures.truePeak[0], figures.truePeak[1]), std::stod (peak[1]), 0.2) << summary;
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
        EXPECT_LE (figures.truePeak[channel], amplitude + 0.2) << channel;
        EXPECT_GE (figures.truePeak[channel], amplitude - 0.4) << channel;
        EXPECT_GT (amplitude - samplePeak, channel == 0 ? 0.0 : 0.5) << "the test signal should hide its crests between the samples";
    }
}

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
std::vector<double> truePeaks (const juce::AudioBuffer<float>& audio, double sampleRate, int block = 997)
{
    TruePeak meter (sampleRate, audio.getNumChannels());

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
    const auto sine = [] (double rate, double hz, double phase, double amplitude)
    {
        return stereo (
            1.0, [=] (double t)
            {
                           const auto s = std::min (1.0, t / 0.01) * amplitude * std::sin (twoPi * hz * t + phase);
                           return std::pair { s, -0.5 * s }; },
            rate);
    };

    const auto noise = [&random] (double rate)
    {
        return stereo (
            1.0, [&random] (double)
            { return std::pair { random.nextDouble() * 1.6 - 0.8, random.nextDouble() * 0.2 - 0.1 }; },
            rate);
    };

    const auto square = [] (double rate)
    {
        return stereo (
            1.0, [] (double t)
            {
                           const auto s = std::fmod (t * 1000.0, 1.0) < 0.5 ? 1.0 : -1.0;
                           return std::pair { s, 0.5 * s }; },
            rate);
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

namespace
{
// The figures as libebur128 gives them fed in the plainest way: both channels of the fold,
// every window read whole from the library, its own true peak, samples that are not numbers as
// silence. Steps of 100 ms are handed over as the renderer does, and a part step at each frame
// in `measuredAt` and at the end.
Loudness::Figures libraryFigures (const juce::AudioBuffer<float>& audio, double sampleRate, std::vector<int> measuredAt)
{
    const auto channels = audio.getNumChannels();
    const auto hz = (unsigned long) std::lround (sampleRate);
    auto* file = ebur128_init ((unsigned int) channels, hz, EBUR128_MODE_I | EBUR128_MODE_LRA | EBUR128_MODE_S | EBUR128_MODE_TRUE_PEAK | EBUR128_MODE_HISTOGRAM);
    auto* fold = ebur128_init ((unsigned int) channels, hz, EBUR128_MODE_I | EBUR128_MODE_HISTOGRAM);

    if (channels == 1)
    {
        ebur128_set_channel (file, 0, EBUR128_CENTER);
        ebur128_set_channel (fold, 0, EBUR128_CENTER);
    }

    const auto step = (int) std::lround (sampleRate / 10.0);
    Loudness::Figures figures;
    measuredAt.push_back (audio.getNumSamples());

    const auto raise = [] (std::optional<double>& highest, double value)
    {
        if (std::isfinite (value) && (! highest || value > *highest))
            highest = value;
    };

    for (int start = 0, next = 0; start < audio.getNumSamples(); start = next)
    {
        next = std::min (start + step, *std::upper_bound (measuredAt.begin(), measuredAt.end(), start));
        std::vector<float> interleaved, folded;

        for (int i = start; i < next; ++i)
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

        ebur128_add_frames_float (file, interleaved.data(), (size_t) (next - start));
        ebur128_add_frames_float (fold, folded.data(), (size_t) (next - start));
        double value = 0.0;
        ebur128_loudness_momentary (file, &value);
        raise (figures.highestMomentary, value);
        ebur128_loudness_shortterm (file, &value);
        raise (figures.highestShortTerm, value);
    }

    double value = 0.0;
    ebur128_loudness_global (file, &value);
    figures.integrated = value;
    ebur128_loudness_global (fold, &value);
    figures.monoFoldIntegrated = value;
    ebur128_loudness_range (file, &value);
    figures.range = value;

    for (int channel = 0; channel < 2; ++channel)
    {
        ebur128_true_peak (file, (unsigned int) std::min (channel, channels - 1), &value);
        figures.truePeak[channel] = 20.0 * std::log10 (value);
    }

    ebur128_destroy (&file);
    ebur128_destroy (&fold);
    return figures;
}
} // namespace

// The fold measured as one channel counted twice, the windows added up from steps read once,
// the true peak of our own: none of it may change a figure. At 11025 Hz the library's 100 ms
// window is a frame short of a step, so there every window is read whole.
TEST (Loudness, ReadsWhatLibebur128ReadsWhenDrivenDirectly)
{
    struct Case
    {
        const char* name;
        double sampleRate;
        int channels;
        std::vector<int> measuredAt; // frames, multiples of the 512-frame blocks
        bool nonNumbers = false; // NaN and infinity here and there
    };

    const std::vector<Case> cases {
        { "48 kHz stereo", 48000.0, 2, {} },
        { "44.1 kHz stereo, measured twice on the way", 44100.0, 2, { 51200, 256000 } },
        { "48 kHz mono", 48000.0, 1, {} },
        { "11025 Hz stereo", 11025.0, 2, { 25600 } },
        { "48 kHz stereo with NaN and infinity", 48000.0, 2, {}, true },
    };

    for (const auto& c : cases)
    {
        juce::AudioBuffer<float> mix (2, (int) (12.0 * c.sampleRate));
        headless::StereoTestMix (c.sampleRate).fill (mix);
        // Louder in the middle, so that the highest windows are not the first ones read whole.
        mix.applyGainRamp (0, mix.getNumSamples() / 2, 0.3f, 1.0f);
        juce::AudioBuffer<float> audio (c.channels, mix.getNumSamples());

        for (int channel = 0; channel < c.channels; ++channel)
            audio.copyFrom (channel, 0, mix, channel, 0, mix.getNumSamples());

        for (int i = 1234; c.nonNumbers && i < audio.getNumSamples(); i += 4321)
        {
            audio.setSample (0, i, std::numeric_limits<float>::quiet_NaN());
            audio.setSample (1, i + 7, -std::numeric_limits<float>::infinity());
        }

        Loudness loudness (c.sampleRate, c.channels);
        juce::AudioBuffer<float> part (c.channels, 512);

        for (int start = 0; start < audio.getNumSamples(); start += 512)
        {
            if (std::find (c.measuredAt.begin(), c.measuredAt.end(), start) != c.measuredAt.end())
                loudness.measure();

            const auto frames = std::min (512, audio.getNumSamples() - start);

            for (int channel = 0; channel < c.channels; ++channel)
                part.copyFrom (channel, 0, audio, channel, start, frames);

            loudness.add (part, frames);
        }

        const auto ours = loudness.measure();
        const auto library = libraryFigures (audio, c.sampleRate, c.measuredAt);

        ASSERT_TRUE (ours.integrated && ours.monoFoldIntegrated && ours.highestMomentary && ours.highestShortTerm) << c.name;
        EXPECT_NEAR (*ours.integrated, *library.integrated, 1e-9) << c.name;
        EXPECT_NEAR (*ours.monoFoldIntegrated, *library.monoFoldIntegrated, 1e-9) << c.name;
        EXPECT_NEAR (ours.range, library.range, 1e-9) << c.name;
        EXPECT_NEAR (*ours.highestMomentary, *library.highestMomentary, 1e-9) << c.name;
        EXPECT_NEAR (*ours.highestShortTerm, *library.highestShortTerm, 1e-9) << c.name;

        for (int channel = 0; channel < 2; ++channel)
            EXPECT_NEAR (ours.truePeak[channel], library.truePeak[channel], 0.1) << c.name << ", channel " << channel;
    }
}
