// The bands' figures against the same statistics computed again from the samples, with other
// crossovers and sums, read after every block as the renderer reads the engine's and averaged
// over the time each band is active.

#include "RenderTestSupport.h"

#include "../dsp/BandReference.h"

#include <algorithm>
#include <optional>
#include <tuple>
#include <vector>

using namespace rendertest;

namespace
{
constexpr double rate = 48000.0;

struct ExpectedBand
{
    double activeSeconds = 0.0, correlation = 0.0, loss = 0.0;
    std::optional<float> lowest;
    double lowestAt = 0.0;
};

// The lowest of the readings made with the whole window, 300 ms, seen since the sums were last
// cleared, and of the last reading of any run of blocks shorter than that.
std::vector<ExpectedBand> expectedBands (const juce::AudioBuffer<float>& audio, int block)
{
    bandtest::Reference reference (rate);
    std::vector<ExpectedBand> bands (bandtest::numBands + 1);
    std::vector<std::optional<std::pair<float, double>>> lastOfShortRun (bands.size());
    int sinceCleared = 0;

    const auto lowestMayBe = [&bands, &lastOfShortRun] (size_t view)
    {
        auto& b = bands[view];

        if (const auto& last = lastOfShortRun[view]; last && (! b.lowest || last->first < *b.lowest))
            std::tie (b.lowest, b.lowestAt) = *last;

        lastOfShortRun[view].reset();
    };

    for (int start = 0; start < audio.getNumSamples(); start += block)
    {
        const auto n = std::min (block, audio.getNumSamples() - start);
        reference.addBlock (audio.getReadPointer (0) + start, audio.getReadPointer (1) + start, n);
        const auto figures = reference.read();
        const auto gated = std::max (audio.getMagnitude (0, start, n), audio.getMagnitude (1, start, n)) < (float) bandtest::gate;
        sinceCleared = gated ? 0 : sinceCleared + n;

        for (size_t view = 0; view < bands.size(); ++view)
        {
            if (gated)
                lowestMayBe (view);

            if (! figures[view].active)
                continue;

            auto& b = bands[view];
            b.activeSeconds += n / rate;
            b.correlation += figures[view].correlation * n;
            b.loss += figures[view].loss * n;
            lastOfShortRun[view] = std::pair { (float) figures[view].correlation, (start + n) / rate }; // as published, in a float

            if (sinceCleared >= (int) std::lround (0.3 * rate))
                lowestMayBe (view);
        }
    }

    for (size_t view = 0; view < bands.size(); ++view)
    {
        lowestMayBe (view);
        auto& b = bands[view];
        b.correlation /= b.activeSeconds * rate;
        b.loss /= b.activeSeconds * rate;
    }

    return bands;
}
} // namespace

TEST (RenderFigures, BandFiguresAgreeWithAnIndependentComputation)
{
    const char* const names[] { "LOW", "LOW-MID", "MID", "HIGH-MID", "HIGH", "whole" };

    // The changing mix, with its silence; and a 60 Hz bass inverted under a centred 1 kHz tone,
    // faded in so that no click reaches HIGH.
    const auto fadedIn = [] (double t)
    { return t < 0.1 ? std::pow (std::sin (twoPi * t / 0.4), 2.0) : 1.0; };
    const std::pair<const char*, juce::AudioBuffer<float>> inputs[] {
        { "mix.wav", changingMix() },
        { "bass.wav", stereo (3.0, [&] (double t)
                              {
                                  const auto bass = 0.4 * sineAt (60.0, t), tone = 0.4 * sineAt (1000.0, t);
                                  return std::pair { fadedIn (t) * (tone + bass), fadedIn (t) * (tone - bass) }; }) },
    };

    Folder folder;

    for (const auto& [name, audio] : inputs)
    {
        const auto file = writeFloatWav (folder / name, audio);

        for (const auto block : { 64, 1000, 4096 })
        {
            const auto run = render ({ file.getFullPathName(), "--json", "--block", juce::String (block) });
            ASSERT_EQ (run.status, 0) << run.err;
            const auto bands = run.json()["bands"];
            const auto expected = expectedBands (audio, block);

            for (size_t view = 0; view < expected.size(); ++view)
            {
                SCOPED_TRACE (juce::String (name) + ", blocks of " + juce::String (block) + ", " + names[view]);
                const auto& want = expected[view];
                const auto got = bands[names[view]];

                if (! want.lowest)
                {
                    EXPECT_TRUE (got.isVoid()) << juce::JSON::toString (got);
                    continue;
                }

                ASSERT_TRUE (got.isObject());
                EXPECT_NEAR ((double) got["active_seconds"], want.activeSeconds, 0.0011);
                EXPECT_NEAR ((double) got["correlation_mean"], want.correlation, 1.0e-4);
                EXPECT_NEAR ((double) got["correlation_min"], *want.lowest, 1.0e-4);
                EXPECT_NEAR ((double) got["correlation_min_at_seconds"], want.lowestAt, 0.0011);
                EXPECT_NEAR ((double) got["mono_loss_db_mean"], want.loss, 0.01);
            }
        }
    }

    // The text summary of the bass: inverted below 120 Hz, centred around 1 kHz, nothing above.
    const auto text = render ({ (folder / "bass.wav").getFullPathName() }).out;
    EXPECT_NE (text.find ("    LOW        -1.00, lowest -1.00 at "), std::string::npos) << text;
    EXPECT_NE (text.find ("; mono loss > 30 dB; active 0:03.000"), std::string::npos) << text;
    EXPECT_NE (text.find ("    MID        +1.00, lowest "), std::string::npos) << text;
    EXPECT_NE (text.find ("    HIGH       inactive throughout"), std::string::npos) << text;
}
