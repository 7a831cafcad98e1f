// The figures of the whole signal, checked against signals with known answers and against an
// independent computation from the samples at every block size; the lowest correlation, whatever
// the blocks; samples that are not numbers; the memory a two-hour file takes; the text summary;
// and times and rates as the reports write them. BandFiguresTests.cpp checks the bands' figures.

#include "RenderTestSupport.h"

#include "common/Notation.h"

#include <algorithm>
#include <optional>
#include <vector>

#include <unistd.h>

using namespace rendertest;

namespace
{
constexpr double rate = 48000.0;

// The same quantities computed from the samples alone, written from their definitions: per
// block, each channel's largest magnitude; the correlation of the two channels over sums that
// forget at 0.9995 a sample, reset on blocks whose louder channel stays under -90 dBFS; silence,
// the runs of frames with both channels under -90 dBFS that last 10 ms or hold a whole block;
// the figures weighted by each block's frames that are not silence; the lowest of the readings
// made with 2000 frames or more since the sums were reset, and of the last reading of any run
// of blocks shorter than that.
struct Reference
{
    double peak[2] {};
    std::optional<double> lowest;
    double lowestAt = 0.0, mean = 0.0, belowZero = 0.0, belowMinusHalf = 0.0, silent = 0.0;

    static std::vector<bool> silentFrames (const juce::AudioBuffer<float>& audio, int block)
    {
        const auto n = audio.getNumSamples();
        const auto gate = std::pow (10.0, -90.0 / 20.0);
        const auto quiet = [&] (int i)
        { return std::abs (audio.getSample (0, i)) < gate && std::abs (audio.getSample (1, i)) < gate; };

        std::vector<bool> silence ((size_t) n);

        for (int start = 0; start < n;)
        {
            auto end = start;

            while (end < n && quiet (end))
                ++end;

            const auto firstWholeBlock = (start + block - 1) / block * block;
            const auto holdsABlock = firstWholeBlock < end && std::min (firstWholeBlock + block, n) <= end;

            if (end - start >= (int) (0.01 * rate) || holdsABlock)
                std::fill (silence.begin() + start, silence.begin() + end, true);

            start = end + 1;
        }

        return silence;
    }

    void lowestMayBe (double correlation, double at)
    {
        if (! lowest || correlation < *lowest)
        {
            lowest = correlation;
            lowestAt = at;
        }
    }

    Reference (const juce::AudioBuffer<float>& audio, int block)
    {
        double ll = 0.0, rr = 0.0, lr = 0.0, measured = 0.0, sum = 0.0;
        int sinceReset = 0;
        std::optional<std::pair<double, double>> lastOfShortRun;
        const auto silence = silentFrames (audio, block);
        silent = (double) std::count (silence.begin(), silence.end(), true) / rate;

        for (int start = 0; start < audio.getNumSamples(); start += block)
        {
            const auto end = std::min (audio.getNumSamples(), start + block);
            double blockPeak[2] {};

            for (int i = start; i < end; ++i)
            {
                const double l = audio.getSample (0, i), r = audio.getSample (1, i);
                blockPeak[0] = std::max (blockPeak[0], std::abs (l));
                blockPeak[1] = std::max (blockPeak[1], std::abs (r));
                ll = ll * 0.9995 + l * l;
                rr = rr * 0.9995 + r * r;
                lr = lr * 0.9995 + l * r;
            }

            peak[0] = std::max (peak[0], std::min (blockPeak[0], 1.0));
            peak[1] = std::max (peak[1], std::min (blockPeak[1], 1.0));
            const auto frames = (double) std::count (silence.begin() + start, silence.begin() + end, false);

            if (std::max (blockPeak[0], blockPeak[1]) < std::pow (10.0, -90.0 / 20.0))
            {
                ll = rr = lr = 0.0;
                sinceReset = 0;

                if (lastOfShortRun)
                    lowestMayBe (lastOfShortRun->first, lastOfShortRun->second);

                lastOfShortRun.reset();
                continue;
            }

            sinceReset += end - start;

            const auto correlation = std::clamp (lr / std::sqrt (std::max (ll * rr, 1.0e-20)), -1.0, 1.0);
            measured += frames;
            sum += correlation * frames;
            belowZero += correlation < 0.0 ? frames : 0.0;
            belowMinusHalf += correlation < -0.5 ? frames : 0.0;

            if (sinceReset < 2000)
            {
                lastOfShortRun = std::pair { correlation, end / rate };
            }
            else
            {
                lastOfShortRun.reset();
                lowestMayBe (correlation, end / rate);
            }
        }

        if (lastOfShortRun)
            lowestMayBe (lastOfShortRun->first, lastOfShortRun->second);

        if (measured > 0.0)
        {
            mean = sum / measured;
            belowZero /= measured;
            belowMinusHalf /= measured;
        }
    }

    static std::optional<double> decibels (double gain)
    {
        return gain > 0.0 ? std::optional<double> (20.0 * std::log10 (gain)) : std::nullopt;
    }
};
} // namespace

TEST (RenderFigures, KnownSignalsGiveTheirKnownFigures)
{
    struct Case
    {
        const char* name;
        juce::AudioBuffer<float> audio;
        double peakLeft, peakRight; // dBFS; NAN for silence
        std::optional<double> lowest, mean, belowZero, belowMinusHalf; // none: no correlation at all
        double silentSeconds = 0.0;
        double tolerance = 1.0e-3;
    };

    const auto nan = std::numeric_limits<double>::quiet_NaN();
    const auto halfScale = 20.0 * std::log10 (0.5);

    const std::vector<Case> cases {
        { "identical channels", stereo (2.0, [] (double t)
                                        { return std::pair { 0.5 * sineAt (1000.0, t), 0.5 * sineAt (1000.0, t) }; }),
          halfScale,
          halfScale,
          1.0,
          1.0,
          0.0,
          0.0 },
        { "right inverted", stereo (2.0, [] (double t)
                                    { return std::pair { 0.5 * sineAt (1000.0, t), -0.5 * sineAt (1000.0, t) }; }),
          halfScale,
          halfScale,
          -1.0,
          -1.0,
          1.0,
          1.0 },
        { "a quarter period apart", stereo (2.0, [] (double t)
                                            { return std::pair { 0.5 * sineAt (1000.0, t), 0.5 * sineAt (1000.0, t, 1.5707963) }; }),
          halfScale,
          halfScale,
          std::nullopt,
          0.0,
          std::nullopt,
          0.0,
          0.0,
          0.03 },
        { "-6 and -20 dBFS", stereo (1.0, [] (double t)
                                     { return std::pair { 0.5 * sineAt (750.0, t), 0.1 * sineAt (750.0, t) }; }),
          halfScale,
          -20.0,
          1.0,
          1.0,
          0.0,
          0.0 },
        // The sums forget with a time constant of 2000 samples: the correlation falls below 0
        // 0.029 s and below -0.5 0.058 s after the flip, and the mean is that constant, 0.042.
        { "identical, then inverted", stereo (2.0, [] (double t)
                                              { return std::pair { 0.5 * sineAt (1000.0, t), (t < 1.0 ? 0.5 : -0.5) * sineAt (1000.0, t) }; }),
          halfScale,
          halfScale,
          -1.0,
          0.042,
          0.486,
          0.471,
          0.0,
          0.012 },
        { "half a second of silence first", stereo (1.5, [] (double t)
                                                    { return std::pair { t < 0.5 ? 0.0 : 0.5 * sineAt (1000.0, t), t < 0.5 ? 0.0 : 0.5 * sineAt (1000.0, t) }; }),
          halfScale,
          halfScale,
          1.0,
          1.0,
          0.0,
          0.0,
          0.5 },
        { "silence", stereo (1.0, [] (double)
                             { return std::pair { 0.0, 0.0 }; }),
          nan,
          nan,
          std::nullopt,
          std::nullopt,
          std::nullopt,
          std::nullopt,
          1.0 },
    };

    Folder folder;

    for (const auto& c : cases)
    {
        const auto file = writeFloatWav (folder / "known.wav", c.audio);
        const auto run = render ({ file.getFullPathName(), "--json" });
        ASSERT_EQ (run.status, 0) << c.name << ": " << run.err;
        const auto json = run.json();

        for (int channel = 0; channel < 2; ++channel)
        {
            const auto expected = channel == 0 ? c.peakLeft : c.peakRight;

            if (std::isnan (expected))
            {
                EXPECT_TRUE (json["peak_dbfs"][channel].isVoid()) << c.name;
            }
            else
            {
                EXPECT_NEAR ((double) json["peak_dbfs"][channel], expected, 0.01) << c.name;
            }
        }

        EXPECT_NEAR (number (json, "silent_seconds"), c.silentSeconds, 1.0e-3) << c.name;

        if (! c.mean)
        {
            EXPECT_TRUE (json["correlation"].isVoid()) << c.name;
            continue;
        }

        EXPECT_NEAR (number (json, "correlation.mean"), *c.mean, c.tolerance) << c.name;
        EXPECT_NEAR (number (json, "correlation.share_below_minus_0_5"), *c.belowMinusHalf, c.tolerance) << c.name;

        if (c.lowest)
        {
            EXPECT_NEAR (number (json, "correlation.min"), *c.lowest, c.tolerance) << c.name;
        }

        if (c.belowZero)
        {
            EXPECT_NEAR (number (json, "correlation.share_below_0"), *c.belowZero, c.tolerance) << c.name;
        }
    }
}

TEST (RenderFigures, AgreeWithAnIndependentComputationAtEveryBlockSize)
{
    Folder folder;
    const auto audio = changingMix();
    const auto file = writeFloatWav (folder / "mix.wav", audio);

    for (const auto block : { 16, 64, 512, 1000, 4096, 8192 })
    {
        const auto run = render ({ file.getFullPathName(), "--json", "--block", juce::String (block) });
        ASSERT_EQ (run.status, 0) << run.err;
        const auto json = run.json();
        const Reference expected (audio, block);
        const auto where = "block " + std::to_string (block);

        EXPECT_EQ (number (json, "block"), block) << where;
        EXPECT_NEAR (number (json, "peak_dbfs.0"), *Reference::decibels (expected.peak[0]), 0.006) << where;
        EXPECT_NEAR (number (json, "peak_dbfs.1"), *Reference::decibels (expected.peak[1]), 0.006) << where;
        EXPECT_NEAR (number (json, "correlation.min"), *expected.lowest, 1.0e-4) << where;
        EXPECT_NEAR (number (json, "correlation.min_at_seconds"), expected.lowestAt, 1.0e-3) << where;
        EXPECT_NEAR (number (json, "correlation.mean"), expected.mean, 1.0e-4) << where;
        EXPECT_NEAR (number (json, "correlation.share_below_0"), expected.belowZero, 1.0e-4) << where;
        EXPECT_NEAR (number (json, "correlation.share_below_minus_0_5"), expected.belowMinusHalf, 1.0e-4) << where;
        EXPECT_NEAR (number (json, "silent_seconds"), expected.silent, 1.0e-3) << where;
        EXPECT_GT (expected.belowMinusHalf, 0.05) << "the mix should spend time below -0.5";
    }
}

// Samples that are not numbers are neither sound nor silence: the figures leave them out and
// say how many there are and when the first one came, in every output.
TEST (RenderFigures, SamplesThatAreNotNumbersAreCountedAndReported)
{
    const auto nan = std::numeric_limits<double>::quiet_NaN();

    struct Case
    {
        const char* name;
        juce::AudioBuffer<float> audio;
        double count, firstAt;
        bool measured; // whether a correlation remains
    };

    const std::vector<Case> cases {
        { "nothing but NaN", stereo (1.0, [nan] (double)
                                     { return std::pair { nan, nan }; }),
          96000.0,
          0.0,
          false },
        { "a tone with 100 frames of NaN and infinity at 0.5 s", stereo (1.0, [nan] (double t)
                                                                         {
                                                                              const auto broken = t >= 0.5 && t < 0.5 + 100.0 / rate;
                                                                              return broken ? std::pair { nan, std::numeric_limits<double>::infinity() }
                                                                                            : std::pair { 0.5 * sineAt (1000.0, t), 0.5 * sineAt (1000.0, t) }; }),
          200.0,
          0.5,
          true },
    };

    Folder folder;

    for (const auto& c : cases)
    {
        const auto file = writeFloatWav (folder / "broken.wav", c.audio);
        const auto json = render ({ file.getFullPathName(), "--json" });
        ASSERT_EQ (json.status, 0) << c.name << ": " << json.err;
        EXPECT_EQ (number (json.json(), "non_finite_samples.samples"), c.count) << c.name;
        EXPECT_NEAR (number (json.json(), "non_finite_samples.first_at_seconds"), c.firstAt, 1.0e-3) << c.name;
        EXPECT_EQ (number (json.json(), "silent_seconds"), 0.0) << c.name;
        EXPECT_EQ (json.json()["correlation"].isVoid(), ! c.measured) << c.name;

        const auto said = juce::String (juce::String (c.count, 0) + " samples are not a number (NaN or infinite), the first at " + formatClock (c.firstAt, 3));
        EXPECT_TRUE (juce::String (json.err).contains ("warning: " + said)) << c.name << ": " << json.err;
        EXPECT_TRUE (json.json()["warnings"][0].toString().startsWith (said)) << c.name;

        const auto text = render ({ file.getFullPathName() });
        EXPECT_TRUE (juce::String (text.out).contains ("not numbers  " + said)) << c.name << ": " << text.out;
        EXPECT_FALSE (juce::String (text.out).contains ("silent")) << c.name << ": " << text.out;
    }
}

// What the tool keeps of a file is bounded by the timeline's width, not by the file's length:
// two hours at the smallest block are 3.6 million blocks, which a record per block would need
// far more than the limit given to the tool here for. The limit leaves room for what the tool
// takes for any file (its libraries, FFmpeg's among them, and its threads' stacks: some 70 MB
// of data). The file is made sparse, in no time.
TEST (RenderFigures, ATwoHourFileAtTheSmallestBlockFitsTheMemoryOfAShortOne)
{
    if (! dataCanBeLimited)
        GTEST_SKIP() << "a sanitizer's shadow memory does not fit under a data limit";

    Folder folder;
    const auto file = folder / "two hours.wav";
    constexpr int fileRate = 8000;
    constexpr juce::int64 frames = 2 * 3600 * fileRate;

    WavBytes header { 1, 1, (double) fileRate, 16, {} };
    header.dataSizeOverride = frames * 2;
    const auto bytes = header.build();
    file.replaceWithData (bytes.getData(), bytes.getSize());
    ASSERT_EQ (::truncate (file.getFullPathName().toRawUTF8(), (off_t) ((juce::int64) bytes.getSize() + frames * 2)), 0);

    juce::ChildProcess tool;
    ASSERT_TRUE (tool.start (juce::StringArray { "prlimit", "--data=150000000", QVSCOPE_RENDER, file.getFullPathName(), "--block", "16", "--at", "1", "--json", "-o", folder.dir.getFullPathName() }));
    const auto output = tool.readAllProcessOutput();
    tool.waitForProcessToFinish (300000);
    ASSERT_EQ (tool.getExitCode(), 0u) << output;

    const auto json = juce::JSON::parse (output.fromFirstOccurrenceOf ("{", true, false).upToLastOccurrenceOf ("}", true, false));
    EXPECT_EQ (number (json, "file.frames"), (double) frames);
    EXPECT_EQ (number (json, "silent_seconds"), 7200.0);
}

TEST (RenderFigures, TheTextSummaryCarriesTheSameFigures)
{
    Folder folder;
    const auto audio = changingMix();
    const auto file = writeFloatWav (folder / "mix.wav", audio);
    const Reference expected (audio, 512);

    const auto run = render ({ file.getFullPathName() });
    ASSERT_EQ (run.status, 0) << run.err;

    const auto text = juce::String (run.out);
    EXPECT_TRUE (text.contains ("WAV, 48000 Hz, stereo, 32-bit float, 0:06.000")) << text;
    EXPECT_TRUE (text.contains ("L " + juce::String (*Reference::decibels (expected.peak[0]), 2) + " dBFS")) << text;
    EXPECT_TRUE (text.contains ("lowest " + juce::String (*expected.lowest, 2) + " at " + formatClock (expected.lowestAt, 3))) << text;
    EXPECT_TRUE (text.contains ("below -0.5 for " + juce::String (expected.belowMinusHalf * 100.0, 1) + " %")) << text;
    EXPECT_TRUE (text.contains ("silent       " + formatClock (expected.silent, 3))) << text;
}

// The lowest correlation is of readings over the meter's whole window, however small the host's
// blocks: the first few frames of noise correlated at 0.6, at the start and after a silence that
// cleared the sums, could read anything. A file of sound shorter than the window gives the
// reading over all of it.
TEST (RenderFigures, TheLowestCorrelationDoesNotDependOnTheBlockSize)
{
    const auto correlated = [] (double t)
    {
        const auto frame = std::llround (t * rate);
        const auto a = noiseAt (frame, 1), b = noiseAt (frame, 2);
        return std::pair { 0.5 * a, 0.5 * (0.6 * a + 0.8 * b) };
    };
    const auto withSilence = stereo (3.0, [&] (double t)
                                     { return t >= 1.5 && t < 2.0 ? std::pair { 0.0, 0.0 } : correlated (t); });
    const auto brief = stereo (1000.0 / rate, correlated);

    Folder folder;
    const auto longFile = writeFloatWav (folder / "correlated.wav", withSilence);
    const auto briefFile = writeFloatWav (folder / "brief.wav", brief);

    std::optional<double> briefBands;

    for (const auto block : { 16, 32, 100, 512, 4096 })
    {
        const auto where = "block " + std::to_string (block);
        auto run = render ({ longFile.getFullPathName(), "--json", "--block", juce::String (block), "--min-correlation", "0.5" });
        EXPECT_EQ (run.status, 0) << where << ": " << run.out;
        auto json = run.json();
        EXPECT_NEAR (number (json, "correlation.min"), 0.6, 0.05) << where;

        // The bands' 300 ms hold fewer of LOW's slow cycles, whose reading wanders further.
        for (const auto* view : { "LOW", "LOW-MID", "MID", "HIGH-MID", "HIGH", "whole" })
            EXPECT_GT (number (json["bands"], (juce::String (view) + ".correlation_min").toRawUTF8()), 0.3) << where << ", " << view;

        // The reading over the brief file's 1000 frames, wherever the blocks end.
        run = render ({ briefFile.getFullPathName(), "--json", "--block", juce::String (block) });
        json = run.json();
        EXPECT_NEAR (number (json, "correlation.min"), *Reference (brief, 1000).lowest, 1.0e-4) << where;

        if (! briefBands)
            briefBands = number (json, "bands.whole.correlation_min");
        else
            EXPECT_EQ (number (json, "bands.whole.correlation_min"), *briefBands) << where;
    }
}

TEST (RenderFigures, ClockTimesAndRatesReadAsPeopleWriteThem)
{
    EXPECT_EQ (formatClock (0.0, 0), "0:00");
    EXPECT_EQ (formatClock (83.21, 3), "1:23.210");
    EXPECT_EQ (formatClock (59.9996, 3), "1:00.000");
    EXPECT_EQ (formatClock (3723.5, 1), "1:02:03.5");

    EXPECT_EQ (formatSampleRate (44100.0), "44100 Hz");
    EXPECT_EQ (formatSampleRate (1000000.0), "1000000 Hz");
    EXPECT_EQ (formatSampleRate (44100.5), "44100.5 Hz");

    Folder folder;
    const auto file = folder / "megahertz.wav";
    juce::WavAudioFormat wav;
    writeAudio (file, wav, knownSignal (2, 1000000.0, 0.05), 1000000.0, 16);
    const auto run = render ({ file.getFullPathName() });
    ASSERT_EQ (run.status, 0) << run.err;
    EXPECT_NE (run.out.find ("WAV, 1000000 Hz, stereo"), std::string::npos) << run.out;
}
