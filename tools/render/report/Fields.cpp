/*
 * Turns one FileReport into a single JSON-ready juce::var object, and reads values back out of
 * such an object by dotted path. The table `rows` drives both. Each row has a dotted path, a unit,
 * the decimals to round to, a description and, for most rows, a function that computes the value
 * from the report. write() walks the rows in order, finds the objects each path lies in, and sets
 * the last key there. A row therefore has to follow the row that creates its parent, and a null
 * parent hides all its children. Rows with '*' round values that a parent's function already
 * placed, and rows with '#' name counts that only at() computes.
 */
#include "report/Fields.h"

#include "analysis/Findings.h"
#include "common/Paths.h"
#include "model/Channels.h"

#include <algorithm>
#include <cmath>

namespace
{
using fields::Column;
using fields::Figure;

// Each call makes a new, empty object. The var holds it by reference count, so copies of the var
// share and edit the same object, which is how write() fills objects it finds again later.
juce::var object()
{
    return juce::var (new juce::DynamicObject());
}

// An object whose fields the rows under it fill; null where `present` is false.
juce::var objectIf (bool present)
{
    // False gives null, and write() then finds no object there, so the rows beneath it are skipped
    // and their value functions never run.
    return present ? object() : juce::var();
}

juce::var orNull (const std::optional<double>& value)
{
    // A missing value and a NaN or infinity both become null, so no non-finite number reaches the
    // output, which JSON has no way to write.
    return value && std::isfinite (*value) ? juce::var (*value) : juce::var();
}

// One value for each of `count` channels, null where the figures have none for it.
template <typename Convert>
juce::var perChannel (int count, const std::vector<double>& values, Convert&& convert)
{
    juce::Array<juce::var> list;

    // Example: peak_dbfs for mono passes count 1 with two values, so only the first is used. A
    // list shorter than `count` ends in nulls.
    for (size_t channel = 0; channel < (size_t) count; ++channel)
        list.add (channel < values.size() ? convert (values[channel]) : juce::var());

    return list;
}

juce::var decibelsOrNull (double gain)
{
    // A gain at or below zero, as for silence, gives null, because decibels() has no figure for
    // it.
    return orNull (fields::decibels (gain));
}

// A list of objects, each from one element of `items`.
template <typename Items, typename Fill>
juce::var listOf (const Items& items, Fill&& fill)
{
    juce::Array<juce::var> list;

    // Elements keep the items' order; an empty container gives an empty list, not null.
    for (const auto& item : items)
    {
        auto element = object();
        fill (item, *element.getDynamicObject());
        list.add (element);
    }

    return list;
}

juce::var bands (const FileReport& r)
{
    // A band the figures lack is null in the output, not an object of nulls.
    const auto band = [] (const std::optional<Figures::Band>& b) -> juce::var
    {
        if (! b)
            return {};

        auto result = object();
        auto* o = result.getDynamicObject();
        o->setProperty ("active_seconds", b->activeSeconds);
        o->setProperty ("correlation_mean", b->meanCorrelation);
        o->setProperty ("correlation_min", (double) b->lowestCorrelation);
        o->setProperty ("correlation_min_at_seconds", b->lowestAtSeconds);
        o->setProperty ("mono_loss_db_mean", b->meanMonoLossDb);
        return result;
    };

    auto result = object();

    // Band i is keyed by BandReading::names[i], so that table needs an entry for each band the
    // figures hold; "whole" is set after all the named bands.
    for (size_t i = 0; i < r.figures.bands.each.size(); ++i)
        result.getDynamicObject()->setProperty (BandReading::names[i], band (r.figures.bands.each[i]));

    result.getDynamicObject()->setProperty ("whole", band (r.figures.bands.whole));
    return result;
}

juce::var outOfPhaseRanges (const FileReport& r)
{
    juce::Array<juce::var> ranges;

    // Each stretch listed in one summary becomes its own object, tagged with the band name passed
    // in.
    const auto add = [&ranges] (const OutOfPhase::Summary& events, const char* band)
    {
        for (const auto& event : events.listed)
        {
            auto e = object();
            e.getDynamicObject()->setProperty ("band", band);
            e.getDynamicObject()->setProperty ("start_seconds", event.startSeconds);
            e.getDynamicObject()->setProperty ("end_seconds", event.endSeconds);
            e.getDynamicObject()->setProperty ("lowest", (double) event.lowest);
            ranges.add (e);
        }
    };

    // Broadband stretches come first, then each band's in the bands' order, so the list is grouped
    // by band rather than sorted by time.
    add (r.figures.outOfPhase, "broadband");

    for (size_t band = 0; band < r.figures.bandOutOfPhase.size(); ++band)
        add (r.figures.bandOutOfPhase[band], BandReading::names[band]);

    return ranges;
}

juce::int64 moreOutOfPhase (const FileReport& r)
{
    // These are the stretches counted past the listed ones, summed over broadband and every band;
    // out_of_phase.count adds this to listedOutOfPhase's total.
    auto more = r.figures.outOfPhase.more;

    for (const auto& band : r.figures.bandOutOfPhase)
        more += band.more;

    return more;
}

juce::int64 listedOutOfPhase (const FileReport& r)
{
    // Only the stretches kept in the summaries' lists are counted here.
    auto listed = (juce::int64) r.figures.outOfPhase.listed.size();

    for (const auto& band : r.figures.bandOutOfPhase)
        listed += (juce::int64) band.listed.size();

    return listed;
}

// The limits in force as option and value, as they were written: what the command line would
// be given to judge by them again.
juce::var limitsGiven (const FileReport& r)
{
    // Starts empty, so a report with no limits and nothing forbidden gives {} rather than null.
    auto options = object();

    // Only limits the report holds a setting for appear, each under its option with its text as
    // written. Properties keep insertion order, so the options follow limits::table().
    for (const auto& limit : limits::table())
        if (const auto* setting = r.limits.of (limit))
            options.getDynamicObject()->setProperty (limit.option, setting->written);

    juce::StringArray forbidden;

    // Forbidden kinds come out in the findings table's order, not in the order they were given,
    // and are joined with commas into the one value --forbid takes.
    for (const auto& kind : findings::table())
        if (r.limits.forbidden.count (kind.kind) > 0)
            forbidden.add (kind.word);

    if (! forbidden.isEmpty())
        options.getDynamicObject()->setProperty ("--forbid", forbidden.joinIntoString (","));

    return options;
}

std::optional<double> difference (const std::optional<double>& value, const std::optional<double>& against)
{
    // Null unless both are present. Otherwise the result is value minus against: -3.2 against -1.0
    // gives -2.2.
    return value && against ? std::optional<double> (*value - *against) : std::nullopt;
}

juce::var stringList (const std::vector<juce::String>& strings)
{
    juce::Array<juce::var> list;

    for (const auto& s : strings)
        list.add (s);

    return list;
}

// Each channel's figures under its name, in the channels' order.
juce::var channelsByName (const FileReport& r)
{
    auto result = object();

    // Runs over the channels analysed, r.channels, not over every channel in the stream.
    for (int channel = 0; channel < r.channels; ++channel)
    {
        const auto c = (size_t) channel;
        // A list shorter than the channel count gives nullopt for the missing channels, which
        // orNull then writes as null.
        const auto at = [c] (const std::vector<double>& values)
        { return c < values.size() ? std::optional<double> (values[c]) : std::nullopt; };
        auto figures = object();
        auto* o = figures.getDynamicObject();
        o->setProperty ("true_peak_dbtp", orNull (at (r.loudness.truePeak)));
        // The sample peak is stored as a gain and goes through decibelsOrNull; the true peak is
        // already in dBTP and the DC offset is a plain mean, so both are written as they stand.
        o->setProperty ("sample_peak_dbfs", at (r.samples.samplePeak) ? decibelsOrNull (*at (r.samples.samplePeak)) : juce::var());
        o->setProperty ("dc_offset", orNull (at (r.samples.dcOffset)));
        const auto name = r.channelName (channel);

        // Every channel that channels::isLfe accepts gets the same report-wide share, and no other
        // channel is given this key here.
        if (channels::isLfe (name))
            o->setProperty ("share_above_120_hz", orNull (r.lfeShareAbove120Hz));

        // A channel with an empty name is keyed M, as for mono. Because properties keep insertion
        // order, the object follows the channels' order.
        result.getDynamicObject()->setProperty (name.isEmpty() ? juce::String ("M") : name, figures);
    }

    return result;
}

// One shared null for the table's value functions, so both arms of their conditionals have the
// type juce::var.
const juce::var null;

// clang-format off
const std::vector<fields::Field> rows {
    { "error", "", -1, "why the input gave no report, on a line with only file.path and limits besides", nullptr, { 2, "error" } },
    { "file", "", -1, "what was read", [] (const FileReport&) { return object(); } },
    { "file.path", "", -1, "the input's path; a name that is not UTF-8 has each such byte as \\udc80 to \\udcff (Python's surrogateescape)", [] (const FileReport& r) { return juce::var (paths::readable (r.path)); }, { 1, "path" } },
    { "file.format", "", -1, "the format, as the text report names it: WAV, FLAC, MP3, M4A AAC", [] (const FileReport& r) { return juce::var (r.format); }, {}, { 1, "file" } },
    { "file.container", "", -1, "the container, such as WAV or MP4", [] (const FileReport& r) { return juce::var (r.container); }, { 6, "container" } },
    { "file.codec", "", -1, "the codec, such as PCM or AAC", [] (const FileReport& r) { return juce::var (r.codec); }, { 7, "codec" } },
    { "file.stream", "", -1, "the audio stream read, counted from 1", [] (const FileReport& r) { return juce::var (r.stream); } },
    { "file.audio_streams", "", -1, "how many audio streams the file has", [] (const FileReport& r) { return juce::var (r.audioStreams); } },
    { "file.sample_rate", "Hz", -1, "the sample rate", [] (const FileReport& r) { return juce::var (r.sampleRate); }, { 8, "sample_rate_hz" } },
    { "file.channels", "", -1, "the channels analysed: 1, 2, or every channel of a surround programme", [] (const FileReport& r) { return juce::var (r.channels); }, { 9, "channels" } },
    { "file.channel_names", "", -1, "each channel analysed by its position: L, R, C, LFE, Ls, Rs, Lb, Rb, ...; M for mono", [] (const FileReport& r) { return stringList (r.channelNames); } },
    { "file.channels_in_stream", "", -1, "the channels of the stream, before --channels picks two", [] (const FileReport& r) { return juce::var (r.channelsInStream); } },
    { "file.channels_chosen", "", -1, "the two channels --channels chose, from 1; null without it", [] (const FileReport& r) { return r.chosenChannels ? juce::var (juce::Array<juce::var> { (*r.chosenChannels)[0], (*r.chosenChannels)[1] }) : null; } },
    { "file.bits_per_sample", "", -1, "the stored word length of a lossless codec; null for a lossy one", [] (const FileReport& r) { return r.bitsPerSample > 0 ? juce::var (r.bitsPerSample) : null; }, { 10, "bits_per_sample" } },
    { "file.float", "", -1, "whether the samples are floating point; null for a lossy codec", [] (const FileReport& r) { return r.bitsPerSample > 0 ? juce::var (r.isFloat) : null; } },
    { "file.frames", "", -1, "the frames read", [] (const FileReport& r) { return juce::var (r.frames); } },
    { "file.seconds", "s", 3, "the length read", [] (const FileReport& r) { return juce::var (r.figures.seconds); }, { 11, "seconds" }, { 2, "duration" } },
    { "file.start_seconds", "s", 3, "where the audio starts after the file's start", [] (const FileReport& r) { return juce::var (r.startSeconds); } },
    { "file.damage", "", -1, "audio the file should hold and does not; null for a whole file", [] (const FileReport& r) { return objectIf (r.damage.has_value()); } },
    { "file.damage.seconds", "s", 3, "the seconds of audio lost; null where that is not known (findings says damaged)", [] (const FileReport& r) { return orNull (r.damage->seconds); }, { 12, "damaged_seconds" } },
    { "file.damage.what", "", -1, "what was lost", [] (const FileReport& r) { return juce::var (r.damage->what); } },
    { "file.format_changes", "", -1, "where the stream changes its sample rate or channels part-way; what follows is converted to the first part's", [] (const FileReport& r)
      { return listOf (r.formatChanges, [] (const FormatChange& change, juce::DynamicObject& o)
                       { o.setProperty ("at_seconds", change.atSeconds); o.setProperty ("sample_rate", change.sampleRate); o.setProperty ("channels", change.channels); }); } },
    { "file.format_changes.*.at_seconds", "s", 3, "when the stream changes", nullptr },
    { "file.format_changes.*.sample_rate", "Hz", -1, "its sample rate from then on", nullptr },
    { "file.format_changes.*.channels", "", -1, "its channels from then on", nullptr },
    { "file.format_changes.#", "", -1, "how often the stream changes its sample rate or channels part-way", nullptr, { 13, "format_changes" } },
    { "mono", "", -1, "whether the window was drawn with MONO on", [] (const FileReport& r) { return juce::var (r.mono); } },
    { "block", "", -1, "the block size the file was played in, in frames", [] (const FileReport& r) { return juce::var (r.block); } },
    { "peak_dbfs", "dBFS", 2, "each channel's peak on the plug-in's meters (Lo and Ro for a surround programme), capped at full scale; null for silence", [] (const FileReport& r) { return perChannel (r.downmix ? 2 : r.channels, { r.figures.peak[0], r.figures.peak[1] }, decibelsOrNull); } },
    { "correlation", "", -1, "the meter's correlation over the blocks that are not silent; null where there is none", [] (const FileReport& r) { return objectIf (r.figures.correlation.has_value()); } },
    { "correlation.min", "", 4, "the lowest correlation, -1 to +1", [] (const FileReport& r) { return juce::var ((double) r.figures.correlation->lowest); }, { 24, "correlation_min" }, { 11, "lowest correlation" } },
    { "correlation.min_at_seconds", "s", 3, "when it was lowest: the end of the block that showed it", [] (const FileReport& r) { return juce::var (r.figures.correlation->lowestAtSeconds); }, { 25, "correlation_min_at_seconds" } },
    { "correlation.mean", "", 4, "the mean correlation", [] (const FileReport& r) { return juce::var (r.figures.correlation->mean); }, { 26, "correlation_mean" }, { 12, "mean correlation" } },
    { "correlation.share_below_0", "", 4, "the share of the time below 0, 0 to 1", [] (const FileReport& r) { return juce::var (r.figures.correlation->shareBelowZero); }, { 27, "share_below_0" } },
    { "correlation.share_below_minus_0_5", "", 4, "the share of the time below -0.5", [] (const FileReport& r) { return juce::var (r.figures.correlation->shareBelowMinusHalf); } },
    { "silent_seconds", "s", 3, "the seconds below -90 dBFS, in runs of at least 10 ms, left out of the correlation", [] (const FileReport& r) { return juce::var (r.figures.silentSeconds); }, { 28, "silent_seconds" } },
    { "non_finite_samples", "", -1, "samples that are not numbers (NaN or infinite); null where there are none", [] (const FileReport& r) { return objectIf (r.figures.nonFinite.has_value()); } },
    { "non_finite_samples.samples", "", -1, "how many", [] (const FileReport& r) { return juce::var (r.figures.nonFinite->samples); } },
    { "non_finite_samples.first_at_seconds", "s", 3, "when the first was", [] (const FileReport& r) { return juce::var (r.figures.nonFinite->firstAtSeconds); } },
    { "beyond_float_range", "", -1, "64-bit float samples too large for 32 bits; null where there are none", [] (const FileReport& r) { return objectIf (r.beyondFloatRange.has_value()); } },
    { "beyond_float_range.samples", "", -1, "how many", [] (const FileReport& r) { return juce::var (r.beyondFloatRange->samples); } },
    { "beyond_float_range.first_at_seconds", "s", 3, "when the first was", [] (const FileReport& r) { return juce::var (r.beyondFloatRange->firstAtSeconds); } },
    { "bands", "", -1, "each band (LOW, LOW-MID, MID, HIGH-MID, HIGH) and the whole signal over the bands' window while it was active; null for a band never active", bands },
    { "bands.*.active_seconds", "s", 3, "how long it was active", nullptr },
    { "bands.*.correlation_mean", "", 4, "its mean correlation while active", nullptr },
    { "bands.*.correlation_min", "", 4, "its lowest correlation", nullptr },
    { "bands.*.correlation_min_at_seconds", "s", 3, "when it was lowest", nullptr },
    { "bands.*.mono_loss_db_mean", "dB", 2, "how much quieter it is folded to mono, on average; a reading at the cap counts as the cap", nullptr },
    { "loudness", "", -1, "loudness after ITU-R BS.1770-4 and EBU R128; a figure the file does not have is null", [] (const FileReport&) { return object(); } },
    { "loudness.integrated_lufs", "LUFS", 2, "the integrated loudness", [] (const FileReport& r) { return orNull (r.loudness.integrated); }, { 14, "integrated_lufs" }, { 3, "integrated loudness" } },
    { "loudness.range_lu", "LU", 2, "the loudness range", [] (const FileReport& r) { return orNull (r.loudness.range); }, { 15, "range_lu" }, { 4, "loudness range" } },
    { "loudness.max_momentary_lufs", "LUFS", 2, "the loudest 400 ms", [] (const FileReport& r) { return orNull (r.loudness.highestMomentary); }, { 16, "max_momentary_lufs" }, { 5, "highest momentary" } },
    { "loudness.max_short_term_lufs", "LUFS", 2, "the loudest 3 s", [] (const FileReport& r) { return orNull (r.loudness.highestShortTerm); }, { 17, "max_short_term_lufs" }, { 6, "highest short-term" } },
    { "loudness.true_peak_dbtp", "dBTP", 2, "each channel's true peak; null for digital silence", [] (const FileReport& r) { return perChannel (r.channels, r.loudness.truePeak, [] (double dbtp) { return orNull (dbtp); }); }, { 18, "true_peak_{c}_dbtp" }, { 7, "true peak" } },
    { "loudness.mono_fold", "", -1, "the fold to mono as the MONO switch plays it; null for a surround programme, whose downmix has it", [] (const FileReport& r) { return objectIf (! r.downmix); } },
    { "loudness.mono_fold.law", "", -1, "how the fold is made", [] (const FileReport&) { return juce::var (fields::foldLaw); } },
    { "loudness.mono_fold.integrated_lufs", "LUFS", 2, "the fold's integrated loudness", [] (const FileReport& r) { return orNull (r.loudness.monoFoldIntegrated); }, { 20, "mono_fold_integrated_lufs" }, { 10, "mono fold" } },
    { "loudness.mono_fold.difference_lu", "LU", 2, "the fold's loudness against the file's: negative where it is quieter", [] (const FileReport& r) { return orNull (fields::foldDifference (r.loudness)); }, { 21, "mono_fold_difference_lu" } },
    { "downmix", "", -1, "a surround programme's stereo downmix, which the engine plays: the meters' figures, the correlation, the bands and the stretches out of phase are of it; null for mono and stereo", [] (const FileReport& r) { return objectIf (r.downmix.has_value()); } },
    { "downmix.law", "", -1, "how it is made", [] (const FileReport&) { return juce::var (channels::downmixLaw); } },
    { "downmix.left_out", "", -1, "the channels it leaves out, other than an LFE", [] (const FileReport& r) { return juce::var (r.downmix->leftOut); } },
    { "downmix.integrated_lufs", "LUFS", 2, "its integrated loudness", [] (const FileReport& r) { return orNull (r.downmix->loudness.integrated); }, { 39, "downmix_integrated_lufs" }, { 14, "downmix loudness" } },
    { "downmix.difference_lu", "LU", 2, "its loudness against the programme's: negative where it is quieter", [] (const FileReport& r) { return orNull (difference (r.downmix->loudness.integrated, r.loudness.integrated)); } },
    { "downmix.true_peak_dbtp", "dBTP", 2, "the true peak of Lo and Ro: a downmix can clip where the programme does not", [] (const FileReport& r) { return perChannel (2, r.downmix->loudness.truePeak, [] (double dbtp) { return orNull (dbtp); }); }, { 40, "downmix_true_peak_{c}_dbtp" }, { 15, "downmix true peak" } },
    { "downmix.mono_fold", "", -1, "the downmix folded to mono, as the MONO switch plays it", [] (const FileReport&) { return object(); } },
    { "downmix.mono_fold.law", "", -1, "how the fold is made", [] (const FileReport&) { return juce::var (fields::foldLaw); } },
    { "downmix.mono_fold.integrated_lufs", "LUFS", 2, "the fold's integrated loudness", [] (const FileReport& r) { return orNull (r.downmix->loudness.monoFoldIntegrated); } },
    { "downmix.mono_fold.difference_lu", "LU", 2, "the fold's loudness against the downmix's: what the downmix loses in mono", [] (const FileReport& r) { return orNull (fields::foldDifference (r.downmix->loudness)); }, { 41, "downmix_mono_fold_difference_lu" }, { 16, "downmix in mono" } },
    { "sample_peak_dbfs", "dBFS", 2, "each channel's largest sample, not capped at full scale; null for silence", [] (const FileReport& r) { return perChannel (r.channels, r.samples.samplePeak, decibelsOrNull); }, { 19, "sample_peak_{c}_dbfs" }, { 8, "sample peak" } },
    { "dc_offset", "", 6, "each channel's mean sample, -1 to +1", [] (const FileReport& r) { return perChannel (r.channels, r.samples.dcOffset, [] (double dc) { return juce::var (dc); }); }, { 34, "dc_offset_{c}" } },
    { "channels", "", -1, "each channel by its position: the figures of the lists above, by name", channelsByName },
    { "channels.*.true_peak_dbtp", "dBTP", 2, "its true peak; null for digital silence", nullptr, { 38, "true_peaks_dbtp" } },
    { "channels.*.sample_peak_dbfs", "dBFS", 2, "its largest sample; null for silence", nullptr },
    { "channels.*.dc_offset", "", 6, "its mean sample", nullptr },
    { "channels.*.share_above_120_hz", "", 4, "an LFE's: the share of its energy above 120 Hz, 0 to 1 (null where it is silent); a large share is a full-range signal routed to it. Only an LFE has this key", nullptr },
    { "clipping", "", -1, "runs of two or more samples at full scale", [] (const FileReport&) { return object(); } },
    { "clipping.runs", "", -1, "how many runs, on all channels", [] (const FileReport& r) { return juce::var (r.samples.clips); }, { 35, "clipping_runs" }, { 9, "clipping" } },
    { "clipping.first", "", -1, "the first ten, in the order they ended", [] (const FileReport& r)
      { return listOf (r.samples.firstClips, [&r] (const SampleFigures::Clip& clip, juce::DynamicObject& o)
                       { o.setProperty ("channel", r.channelName (clip.channel)); o.setProperty ("at_seconds", clip.atSeconds); o.setProperty ("samples", clip.samples); }); } },
    { "clipping.first.*.channel", "", -1, "L or R; empty for mono", nullptr },
    { "clipping.first.*.at_seconds", "s", 3, "where the run starts", nullptr },
    { "clipping.first.*.samples", "", -1, "how many samples it lasts", nullptr },
    { "silence", "", -1, "the silence at either end, under -60 dBFS on every channel", [] (const FileReport&) { return object(); } },
    { "silence.below_dbfs", "dBFS", -1, "the level silence stays under", [] (const FileReport&) { return juce::var (-60); } },
    { "silence.head_seconds", "s", 3, "the silence before the audio starts", [] (const FileReport& r) { return juce::var (r.samples.headSilenceSeconds); }, { 29, "head_silence_seconds" }, { 13, "silence (under -60 dBFS)" } },
    { "silence.tail_seconds", "s", 3, "the silence after it ends", [] (const FileReport& r) { return juce::var (r.samples.tailSilenceSeconds); }, { 30, "tail_silence_seconds" } },
    { "channels_compared", "", -1, "the two channels against each other over the whole file; null for mono", [] (const FileReport& r) { return objectIf (r.channels == 2); } },
    { "channels_compared.correlation_whole_file", "", 4, "the channels' correlation from all their samples; null for a silent channel", [] (const FileReport& r) { return orNull (r.balance.correlation); }, { 31, "correlation_whole_file" } },
    { "channels_compared.level_difference_db", "dB", 2, "R against L, from their mean squares", [] (const FileReport& r) { return orNull (r.balance.levelDifferenceDb); } },
    { "channels_compared.polarity_inverted", "", -1, "whether one channel looks polarity-inverted against the other", [] (const FileReport& r) { return juce::var (r.balance.polarityInverted); }, { 32, "polarity_inverted" } },
    { "channels_compared.quiet_stretches", "", -1, "the first ten stretches of more than a second where one channel is silent (under -90 dBFS) or more than 20 dB under the other", [] (const FileReport& r)
      { return listOf (r.balance.quietStretches, [&r] (const BalanceFigures::Stretch& s, juce::DynamicObject& o)
                       { o.setProperty ("channel", r.channelName (s.channel)); o.setProperty ("start_seconds", s.startSeconds); o.setProperty ("end_seconds", s.endSeconds); o.setProperty ("silent", s.silent); }); } },
    { "channels_compared.quiet_stretches.*.channel", "", -1, "the quieter channel, L or R", nullptr },
    { "channels_compared.quiet_stretches.*.start_seconds", "s", 3, "where it starts", nullptr },
    { "channels_compared.quiet_stretches.*.end_seconds", "s", 3, "where it ends", nullptr },
    { "channels_compared.quiet_stretches.*.silent", "", -1, "whether the channel is silent all along", nullptr },
    { "channels_compared.more_quiet_stretches", "", -1, "how many more there were", [] (const FileReport& r) { return juce::var (r.balance.moreQuietStretches); } },
    { "channels_compared.silent_stretches", "", -1, "how many of all those stretches are silent", [] (const FileReport& r)
      { return juce::var ((juce::int64) std::count_if (r.balance.quietStretches.begin(), r.balance.quietStretches.end(), [] (const BalanceFigures::Stretch& s) { return s.silent; }) + r.balance.moreSilentStretches); }, { 33, "silent_channel_stretches" } },
    { "out_of_phase", "", -1, "the stretches out of phase, of the whole signal and of each band", [] (const FileReport&) { return object(); } },
    { "out_of_phase.below", "", 4, "the correlation a stretch stays below", [] (const FileReport& r) { return juce::var ((double) r.figures.outOfPhaseRule.below); } },
    { "out_of_phase.for_seconds", "s", 3, "for at least this long", [] (const FileReport& r) { return juce::var (r.figures.outOfPhaseRule.forSeconds); } },
    { "out_of_phase.ranges", "", -1, "the first 50 stretches of the whole signal and of each band", outOfPhaseRanges },
    { "out_of_phase.ranges.*.band", "", -1, "broadband, or the band's name", nullptr },
    { "out_of_phase.ranges.*.start_seconds", "s", 3, "where it starts", nullptr },
    { "out_of_phase.ranges.*.end_seconds", "s", 3, "where it ends", nullptr },
    { "out_of_phase.ranges.*.lowest", "", 4, "its lowest correlation", nullptr },
    { "out_of_phase.more", "", -1, "how many more there were", [] (const FileReport& r) { return juce::var (moreOutOfPhase (r)); } },
    { "out_of_phase.count", "", -1, "how many stretches there were in all", [] (const FileReport& r) { return juce::var (listedOutOfPhase (r) + moreOutOfPhase (r)); }, { 36, "out_of_phase_stretches" } },
    { "findings", "", -1, "what is wrong with the file; an empty list where nothing is", [] (const FileReport& r)
      { return listOf (r.findings, [] (const Finding& f, juce::DynamicObject& o) { o.setProperty ("kind", findings::row (f.kind).word); o.setProperty ("text", findings::text (f)); }); } },
    { "findings.*.kind", "", -1, "each finding, by the word --forbid takes", nullptr, { 5, "findings" } },
    { "findings.*.text", "", -1, "what was found, as the text report says it", nullptr },
    { "verdict", "", -1, "the file against the limits; null without limits", [] (const FileReport& r) { return objectIf (r.verdict.has_value()); } },
    { "verdict.pass", "", -1, "whether the file is within all the limits", [] (const FileReport& r) { return juce::var (r.verdict->pass); }, { 3, "verdict" } },
    { "verdict.reasons", "", -1, "why it is not, one reason per limit", [] (const FileReport& r) { return juce::var (r.verdict->reasons); }, { 4, "reasons" } },
    { "limits", "", -1, "what the file was judged by", [] (const FileReport&) { return object(); } },
    { "limits.specification", "", -1, "the --spec given; null for none", [] (const FileReport& r) { return r.limits.specification != nullptr ? juce::var (r.limits.specification->name) : null; } },
    { "limits.options", "", -1, "each limit in force by its option, as it was written (with those --spec set), and --forbid's findings: empty without limits", limitsGiven },
    { "window", "", -1, "the window's picture", [] (const FileReport&) { return object(); } },
    { "window.path", "", -1, "where it was written; null where it could not be", [] (const FileReport& r) { return r.windowPath ? juce::var (paths::readable (*r.windowPath)) : null; } },
    { "window.width", "", -1, "its width in pixels", [] (const FileReport& r) { return juce::var (r.window.getWidth()); } },
    { "window.height", "", -1, "its height in pixels", [] (const FileReport& r) { return juce::var (r.window.getHeight()); } },
    { "window.at_seconds", "s", 3, "the moment it shows", [] (const FileReport& r) { return juce::var (r.windowAtSeconds); } },
    { "timeline", "", -1, "where the timeline was written; null without --timeline or where it could not be", [] (const FileReport& r) { return r.timelinePath ? juce::var (paths::readable (*r.timelinePath)) : null; } },
    { "warnings", "", -1, "what was wrong with the input, or with what was asked of it", [] (const FileReport& r) { return juce::var (r.warnings); }, { 37, "warnings" } },
};
// clang-format on

double step (int decimals)
{
    static constexpr double steps[] { 1.0, 0.1, 0.01, 0.001, 0.0001, 0.00001, 0.000001 };
    // Decimals above 6 use the step for 6, and decimals below 0 use the step for 0.
    return steps[juce::jlimit (0, 6, decimals)];
}

// The objects at `keys` from `first` on, through each element of a list or value of an object
// at '*': those a field's key is set in.
void objectsAt (const juce::var& value, const juce::StringArray& keys, int first, std::vector<juce::DynamicObject*>& found)
{
    // With every key used up, the value reached is collected only if it is an object. A null left
    // by objectIf, or a number, adds nothing.
    if (first == keys.size())
    {
        if (auto* o = value.getDynamicObject())
            found.push_back (o);

        return;
    }

    // '*' fans out over a list's elements or an object's property values, in order. A null or a
    // scalar at a '*' ends that branch.
    if (keys[first] == "*")
    {
        if (const auto* list = value.getArray())
            for (const auto& element : *list)
                objectsAt (element, keys, first + 1, found);
        else if (const auto* o = value.getDynamicObject())
            for (const auto& property : o->getProperties())
                objectsAt (property.value, keys, first + 1, found);

        return;
    }

    // A named key descends only through an object. A missing property reads as null, so it yields
    // nothing, as does a list or scalar met under a named key.
    if (value.isObject())
        objectsAt (value[juce::Identifier (keys[first])], keys, first + 1, found);
}
} // namespace

namespace fields
{
const std::vector<Field>& table()
{
    // These are the same rows, in the same order, that write() follows.
    return rows;
}

std::optional<double> decibels (double gain)
{
    // A zero or negative gain has no level in decibels, so it gives nullopt rather than minus
    // infinity.
    if (gain <= 0.0)
        return std::nullopt;

    // Example: a gain of 0.5 gives 20 × log10(0.5) = -6.0206 dB, which is -602.06 hundredths,
    // rounded to -602, so -6.02.
    const auto hundredths = std::round (20.0 * std::log10 (gain) * 100.0);
    // A gain just under 1, such as 0.9999999, rounds to -0 hundredths; returning a plain 0.0 keeps
    // a negative zero out of the output.
    return std::abs (hundredths) < 0.5 ? 0.0 : hundredths / 100.0; // no "-0.00"
}

// Both mono_fold.law rows report this text, for the file's fold and for the downmix's.
const juce::String foldLaw = "(L + R) / 2 on both channels";

std::optional<double> foldDifference (const LoudnessFigures& loudness)
{
    // The result is fold minus programme: a fold at -26.5 LUFS against -23.0 gives -3.5 LU,
    // negative where the fold is quieter, and null if either figure is missing.
    return difference (loudness.monoFoldIntegrated, loudness.integrated);
}

juce::var rounded (const juce::var& value, int decimals)
{
    // A negative count, the table's -1, leaves a value of any type unrounded.
    if (decimals < 0)
        return value;

    // Only doubles are rounded. Example with 3 decimals: 1.23456 / 0.001 = 1234.56, rounded to
    // 1235, times 0.001 gives 1.235, give or take binary floating point's error.
    if (value.isDouble())
        return std::round ((double) value / step (decimals)) * step (decimals);

    // Lists are rounded element by element, recursively, so a per-channel list gets the same
    // decimals as a single figure.
    if (const auto* list = value.getArray())
    {
        juce::Array<juce::var> each;

        for (const auto& element : *list)
            each.add (rounded (element, decimals));

        return each;
    }

    // Ints, strings, bools, nulls and objects pass through unchanged, so an integer field is never
    // turned into a double.
    return value;
}

juce::var write (const FileReport& r)
{
    // One object per report. Each object keeps its properties in the order they were first set, so
    // the table's row order is also the output's key order.
    auto line = object();

    for (const auto& field : rows)
    {
        // A path such as bands.*.active_seconds splits into bands, * and active_seconds.
        const auto keys = juce::StringArray::fromTokens (field.path, ".", "");

        // '#' rows are counts that only at() computes, and a row with no function outside a '*',
        // such as error, has nothing to write. '*' rows without a function still run, to round
        // values a parent already placed.
        if (keys.contains ("#") || (field.value == nullptr && ! keys.contains ("*")))
            continue;

        std::vector<juce::DynamicObject*> parents;
        objectsAt (line, keys, 0, parents);
        parents.clear();

        // The object the field lies in: leave it out where that is null.
        juce::StringArray parentKeys (keys);
        // The parent path is the path without its last key: for file.damage.seconds it is
        // file.damage, which is an object only where the damage row made one.
        parentKeys.remove (parentKeys.size() - 1);
        // Parents are looked up in what is already written, so a row must follow the rows that
        // create its parents. Under a null parent nothing is found and the row's function is never
        // called, which keeps functions such as file.damage.seconds from reading an empty
        // optional.
        objectsAt (line, parentKeys, 0, parents);
        // For a top-level row the parent path is empty, so objectsAt returns the line itself as
        // the one parent.
        const juce::Identifier key (keys[keys.size() - 1]);

        // A row with a function computes its value once for each parent. A '*' row reads back the
        // value its parent's function already set under the key, and rounds it in place.
        for (auto* parent : parents)
            parent->setProperty (key, rounded (field.value != nullptr ? field.value (r) : parent->getProperty (key), field.decimals));
    }

    return line;
}

juce::var at (const juce::var& line, const juce::String& path)
{
    // Paths use the rows' dotted keys, plus '#' for a list's length and digits to index into a
    // list.
    const auto keys = juce::StringArray::fromTokens (path, ".", "");

    // This is a std::function so the lambda can call itself at a '*', carrying on with the rest of
    // the path for each element.
    std::function<juce::var (const juce::var&, int)> from = [&] (const juce::var& value, int first) -> juce::var
    {
        auto v = value;

        // The walk goes one key at a time. Reaching a null or a scalar while keys remain gives
        // null, so a path through a null section such as verdict.pass gives null.
        for (auto i = first; i < keys.size(); ++i)
        {
            const auto& key = keys[i];

            // '*' on a list maps the rest of the path over each element and returns the list of
            // results: findings.*.kind gives every finding's kind.
            if (v.isArray() && key == "*")
            {
                juce::Array<juce::var> each;

                for (const auto& element : *v.getArray())
                    each.add (from (element, i + 1));

                return each;
            }

            // Each value of an object as name=value, as a spreadsheet's cell lists them.
            if (v.isObject() && key == "*")
            {
                juce::Array<juce::var> each;

                // Each entry becomes name=value: a string value as it is, and anything else as
                // compact JSON with at most six decimals. For example, bands.*.active_seconds
                // gives entries such as whole=12.5.
                for (const auto& property : v.getDynamicObject()->getProperties())
                {
                    const auto named = from (property.value, i + 1);
                    each.add (property.name.toString() + "=" + (named.isString() ? named.toString() : juce::JSON::toString (named, juce::JSON::FormatOptions {}.withSpacing (juce::JSON::Spacing::none).withMaxDecimalPlaces (6))));
                }

                return each;
            }

            // '#' on a list gives its length, as in file.format_changes.#. A digit key indexes a
            // list, and an index past the end or any other key on a list gives null. On an object,
            // '#' is looked up as an ordinary property name.
            if (v.isArray() && key == "#")
                v = v.size();
            else if (v.isArray())
                v = key.containsOnly ("0123456789") && key.getIntValue() < v.size() ? v[key.getIntValue()] : juce::var();
            else if (v.isObject())
                v = v.getProperty (juce::Identifier (key), juce::var());
            else
                return {};
        }

        return v;
    };

    return from (line, 0);
}
} // namespace fields
