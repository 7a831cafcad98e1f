/*
 * Turns a file's report into either a few lines of text or a JSON object on a single line. The
 * meter figures, the loudness measurement, the written window and timeline, and any warnings all
 * come from the same FileReport. Small helpers convert gains to decibels and round values to fixed
 * steps. Where a figure is missing or not finite, they give null or words such as "silent". Text
 * and JSON state the same mono fold law.
 */
#include "Report.h"

#include "Notation.h"

#include <cmath>

namespace
{
std::optional<double> decibels (float gain)
{
    if (gain <= 0.0f)
        return std::nullopt;

    // Rounds to hundredths of a dB: a gain of 0.5 is -6.0206 dB, or -602.06 hundredths, which
    // rounds to -602 and comes out as -6.02.
    const auto hundredths = std::round (20.0 * std::log10 ((double) gain) * 100.0);
    return std::abs (hundredths) < 0.5 ? 0.0 : hundredths / 100.0; // no "-0.00"
}

double rounded (double value, double step)
{
    // Rounds to the nearest multiple of step, so 1.23456 with a step of 0.001 becomes 1234.56
    // steps, rounds to 1235, and gives 1.235.
    return std::round (value / step) * step;
}

juce::var roundedOrNull (const std::optional<double>& value, double step)
{
    // An empty or non-finite value, such as the true peak of a silent channel, becomes a JSON
    // null.
    return value && std::isfinite (*value) ? juce::var (rounded (*value, step)) : juce::var();
}

juce::String signedText (double value, int decimals)
{
    // Only non-negative values get a sign added; negative ones already print their minus.
    return (value >= 0.0 ? "+" : "") + juce::String (value, decimals);
}

juce::var object()
{
    return juce::var (new juce::DynamicObject());
}

// The fold the mono figures are of, said in every report.
const juce::String foldLaw = "(L + R) / 2 on both channels";

std::optional<double> foldDifference (const Loudness::Figures& loudness)
{
    if (! loudness.integrated || ! loudness.monoFoldIntegrated)
        return std::nullopt;

    return *loudness.monoFoldIntegrated - *loudness.integrated;
}

juce::var loudnessJson (const FileReport& r)
{
    const auto& l = r.loudness;
    auto result = object();
    auto* o = result.getDynamicObject();
    o->setProperty ("integrated_lufs", roundedOrNull (l.integrated, 0.01));
    o->setProperty ("range_lu", rounded (l.range, 0.01));
    o->setProperty ("max_momentary_lufs", roundedOrNull (l.highestMomentary, 0.01));
    o->setProperty ("max_short_term_lufs", roundedOrNull (l.highestShortTerm, 0.01));

    juce::Array<juce::var> truePeaks;

    for (int channel = 0; channel < r.channels; ++channel)
        truePeaks.add (roundedOrNull (l.truePeak[channel], 0.01));

    o->setProperty ("true_peak_dbtp", truePeaks);

    auto fold = object();
    fold.getDynamicObject()->setProperty ("law", foldLaw);
    fold.getDynamicObject()->setProperty ("integrated_lufs", roundedOrNull (l.monoFoldIntegrated, 0.01));
    fold.getDynamicObject()->setProperty ("difference_lu", roundedOrNull (foldDifference (l), 0.01));
    o->setProperty ("mono_fold", fold);
    return result;
}

juce::String loudnessText (const FileReport& r)
{
    const auto& l = r.loudness;
    const auto lufs = [] (const std::optional<double>& value)
    { return value ? juce::String (*value, 1) + " LUFS" : juce::String ("none"); };
    const auto dbtp = [&r] (double value)
    { return std::isfinite (value) ? juce::String (value, 2) + " dBTP" : juce::String (r.figures.nonFinite ? "no level" : "silent"); };

    juce::String text;
    // Each missing loudness value reads "none", and the range is printed to one decimal.
    text << "  loudness     " << lufs (l.integrated) << " integrated, range " << juce::String (l.range, 1) << " LU; highest momentary "
         << lufs (l.highestMomentary) << ", short-term " << lufs (l.highestShortTerm) << "\n";
    text << "  true peak    " << (r.channels == 2 ? "L " + dbtp (l.truePeak[0]) + ", R " + dbtp (l.truePeak[1]) : dbtp (l.truePeak[0])) << "\n";
    text << "  mono fold    " << lufs (l.monoFoldIntegrated);

    // An integrated loudness with no folded one is reported as the channels cancelling; with
    // neither, nothing is added.
    if (const auto difference = foldDifference (l))
        text << " (" << signedText (*difference, 1) << " LU)";
    else if (l.integrated)
        text << " (nothing left: the channels cancel)";

    return text << ", folded as " << foldLaw << "\n";
}
} // namespace

namespace report
{
juce::String notNumbers (const Figures::NonFinite& nonFinite)
{
    // Singular or plural follows the count, so one bad sample reads "1 sample is".
    return juce::String (nonFinite.samples) + (nonFinite.samples == 1 ? " sample is" : " samples are") + " not a number (NaN or infinite), the first at "
           + formatClock (nonFinite.firstAtSeconds, 3) + "; they are left out of the figures";
}

juce::var json (const FileReport& r)
{
    const auto& figures = r.figures;

    auto file = object();
    file.getDynamicObject()->setProperty ("path", r.path);
    file.getDynamicObject()->setProperty ("format", r.format);
    file.getDynamicObject()->setProperty ("sample_rate", r.sampleRate);
    file.getDynamicObject()->setProperty ("channels", r.channels);
    // With no positive bit depth, both the depth and the float flag are written as null.
    file.getDynamicObject()->setProperty ("bits_per_sample", r.bitsPerSample > 0 ? juce::var (r.bitsPerSample) : juce::var());
    file.getDynamicObject()->setProperty ("float", r.bitsPerSample > 0 ? juce::var (r.isFloat) : juce::var());
    file.getDynamicObject()->setProperty ("frames", r.frames);
    file.getDynamicObject()->setProperty ("seconds", rounded (figures.seconds, 0.001));

    juce::Array<juce::var> peaks;

    for (int channel = 0; channel < r.channels; ++channel)
        peaks.add (decibels (figures.peak[channel]) ? juce::var (*decibels (figures.peak[channel])) : juce::var());

    juce::var correlation;

    // With no correlation figures, as for a silent file, the field stays a null var.
    if (const auto& c = figures.correlation)
    {
        correlation = object();
        auto* o = correlation.getDynamicObject();
        o->setProperty ("min", rounded (c->lowest, 0.0001));
        o->setProperty ("min_at_seconds", rounded (c->lowestAtSeconds, 0.001));
        o->setProperty ("mean", rounded (c->mean, 0.0001));
        o->setProperty ("share_below_0", rounded (c->shareBelowZero, 0.0001));
        o->setProperty ("share_below_minus_0_5", rounded (c->shareBelowMinusHalf, 0.0001));
    }

    juce::var nonFinite;

    if (figures.nonFinite)
    {
        nonFinite = object();
        nonFinite.getDynamicObject()->setProperty ("samples", figures.nonFinite->samples);
        nonFinite.getDynamicObject()->setProperty ("first_at_seconds", rounded (figures.nonFinite->firstAtSeconds, 0.001));
    }

    auto window = object();
    window.getDynamicObject()->setProperty ("path", r.windowPath);
    window.getDynamicObject()->setProperty ("width", r.window.getWidth());
    window.getDynamicObject()->setProperty ("height", r.window.getHeight());
    window.getDynamicObject()->setProperty ("at_seconds", rounded (r.windowAtSeconds, 0.001));

    auto result = object();
    auto* o = result.getDynamicObject();
    o->setProperty ("file", file);
    o->setProperty ("mono", r.mono);
    o->setProperty ("block", r.block);
    o->setProperty ("peak_dbfs", peaks);
    o->setProperty ("correlation", correlation);
    o->setProperty ("silent_seconds", rounded (figures.silentSeconds, 0.001));
    o->setProperty ("non_finite_samples", nonFinite);
    o->setProperty ("loudness", loudnessJson (r));
    o->setProperty ("window", window);
    o->setProperty ("timeline", r.timelinePath ? juce::var (*r.timelinePath) : juce::var());
    o->setProperty ("warnings", r.warnings);
    return result;
}

juce::String jsonLine (const FileReport& r)
{
    // No spacing keeps each file's report on a single line, so several files give one JSON line
    // each; decimals beyond six are cut.
    return juce::JSON::toString (json (r), juce::JSON::FormatOptions {}.withSpacing (juce::JSON::Spacing::none).withMaxDecimalPlaces (6));
}

juce::String text (const FileReport& r)
{
    const auto& figures = r.figures;
    const auto stereo = r.channels == 2;

    juce::String out;
    // The bit depth part is left out when there is no positive depth, and MONO is noted when the
    // file was played with it on.
    out << r.name << ": " << r.format << ", " << formatSampleRate (r.sampleRate) << ", " << (stereo ? "stereo" : "mono")
        << (r.bitsPerSample > 0 ? ", " + juce::String (r.bitsPerSample) + "-bit" + (r.isFloat ? " float" : "") : juce::String()) << ", "
        << formatClock (figures.seconds, 3) << (r.mono ? ", played with MONO on" : "") << "\n";

    const auto peak = [&] (int channel)
    {
        const auto value = decibels (figures.peak[channel]);
        // Samples that are not numbers never raise a peak.
        return value ? juce::String (*value, 2) + " dBFS" : juce::String (figures.nonFinite ? "no level" : "silent");
    };

    out << "  peak         " << (stereo ? "L " + peak (0) + ", R " + peak (1) : peak (0)) << "\n";

    if (const auto& c = figures.correlation)
        out << "  correlation  lowest " << signedText (c->lowest, 2) << " at " << formatClock (c->lowestAtSeconds, 3) << ", mean "
            << signedText (c->mean, 2) << "; below 0 for " << juce::String (c->shareBelowZero * 100.0, 1) << " % of the time, below -0.5 for "
            << juce::String (c->shareBelowMinusHalf * 100.0, 1) << " %\n";
    else if (figures.silentSeconds >= figures.seconds)
        out << "  correlation  none: the file is silent throughout\n";
    else
        out << "  correlation  none: no block above -90 dBFS to measure\n";

    if (figures.silentSeconds > 0.0)
        out << "  silent       " << formatClock (figures.silentSeconds, 3) << " below -90 dBFS, left out of the correlation\n";

    if (figures.nonFinite)
        out << "  not numbers  " << notNumbers (*figures.nonFinite) << "\n";

    out << loudnessText (r);
    // The window line gives the image's path, its pixel size and the time in the file it was taken
    // at.
    out << "  window       " << r.windowPath << " (" << r.window.getWidth() << " x " << r.window.getHeight() << ", at "
        << formatClock (r.windowAtSeconds, 3) << ")\n";

    if (r.timelinePath)
        out << "  timeline     " << *r.timelinePath << "\n";

    return out;
}
} // namespace report
