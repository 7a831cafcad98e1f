// Loudness and true peak: the EBU's test signals that can be made from sines, the fold to mono
// against what the fold must do to known signals, and real mixes against ffmpeg's ebur128
// filter, an independent meter.

#include "Loudness.h"
#include "RenderTestSupport.h"

#include "Headless.h"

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
