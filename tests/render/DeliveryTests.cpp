// The delivery check: out-of-phase stretches against where the signal turned, DC offset,
// sample peaks and clipping against signals with known answers, and the verdict with its exit
// status.

#include "RenderTestSupport.h"

#include "../dsp/BandReference.h"
#include "dsp/BandReading.h"

#include <optional>

using namespace rendertest;

namespace
{
constexpr double rate = 48000.0;

// Noise in both channels whose right side turns against the left for a while, twice: 1.5 to
// 2.5 s fully inverted, 4 to 4.3 s (too short to count at 0.5 s) and 5 to 6.2 s half inverted.
juce::AudioBuffer<float> twoTurns()
{
    return stereo (7.0, [] (double t)
                   {
                       const auto frame = std::llround (t * rate);
                       const auto s = 0.3 * noiseAt (frame, 1);
                       const auto n = 0.05 * noiseAt (frame, 2);

                       if ((t >= 1.5 && t < 2.5) || (t >= 4.0 && t < 4.3))
                           return std::pair { s, -s + n };
                       if (t >= 5.0 && t < 6.2)
                           return std::pair { s, -0.5 * s + n };
                       return std::pair { s, s + n }; });
}

struct Range
{
    double start, end;
};

// The ranges of one band ("broadband" for the whole signal) in a file's JSON.
std::vector<juce::var> rangesIn (const juce::var& json, const juce::String& band)
{
    std::vector<juce::var> found;

    if (const auto* ranges = json["out_of_phase"]["ranges"].getArray())
        for (const auto& range : *ranges)
            if (range["band"].toString() == band)
                found.push_back (range);

    return found;
}

// The edges within `seconds` of those expected, and the lowest below the threshold.
void expectRanges (const std::vector<juce::var>& found, const std::vector<Range>& expected, double seconds, double below, const std::string& where)
{
    ASSERT_EQ (found.size(), expected.size()) << where;

    for (size_t i = 0; i < expected.size(); ++i)
    {
        EXPECT_NEAR ((double) found[i]["start_seconds"], expected[i].start, seconds) << where << ", range " << i;
        EXPECT_NEAR ((double) found[i]["end_seconds"], expected[i].end, seconds) << where << ", range " << i;
        EXPECT_LT ((double) found[i]["lowest"], below) << where << ", range " << i;
    }
}

// Within a block of the truth (and a millisecond for the JSON's rounding), as the broadband
// stretches' edges are placed; a band's within one of its 30 ms segments more, and one more
// where its crossovers ring on after the turn.
double broadbandTolerance (int block) { return block / rate + 1.0e-3; }
double bandTolerance (int block) { return broadbandTolerance (block) + 2 * 0.03; }
} // namespace

TEST (RenderDelivery, OutOfPhaseStretchesLieWhereTheSignalTurned)
{
    Folder folder;
    const auto audio = twoTurns();
    const auto file = writeFloatWav (folder / "turns.wav", audio);

    struct Case
    {
        int block;
        double below, forSeconds;
        std::vector<Range> expected; // from the signal's definition: the half turn reads about -0.95
    };

    const std::vector<Range> longTurns { { 1.5, 2.5 }, { 5.0, 6.2 } };

    for (const auto& c : { Case { 512, -0.3, 0.5, longTurns },
                           Case { 16, -0.3, 0.5, longTurns },
                           Case { 4096, -0.3, 0.5, longTurns },
                           Case { 512, -0.8, 0.5, longTurns },
                           Case { 512, -0.3, 0.2, { { 1.5, 2.5 }, { 4.0, 4.3 }, { 5.0, 6.2 } } },
                           Case { 1000, -0.3, 2.0, {} } })
    {
        const auto where = std::to_string (c.block) + " frames, below " + std::to_string (c.below) + " for " + std::to_string (c.forSeconds);
        const auto run = render ({ file.getFullPathName(), "--json", "--block", juce::String (c.block), "--out-of-phase-below", juce::String (c.below), "--out-of-phase-for", juce::String (c.forSeconds) });
        ASSERT_EQ (run.status, 0) << run.err;

        const auto json = run.json();
        expectRanges (rangesIn (json, "broadband"), c.expected, broadbandTolerance (c.block), c.below, where + ", broadband");

        for (std::size_t band = 0; band < bandtest::numBands; ++band)
            expectRanges (rangesIn (json, BandReading::names[band]), c.expected, bandTolerance (c.block), c.below, where + ", " + BandReading::names[band]);
    }
}

// A full inversion inside noise in phase, of the shortest length the rule lists and longer, at
// edges that fall inside blocks and inside granules: the meter lags the turn by tens of
// milliseconds, and falls short of it at its end by as much, but the stretch lies where the
// signal turned. A turn longer than the bands' window shows in every band, starting within a
// window of the broadband.
TEST (RenderDelivery, AnInversionOfTheListedLengthIsListedAtItsEdges)
{
    Folder folder;

    for (const auto from : { 1.2345, 1.0 + 13.0 / rate })
    {
        for (const auto seconds : { 0.5, 0.6, 1.0 })
        {
            const auto audio = stereo (from + seconds + 1.0, [from, seconds] (double t)
                                       {
                                           const auto s = 0.4 * noiseAt (std::llround (t * rate), 3);
                                           return std::pair { s, t >= from && t < from + seconds ? -s : s }; });
            const auto file = writeFloatWav (folder / "turn.wav", audio);

            for (const auto block : { 16, 100, 512, 4096 })
            {
                const auto where = std::to_string (seconds) + " s from " + std::to_string (from) + ", " + std::to_string (block) + " frames";
                const auto run = render ({ file.getFullPathName(), "--json", "--block", juce::String (block) });
                ASSERT_EQ (run.status, 0) << run.err;
                const auto json = run.json();
                const auto broadband = rangesIn (json, "broadband");
                expectRanges (broadband, { { from, from + seconds } }, broadbandTolerance (block), -0.99, where + ", broadband");

                if (seconds < 0.6 || broadband.empty())
                    continue;

                for (const auto* band : BandReading::names)
                {
                    const auto ranges = rangesIn (json, band);
                    expectRanges (ranges, { { from, from + seconds } }, bandTolerance (block), -0.99, where + ", " + band);

                    if (! ranges.empty())
                    {
                        EXPECT_LT ((double) ranges[0]["start_seconds"] - (double) broadband[0]["start_seconds"], 0.3) << where << ", " << band;
                    }
                }
            }
        }
    }
}

// A loud tone in phase, then quiet noise with one channel inverted: the bands forget the tone
// within their window, so every band and the whole signal turn as the broadband meter does.
TEST (RenderDelivery, ALoudPastDoesNotHideAQuietInversionFromTheBands)
{
    Folder folder;
    const auto audio = stereo (4.0, [] (double t)
                               {
                                   if (t < 2.0)
                                       return std::pair { 0.316 * std::sin (twoPi * 1000.0 * t), 0.316 * std::sin (twoPi * 1000.0 * t) };

                                   const auto s = 0.01 * noiseAt (std::llround (t * rate), 4);
                                   return std::pair { s, -s }; });
    const auto file = writeFloatWav (folder / "quiet turn.wav", audio);
    const auto run = render ({ file.getFullPathName(), "--json" });
    ASSERT_EQ (run.status, 0) << run.err;
    const auto json = run.json();

    const auto broadband = rangesIn (json, "broadband");
    expectRanges (broadband, { { 2.0, 4.0 } }, broadbandTolerance (512), -0.99, "broadband");
    ASSERT_FALSE (broadband.empty());

    for (const auto* band : BandReading::names)
    {
        const auto ranges = rangesIn (json, band);
        ASSERT_EQ (ranges.size(), 1u) << band << ": " << run.out;
        EXPECT_LT ((double) ranges[0]["start_seconds"] - (double) broadband[0]["start_seconds"], 0.3) << band;
        EXPECT_NEAR ((double) ranges[0]["end_seconds"], 4.0, 1.0e-3) << band;
    }

    EXPECT_NEAR (number (json, "bands.MID.correlation_min"), -1.0, 1.0e-3);
    EXPECT_NEAR (number (json, "bands.whole.correlation_min"), -1.0, 1.0e-3);
}

// A bass inverted in one channel under a centred tone of the same power: the whole signal's
// correlation stays near 0 and never counts, the LOW band shows the inversion, the MID band
// with the tone never does.
TEST (RenderDelivery, AnInvertedBassThatTheWholeSignalHidesIsOutOfPhaseInItsBand)
{
    Folder folder;
    const auto audio = stereo (4.0, [] (double t)
                               {
                                   const auto bass = 0.35 * std::sin (twoPi * 60.0 * t);
                                   const auto tone = 0.35 * std::sin (twoPi * 1000.0 * t);
                                   return std::pair { bass + tone, (t >= 1.0 && t < 3.0 ? -bass : bass) + tone }; });
    const auto file = writeFloatWav (folder / "bass.wav", audio);

    for (const auto block : { 256, 2048 })
    {
        const auto where = std::to_string (block) + " frames";
        const auto run = render ({ file.getFullPathName(), "--json", "--block", juce::String (block) });
        ASSERT_EQ (run.status, 0) << run.err;
        const auto json = run.json();

        EXPECT_TRUE (rangesIn (json, "broadband").empty()) << where << ": " << run.out;
        EXPECT_TRUE (rangesIn (json, "MID").empty()) << where;

        expectRanges (rangesIn (json, "LOW"), { { 1.0, 3.0 } }, bandTolerance (block), -0.99, where + ", LOW");
    }

    // The text names the band and its stretch.
    const auto run = render ({ file.getFullPathName() });
    EXPECT_NE (run.out.find ("    LOW       0:00.990 to 0:03.030"), std::string::npos) << run.out;
    EXPECT_EQ (run.out.find ("broadband"), std::string::npos) << run.out;
}

TEST (RenderDelivery, DcOffsetSamplePeaksAndClippingHaveTheirKnownValues)
{
    Folder folder;

    struct Case
    {
        const char* name;
        juce::AudioBuffer<float> audio;
        double dc[2];
        double samplePeakDb[2];
        int clips;
        std::optional<double> firstClipAt;
    };

    // A 100 Hz sine at 1.2 clipped to full scale: one run per half cycle and channel, the first
    // from where the sine first reaches 1 / 1.2.
    const auto clipped = stereo (1.0, [] (double t)
                                 {
                                     const auto s = std::clamp (1.2 * std::sin (twoPi * 100.0 * t), -1.0, 1.0);
                                     return std::pair { s, s }; });
    const auto firstClip = std::asin (1.0 / 1.2) / (twoPi * 100.0);

    const std::vector<Case> cases {
        { "a sine on a DC offset", stereo (1.0, [] (double t)
                                           { return std::pair { 0.01 + 0.5 * std::sin (twoPi * 100.0 * t), -0.002 + 0.25 * std::sin (twoPi * 100.0 * t) }; }),
          { 0.01, -0.002 },
          { 20.0 * std::log10 (0.51), 20.0 * std::log10 (0.252) },
          0,
          std::nullopt },
        { "a float file above full scale", stereo (1.0, [] (double t)
                                                   { return std::pair { 1.2 * std::sin (twoPi * 100.0 * t), 0.5 * std::sin (twoPi * 100.0 * t) }; }),
          { 0.0, 0.0 },
          { 20.0 * std::log10 (1.2), 20.0 * std::log10 (0.5) },
          200,
          firstClip },
        { "clipped at full scale", clipped, { 0.0, 0.0 }, { 0.0, 0.0 }, 400, firstClip },
    };

    for (const auto& c : cases)
    {
        const auto file = writeFloatWav (folder / "known.wav", c.audio);
        const auto run = render ({ file.getFullPathName(), "--json" });
        ASSERT_EQ (run.status, 0) << c.name << ": " << run.err;
        const auto json = run.json();

        for (int channel = 0; channel < 2; ++channel)
        {
            EXPECT_NEAR ((double) json["dc_offset"][channel], c.dc[channel], 1.0e-5) << c.name;
            EXPECT_NEAR ((double) json["sample_peak_dbfs"][channel], c.samplePeakDb[channel], 0.01) << c.name;
        }

        EXPECT_EQ (number (json, "clipping.runs"), c.clips) << c.name;

        if (c.firstClipAt)
        {
            EXPECT_NEAR (number (json, "clipping.first.0.at_seconds"), *c.firstClipAt, 2.0 / rate + 1.0e-3) << c.name;
            EXPECT_EQ (json["clipping"]["first"].size(), 10) << c.name;
        }
    }
}

TEST (RenderDelivery, EachFileGetsAVerdictAndTheExitStatusSaysHowTheyFared)
{
    Folder folder;

    // -23 LUFS, true peak -20 dBTP, nothing lost in the fold; and one with an inverted channel.
    const auto quiet = std::pow (10.0, -23.0 / 20.0);
    const auto good = writeFloatWav (folder / "good.wav", stereo (5.0, [quiet] (double t)
                                                                  {
                                                                      const auto s = quiet * std::sin (twoPi * 1000.0 * t);
                                                                      return std::pair { s, s }; }));
    const auto inverted = writeFloatWav (folder / "inverted.wav", stereo (5.0, [] (double t)
                                                                          {
                                                                              const auto s = 0.9 * std::sin (twoPi * 1000.0 * t);
                                                                              return std::pair { s, -s }; }));
    const auto broken = folder / "broken.wav";
    ASSERT_TRUE (broken.replaceWithText ("not audio"));

    const std::vector<juce::String> limits { "--max-true-peak", "-1", "--loudness", "-23+-1", "--max-mono-loss", "3", "--min-correlation", "-0.5" };

    struct Case
    {
        const char* name;
        std::vector<juce::String> inputs;
        int status;
        std::vector<const char*> reasons; // of the last input
    };

    const std::vector<Case> cases {
        { "within every limit", { good.getFullPathName() }, 0, {} },
        { "outside", { good.getFullPathName(), inverted.getFullPathName() }, 3, { "true peak -0.", "integrated loudness", "the fold to mono cancels everything", "correlation down to -1.00" } },
        { "unreadable beats outside", { inverted.getFullPathName(), broken.getFullPathName() }, 1, {} },
    };

    for (const auto& c : cases)
    {
        auto args = c.inputs;
        args.insert (args.end(), limits.begin(), limits.end());
        args.push_back ("--json");
        const auto run = render (args);
        EXPECT_EQ (run.status, c.status) << c.name << ": " << run.err;

        if (c.status == 1)
            continue;

        const auto lines = juce::StringArray::fromLines (juce::String (run.out).trim());
        ASSERT_EQ (lines.size(), (int) c.inputs.size()) << c.name;
        const auto last = juce::JSON::parse (lines[lines.size() - 1]);
        EXPECT_EQ ((bool) last["verdict"]["pass"], c.reasons.empty()) << c.name;

        for (const auto* reason : c.reasons)
            EXPECT_TRUE (juce::JSON::toString (last["verdict"]["reasons"]).contains (reason)) << reason << "\n"
                                                                                              << lines[lines.size() - 1];
    }

    // The text says the same, and without limits there is no verdict at all.
    const auto text = render ({ inverted.getFullPathName(), "--max-true-peak", "-1" });
    EXPECT_EQ (text.status, 3);
    EXPECT_NE (text.out.find ("  verdict      FAIL: true peak -0.92 dBTP, above -1.00 dBTP"), std::string::npos) << text.out;

    const auto plain = render ({ good.getFullPathName(), "--json" });
    EXPECT_EQ (plain.status, 0);
    EXPECT_TRUE (plain.json()["verdict"].isVoid());

    const auto usage = render ({ good.getFullPathName(), "--loudness", "-14" });
    EXPECT_EQ (usage.status, 2);
    EXPECT_NE (usage.err.find ("--loudness wants TARGET+-TOLERANCE"), std::string::npos) << usage.err;
}
