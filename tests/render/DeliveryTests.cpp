// The delivery check: out-of-phase stretches against where the signal turned, DC offset,
// sample peaks and clipping against signals with known answers, and the verdict with its exit
// status: exact at each limit, and failing every limit it cannot judge.

#include "RenderTestSupport.h"
#include "analysis/Loudness.h"
#include "analysis/TruePeak.h"
#include "common/Notation.h"
#include "model/Specifications.h"
#include "run/CommandLine.h"

#include "../dsp/BandReference.h"
#include "dsp/BandReading.h"

#include <ebur128.h>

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
        { "outside", { good.getFullPathName(), inverted.getFullPathName() }, 3, { "true peak -0.", "integrated loudness", "the fold to mono cancels everything", "correlation down to -1.00, below -0.5" } },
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
    EXPECT_NE (text.out.find ("  verdict      FAIL: true peak -0.92 dBTP, above -1 dBTP"), std::string::npos) << text.out;

    const auto plain = render ({ good.getFullPathName(), "--json" });
    EXPECT_EQ (plain.status, 0);
    EXPECT_TRUE (plain.json()["verdict"].isVoid());

    const auto usage = render ({ good.getFullPathName(), "--loudness", "-14" });
    EXPECT_EQ (usage.status, 2);
    EXPECT_NE (usage.err.find ("--loudness wants TARGET+-TOLERANCE"), std::string::npos) << usage.err;
}

namespace
{
double decibels (double gain) { return 20.0 * std::log10 (gain); }

// A sine of `hz` in both channels, the right one scaled by `right`.
juce::AudioBuffer<float> sine (double seconds, double hz, double dbfs, double right = 1.0, double sampleRate = rate)
{
    const auto amplitude = std::pow (10.0, dbfs / 20.0);
    return stereo (
        seconds, [=] (double t)
        {
            const auto s = amplitude * std::sin (twoPi * hz * t);
            return std::pair { s, right * s }; },
        sampleRate);
}

// libebur128's integrated loudness in its exact mode, the independent reference.
double libraryIntegrated (const juce::AudioBuffer<float>& audio)
{
    auto* meter = ebur128_init (2, (unsigned long) rate, EBUR128_MODE_I);
    std::vector<float> interleaved;

    for (int i = 0; i < audio.getNumSamples(); ++i)
        for (int channel = 0; channel < 2; ++channel)
            interleaved.push_back (audio.getSample (channel, i));

    ebur128_add_frames_float (meter, interleaved.data(), (size_t) audio.getNumSamples());
    double value = 0.0;
    ebur128_loudness_global (meter, &value);
    ebur128_destroy (&meter);
    return value;
}

// The verdict of one file under the given limits, and its reasons as one string.
std::pair<bool, juce::String> verdictOf (const juce::File& file, std::vector<juce::String> limits)
{
    limits.insert (limits.begin(), { file.getFullPathName(), "--json" });
    const auto run = render (limits);
    EXPECT_TRUE (run.status == 0 || run.status == 3) << run.err;
    const auto json = run.json();
    EXPECT_EQ (run.status == 0, (bool) json["verdict"]["pass"]) << run.out;
    return { (bool) json["verdict"]["pass"], juce::JSON::toString (json["verdict"]["reasons"]) };
}
} // namespace

// 0.02 inside each limit passes and 0.02 outside fails, every time: the figures are judged as
// measured, to the last digit. The reasons give each limit as it was written and the value with
// the digits that show it is outside.
TEST (RenderDelivery, TheVerdictIsExactAtEachLimit)
{
    Folder folder;
    const auto toneAudio = sine (5.0, 1000.0, -14.28);
    const auto tone = writeFloatWav (folder / "tone.wav", toneAudio);
    const auto integrated = libraryIntegrated (toneAudio);
    ASSERT_NEAR (integrated, -14.28, 0.01);

    // A slow sine a hair above -1 dBTP, which two decimals would print as -1.00; one side
    // alone loses 10 log10 (2) LU in the fold.
    const auto peakAudio = sine (5.0, 100.0, -1.003);
    const auto peak = writeFloatWav (folder / "peak.wav", peakAudio);
    TruePeak truePeak (rate, 2);
    truePeak.add (peakAudio.getArrayOfReadPointers(), peakAudio.getNumSamples());
    const auto peakDb = truePeak.decibels (0);
    ASSERT_TRUE (peakDb > -1.0 && peakDb < -0.995) << peakDb;
    const auto oneSide = writeFloatWav (folder / "one side.wav", sine (5.0, 1000.0, -20.0, 0.0));
    const auto foldLoss = decibels (std::sqrt (2.0));

    // The loudest moments of a tone that swells by 6 dB, and the range of two levels 10 dB
    // apart, as the renderer's own meter reads them (checked against libebur128 elsewhere).
    auto swellAudio = sine (8.0, 1000.0, -20.0);
    swellAudio.applyGainRamp (0, swellAudio.getNumSamples(), 0.5f, 1.0f);
    const auto swell = writeFloatWav (folder / "swell.wav", swellAudio);
    auto stepsAudio = sine (24.0, 1000.0, -20.0);
    stepsAudio.applyGain (stepsAudio.getNumSamples() / 2, stepsAudio.getNumSamples() / 2, std::pow (10.0f, -0.5f));
    const auto steps = writeFloatWav (folder / "steps.wav", stepsAudio);

    const auto meterOf = [] (const juce::AudioBuffer<float>& audio)
    {
        Loudness meter (rate, 2);
        meter.add (audio, audio.getNumSamples());
        return meter.measure();
    };
    const auto swellFigures = meterOf (swellAudio);
    const auto momentary = *swellFigures.highestMomentary, shortTerm = *swellFigures.highestShortTerm;
    const auto range = *meterOf (stepsAudio).range;
    ASSERT_NEAR (range, 10.0, 0.5);
    const auto limitAt = [] (double value, double offset)
    { return juce::String (value + offset, 4); };

    const auto plusMinus = juce::String (juce::CharPointer_UTF8 ("\xc2\xb1"));
    const auto target = [integrated] (double offset, const juce::String& separator)
    { return juce::String (integrated + offset, 4) + separator + "0.25"; };

    struct Case
    {
        juce::String name;
        juce::File file;
        std::vector<juce::String> limits;
        bool pass;
        juce::String reason; // a part of it
    };

    const std::vector<Case> cases {
        { "loudness 0.02 inside, below", tone, { "--loudness", target (0.23, "+-") }, true, {} },
        { "loudness 0.02 outside, below", tone, { "--loudness", target (0.27, "+-") }, false, "outside " + target (0.27, "+-") + " LUFS" },
        { "loudness 0.02 inside, above", tone, { "--loudness", target (-0.23, "+-") }, true, {} },
        { "loudness 0.02 outside, above", tone, { "--loudness", target (-0.27, plusMinus) }, false, {} },
        { "loudness 0.03 outside", tone, { "--loudness", "-14+-0.25" }, false, "integrated loudness " + juce::String (integrated, 2) + " LUFS, outside -14+-0.25 LUFS" },
        { "loudness, the sign as written", tone, { "--loudness", "-14" + plusMinus + "0.25" }, false, "outside -14" + plusMinus + "0.25 LUFS" },
        { "true peak 0.02 inside", peak, { "--max-true-peak", juce::String (peakDb + 0.02, 4) }, true, {} },
        { "true peak 0.02 outside", peak, { "--max-true-peak", juce::String (peakDb - 0.02, 4) }, false, "above " + juce::String (peakDb - 0.02, 4) + " dBTP" },
        { "true peak a hair outside", peak, { "--max-true-peak", "-1" }, false, "true peak " + juce::String (peakDb, 3) + " dBTP, above -1 dBTP" },
        { "mono loss 0.02 inside", oneSide, { "--max-mono-loss", juce::String (foldLoss + 0.02, 4) }, true, {} },
        { "mono loss 0.02 outside", oneSide, { "--max-mono-loss", juce::String (foldLoss - 0.02, 4) }, false, "more than " + juce::String (foldLoss - 0.02, 4) + " LU" },
        { "mono loss 0.09 inside", oneSide, { "--max-mono-loss", "3.1" }, true, {} },
        { "mono loss 0.0003 outside", oneSide, { "--max-mono-loss", "3.01" }, false, "the fold to mono loses 3.0103 LU, more than 3.01 LU" },
        { "momentary 0.02 inside", swell, { "--max-momentary", limitAt (momentary, 0.02) }, true, {} },
        { "momentary 0.02 outside", swell, { "--max-momentary", limitAt (momentary, -0.02) }, false, "highest momentary loudness " + juce::String (momentary, 2) + " LUFS, above " + limitAt (momentary, -0.02) + " LUFS" },
        { "short-term 0.02 inside", swell, { "--max-short-term", limitAt (shortTerm, 0.02) }, true, {} },
        { "short-term 0.02 outside", swell, { "--max-short-term", limitAt (shortTerm, -0.02) }, false, "highest short-term loudness " + juce::String (shortTerm, 2) + " LUFS, above " + limitAt (shortTerm, -0.02) + " LUFS" },
        { "range 0.02 inside", steps, { "--max-lra", limitAt (range, 0.02) }, true, {} },
        { "range 0.02 outside", steps, { "--max-lra", limitAt (range, -0.02) }, false, "loudness range " + juce::String (range, 2) + " LU, above " + limitAt (range, -0.02) + " LU" },
    };

    for (const auto& c : cases)
    {
        const auto [pass, reasons] = verdictOf (c.file, c.limits);
        EXPECT_EQ (pass, c.pass) << c.name << ": " << reasons;
        EXPECT_TRUE (reasons.contains (c.reason)) << c.name << ": " << reasons << "\n"
                                                  << c.reason;
    }
}

namespace
{
// A 1 kHz tone whose integrated loudness is `lufs`, set by the independent reference.
juce::AudioBuffer<float> toneOfLoudness (double lufs, double seconds = 2.0)
{
    const auto first = sine (seconds, 1000.0, lufs);
    return sine (seconds, 1000.0, lufs - (libraryIntegrated (first) - lufs));
}

// `audio`, then a second of silence with one click in its middle whose true peak is `dbtp`: the
// click sets the true peak and, under the loudness gates, leaves the loudness alone.
juce::AudioBuffer<float> withClick (const juce::AudioBuffer<float>& audio, double dbtp)
{
    const auto clickTruePeak = [] (float amplitude)
    {
        juce::AudioBuffer<float> click (2, (int) rate);
        click.clear();
        click.setSample (0, (int) rate / 2, amplitude);
        click.setSample (1, (int) rate / 2, amplitude);
        TruePeak meter (rate, 2);
        meter.add (click.getArrayOfReadPointers(), click.getNumSamples());
        return std::pair { click, meter.decibels (0) };
    };

    const auto unit = clickTruePeak (1.0f).second;
    const auto click = clickTruePeak ((float) std::pow (10.0, (dbtp - unit) / 20.0)).first;

    juce::AudioBuffer<float> joined (2, audio.getNumSamples() + click.getNumSamples());

    for (int channel = 0; channel < 2; ++channel)
    {
        joined.copyFrom (channel, 0, audio, channel, 0, audio.getNumSamples());
        joined.copyFrom (channel, audio.getNumSamples(), click, channel, 0, click.getNumSamples());
    }

    return joined;
}
} // namespace

// Each published specification judges a file as its own limits would: a tone 0.02 LU inside and
// outside each end of its loudness window, and a click 0.02 dB inside and outside its highest
// true peak over a tone at its target. Only the file decides; the reasons give the limits as
// the specification writes them.
TEST (RenderDelivery, EachSpecificationJudgesAtEachOfItsLimits)
{
    Folder folder;
    const auto plusMinus = juce::String (juce::CharPointer_UTF8 ("\xc2\xb1"));

    for (const auto& spec : specifications::all())
    {
        const auto limits = commandline::parse (juce::StringArray { "x.wav", "--spec", spec.name }).limits;
        const auto *loudness = limits.of ("--loudness"), *truePeak = limits.of ("--max-true-peak");
        ASSERT_TRUE (loudness != nullptr && truePeak != nullptr) << spec.name;
        const auto target = loudness->value, tolerance = loudness->tolerance, peak = truePeak->value;
        const auto atTarget = toneOfLoudness (target);

        struct Case
        {
            const char* name;
            juce::AudioBuffer<float> audio;
            bool pass;
            juce::String reason; // a part of it
        };

        const auto loudnessLimit = juce::String (spec.valueOf ("--loudness")) + " LUFS";
        const auto peakLimit = juce::String (spec.valueOf ("--max-true-peak")) + " dBTP";
        const std::vector<Case> cases {
            { "loudness 0.02 inside the top", toneOfLoudness (target + tolerance - 0.02), true, {} },
            { "loudness 0.02 above the top", toneOfLoudness (target + tolerance + 0.02), false, "outside " + loudnessLimit },
            { "loudness 0.02 inside the bottom", toneOfLoudness (target - tolerance + 0.02), true, {} },
            { "loudness 0.02 under the bottom", toneOfLoudness (target - tolerance - 0.02), false, "outside " + loudnessLimit },
            { "true peak 0.02 under", withClick (atTarget, peak - 0.02), true, {} },
            { "true peak 0.02 above", withClick (atTarget, peak + 0.02), false, "above " + peakLimit },
        };

        for (const auto& c : cases)
        {
            const auto file = writeFloatWav (folder / (juce::String (spec.name) + " " + c.name + ".wav"), c.audio);
            const auto [pass, reasons] = verdictOf (file, { "--spec", spec.name });
            EXPECT_EQ (pass, c.pass) << spec.name << ", " << c.name << ": " << reasons;
            EXPECT_TRUE (reasons.replace (plusMinus, "+-").contains (c.reason)) << spec.name << ", " << c.name << ": " << reasons;
        }
    }
}

// A limit given on its own takes the specification's place, before it on the command line or
// after; the specification's other limits stay.
TEST (RenderDelivery, ALimitGivenOnItsOwnTakesTheSpecificationsPlace)
{
    Folder folder;
    const auto loud = writeFloatWav (folder / "loud.wav", withClick (toneOfLoudness (-23.0), -0.8));

    EXPECT_FALSE (verdictOf (loud, { "--spec", "ebu-r128" }).first);
    EXPECT_TRUE (verdictOf (loud, { "--spec", "ebu-r128", "--max-true-peak", "-0.5" }).first);
    EXPECT_TRUE (verdictOf (loud, { "--max-true-peak", "-0.5", "--spec", "ebu-r128" }).first);

    const auto [pass, reasons] = verdictOf (loud, { "--max-true-peak", "-0.5", "--spec", "ebu-r128", "--loudness", "-20+-1" });
    EXPECT_FALSE (pass);
    EXPECT_TRUE (reasons.contains ("outside -20+-1 LUFS")) << reasons;
}

// A figure a limit needs and the file does not have fails the limit, saying which and why; the
// true peak of digital silence is measured, and passes.
TEST (RenderDelivery, ALimitThatCannotBeJudgedFails)
{
    Folder folder;
    const auto brief = writeFloatWav (folder / "brief.wav", sine (0.3, 1000.0, -20.0, -1.0));
    const auto cancelling = writeFloatWav (folder / "cancelling.wav", sine (2.0, 1000.0, -20.0, -1.0));
    juce::AudioBuffer<float> nothing (2, 4 * 48000);
    nothing.clear();
    const auto silent = writeFloatWav (folder / "silent.wav", nothing);
    const auto underTheGate = writeFloatWav (folder / "under the gate.wav", sine (4.0, 1000.0, -80.0));

    const auto tooShort = juce::String ("the file is shorter than one 400 ms gating block");
    const auto gate = juce::String ("nothing above the -70 LUFS gate");

    struct Case
    {
        const char* name;
        juce::File file;
        std::vector<juce::String> limits;
        std::vector<juce::String> reasons; // none: it passes
    };

    std::vector<Case> cases {
        { "0.3 s, cancelling", brief, { "--max-mono-loss", "3" }, { "no mono loss without an integrated loudness (" + tooShort + "), at most 3 LU wanted" } },
        { "0.3 s", brief, { "--loudness", "-14+-1" }, { "no integrated loudness (" + tooShort + "), -14+-1 LUFS wanted" } },
        { "2 s, cancelling", cancelling, { "--max-mono-loss", "100" }, { "the fold to mono cancels everything (nothing of the fold is above the -70 LUFS gate), more than 100 LU" } },
        { "silence, every limit", silent, { "--max-true-peak", "-1", "--loudness", "-23+-1", "--max-mono-loss", "3", "--min-correlation", "-0.5" }, { "no integrated loudness (" + gate + ")", "no mono loss without an integrated loudness (" + gate + ")", "no correlation (the file is silent throughout), at least -0.5 wanted" } },
        { "silence, true peak", silent, { "--max-true-peak", "-1" }, {} },
        { "silence, the loudest moments", silent, { "--max-momentary", "-10", "--max-short-term", "-12" }, { "no highest momentary loudness (the file is digital silence throughout), at most -10 LUFS wanted", "no highest short-term loudness (the file is digital silence throughout), at most -12 LUFS wanted" } },
        { "silence, the range", silent, { "--max-lra", "5" }, { "no loudness range (no short-term window above the -70 LUFS gate), at most 5 LU wanted" } },
        { "under the gate, the range", underTheGate, { "--max-lra", "5", "--max-momentary", "-10" }, { "no loudness range (no short-term window above the -70 LUFS gate), at most 5 LU wanted" } },
    };

    for (const auto& c : cases)
    {
        const auto [pass, reasons] = verdictOf (c.file, c.limits);
        EXPECT_EQ (pass, c.reasons.empty()) << c.name << ": " << reasons;
        EXPECT_EQ (juce::JSON::parse (reasons).size(), (int) c.reasons.size()) << c.name << ": " << reasons;

        for (const auto& reason : c.reasons)
            EXPECT_TRUE (reasons.contains (reason)) << c.name << ": " << reasons << "\n"
                                                    << reason;
    }
}

namespace
{
// libebur128's highest momentary and short-term loudness, read every 100 ms from where the file
// first fills each window: none where it never does.
std::pair<std::optional<double>, std::optional<double>> libraryHighest (const juce::AudioBuffer<float>& audio)
{
    auto* meter = ebur128_init (2, (unsigned long) rate, EBUR128_MODE_M | EBUR128_MODE_S);
    const auto step = (int) rate / 10;
    std::optional<double> momentary, shortTerm;

    for (int steps = 1; steps * step <= audio.getNumSamples(); ++steps)
    {
        std::vector<float> interleaved;

        for (int i = (steps - 1) * step; i < steps * step; ++i)
            for (int channel = 0; channel < 2; ++channel)
                interleaved.push_back (audio.getSample (channel, i));

        ebur128_add_frames_float (meter, interleaved.data(), (size_t) step);
        double value = 0.0;

        if (steps >= 4 && ebur128_loudness_momentary (meter, &value) == EBUR128_SUCCESS)
            momentary = std::max (value, momentary.value_or (value));

        if (steps >= 30 && ebur128_loudness_shortterm (meter, &value) == EBUR128_SUCCESS)
            shortTerm = std::max (value, shortTerm.value_or (value));
    }

    ebur128_destroy (&meter);
    return { momentary, shortTerm };
}
} // namespace

// A figure over a window is BS.1770's only where the file fills the window: the highest
// momentary loudness needs 400 ms of the file, the highest short-term and the range 3 s. A
// shorter file has none, and each limit on one fails saying so, where a window padded with
// silence would have read quieter and passed. From where the file fills a window on, each is
// libebur128's.
TEST (RenderDelivery, AFigureOverAWindowLongerThanTheFileIsAbsentAndItsLimitFails)
{
    Folder folder;
    const auto tone = toneOfLoudness (-20.0, 4.0);
    const std::vector<juce::String> limits { "--max-momentary", "-21", "--max-short-term", "-21", "--max-lra", "5" };
    const juce::String noMomentary = "no highest momentary loudness (the file is shorter than one 400 ms momentary window), at most -21 LUFS wanted";
    const juce::String noShortTerm = "no highest short-term loudness (the file is shorter than one 3 s short-term window), at most -21 LUFS wanted";
    const juce::String noRange = "no loudness range (the file is shorter than one 3 s short-term window), at most 5 LU wanted";
    const juce::String momentaryAbove = "highest momentary loudness -2", shortTermAbove = "highest short-term loudness -2";

    struct Case
    {
        double seconds; // of the tone at -20 LUFS
        std::vector<juce::String> reasons; // a part of each
    };

    const std::vector<Case> cases {
        { 0.099, { noMomentary, noShortTerm, noRange } },
        { 0.3, { noMomentary, noShortTerm, noRange } },
        { 0.4, { momentaryAbove, noShortTerm, noRange } },
        { 2.0, { momentaryAbove, noShortTerm, noRange } },
        { 3.0, { momentaryAbove, shortTermAbove } },
        { 4.0, { momentaryAbove, shortTermAbove } },
    };

    for (const auto& c : cases)
    {
        const auto where = juce::String (c.seconds) + " s";
        juce::AudioBuffer<float> audio (2, (int) std::lround (c.seconds * rate));

        for (int channel = 0; channel < 2; ++channel)
            audio.copyFrom (channel, 0, tone, channel, 0, audio.getNumSamples());

        const auto file = writeFloatWav (folder / (where + ".wav"), audio);
        auto args = limits;
        args.insert (args.begin(), { file.getFullPathName(), "--json" });
        const auto run = render (args);
        EXPECT_EQ (run.status, 3) << where << ": " << run.err;

        const auto loudness = run.json()["loudness"];
        const auto [momentary, shortTerm] = libraryHighest (audio);
        EXPECT_EQ (momentary.has_value(), c.seconds >= 0.4) << where;
        EXPECT_EQ (shortTerm.has_value(), c.seconds >= 3.0) << where;

        for (const auto& [figure, reference] : { std::pair { "max_momentary_lufs", momentary }, std::pair { "max_short_term_lufs", shortTerm } })
        {
            EXPECT_EQ (loudness[figure].isVoid(), ! reference) << where << ", " << figure;

            if (reference && ! loudness[figure].isVoid())
            {
                EXPECT_NEAR ((double) loudness[figure], *reference, 0.01) << where << ", " << figure;
            }
        }

        // A steady tone's windows are all as loud: a range of nothing, where there is one.
        EXPECT_EQ (loudness["range_lu"].isVoid(), c.seconds < 3.0) << where;
        EXPECT_NEAR ((double) loudness["range_lu"], 0.0, 0.01) << where;

        const auto reasons = juce::JSON::toString (run.json()["verdict"]["reasons"]);
        EXPECT_EQ (run.json()["verdict"]["reasons"].size(), (int) c.reasons.size()) << where << ": " << reasons;

        for (const auto& reason : c.reasons)
            EXPECT_TRUE (reasons.contains (reason)) << where << ": " << reasons << "\n"
                                                    << reason;
    }

    // The text says "none" where the JSON has null.
    const auto text = render ({ (folder / "2 s.wav").getFullPathName() });
    EXPECT_NE (text.out.find ("integrated, range none; highest momentary -20.0 LUFS, short-term none\n"), std::string::npos) << text.out;
}

// Below 3364 Hz the K-weighting cannot be built: the loudness figures are null, a warning says
// why, and each limit that needs one fails as unmeasurable; the true peak is still measured.
// Just above, everything is measured.
TEST (RenderDelivery, WhereTheLoudnessCannotBeMeasuredItIsAbsentAndSaidSo)
{
    Folder folder;

    for (const auto sampleRate : { 1000.0, 2000.0, 3000.0, 3400.0 })
    {
        const auto measurable = sampleRate > 3364.0;
        const auto where = juce::String (sampleRate) + " Hz";
        // Long enough for a short-term window, where the loudness can be measured.
        const auto file = writeFloatWav (folder / "low.wav", sine (4.0, 100.0, -6.0, 1.0, sampleRate), sampleRate);

        const auto run = render ({ file.getFullPathName(), "--json", "--max-true-peak", "0", "--loudness", "-14+-1", "--max-mono-loss", "3", "--max-lra", "20" });
        EXPECT_EQ (run.status, 3) << where << ": " << run.err;
        const auto json = run.json();

        for (const auto* figure : { "integrated_lufs", "range_lu", "max_momentary_lufs", "max_short_term_lufs" })
            EXPECT_EQ (json["loudness"][figure].isVoid(), ! measurable) << where << ", " << figure;

        EXPECT_EQ (json["loudness"]["mono_fold"]["integrated_lufs"].isVoid(), ! measurable) << where;
        EXPECT_NEAR ((double) json["loudness"]["true_peak_dbtp"][0], -6.0, 0.05) << where;

        const auto why = "the loudness cannot be measured at " + formatSampleRate (sampleRate) + ", where the K-weighting's shelf at 1682 Hz is not below half the sample rate";
        const auto reasons = juce::JSON::toString (json["verdict"]["reasons"]);
        EXPECT_EQ (juce::JSON::toString (json["warnings"]).contains (why), ! measurable) << where << ": " << run.out;
        EXPECT_EQ (juce::String (run.err).contains ("warning: " + why), ! measurable) << where << ": " << run.err;
        EXPECT_EQ (reasons.contains ("no integrated loudness (" + why + "), -14+-1 LUFS wanted"), ! measurable) << where << ": " << reasons;
        EXPECT_EQ (reasons.contains ("no mono loss without an integrated loudness (" + why + ")"), ! measurable) << where << ": " << reasons;
        EXPECT_EQ (reasons.contains ("no loudness range (" + why + "), at most 20 LU wanted"), ! measurable) << where << ": " << reasons;
        EXPECT_FALSE (reasons.contains ("true peak")) << where << ": " << reasons;
    }
}

namespace
{
// ffmpeg's silencedetect over the file, under -60 dB on every channel: the silence before the
// first sound and after the last, in seconds.
std::pair<double, double> silencedetect (const juce::File& file, double seconds)
{
    juce::ChildProcess ffmpeg;
    EXPECT_TRUE (ffmpeg.start (juce::StringArray { "ffmpeg", "-nostats", "-hide_banner", "-i", file.getFullPathName(), "-af", "silencedetect=noise=-60dB:d=0.001", "-f", "null", "-" }))
        << "ffmpeg is missing: scripts/deps.sh installs it";
    const auto report = ffmpeg.readAllProcessOutput();
    double head = 0.0, tail = 0.0;
    std::optional<double> start;

    for (const auto& line : juce::StringArray::fromLines (report))
    {
        if (line.contains ("silence_start: "))
            start = line.fromFirstOccurrenceOf ("silence_start: ", false, false).getDoubleValue();
        else if (line.contains ("silence_end: ") && start)
        {
            const auto end = line.fromFirstOccurrenceOf ("silence_end: ", false, false).getDoubleValue();

            if (*start < 1.0e-6)
                head = end;

            if (end > seconds - 1.0e-3)
                tail = end - *start;

            start.reset();
        }
    }

    // A silence still open at the end is reported without its end.
    if (start)
        tail = seconds - *start;

    return { head, tail };
}
} // namespace

// The silence at the head and the tail, under -60 dBFS on every channel, as ffmpeg's
// silencedetect finds it, within a sample; each limit at its edge, and a silent file is silence
// from end to end.
TEST (RenderDelivery, SilenceAtTheHeadAndTailIsWhereFfmpegFindsIt)
{
    Folder folder;
    const auto toneBetween = [] (double from, double to, double right)
    {
        return stereo (6.0, [=] (double t)
                       {
                           const auto s = t >= from && t < to ? 0.3 * std::sin (twoPi * 440.0 * t) : 0.0;
                           return std::pair { s, right * s }; });
    };

    struct Case
    {
        const char* name;
        juce::AudioBuffer<float> audio;
    };

    const std::vector<Case> cases {
        { "silence either side", toneBetween (1.5, 5.25, 1.0) },
        { "sound throughout", toneBetween (-1.0, 7.0, 1.0) },
        { "sound on the left alone", toneBetween (0.4, 5.9, 0.0) },
        { "silent", toneBetween (7.0, 8.0, 1.0) },
        // Where a fade crosses -60 dBFS is where the level's threshold shows.
        { "a fade in and out", stereo (6.0, [] (double t)
                                       {
                                           const auto gain = 0.3 * juce::jlimit (0.0, 1.0, std::min (t - 1.0, 5.0 - t) / 2.0);
                                           const auto s = gain * std::sin (twoPi * 440.0 * t);
                                           return std::pair { s, s }; }) },
    };

    for (const auto& c : cases)
    {
        const auto file = writeFloatWav (folder / (juce::String (c.name) + ".wav"), c.audio);
        const auto run = render ({ file.getFullPathName(), "--json" });
        ASSERT_EQ (run.status, 0) << c.name << ": " << run.err;
        const auto json = run.json();
        const auto head = number (json, "silence.head_seconds"), tail = number (json, "silence.tail_seconds");
        const auto [peerHead, peerTail] = silencedetect (file, 6.0);

        EXPECT_NEAR (head, peerHead, 0.001) << c.name;
        EXPECT_NEAR (tail, peerTail, 0.001) << c.name;

        // Each limit a hair either side of what was measured.
        for (const auto& [option, value, figure] : { std::tuple { "--max-head-silence", head, "silence at the head " }, std::tuple { "--max-tail-silence", tail, "silence at the tail " } })
        {
            EXPECT_TRUE (verdictOf (file, { option, juce::String (value + 0.002, 3) }).first) << c.name << ", " << option;

            if (value >= 0.002)
            {
                const auto [pass, reasons] = verdictOf (file, { option, juce::String (value - 0.002, 3) });
                EXPECT_FALSE (pass) << c.name << ", " << option;
                EXPECT_TRUE (reasons.contains (figure)) << c.name << ": " << reasons;
            }
        }
    }
}

// The channels compared over the whole file: the correlation and level difference as a direct
// computation from the samples gives them, a channel that looks polarity-inverted only where
// the levels are close, and the stretches where one channel is silent or more than 20 dB under
// the other for more than a second, where they were made.
TEST (RenderDelivery, TheChannelsComparedOverTheWholeFile)
{
    Folder folder;
    juce::Random random (21);
    std::vector<double> noiseSamples;

    for (int i = 0; i < (int) (6.0 * rate); ++i)
        noiseSamples.push_back (random.nextDouble() * 2.0 - 1.0);

    const auto noise = [&noiseSamples] (double t)
    { return 0.3 * noiseSamples[(size_t) std::min ((double) noiseSamples.size() - 1.0, t * rate)]; };
    const auto tone = [] (double t)
    { return 0.2 * std::sin (twoPi * 500.0 * t); };

    struct Stretch
    {
        const char* channel;
        double start, end;
        bool silent;
    };

    struct Case
    {
        const char* name;
        std::function<std::pair<double, double> (double)> frame;
        bool inverted;
        std::vector<Stretch> stretches;
        juce::String says; // a part of the text report
    };

    const std::vector<Case> cases {
        { "R inverted, 0.3 dB under", [&] (double t)
          { return std::pair { noise (t), -0.97 * noise (t) }; },
          true,
          {},
          "R looks polarity-inverted: correlation -1.00 over the whole file" },
        { "R inverted, 6 dB under", [&] (double t)
          { return std::pair { noise (t), -0.5 * noise (t) }; },
          false,
          {},
          "R 6.0 dB under L" },
        { "R silent from 2 to 4 s", [&] (double t)
          { return std::pair { noise (t), t >= 2.0 && t < 4.0 ? 0.0 : tone (t) }; },
          false,
          { { "R", 2.0, 4.0, true } },
          "R is silent from 0:02.0 to 0:04.0" },
        { "L 26 dB under from 1 to 2.5 s", [&] (double t)
          { return std::pair { t >= 1.0 && t < 2.5 ? 0.05 * tone (t) : tone (t), noise (t) }; },
          false,
          { { "L", 1.0, 2.5, false } },
          "L is more than 20 dB under R from 0:01.0 to 0:02.5" },
        { "R 15 dB under for 3 s", [&] (double t)
          { return std::pair { noise (t), t >= 1.0 && t < 4.0 ? 0.178 * noise (t) : noise (t) }; },
          false,
          {},
          {} },
        { "R silent for 0.8 s", [&] (double t)
          { return std::pair { noise (t), t >= 1.0 && t < 1.8 ? 0.0 : tone (t) }; },
          false,
          {},
          {} },
    };

    for (const auto& c : cases)
    {
        const auto audio = stereo (6.0, c.frame);
        const auto file = writeFloatWav (folder / (juce::String (c.name) + ".wav"), audio);
        const auto run = render ({ file.getFullPathName(), "--json" });
        ASSERT_EQ (run.status, 0) << c.name << ": " << run.err;
        const auto compared = run.json()["channels_compared"];

        double ll = 0.0, rr = 0.0, lr = 0.0;

        for (int i = 0; i < audio.getNumSamples(); ++i)
        {
            const auto l = (double) audio.getSample (0, i), r = (double) audio.getSample (1, i);
            ll += l * l;
            rr += r * r;
            lr += l * r;
        }

        EXPECT_NEAR ((double) compared["correlation_whole_file"], lr / std::sqrt (ll * rr), 1.0e-4) << c.name;
        EXPECT_NEAR ((double) compared["level_difference_db"], 10.0 * std::log10 (rr / ll), 0.01) << c.name;
        EXPECT_EQ ((bool) compared["polarity_inverted"], c.inverted) << c.name;

        const auto* listed = compared["quiet_stretches"].getArray();
        ASSERT_NE (listed, nullptr) << c.name;
        ASSERT_EQ (listed->size(), (int) c.stretches.size()) << c.name << ": " << juce::JSON::toString (compared["quiet_stretches"]);

        for (size_t i = 0; i < c.stretches.size(); ++i)
        {
            const auto& s = (*listed)[(int) i];
            EXPECT_EQ (s["channel"].toString(), c.stretches[i].channel) << c.name;
            EXPECT_NEAR ((double) s["start_seconds"], c.stretches[i].start, 0.1) << c.name;
            EXPECT_NEAR ((double) s["end_seconds"], c.stretches[i].end, 0.1) << c.name;
            EXPECT_EQ ((bool) s["silent"], c.stretches[i].silent) << c.name;
        }

        if (c.says.isNotEmpty())
        {
            const auto text = render ({ file.getFullPathName() });
            EXPECT_TRUE (juce::String (text.out).contains (c.says)) << c.name << ":\n"
                                                                    << text.out;
        }
    }
}
