// The delivery figures: out-of-phase stretches against where the signal turned, in the whole
// signal and in each band; DC offset, sample peaks and clipping against signals with known
// answers; the silence at the head and tail against ffmpeg's; and the channels compared over the
// whole file.

#include "RenderTestSupport.h"

#include "../dsp/BandReference.h"
#include "dsp/BandReading.h"

#include <optional>
#include <tuple>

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
