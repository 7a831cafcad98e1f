#include "report/Report.h"

#include "common/Notation.h"
#include "common/Paths.h"

#include <algorithm>
#include <cmath>
#include <functional>

namespace
{
std::optional<double> decibels (double gain)
{
    if (gain <= 0.0)
        return std::nullopt;

    const auto hundredths = std::round (20.0 * std::log10 (gain) * 100.0);
    return std::abs (hundredths) < 0.5 ? 0.0 : hundredths / 100.0; // no "-0.00"
}

double rounded (double value, double step)
{
    return std::round (value / step) * step;
}

juce::var roundedOrNull (const std::optional<double>& value, double step)
{
    return value && std::isfinite (*value) ? juce::var (rounded (*value, step)) : juce::var();
}

// What a channel without a level is called: samples that are not numbers never raise one.
juce::String withoutLevel (const FileReport& r)
{
    return r.figures.nonFinite ? "no level" : "silent";
}

// "L figure, R figure", or the one figure of a mono file.
juce::String perChannel (const FileReport& r, const std::function<juce::String (int)>& figure)
{
    return r.channels == 2 ? "L " + figure (0) + ", R " + figure (1) : figure (0);
}

juce::String dbfsText (const FileReport& r, double gain)
{
    const auto value = decibels (gain);
    return value ? juce::String (*value, 2) + " dBFS" : withoutLevel (r);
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
    o->setProperty ("range_lu", roundedOrNull (l.range, 0.01));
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

juce::String channelName (int channel, int numChannels)
{
    return numChannels == 1 ? "" : (channel == 0 ? "L" : "R");
}

void deliveryJson (const FileReport& r, juce::DynamicObject& o)
{
    juce::Array<juce::var> samplePeaks, dc;

    for (int channel = 0; channel < r.channels; ++channel)
    {
        const auto peak = decibels (r.samples.samplePeak[channel]);
        samplePeaks.add (peak ? juce::var (*peak) : juce::var());
        dc.add (rounded (r.samples.dcOffset[channel], 1.0e-6));
    }

    o.setProperty ("sample_peak_dbfs", samplePeaks);
    o.setProperty ("dc_offset", dc);

    auto clipping = object();
    juce::Array<juce::var> clips;

    for (const auto& clip : r.samples.firstClips)
    {
        auto c = object();
        c.getDynamicObject()->setProperty ("channel", channelName (clip.channel, r.channels));
        c.getDynamicObject()->setProperty ("at_seconds", rounded (clip.atSeconds, 0.001));
        c.getDynamicObject()->setProperty ("samples", clip.samples);
        clips.add (c);
    }

    clipping.getDynamicObject()->setProperty ("runs", r.samples.clips);
    clipping.getDynamicObject()->setProperty ("first", clips);
    o.setProperty ("clipping", clipping);

    auto silence = object();
    silence.getDynamicObject()->setProperty ("below_dbfs", -60);
    silence.getDynamicObject()->setProperty ("head_seconds", rounded (r.samples.headSilenceSeconds, 0.001));
    silence.getDynamicObject()->setProperty ("tail_seconds", rounded (r.samples.tailSilenceSeconds, 0.001));
    o.setProperty ("silence", silence);

    // Only a stereo file has channels to compare.
    juce::var compared;

    if (r.channels == 2)
    {
        const auto& b = r.balance;
        auto balance = object();
        auto* d = balance.getDynamicObject();
        d->setProperty ("correlation_whole_file", b.correlation ? juce::var (rounded (*b.correlation, 0.0001)) : juce::var());
        d->setProperty ("level_difference_db", b.levelDifferenceDb ? juce::var (rounded (*b.levelDifferenceDb, 0.01)) : juce::var());
        d->setProperty ("polarity_inverted", b.polarityInverted);
        juce::Array<juce::var> stretches;

        for (const auto& stretch : b.quietStretches)
        {
            auto s = object();
            s.getDynamicObject()->setProperty ("channel", channelName (stretch.channel, 2));
            s.getDynamicObject()->setProperty ("start_seconds", rounded (stretch.startSeconds, 0.001));
            s.getDynamicObject()->setProperty ("end_seconds", rounded (stretch.endSeconds, 0.001));
            s.getDynamicObject()->setProperty ("silent", stretch.silent);
            stretches.add (s);
        }

        d->setProperty ("quiet_stretches", stretches);
        d->setProperty ("more_quiet_stretches", b.moreQuietStretches);

        const auto silentListed = std::count_if (b.quietStretches.begin(), b.quietStretches.end(), [] (const ChannelBalance::Stretch& s)
                                                 { return s.silent; });
        d->setProperty ("silent_stretches", (juce::int64) silentListed + b.moreSilentStretches);
        compared = balance;
    }

    o.setProperty ("channels_compared", compared);

    auto outOfPhase = object();
    juce::Array<juce::var> ranges;
    juce::int64 more = 0;

    const auto addRanges = [&ranges, &more] (const PhaseEvents::Summary& events, const char* band)
    {
        more += events.more;

        for (const auto& event : events.listed)
        {
            auto e = object();
            e.getDynamicObject()->setProperty ("band", band);
            e.getDynamicObject()->setProperty ("start_seconds", rounded (event.startSeconds, 0.001));
            e.getDynamicObject()->setProperty ("end_seconds", rounded (event.endSeconds, 0.001));
            e.getDynamicObject()->setProperty ("lowest", rounded (event.lowest, 0.0001));
            ranges.add (e);
        }
    };

    addRanges (r.figures.outOfPhase, "broadband");

    for (size_t band = 0; band < r.figures.bandOutOfPhase.size(); ++band)
        addRanges (r.figures.bandOutOfPhase[band], BandReading::names[band]);

    outOfPhase.getDynamicObject()->setProperty ("below", rounded (r.figures.outOfPhaseRule.below, 0.0001));
    outOfPhase.getDynamicObject()->setProperty ("for_seconds", rounded (r.figures.outOfPhaseRule.forSeconds, 0.001));
    outOfPhase.getDynamicObject()->setProperty ("ranges", ranges);
    outOfPhase.getDynamicObject()->setProperty ("more", more);
    outOfPhase.getDynamicObject()->setProperty ("count", (juce::int64) ranges.size() + more);
    o.setProperty ("out_of_phase", outOfPhase);

    juce::Array<juce::var> found;

    for (const auto& finding : r.findings)
    {
        auto f = object();
        f.getDynamicObject()->setProperty ("kind", findings::row (finding.kind).word);
        f.getDynamicObject()->setProperty ("text", findings::text (finding));
        found.add (f);
    }

    o.setProperty ("findings", found);

    juce::var verdict;

    if (r.verdict)
    {
        verdict = object();
        verdict.getDynamicObject()->setProperty ("pass", r.verdict->pass);
        verdict.getDynamicObject()->setProperty ("reasons", r.verdict->reasons);
    }

    o.setProperty ("verdict", verdict);
}

juce::String deliveryText (const FileReport& r)
{
    const auto stereo = r.channels == 2;

    juce::String text;
    text << "  sample peak  " << perChannel (r, [&] (int c)
                                             { return dbfsText (r, r.samples.samplePeak[c]); })
         << "; DC offset "
         << perChannel (r, [&] (int c)
                        { return formatSigned (std::abs (r.samples.dcOffset[c]) < 5.0e-7 ? 0.0 : r.samples.dcOffset[c], 6); })
         << "\n";

    const auto* clipping = findings::in (r, FindingKind::clipping);
    text << "  clipping     " << (clipping != nullptr ? clipping->what : juce::String ("none")) << "\n";

    text << "  silence      head " << formatClock (r.samples.headSilenceSeconds, 3) << ", tail " << formatClock (r.samples.tailSilenceSeconds, 3)
         << " (under -60 dBFS on every channel)\n";

    if (stereo && r.balance.correlation)
    {
        const auto& b = r.balance;
        const auto difference = *b.levelDifferenceDb;
        text << "  channels     correlation " << formatSigned (*b.correlation, 2) << " over the whole file; R "
             << (std::abs (difference) < 0.05 ? juce::String ("as loud as L") : juce::String (std::abs (difference), 1) + " dB " + (difference < 0.0 ? "under" : "over") + " L") << "\n";

        if (b.polarityInverted)
            text << "               R looks polarity-inverted: correlation " << formatSigned (*b.correlation, 2) << " over the whole file\n";
    }

    for (const auto& stretch : r.balance.quietStretches)
        text << "               " << findings::stretchText (stretch) << "\n";

    if (r.balance.moreQuietStretches > 0)
        text << "               and " << r.balance.moreQuietStretches << " more such stretches\n";

    const auto ruleText = findings::ruleText (r.figures.outOfPhaseRule);

    // One line for the whole signal's correlation and one for each band that had a stretch.
    juce::StringArray lines;

    const auto addLine = [&lines] (const juce::String& name, const PhaseEvents::Summary& events)
    {
        if (events.listed.empty())
            return;

        juce::StringArray ranges;

        for (const auto& event : events.listed)
            ranges.add (formatClock (event.startSeconds, 3) + " to " + formatClock (event.endSeconds, 3) + " (lowest " + formatSigned (event.lowest, 2) + ")");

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

    if (r.verdict)
        text << "  verdict      " << (r.verdict->pass ? juce::String ("PASS") : "FAIL: " + r.verdict->reasons.joinIntoString ("; ")) << "\n";

    return text;
}

// Each band, and the whole signal over the bands' window, by name; null for a band that
// was never active.
juce::var bandsJson (const Figures::Bands& bands)
{
    const auto band = [] (const std::optional<Figures::Band>& b) -> juce::var
    {
        if (! b)
            return {};

        auto result = object();
        auto* o = result.getDynamicObject();
        o->setProperty ("active_seconds", rounded (b->activeSeconds, 0.001));
        o->setProperty ("correlation_mean", rounded (b->meanCorrelation, 0.0001));
        o->setProperty ("correlation_min", rounded (b->lowestCorrelation, 0.0001));
        o->setProperty ("correlation_min_at_seconds", rounded (b->lowestAtSeconds, 0.001));
        o->setProperty ("mono_loss_db_mean", rounded (b->meanMonoLossDb, 0.01));
        return result;
    };

    auto result = object();

    for (size_t i = 0; i < bands.each.size(); ++i)
        result.getDynamicObject()->setProperty (BandReading::names[i], band (bands.each[i]));

    result.getDynamicObject()->setProperty ("whole", band (bands.whole));
    return result;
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

    return text << line ("whole", bands.whole);
}

juce::String loudnessText (const FileReport& r)
{
    const auto& l = r.loudness;
    const auto lufs = [] (const std::optional<double>& value)
    { return value ? juce::String (*value, 1) + " LUFS" : juce::String ("none"); };
    const auto dbtp = [&r] (int channel)
    {
        const auto value = r.loudness.truePeak[channel];
        return std::isfinite (value) ? juce::String (value, 2) + " dBTP" : withoutLevel (r);
    };

    juce::String text;
    text << "  loudness     " << lufs (l.integrated) << " integrated, range " << (l.range ? juce::String (*l.range, 1) + " LU" : juce::String ("none")) << "; highest momentary "
         << lufs (l.highestMomentary) << ", short-term " << lufs (l.highestShortTerm) << "\n";
    text << "  true peak    " << perChannel (r, dbtp) << "\n";
    text << "  mono fold    " << lufs (l.monoFoldIntegrated);

    if (const auto difference = foldDifference (l))
        text << " (" << formatSigned (*difference, 1) << " LU)";
    else if (l.integrated)
        text << " (nothing left: the channels cancel)";

    return text << ", folded as " << foldLaw << "\n";
}
} // namespace

namespace report
{
juce::var json (const FileReport& r)
{
    const auto& figures = r.figures;

    auto file = object();
    file.getDynamicObject()->setProperty ("path", paths::readable (r.path));
    file.getDynamicObject()->setProperty ("format", r.format);
    file.getDynamicObject()->setProperty ("container", r.container);
    file.getDynamicObject()->setProperty ("codec", r.codec);
    file.getDynamicObject()->setProperty ("stream", r.stream);
    file.getDynamicObject()->setProperty ("audio_streams", r.audioStreams);
    file.getDynamicObject()->setProperty ("sample_rate", r.sampleRate);
    file.getDynamicObject()->setProperty ("channels", r.channels);
    file.getDynamicObject()->setProperty ("channels_in_stream", r.channelsInStream);
    file.getDynamicObject()->setProperty ("channels_chosen", r.chosenChannels ? juce::var (juce::Array<juce::var> { (*r.chosenChannels)[0], (*r.chosenChannels)[1] }) : juce::var());
    file.getDynamicObject()->setProperty ("bits_per_sample", r.bitsPerSample > 0 ? juce::var (r.bitsPerSample) : juce::var());
    file.getDynamicObject()->setProperty ("float", r.bitsPerSample > 0 ? juce::var (r.isFloat) : juce::var());
    file.getDynamicObject()->setProperty ("frames", r.frames);
    file.getDynamicObject()->setProperty ("seconds", rounded (figures.seconds, 0.001));
    file.getDynamicObject()->setProperty ("start_seconds", rounded (r.startSeconds, 0.001));

    juce::var damage;

    if (r.damage)
    {
        damage = object();
        damage.getDynamicObject()->setProperty ("seconds", roundedOrNull (r.damage->seconds, 0.001));
        damage.getDynamicObject()->setProperty ("what", r.damage->what);
    }

    file.getDynamicObject()->setProperty ("damage", damage);

    juce::Array<juce::var> changes;

    for (const auto& change : r.formatChanges)
    {
        auto c = object();
        c.getDynamicObject()->setProperty ("at_seconds", rounded (change.atSeconds, 0.001));
        c.getDynamicObject()->setProperty ("sample_rate", change.sampleRate);
        c.getDynamicObject()->setProperty ("channels", change.channels);
        changes.add (c);
    }

    file.getDynamicObject()->setProperty ("format_changes", changes);

    juce::Array<juce::var> peaks;

    for (int channel = 0; channel < r.channels; ++channel)
        peaks.add (decibels (figures.peak[channel]) ? juce::var (*decibels (figures.peak[channel])) : juce::var());

    juce::var correlation;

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
    window.getDynamicObject()->setProperty ("path", r.windowPath ? juce::var (paths::readable (*r.windowPath)) : juce::var());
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

    juce::var beyondFloat;

    if (r.beyondFloatRange)
    {
        beyondFloat = object();
        beyondFloat.getDynamicObject()->setProperty ("samples", r.beyondFloatRange->samples);
        beyondFloat.getDynamicObject()->setProperty ("first_at_seconds", rounded (r.beyondFloatRange->firstAtSeconds, 0.001));
    }

    o->setProperty ("beyond_float_range", beyondFloat);
    o->setProperty ("bands", bandsJson (figures.bands));
    o->setProperty ("loudness", loudnessJson (r));
    deliveryJson (r, *o);
    o->setProperty ("window", window);
    o->setProperty ("timeline", r.timelinePath ? juce::var (paths::readable (*r.timelinePath)) : juce::var());
    o->setProperty ("warnings", r.warnings);
    return result;
}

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

        const auto number = -1 - (int) standIns.size();
        object.getDynamicObject()->setProperty (key, number);
        standIns.push_back ({ "\"" + std::string (key) + "\":" + std::to_string (number), "\"" + std::string (key) + "\":" + paths::json (*path) });
    };

    standIn (value["file"], "path", r.path);
    standIn (value["window"], "path", r.windowPath);
    standIn (value, "timeline", r.timelinePath);

    auto line = juce::JSON::toString (value, juce::JSON::FormatOptions {}.withSpacing (juce::JSON::Spacing::none).withMaxDecimalPlaces (6)).toStdString();

    for (const auto& [number, path] : standIns)
        line.replace (line.find (number), number.size(), path);

    return juce::String::fromUTF8 (line.data(), (int) line.size());
}

juce::String errorLine (const std::filesystem::path& path, const juce::String& error)
{
    return "{\"file\":{\"path\":" + juce::String::fromUTF8 (paths::json (path).c_str()) + "},\"error\":" + juce::JSON::toString (error) + "}";
}

juce::String text (const FileReport& r)
{
    const auto& figures = r.figures;
    const auto stereo = r.channels == 2;

    juce::String out;
    out << r.name << ": " << r.format
        << (r.audioStreams > 1 ? ", audio stream " + juce::String (r.stream) + " of " + juce::String (r.audioStreams) : juce::String())
        << (r.chosenChannels ? ", channels " + juce::String ((*r.chosenChannels)[0]) + " and " + juce::String ((*r.chosenChannels)[1]) + " of " + juce::String (r.channelsInStream) : juce::String())
        << ", " << formatSampleRate (r.sampleRate) << ", " << (stereo ? "stereo" : "mono")
        << (r.bitsPerSample > 0 ? ", " + formatWordLength (r.bitsPerSample, r.isFloat) : juce::String()) << ", "
        << formatClock (figures.seconds, 3) << (r.mono ? ", window with MONO on" : "") << "\n";

    // What was read is not all of the file, or not one format: before any figure of it.
    if (const auto* damaged = findings::in (r, FindingKind::damaged))
        out << "  damaged      " << damaged->what << "\n";

    if (const auto* change = findings::in (r, FindingKind::formatChange))
        out << "  format       " << change->what << "\n";

    out << "  peak         " << perChannel (r, [&] (int channel)
                                            { return dbfsText (r, figures.peak[channel]); })
        << "\n";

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
