/*
 * Turns one file's analysis into the run's outputs: its JSON value, the same as one compact JSON
 * line, a JSON line for an input that could not be read, and the indented text block. The JSON
 * always comes from fields::write, so the line and the value agree. The text starts with a header
 * line, then the peak and correlation lines, then bandsText, loudnessText and deliveryText in that
 * order, with the window and timeline paths last. perChannel and perPlayedChannel name each
 * channel's figure, and withoutLevel supplies the word used where a channel has no level.
 */
#include "report/Report.h"

#include "analysis/Findings.h"
#include "common/Notation.h"
#include "common/Paths.h"
#include "model/Channels.h"
#include "report/Fields.h"

#include <algorithm>
#include <cmath>
#include <functional>

namespace
{
// What a channel without a level is called: samples that are not numbers never raise one.
juce::String withoutLevel (const FileReport& r)
{
    // A file with non-finite samples is described as having no level, not as silent.
    return r.figures.nonFinite ? "no level" : "silent";
}

// "L figure, R figure" (each channel by its name), or the one figure of a mono file.
juce::String perChannel (const FileReport& r, const std::function<juce::String (int)>& figure)
{
    if (r.channels == 1)
        return figure (0);

    juce::StringArray each;

    for (int channel = 0; channel < r.channels; ++channel)
        each.add (r.channelName (channel) + " " + figure (channel));

    return each.joinIntoString (", ");
}

// The stereo signal the engine played: the file, or a surround programme's downmix.
juce::String perPlayedChannel (const FileReport& r, const std::function<juce::String (int)>& figure)
{
    // With a downmix, the figures at indices 0 and 1 belong to the Lo and Ro signal that was
    // played, not to the file's own channels.
    return r.downmix ? "Lo " + figure (0) + ", Ro " + figure (1) : perChannel (r, figure);
}

juce::String dbfsText (const FileReport& r, double gain)
{
    // fields::decibels gives no value where the gain has no level, and then the channel is
    // described by withoutLevel.
    const auto value = fields::decibels (gain);
    return value ? juce::String (*value, 2) + " dBFS" : withoutLevel (r);
}

juce::String deliveryText (const FileReport& r)
{
    const auto stereo = r.channels == 2;

    juce::String text;
    // A DC offset under 5e-7 would round to zero at six decimals, so it is printed as 0 to avoid a
    // signed zero such as -0.000000.
    text << "  sample peak  " << perChannel (r, [&] (int c)
                                             { return dbfsText (r, r.samples.samplePeak[(size_t) c]); })
         << "; DC offset "
         << perChannel (r, [&] (int c)
                        { return formatSigned (std::abs (r.samples.dcOffset[(size_t) c]) < 5.0e-7 ? 0.0 : r.samples.dcOffset[(size_t) c], 6); })
         << "\n";

    // findings::in gives null where the report has no finding of that kind.
    const auto* clipping = findings::in (r, FindingKind::clipping);
    text << "  clipping     " << (clipping != nullptr ? clipping->what : juce::String ("none")) << "\n";

    text << "  silence      head " << formatClock (r.samples.headSilenceSeconds, 3) << ", tail " << formatClock (r.samples.tailSilenceSeconds, 3)
         << " (under -60 dBFS on every channel)\n";

    // Only stereo files with a measured correlation get this line; the level difference is read
    // unchecked, so it is expected to be set whenever the correlation is.
    if (stereo && r.balance.correlation)
    {
        const auto& b = r.balance;
        const auto difference = *b.levelDifferenceDb;
        // A difference under 0.05 dB would print as 0.0 at one decimal, so it is given as equal
        // loudness; -0.3, for example, reads "R 0.3 dB under L".
        text << "  channels     correlation " << formatSigned (*b.correlation, 2) << " over the whole file; R "
             << (std::abs (difference) < 0.05 ? juce::String ("as loud as L") : juce::String (std::abs (difference), 1) + " dB " + (difference < 0.0 ? "under" : "over") + " L") << "\n";

        if (b.polarityInverted)
            text << "               R looks polarity-inverted: correlation " << formatSigned (*b.correlation, 2) << " over the whole file\n";
    }

    for (const auto& stretch : r.balance.quietStretches)
        text << "               " << findings::stretchText (stretch) << "\n";

    // Only the listed stretches are printed, and the rest are counted here.
    if (r.balance.moreQuietStretches > 0)
        text << "               and " << r.balance.moreQuietStretches << " more such stretches\n";

    const auto ruleText = findings::ruleText (r.figures.outOfPhaseRule);

    // One line for the whole signal's correlation and one for each band that had a stretch.
    juce::StringArray lines;

    // A band with no listed event adds no line, so an empty list means nothing went out of phase
    // anywhere.
    const auto addLine = [&lines] (const juce::String& name, const OutOfPhase::Summary& events)
    {
        if (events.listed.empty())
            return;

        juce::StringArray ranges;

        for (const auto& event : events.listed)
            ranges.add (formatClock (event.startSeconds, 3) + " to " + formatClock (event.endSeconds, 3) + " (lowest " + formatSigned (event.lowest, 2) + ")");

        // The name is padded to 10 characters so the ranges line up; any events beyond those
        // listed are counted after them.
        lines.add ("    " + name.paddedRight (' ', 10) + ranges.joinIntoString (", ") + (events.more > 0 ? " and " + juce::String (events.more) + " more" : juce::String()));
    };

    addLine ("broadband", r.figures.outOfPhase);

    for (size_t band = 0; band < r.figures.bandOutOfPhase.size(); ++band)
        addLine (BandReading::names[band], r.figures.bandOutOfPhase[band]);

    if (lines.isEmpty())
        text << "  out of phase never " << ruleText << "\n";
    else
        text << "  out of phase " << ruleText << ":\n"
             << lines.joinIntoString ("\n") << "\n";

    // The verdict is optional and appears only where the file was judged.
    if (r.verdict)
        text << "  verdict      " << (r.verdict->pass ? juce::String ("PASS") : "FAIL: " + r.verdict->reasons.joinIntoString ("; ")) << "\n";

    return text;
}

juce::String bandsText (const Figures::Bands& bands)
{
    const auto line = [] (const char* name, const std::optional<Figures::Band>& b)
    {
        auto text = "    " + juce::String (name).paddedRight (' ', 11);

        if (! b)
            return text + "inactive throughout\n";

        // Capped readings count as the cap: a mean that rounds to it says the band lost at
        // least that much nearly all the time.
        const auto cap = (double) BandFigures::maxMonoLossDb;
        // A mean within 0.05 dB of the cap would print as the cap itself, so it is shown as "> cap
        // dB".
        const auto loss = b->meanMonoLossDb >= cap - 0.05 ? "> " + juce::String (cap, 0) + " dB" : juce::String (b->meanMonoLossDb, 1) + " dB";
        // No "-0.00" for a mean that rounds to nothing.
        const auto correlation = [] (double value)
        { return formatSigned (std::abs (value) < 0.005 ? 0.0 : value, 2); };

        return text + correlation (b->meanCorrelation) + ", lowest " + correlation (b->lowestCorrelation) + " at "
               + formatClock (b->lowestAtSeconds, 3) + "; mono loss " + loss + "; active " + formatClock (b->activeSeconds, 3) + "\n";
    };

    juce::String text = "  bands        correlation (mean, lowest) and mono loss (mean) while each band is active\n";

    for (size_t i = 0; i < bands.each.size(); ++i)
        text << line (BandReading::names[i], bands.each[i]);

    // The line for the whole signal always comes after the bands, in the same format.
    return text << line ("whole", bands.whole);
}

juce::String loudnessText (const FileReport& r)
{
    const auto& l = r.loudness;
    const auto lufs = [] (const std::optional<double>& value)
    { return value ? juce::String (*value, 1) + " LUFS" : juce::String ("none"); };
    // A true peak that is not finite is described through withoutLevel.
    const auto dbtp = [&r] (int channel)
    {
        const auto value = r.loudness.truePeak[(size_t) channel];
        return std::isfinite (value) ? juce::String (value, 2) + " dBTP" : withoutLevel (r);
    };

    juce::String text;
    text << "  loudness     " << lufs (l.integrated) << " integrated, range " << (l.range ? juce::String (*l.range, 1) + " LU" : juce::String ("none")) << "; highest momentary "
         << lufs (l.highestMomentary) << ", short-term " << lufs (l.highestShortTerm) << "\n";
    text << "  true peak    " << perChannel (r, dbtp) << "\n";

    if (r.lfeShareAbove120Hz)
        text << "  LFE          " << juce::String (*r.lfeShareAbove120Hz * 100.0, 1) << " % of its energy above 120 Hz\n";

    // A surround programme is folded to mono from its downmix.
    const auto& folded = r.downmix ? r.downmix->loudness : l;

    if (r.downmix)
    {
        const auto& d = folded;
        // A channel missing from the downmix's true peaks, or one whose peak is not finite, is
        // shown as silent.
        const auto peak = [&d] (size_t channel)
        { return channel < d.truePeak.size() && std::isfinite (d.truePeak[channel]) ? juce::String (d.truePeak[channel], 2) + " dBTP" : juce::String ("silent"); };

        text << "  downmix      " << lufs (d.integrated);

        // The difference against the programme appears only where both integrated loudnesses
        // exist.
        if (d.integrated && l.integrated)
            text << " (" << formatSigned (*d.integrated - *l.integrated, 1) << " LU against the programme)";

        text << "; true peak Lo " << peak (0) << ", Ro " << peak (1) << "\n"
             << "               " << channels::downmixLaw << "\n";

        if (! r.downmix->leftOut.isEmpty())
            text << "               left out of it: " << r.downmix->leftOut.joinIntoString (", ") << "\n";
    }

    text << "  mono fold    " << lufs (folded.monoFoldIntegrated);

    // If there is no fold difference while an integrated loudness exists, the fold measured
    // nothing, so the channels cancelled.
    if (const auto difference = fields::foldDifference (folded))
        text << " (" << formatSigned (*difference, 1) << " LU)";
    else if (folded.integrated)
        text << " (nothing left: the channels cancel)";

    return text << ", folded as " << fields::foldLaw << (r.downmix ? " of the downmix" : "") << "\n";
}
} // namespace

namespace report
{
juce::var json (const FileReport& r)
{
    return fields::write (r);
}

// Builds the JSON value, stamps distinct negative numbers in place of the paths, serialises it,
// and then swaps each number's text for the path's JSON bytes.
juce::String jsonLine (const FileReport& r)
{
    // A juce::String cannot hold a path's bytes: each goes into the line in place of a number
    // that stands for it there.
    auto value = json (r);
    std::vector<std::pair<std::string, std::string>> standIns;

    const auto standIn = [&standIns] (const juce::var& object, const char* key, const std::optional<std::filesystem::path>& path)
    {
        if (! path)
            return;

        // The file path gets -1, the window path -2 and the timeline -3; both keys are "path", so
        // only the distinct numbers tell them apart when the text is searched.
        const auto number = -1 - (int) standIns.size();
        object.getDynamicObject()->setProperty (key, number);
        standIns.push_back ({ "\"" + std::string (key) + "\":" + std::to_string (number), "\"" + std::string (key) + "\":" + paths::json (*path) });
    };

    standIn (value["file"], "path", r.path);
    standIn (value["window"], "path", r.windowPath);
    standIn (value, "timeline", r.timelinePath);

    // No spacing keeps the report on one line, and floating values are cut to six decimals.
    auto line = juce::JSON::toString (value, juce::JSON::FormatOptions {}.withSpacing (juce::JSON::Spacing::none).withMaxDecimalPlaces (6)).toStdString();

    // find locates the first "key":number text, and replace puts the path's JSON bytes in its
    // place.
    for (const auto& [number, path] : standIns)
        line.replace (line.find (number), number.size(), path);

    // The line is built from bytes, so it is read back as UTF-8.
    return juce::String::fromUTF8 (line.data(), (int) line.size());
}

juce::String errorLine (const std::filesystem::path& path, const juce::String& error, const Limits& limits)
{
    // What the input would have been judged by, as a report would say it.
    FileReport unread;
    unread.limits = limits;
    // A report with nothing but limits set gives the "limits" object exactly as a full report
    // would write it.
    const auto judgedBy = juce::JSON::toString (fields::write (unread)["limits"], juce::JSON::FormatOptions {}.withSpacing (juce::JSON::Spacing::none));

    // The error text goes through juce::JSON::toString, so it comes out as a quoted, escaped JSON
    // string.
    return "{\"file\":{\"path\":" + juce::String::fromUTF8 (paths::json (path).c_str()) + "},\"error\":" + juce::JSON::toString (error) + ",\"limits\":" + judgedBy + "}";
}

// The human-readable block for one file: a header line, then indented lines each with a label
// padded to the same column.
juce::String text (const FileReport& r)
{
    const auto& figures = r.figures;
    const auto stereo = r.channels == 2;

    juce::String out;
    // The stream and channel choices appear only where there was a choice, that is, more than one
    // audio stream, or two channels picked from a larger stream.
    out << r.name << ": " << r.format
        << (r.audioStreams > 1 ? ", audio stream " + juce::String (r.stream) + " of " + juce::String (r.audioStreams) : juce::String())
        << (r.chosenChannels ? ", channels " + juce::String ((*r.chosenChannels)[0]) + " and " + juce::String ((*r.chosenChannels)[1]) + " of " + juce::String (r.channelsInStream) : juce::String())
        << ", " << formatSampleRate (r.sampleRate) << ", " << (r.channels > 2 ? juce::String (r.channels) + " channels (" + juce::StringArray (r.channelNames.data(), (int) r.channelNames.size()).joinIntoString (" ") + ")" : stereo ? juce::String ("stereo")
                                                                                                                                                                                                                                       : juce::String ("mono"))
        << (r.bitsPerSample > 0 ? ", " + formatWordLength (r.bitsPerSample, r.isFloat) : juce::String()) << ", "
        << formatClock (figures.seconds, 3) << (r.mono ? ", window with MONO on" : "") << "\n";

    // What was read is not all of the file, or not one format: before any figure of it.
    if (const auto* damaged = findings::in (r, FindingKind::damaged))
        out << "  damaged      " << damaged->what << "\n";

    if (const auto* change = findings::in (r, FindingKind::formatChange))
        out << "  format       " << change->what << "\n";

    if (r.downmix)
        out << "  played       its stereo downmix, Lo and Ro: the peaks, correlation, bands and stretches out of phase are the downmix's\n";

    out << "  peak         " << perPlayedChannel (r, [&] (int channel)
                                                  { return dbfsText (r, figures.peak[channel]); })
        << "\n";

    // With no correlation, the reason depends on whether the silent time covers the whole file or
    // only every measured block.
    if (const auto& c = figures.correlation)
        out << "  correlation  lowest " << formatSigned (c->lowest, 2) << " at " << formatClock (c->lowestAtSeconds, 3) << ", mean "
            << formatSigned (c->mean, 2) << "; below 0 for " << juce::String (c->shareBelowZero * 100.0, 1) << " % of the time, below -0.5 for "
            << juce::String (c->shareBelowMinusHalf * 100.0, 1) << " %\n";
    else if (figures.silentSeconds >= figures.seconds)
        out << "  correlation  none: the file is silent throughout\n";
    else
        out << "  correlation  none: no block above -90 dBFS to measure\n";

    if (figures.silentSeconds > 0.0)
        out << "  silent       " << formatClock (figures.silentSeconds, 3) << " below -90 dBFS, left out of the correlation\n";

    if (figures.nonFinite)
        out << "  not numbers  " << formatNotNumbers (figures.nonFinite->samples, figures.nonFinite->firstAtSeconds) << "\n";

    if (const auto* beyond = findings::in (r, FindingKind::beyondFloatRange))
        out << "  float range  " << beyond->what << "\n";

    out << bandsText (figures.bands);
    out << loudnessText (r);
    out << deliveryText (r);
    // The window's size and time are printed only where it was written to disk.
    if (r.windowPath)
        out << "  window       " << paths::readable (*r.windowPath) << " (" << r.window.getWidth() << " x " << r.window.getHeight() << ", at "
            << formatClock (r.windowAtSeconds, 3) << ")\n";
    else
        out << "  window       not written\n";

    if (r.timelinePath)
        out << "  timeline     " << paths::readable (*r.timelinePath) << "\n";

    return out;
}
} // namespace report
