// The delivery check: out-of-phase stretches against an independent computation, DC offset,
// sample peaks and clipping against signals with known answers, and the verdict with its exit
// status.

#include "RenderTestSupport.h"

#include <optional>

using namespace rendertest;

namespace
{
constexpr double rate = 48000.0;

// Noise in both channels whose right side turns against the left for a while, twice: 1.5 to
// 2.5 s fully inverted, 4 to 4.3 s (too short to count at 0.5 s) and 5 to 6.2 s half inverted.
juce::AudioBuffer<float> twoTurns()
{
    juce::Random random (5);
    return stereo (7.0, [&random] (double t)
                   {
                       const auto s = 0.3 * (random.nextDouble() * 2.0 - 1.0);
                       const auto n = 0.05 * (random.nextDouble() * 2.0 - 1.0);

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

// The stretches from the definitions: per block, the correlation over sums that forget at
// 0.9995 a sample; a stretch is the blocks in a row below the threshold, kept when it lasts
// long enough.
std::vector<Range> referenceRanges (const juce::AudioBuffer<float>& audio, int block, double below, double forSeconds)
{
    std::vector<Range> ranges;
    double ll = 0.0, rr = 0.0, lr = 0.0;
    std::optional<double> start;

    const auto close = [&] (double end)
    {
        if (start && end - *start >= forSeconds)
            ranges.push_back ({ *start, end });

        start.reset();
    };

    for (int first = 0; first < audio.getNumSamples(); first += block)
    {
        const auto end = std::min (audio.getNumSamples(), first + block);

        for (int i = first; i < end; ++i)
        {
            const double l = audio.getSample (0, i), r = audio.getSample (1, i);
            ll = ll * 0.9995 + l * l;
            rr = rr * 0.9995 + r * r;
            lr = lr * 0.9995 + l * r;
        }

        const auto correlation = lr / std::sqrt (std::max (ll * rr, 1.0e-20));

        if (correlation < below && ! start)
            start = first / rate;
        else if (correlation >= below)
            close (first / rate);
    }

    close (audio.getNumSamples() / rate);
    return ranges;
}
} // namespace

TEST (RenderDelivery, OutOfPhaseStretchesAgreeWithAnIndependentComputation)
{
    Folder folder;
    const auto audio = twoTurns();
    const auto file = writeFloatWav (folder / "turns.wav", audio);

    struct Case
    {
        int block;
        double below, forSeconds;
    };

    for (const auto& c : { Case { 512, -0.3, 0.5 }, Case { 4096, -0.3, 0.5 }, Case { 512, -0.8, 0.5 }, Case { 512, -0.3, 0.2 }, Case { 1000, -0.3, 2.0 } })
    {
        const auto where = std::to_string (c.block) + " frames, below " + std::to_string (c.below) + " for " + std::to_string (c.forSeconds);
        const auto run = render ({ file.getFullPathName(), "--json", "--block", juce::String (c.block), "--out-of-phase-below", juce::String (c.below), "--out-of-phase-for", juce::String (c.forSeconds) });
        ASSERT_EQ (run.status, 0) << run.err;

        const auto json = run.json();
        const auto expected = referenceRanges (audio, c.block, c.below, c.forSeconds);
        const auto* ranges = json["out_of_phase"]["ranges"].getArray();
        ASSERT_NE (ranges, nullptr) << where;
        ASSERT_EQ ((size_t) ranges->size(), expected.size()) << where << ": " << run.out;

        for (size_t i = 0; i < expected.size(); ++i)
        {
            const auto& range = ranges->getReference ((int) i);
            EXPECT_NEAR ((double) range["start_seconds"], expected[i].start, c.block / rate + 1.0e-3) << where << ", range " << i;
            EXPECT_NEAR ((double) range["end_seconds"], expected[i].end, c.block / rate + 1.0e-3) << where << ", range " << i;
            EXPECT_LT ((double) range["lowest"], c.below) << where << ", range " << i;
            EXPECT_EQ (range["band"].toString(), "broadband");
        }
    }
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
