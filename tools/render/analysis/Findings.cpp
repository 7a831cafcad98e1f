/*
 * Turns a finished FileReport into findings, the problems a delivery check names. A static table
 * holds one row per kind of finding, in a fixed order: its enum value, a hyphenated word, a
 * display name, a description, a flag that is true for the first three rows, and a function that
 * returns the finding's text or nothing. find() walks the table and keeps a Finding for every row
 * whose function returns text, so findings come out in table order. row(), named() and in() look
 * rows and findings up, and stretchText() and ruleText() give the wording the finding texts share.
 */
#include "analysis/Findings.h"

#include "common/Notation.h"
#include "model/Channels.h"
#include "model/FileReport.h"

#include <algorithm>
#include <cmath>

namespace
{
// -90 dBFS as a peak amplitude, about 3.16e-5; a channel whose whole-file sample peak is under it
// counts as silent.
const double deadBelow = std::pow (10.0, -90.0 / 20.0);

// Of a stereo file's two channels, which the stretches compare.
juce::String channelName (int channel)
{
    // Balance stretches come only from stereo files, so any channel other than 0 is R.
    return channel == 0 ? "L" : "R";
}

juce::String count (juce::int64 n, const char* one, const char* many)
{
    // count(1, "run", "runs") gives "1 run" and count(3, ...) gives "3 runs"; zero takes the
    // plural, "0 runs".
    return juce::String (n) + " " + (n == 1 ? one : many);
}

std::optional<juce::String> damage (const FileReport& r)
{
    if (! r.damage)
        return std::nullopt;

    // The reading always says what; a damage without words still fails a delivery.
    if (r.damage->what.isNotEmpty())
        return r.damage->what;

    // With no words but a length, the seconds are shown to two decimals, for example "1.50 s of
    // audio are missing".
    return r.damage->seconds ? juce::String (*r.damage->seconds, 2) + " s of audio are missing" : juce::String ("audio is missing");
}

std::optional<juce::String> formatChanges (const FileReport& r)
{
    if (r.formatChanges.empty())
        return std::nullopt;

    juce::StringArray changes;

    for (const auto& change : r.formatChanges)
        changes.add ("to " + formatSampleRate (change.sampleRate) + ", " + count (change.channels, "channel", "channels") + " at " + formatClock (change.atSeconds, 3));

    return "the stream changes " + changes.joinIntoString (", ");
}

// The stretches listed whose silence is `silent`, and the count of those not listed: the
// listed ones first, so that a file with many stretches still names where some are.
std::optional<juce::String> stretches (const FileReport& r, bool silent)
{
    const auto& balance = r.balance;
    // ChannelBalance counts every stretch past the listed ten in moreQuietStretches, silent ones
    // included, and the silent ones again in moreSilentStretches; so the quiet-but-not-silent
    // unlisted ones are the difference. For example, 7 more of which 3 are silent leaves 4 quiet.
    const auto unlisted = silent ? balance.moreSilentStretches : balance.moreQuietStretches - balance.moreSilentStretches;
    juce::StringArray listed;

    for (const auto& stretch : balance.quietStretches)
        if (stretch.silent == silent)
            listed.add (findings::stretchText (stretch));

    if (listed.isEmpty() && unlisted == 0)
        return std::nullopt;

    // None of this kind made the listed ten, but some came later: only their number can be given,
    // for example "a channel is silent in 3 stretches after the first 10 listed".
    if (listed.isEmpty())
        return (silent ? juce::String ("a channel is silent") : "a channel is more than " + juce::String (ChannelBalance::quieterByDb, 0) + " dB under the other") + " in "
               + count (unlisted, "stretch", "stretches") + " after the first " + juce::String ((int) ChannelBalance::listedStretches) + " listed";

    return listed.joinIntoString (", ") + (unlisted > 0 ? " and " + juce::String (unlisted) + " more" : juce::String());
}

std::optional<juce::String> inverted (const FileReport& r)
{
    // The correlation is set only when both channels had energy, so both are needed before the
    // figure can be shown.
    if (! r.balance.polarityInverted || ! r.balance.correlation)
        return std::nullopt;

    return "R looks polarity-inverted, correlation " + formatSigned (*r.balance.correlation, 2) + " over the whole file";
}

std::optional<juce::String> clipping (const FileReport& r)
{
    const auto& samples = r.samples;

    if (samples.clips == 0)
        return std::nullopt;

    juce::StringArray first;

    // The channel is named only for a file with more than one channel; ", ..." marks runs beyond
    // those listed in firstClips.
    for (const auto& clip : samples.firstClips)
        first.add (formatClock (clip.atSeconds, 3) + (r.channels > 1 ? " " + r.channelName (clip.channel) : juce::String()) + " (" + juce::String (clip.samples) + " samples)");

    return count (samples.clips, "run", "runs") + " of " + juce::String (SampleStatistics::shortestClip) + " or more samples at full scale: " + first.joinIntoString (", ")
           + (samples.clips > (juce::int64) first.size() ? ", ..." : "");
}

// The first stretch of the whole signal and of each band that had one, with how many more:
// where to listen first, not the whole list, which the text and the JSON have.
std::optional<juce::String> outOfPhase (const FileReport& r)
{
    juce::StringArray firsts;

    const auto add = [&firsts] (const juce::String& name, const PhaseEvents::Summary& events)
    {
        if (events.listed.empty())
            return;

        const auto& first = events.listed.front();
        // Listed stretches after the first plus the unlisted count: with 3 listed and 5 more the
        // text ends "and 7 more".
        const auto others = (juce::int64) events.listed.size() - 1 + events.more;
        firsts.add (name + " " + formatClock (first.startSeconds, 3) + " to " + formatClock (first.endSeconds, 3) + " (lowest " + formatSigned (first.lowest, 2) + ")"
                    + (others > 0 ? " and " + juce::String (others) + " more" : juce::String()));
    };

    add ("broadband", r.figures.outOfPhase);

    // Each band is named by its index into BandReading::names.
    for (size_t band = 0; band < r.figures.bandOutOfPhase.size(); ++band)
        add (BandReading::names[band], r.figures.bandOutOfPhase[band]);

    if (firsts.isEmpty())
        return std::nullopt;

    return findings::ruleText (r.figures.outOfPhaseRule) + ": " + firsts.joinIntoString ("; ");
}

std::optional<juce::String> notNumbers (const FileReport& r)
{
    if (! r.figures.nonFinite)
        return std::nullopt;

    return formatNotNumbers (r.figures.nonFinite->samples, r.figures.nonFinite->firstAtSeconds);
}

// A channel of a surround programme with nothing in it from start to end while another has
// sound: a channel lost on the way, which no delivery takes. An LFE may be empty; a file silent
// throughout is said by its loudness; a stereo file's silent channel is a silent-channel finding.
std::optional<juce::String> deadChannels (const FileReport& r)
{
    juce::StringArray dead;
    auto anySound = false;

    // Stops at whichever is shorter, the channels or the peaks measured.
    for (int channel = 0; channel < r.channels && (size_t) channel < r.samples.samplePeak.size(); ++channel)
    {
        const auto silent = r.samples.samplePeak[(size_t) channel] < deadBelow;
        const auto lfe = channels::isLfe (r.channelName (channel));
        // LFE channels count for anySound, so an LFE with sound is enough for another silent
        // channel to be dead.
        anySound = anySound || ! silent;

        if (silent && ! lfe)
            dead.add (r.channelName (channel));
    }

    // Mono and stereo files never give this finding; a programme silent in every channel is left
    // to its loudness.
    if (r.channels <= 2 || dead.isEmpty() || ! anySound)
        return std::nullopt;

    // All but the last are joined by commas and the last by "and": dead C, Ls and Rs gives "C, Ls
    // and Rs are silent ...", a single C gives "C is silent ...".
    return dead.joinIntoString (", ", 0, dead.size() - 1) + (dead.size() > 1 ? " and " + dead[dead.size() - 1] + " are" : dead[0] + " is") + " silent (under -90 dBFS) from start to end";
}

std::optional<juce::String> beyondFloatRange (const FileReport& r)
{
    if (! r.beyondFloatRange)
        return std::nullopt;

    const auto& beyond = *r.beyondFloatRange;
    return count (beyond.samples, "sample", "samples") + " too large for 32-bit float, the first at " + formatClock (beyond.firstAtSeconds, 3) + "; read as its largest value";
}
} // namespace

namespace findings
{
// Built once on first use; its order is the order findings are listed in.
const std::vector<Kind>& table()
{
    using K = FindingKind;

    // A damaged file, or one whose format changes part-way, is not the file that was made: no
    // delivery takes it, whatever it asked.
    static const std::vector<Kind> kinds {
        { K::damaged, "damaged", "damaged", "audio the file should hold and does not: packets that do not decode, holes, an early end", true, damage },
        { K::formatChange, "format-change", "format change", "the stream changes its sample rate or channels part-way", true, formatChanges },
        { K::deadChannel, "dead-channel", "dead channel", "a channel of a surround programme, other than an LFE, silent (under -90 dBFS) from start to end while another has sound", true, deadChannels },
        { K::silentChannel, "silent-channel", "silent channel", "a channel silent (under -90 dBFS) for more than a second while the other is not", false, [] (const FileReport& r)
          { return stretches (r, true); } },
        { K::quietChannel, "quiet-channel", "quiet channel", "a channel more than 20 dB under the other for more than a second", false, [] (const FileReport& r)
          { return stretches (r, false); } },
        { K::invertedChannel, "inverted-channel", "inverted channel", "a channel that looks polarity-inverted against the other over the whole file", false, inverted },
        { K::clipping, "clipping", "clipping", "runs of 2 or more samples at full scale", false, clipping },
        { K::outOfPhase, "out-of-phase", "out of phase", "a stretch out of phase, of the whole signal or a band (--out-of-phase-below, --out-of-phase-for)", false, outOfPhase },
        { K::notANumber, "not-a-number", "not a number", "samples that are NaN or infinite", false, notNumbers },
        { K::beyondFloatRange, "beyond-float-range", "beyond float range", "64-bit float samples too large for 32-bit float", false, beyondFloatRange },
    };

    return kinds;
}

const Kind& row (FindingKind kind)
{
    const auto& kinds = table();
    // Every kind looked up here must have a row in the table.
    return *std::find_if (kinds.begin(), kinds.end(), [kind] (const Kind& k)
                          { return k.kind == kind; });
}

const Kind* named (const juce::String& word)
{
    const auto& kinds = table();
    // Matches the hyphenated word, such as "dead-channel"; nullptr for a word no row has.
    const auto found = std::find_if (kinds.begin(), kinds.end(), [&word] (const Kind& k)
                                     { return word == k.word; });
    return found != kinds.end() ? &*found : nullptr;
}

std::vector<Finding> find (const FileReport& r)
{
    std::vector<Finding> found;

    // A row's function returns text only when the report shows that kind of problem.
    for (const auto& kind : table())
        if (auto what = kind.whatOf (r))
            found.push_back ({ kind.kind, std::move (*what) });

    return found;
}

juce::String text (const Finding& finding)
{
    // For example "clipping: 2 runs of ...", the row's display name before the finding's text.
    return juce::String (row (finding.kind).name) + ": " + finding.what;
}

const Finding* in (const FileReport& r, FindingKind kind)
{
    // The first finding of that kind in the report, or nullptr when it has none.
    const auto found = std::find_if (r.findings.begin(), r.findings.end(), [kind] (const Finding& f)
                                     { return f.kind == kind; });
    return found != r.findings.end() ? &*found : nullptr;
}

juce::String stretchText (const ChannelBalance::Stretch& stretch)
{
    // A quiet stretch of channel 0 reads "L is more than 20 dB under R from ... to ...", times to
    // a tenth of a second.
    return channelName (stretch.channel) + " is " + (stretch.silent ? juce::String ("silent") : "more than " + juce::String (ChannelBalance::quieterByDb, 0) + " dB under " + channelName (1 - stretch.channel)) + " from "
           + formatClock (stretch.startSeconds, 1) + " to " + formatClock (stretch.endSeconds, 1);
}

juce::String ruleText (const PhaseEvents::Rule& rule)
{
    // A rule of -0.5 for 2 seconds reads "below -0.50 for 2.0 s or more".
    return "below " + juce::String (rule.below, 2) + " for " + juce::String (rule.forSeconds, 1) + " s or more";
}
} // namespace findings
