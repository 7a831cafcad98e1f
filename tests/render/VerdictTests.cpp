// The verdict and its exit status: exact at each limit, each published specification at each of
// its limits, a limit given on its own in a specification's place, and every limit that cannot be
// judged failing and saying why: a file too short, too quiet or at too low a rate to measure.

#include "RenderTestSupport.h"
#include "analysis/Loudness.h"
#include "analysis/TruePeak.h"
#include "common/Notation.h"
#include "model/Specifications.h"
#include "run/CommandLine.h"

#include <ebur128.h>

#include <optional>

using namespace rendertest;

namespace
{
constexpr double rate = 48000.0;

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
} // namespace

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
