/*
 * Defines every limit a delivery can set as one row of a table: its option, the range and form of
 * its argument, the words its reasons use, its bound, and either a reader or a judge. A reader
 * turns a FileReport into a Reading, a value or the reason it is missing, which judge() in
 * Verdict.cpp compares against the setting. A judge compares the file's format itself and returns
 * its own reason. withUnit(), written() and wanted() build the texts those reasons quote, and
 * Limits::of() finds the setting given for a row.
 */
#include "model/Limits.h"

#include "common/Notation.h"
#include "model/FileReport.h"

#include <algorithm>
#include <limits>

namespace
{
using limits::Bound;
using limits::Reading;
using limits::Setting;
using limits::Value;

// Where the highest momentary and short-term loudness and the range are missing, why.
Reading loudnessFigure (const std::optional<double>& value, const juce::String& whyNone, const char* figure)
{
    // The value passes through unchanged, and the reason quoted is read only when the value is
    // absent, e.g. "no loudness range (" followed by the file's own explanation and ")".
    return { value, "no " + juce::String (figure) + " (" + whyNone + ")" };
}

// The highest of the channels' true peaks. Digital silence has none: -inf, which passes.
Reading highestOf (const std::vector<double>& truePeaks)
{
    // With no channels the reading is -inf, which passes any maximum. Otherwise the loudest
    // channel decides, and silent channels at -inf never outrank one with a peak.
    return { truePeaks.empty() ? -std::numeric_limits<double>::infinity() : *std::max_element (truePeaks.begin(), truePeaks.end()), {} };
}

Reading truePeak (const FileReport& file)
{
    return highestOf (file.loudness.truePeak);
}

Reading integrated (const FileReport& file)
{
    return loudnessFigure (file.loudness.integrated, file.loudness.whyNoIntegrated, "integrated loudness");
}

// A fold that cancels everything loses more than any limit allows. A surround programme is
// folded from its downmix.
Reading monoLoss (const FileReport& file)
{
    // A surround programme is read from its downmix and a stereo file from its own loudness, so
    // both take the same path below.
    const auto& l = file.downmix ? file.downmix->loudness : file.loudness;

    if (! l.integrated)
        return { std::nullopt, "no mono loss without an integrated loudness (" + l.whyNoIntegrated + ")" };

    // The third member marks the figure as beyond any setting, so judge() words the reason as a
    // limit exceeded ("more than 3 LU") rather than as a figure wanted.
    if (! l.monoFoldIntegrated)
        return { std::nullopt, "the fold to mono cancels everything (" + l.whyNoFold + ")", true };

    // Integrated minus fold: for example, -14 LUFS that folds to -17.5 LUFS loses 3.5 LU, which
    // fails --max-mono-loss 3.
    return { *l.integrated - *l.monoFoldIntegrated, {} };
}

// A stereo file is its own downmix.
Reading downmixTruePeak (const FileReport& file)
{
    return highestOf (file.downmix ? file.downmix->loudness.truePeak : file.loudness.truePeak);
}

Reading lowestCorrelation (const FileReport& file)
{
    const auto& figures = file.figures;

    // Which reason is given depends only on whether the silent time reaches the file's whole
    // length.
    if (! figures.correlation)
        return { std::nullopt, "no correlation (" + juce::String (figures.silentSeconds >= figures.seconds ? "the file is silent throughout" : "no block above -90 dBFS to measure") + ")" };

    return { (double) figures.correlation->lowest, {} };
}

std::optional<juce::String> rate (const FileReport& file, const Setting& wanted)
{
    // Both rates are rounded to whole hertz before comparing, so 44100.4 Hz passes a --rate of
    // 44100 while 44100.6 Hz fails it.
    if (juce::roundToInt (file.sampleRate) == juce::roundToInt (wanted.value))
        return std::nullopt;

    return "sample rate " + formatSampleRate (file.sampleRate) + ", " + formatSampleRate (wanted.value) + " wanted";
}

std::optional<juce::String> wordLength (const FileReport& file, const Setting& setting)
{
    const auto wanted = formatWordLength ((int) setting.value, setting.isFloat) + " wanted";

    // A file with no word length, as a lossy format has, fails every --bits setting, and the
    // reason names the file's format.
    if (file.bitsPerSample <= 0)
        return file.format + " samples have no word length, " + wanted;

    // Both the width and the float flag must agree, so 32-bit whole-number samples fail a setting
    // of 32f.
    if (file.bitsPerSample != (int) setting.value || file.isFloat != setting.isFloat)
        return formatWordLength (file.bitsPerSample, file.isFloat) + ", " + wanted;

    return std::nullopt;
}

// Of the stream analysed, before --channels picks two of them.
std::optional<juce::String> channelCount (const FileReport& file, const Setting& wanted)
{
    // This compares channelsInStream, so a six-channel stream from which --channels picks two
    // still fails --channel-count 2.
    if (file.channelsInStream == (int) wanted.value)
        return std::nullopt;

    return juce::String (file.channelsInStream) + (file.channelsInStream == 1 ? " channel, " : " channels, ") + juce::String ((int) wanted.value) + " wanted";
}

constexpr auto atMost = Bound::atMost;
constexpr auto number = Value::number;
} // namespace

namespace limits
{
// Built on the first call and returned by reference afterwards. The rows' order is the order in
// which judge() checks the limits and lists their reasons. The three format rows have a judge and
// a show instead of a reader, so they word their own reasons and wanted texts.
const std::vector<Limit>& table()
{
    // clang-format off
    static const std::vector<Limit> rows {
        { "--rate", "HZ", Value::whole, 1, 10'000'000, "48000", "the sample rate the delivery requires, e.g. 48000",
          "sample rate", "sample rate", "", "Hz", Bound::equal, nullptr, rate,
          [] (const Setting& s) { return formatSampleRate (s.value); } },
        { "--bits", "N", Value::wordLength, 8, 64, "24", "the samples' word length the delivery requires: 16, 24 or 32 for whole numbers, 32f or 64f for floating point; a lossy file has none, and fails",
          "word length", "word length", "", "", Bound::equal, nullptr, wordLength,
          [] (const Setting& s) { return formatWordLength ((int) s.value, s.isFloat); } },
        { "--channel-count", "N", Value::whole, 1, 1024, "2", "how many channels the delivery requires, in the stream analysed, before --channels picks two of them",
          "channels", "channels", "", "", Bound::equal, nullptr, channelCount,
          [] (const Setting& s) { return juce::String ((int) s.value); } },
        { "--max-true-peak", "DBTP", number, -60, 20, "-1", "the highest true peak on any channel, e.g. -1",
          "true peak", "true peak", "above", "dBTP", atMost, truePeak },
        { "--max-downmix-true-peak", "DBTP", number, -60, 20, "-1", "the highest true peak of a surround programme's stereo downmix (a stereo file is its own), e.g. -1",
          "downmix true peak", "downmix true peak", "above", "dBTP", atMost, downmixTruePeak },
        { "--loudness", "LUFS+-LU", Value::target, -70, 0, "-14+-1", "the integrated loudness and its tolerance, e.g. -14+-1",
          "integrated loudness", "integrated loudness", "outside", "LUFS", Bound::within, integrated },
        { "--max-mono-loss", "LU", number, 0, 100, "3", "how much quieter the fold to mono may be (of the downmix, for a surround programme), e.g. 3",
          "loss in the fold to mono", "the fold to mono loses", "more than", "LU", atMost, monoLoss },
        { "--min-correlation", "VALUE", number, -1, 1, "-0.5", "the lowest correlation any block may show (of the downmix, for a surround programme), e.g. -0.5",
          "correlation", "correlation down to", "below", "", Bound::atLeast, lowestCorrelation },
        { "--max-momentary", "LUFS", number, -100, 40, "-8", "the loudest the momentary loudness (400 ms) may be anywhere, e.g. -8",
          "highest momentary loudness", "highest momentary loudness", "above", "LUFS", atMost,
          [] (const FileReport& f) { return loudnessFigure (f.loudness.highestMomentary, f.loudness.whyNoMomentary, "highest momentary loudness"); } },
        { "--max-short-term", "LUFS", number, -100, 40, "-10", "the loudest the short-term loudness (3 s) may be anywhere, e.g. -10",
          "highest short-term loudness", "highest short-term loudness", "above", "LUFS", atMost,
          [] (const FileReport& f) { return loudnessFigure (f.loudness.highestShortTerm, f.loudness.whyNoShortTerm, "highest short-term loudness"); } },
        { "--max-lra", "LU", number, 0, 100, "15", "the widest loudness range, e.g. 15",
          "loudness range", "loudness range", "above", "LU", atMost,
          [] (const FileReport& f) { return loudnessFigure (f.loudness.range, f.loudness.whyNoRange, "loudness range"); } },
        // Silence is always measured: a silent file is silence from end to end.
        { "--max-head-silence", "SECONDS", number, 0, 1.0e6, "0.5", "the longest silence (under -60 dBFS) before the audio starts, e.g. 0.5",
          "silence at the head", "silence at the head", "above", "s", atMost,
          [] (const FileReport& f) { return Reading { f.samples.headSilenceSeconds, {} }; } },
        { "--max-tail-silence", "SECONDS", number, 0, 1.0e6, "2", "the longest silence (under -60 dBFS) after the audio ends, e.g. 2",
          "silence at the tail", "silence at the tail", "above", "s", atMost,
          [] (const FileReport& f) { return Reading { f.samples.tailSilenceSeconds, {} }; } },
    };
    // clang-format on

    return rows;
}

juce::String withUnit (const Limit& limit, const juce::String& value)
{
    // *limit.unit != 0 tests for an empty unit, so a row without one, such as correlation, writes
    // its value bare, "-0.5" rather than "-0.5 ".
    return value + (*limit.unit != 0 ? " " + juce::String (limit.unit) : juce::String());
}

juce::String written (const Limit& limit, const Setting& setting)
{
    // Uses the setting as the user wrote it, not its parsed value, so "-14+-1" stays "-14+-1 LUFS"
    // in a reason.
    return withUnit (limit, setting.written);
}

juce::String wanted (const Limit& limit, const Setting& setting)
{
    // A row with its own show writes the setting in its own terms. Otherwise the bound supplies
    // the words, as in "at most -1 dBTP", and a within or equal bound puts nothing in front.
    if (limit.show != nullptr)
        return limit.show (setting);

    const auto* bound = limit.bound == Bound::atMost ? "at most " : limit.bound == Bound::atLeast ? "at least "
                                                                                                  : "";
    return bound + written (limit, setting);
}
} // namespace limits

const limits::Setting* Limits::of (const limits::Limit& limit) const
{
    // Settings are keyed by the option's text. A row the user gave no setting for returns nullptr,
    // and judge() skips it.
    return of (limit.option);
}

const limits::Setting* Limits::of (const std::string& option) const
{
    const auto found = settings.find (option);
    return found != settings.end() ? &found->second : nullptr;
}
