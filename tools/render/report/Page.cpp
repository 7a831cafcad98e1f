#include "report/Page.h"

#include "analysis/Findings.h"
#include "common/Notation.h"
#include "report/Fields.h"

#include <algorithm>
#include <array>
#include <map>

namespace
{
using page::Entry;

// One style sheet and nothing from elsewhere: no font, no picture, no script. Each verdict's
// colour is named once, in its class, and its badge, its card's edge and its count take it
// from there. Printed, a card stays on one page and keeps its colours.
const char* const style = R"(
:root { --ink: #1f2328; --muted: #59636e; --line: #d1d9e0; }
.pass { --verdict: #1a7f37; }
.fail { --verdict: #cf222e; }
.error { --verdict: #9a6700; }
.none { --verdict: #6e7781; }
.finding { --mark: #bc4c00; }
.damaged { --mark: #82071e; }
* { box-sizing: border-box; }
body { max-width: 1120px; margin: 0 auto; padding: 24px; font: 15px/1.45 system-ui, sans-serif; color: var(--ink); background: #fff; }
h1 { font-size: 24px; margin: 0 0 12px; }
h2 { font-size: 16px; margin: 0; display: flex; gap: 12px; align-items: baseline; }
.terms { margin: 4px 0; }
.limits { border-collapse: collapse; margin: 4px 0 12px; }
.limits th, .limits td { text-align: left; font-weight: normal; padding: 2px 24px 2px 0; }
.limits th { color: var(--muted); }
.channels { border-collapse: collapse; margin: 8px 0; font-variant-numeric: tabular-nums; }
.channels th, .channels td { text-align: left; font-weight: normal; padding: 2px 20px 2px 0; }
.channels tr:first-child th { color: var(--muted); font-size: 12px; }
.counts span { display: inline-block; padding: 4px 12px; margin: 0 8px 4px 0; border: 1px solid var(--line); border-radius: 4px; }
.badge, .counts .lit { background: var(--verdict); border-color: var(--verdict); color: #fff; font-weight: 600; }
.badge { padding: 2px 10px; border-radius: 4px; font-size: 13px; letter-spacing: 0.04em; white-space: nowrap; }
.mark, .counts .finding { background: var(--mark); border-color: var(--mark); color: #fff; font-weight: 600; }
.file { border: 1px solid var(--line); border-left: 8px solid var(--verdict); border-radius: 6px; padding: 12px 16px; margin: 16px 0; }
.name { font-family: ui-monospace, monospace; font-weight: normal; overflow-wrap: anywhere; }
.reasons, .warnings, .findings { margin: 8px 0; padding-left: 20px; }
.warnings { color: var(--muted); }
.findings { color: var(--mark); font-weight: 500; border-left: 4px solid var(--mark); list-style-position: inside; padding-left: 8px; }
.figures { display: grid; grid-template-columns: repeat(auto-fill, minmax(250px, 1fr)); gap: 4px 20px; margin: 8px 0; }
.figures dt { color: var(--muted); font-size: 12px; }
.figures dd { margin: 0; font-variant-numeric: tabular-nums; }
.file img { display: block; width: 100%; height: auto; margin-top: 12px; border-radius: 4px; }
@page { margin: 12mm; }
@media print {
  body { max-width: none; padding: 0; font-size: 10pt; }
  * { -webkit-print-color-adjust: exact; print-color-adjust: exact; }
  .file { break-inside: avoid; page-break-inside: avoid; }
}
)";

// Where a file stands, in the order the page lists the files.
enum class Standing
{
    failed,
    unreadable,
    passed,
    unjudged // no limits were given
};

struct Look
{
    const char* css; // its class, which gives its colour
    const char* badge;
};

constexpr std::array<Look, 4> looks { { { "fail", "FAIL" }, { "error", "NOT READ" }, { "pass", "PASS" }, { "none", "NOT JUDGED" } } };

const Look& lookOf (Standing standing) { return looks[(size_t) standing]; }

Standing standingOf (const Entry& entry)
{
    if (! entry.json.isObject())
        return Standing::unreadable;

    const auto& verdict = entry.json["verdict"];

    if (! verdict.isObject())
        return Standing::unjudged;

    return (bool) verdict["pass"] ? Standing::passed : Standing::failed;
}

// Text as HTML shows it, in an element or in a quoted attribute.
std::string escaped (const juce::String& text)
{
    static const std::map<char, std::string> entities { { '&', "&amp;" }, { '<', "&lt;" }, { '>', "&gt;" }, { '"', "&quot;" }, { '\'', "&#39;" } };
    std::string out;

    for (const auto c : text.toStdString())
    {
        const auto entity = entities.find (c);
        out += entity != entities.end() ? entity->second : std::string (1, c);
    }

    return out;
}

std::string element (const char* tag, const juce::String& text, const char* css = nullptr)
{
    const auto open = std::string ("<") + tag + (css != nullptr ? std::string (" class=\"") + css + "\"" : std::string()) + ">";
    return open + escaped (text) + "</" + tag + ">";
}

std::string list (const juce::StringArray& items, const char* css)
{
    if (items.isEmpty())
        return {};

    std::string out = std::string ("<ul class=\"") + css + "\">";

    for (const auto& item : items)
        out += element ("li", item);

    return out + "</ul>\n";
}

//==============================================================================
const juce::String none = "none";

// A figure of the JSON report with its unit, with the two decimals the report keeps.
juce::String figure (const juce::var& value, const char* unit)
{
    return value.isVoid() ? none : juce::String ((double) value, 2) + " " + unit;
}

juce::String signedFigure (const juce::var& value)
{
    return formatSigned ((double) value, 2);
}

// "L figure, R figure", or the one figure of a mono file.
juce::String perChannel (const juce::var& values, const char* unit)
{
    const auto* channels = values.getArray();

    if (channels == nullptr || channels->isEmpty())
        return none;

    if (channels->size() == 1)
        return figure (channels->getReference (0), unit);

    if (channels->size() == 2)
        return "L " + figure (channels->getReference (0), unit) + ", R " + figure (channels->getReference (1), unit);

    // A programme's channels are in the table under the figures: here, the highest.
    auto top = -1;

    for (int channel = 0; channel < channels->size(); ++channel)
        if (! channels->getReference (channel).isVoid() && (top < 0 || (double) channels->getReference (channel) > (double) channels->getReference (top)))
            top = channel;

    return top < 0 ? none : "highest " + figure (channels->getReference (top), unit) + " (channel " + juce::String (top + 1) + ")";
}

// A programme's channels by name, each with its peaks and DC offset.
std::string channelTable (const juce::var& json)
{
    const auto* names = json["file"]["channel_names"].getArray();

    if (names == nullptr || names->size() <= 2)
        return {};

    std::string out = "<table class=\"channels\"><tr><th>channel</th><th>true peak</th><th>sample peak</th><th>DC offset</th></tr>";

    for (const auto& name : *names)
    {
        const auto& channel = json["channels"][juce::Identifier (name.toString())];
        out += "<tr>" + element ("th", name.toString()) + element ("td", figure (channel["true_peak_dbtp"], "dBTP")) + element ("td", figure (channel["sample_peak_dbfs"], "dBFS"))
               + element ("td", channel["dc_offset"].isVoid() ? none : formatSigned ((double) channel["dc_offset"], 6)) + "</tr>";
    }

    return out + "</table>\n";
}

juce::String fileText (const juce::var& file)
{
    const auto bits = file["bits_per_sample"];
    return file["format"].toString() + ", " + formatSampleRate ((double) file["sample_rate"]) + ", " + ((int) file["channels"] == 2 ? "stereo" : "mono")
           + (bits.isVoid() ? juce::String() : ", " + formatWordLength ((int) bits, (bool) file["float"]));
}

// A fold with no loudness where the stereo file has one cancels, as the text report says.
juce::String foldText (const juce::var& loudness)
{
    const auto& fold = loudness["mono_fold"];

    if (fold["integrated_lufs"].isVoid())
        return loudness["integrated_lufs"].isVoid() ? none : none + ": the channels cancel";

    return figure (fold["integrated_lufs"], "LUFS") + " (" + figure (fold["difference_lu"], "LU") + ")";
}

// "3 runs, the first at 0:01.000 L", as the JSON's clipping has them.
juce::String clippingText (const juce::var& clipping, bool stereo)
{
    const auto runs = (juce::int64) clipping["runs"];

    if (runs == 0)
        return none;

    const auto& first = clipping["first"][0];
    return juce::String (runs) + (runs == 1 ? " run" : " runs") + ", the first at " + formatClock ((double) first["at_seconds"], 3)
           + (stereo ? " " + first["channel"].toString() : juce::String());
}

juce::String lowestCorrelation (const juce::var& correlation)
{
    return correlation.isObject() ? signedFigure (correlation["min"]) + " at " + formatClock ((double) correlation["min_at_seconds"], 3) : none;
}

// The figures that the page shows as more than their value, by their fields' paths.
using Show = juce::String (*) (const juce::var& line);

const std::map<juce::String, Show> composites {
    { "file.format", [] (const juce::var& r)
      { return fileText (r["file"]); } },
    { "clipping.runs", [] (const juce::var& r)
      { return clippingText (r["clipping"], (int) r["file"]["channels"] == 2); } },
    { "loudness.mono_fold.integrated_lufs", [] (const juce::var& r)
      { return foldText (r["loudness"]); } },
    { "correlation.min", [] (const juce::var& r)
      { return lowestCorrelation (r["correlation"]); } },
    { "silence.head_seconds", [] (const juce::var& r)
      { return "head " + formatClock ((double) r["silence"]["head_seconds"], 3) + ", tail " + formatClock ((double) r["silence"]["tail_seconds"], 3); } },
};

// A figure as its unit has it: a time on the clock, a ratio with its sign, or a value with
// its unit, each channel's where there is one for each.
juce::String shown (const juce::var& value, const fields::Field& field)
{
    if (value.isArray())
        return perChannel (value, field.unit);

    if (value.isVoid())
        return none;

    if (juce::String (field.unit) == "s")
        return formatClock ((double) value, 3);

    return *field.unit == 0 ? signedFigure (value) : figure (value, field.unit);
}

// The figures a desk looks at first, in their places, read from the JSON report as the
// spreadsheet's are.
std::string figures (const juce::var& r)
{
    std::vector<const fields::Field*> placed;

    for (const auto& field : fields::table())
        if (field.figure.place > 0)
            placed.push_back (&field);

    std::sort (placed.begin(), placed.end(), [] (const auto* a, const auto* b)
               { return a->figure.place < b->figure.place; });

    std::string out = "<dl class=\"figures\">";

    for (const auto* field : placed)
    {
        const auto composite = composites.find (field->path);
        const auto value = composite != composites.end() ? composite->second (r) : shown (fields::at (r, field->path), *field);
        out += "<div>" + element ("dt", field->figure.name) + element ("dd", value) + "</div>";
    }

    return out + "</dl>\n";
}

// The findings of the JSON report, "kind: text" each.
juce::StringArray findingsOf (const juce::var& json)
{
    juce::StringArray texts;

    if (const auto* found = json["findings"].getArray())
        for (const auto& finding : *found)
            texts.add (finding["text"].toString());

    return texts;
}

bool isDamaged (const juce::var& json)
{
    if (const auto* found = json["findings"].getArray())
        for (const auto& finding : *found)
            if (finding["kind"].toString() == findings::row (FindingKind::damaged).word)
                return true;

    return false;
}

// Beside the verdict, what a file has that a desk may reject it for, whatever was judged: a
// file that passes with findings no limit forbade is not shown as a clean pass.
std::string marks (const juce::var& json)
{
    const auto damaged = isDamaged (json);
    const auto others = findingsOf (json).size() - (damaged ? 1 : 0);
    std::string out = damaged ? "<span class=\"badge mark damaged\">DAMAGED</span>" : "";

    if (others > 0)
        out += "<span class=\"badge mark finding\">" + std::to_string (others) + (others == 1 ? " FINDING" : " FINDINGS") + "</span>";

    return out;
}

std::string card (const Entry& entry)
{
    const auto& look = lookOf (standingOf (entry));
    std::string out = std::string ("<section class=\"file ") + look.css + "\">\n<h2><span class=\"badge\">" + look.badge + "</span>" + marks (entry.json)
                      + element ("span", entry.name, "name") + "</h2>\n";

    if (! entry.json.isObject())
        return out + list (juce::StringArray (entry.error), "reasons") + "</section>\n";

    juce::StringArray reasons, warnings;

    if (const auto* given = entry.json["verdict"]["reasons"].getArray())
        for (const auto& reason : *given)
            reasons.add (reason.toString());

    if (const auto* given = entry.json["warnings"].getArray())
        for (const auto& warning : *given)
            warnings.add ("warning: " + warning.toString());

    out += list (reasons, "reasons") + list (findingsOf (entry.json), "findings finding") + list (warnings, "warnings") + figures (entry.json) + channelTable (entry.json);

    if (! entry.timeline.isEmpty())
        out += "<img alt=\"" + escaped ("The timeline of " + entry.name) + "\" src=\"data:image/png;base64,"
               + juce::Base64::toBase64 (entry.timeline.getData(), entry.timeline.getSize()).toStdString() + "\">\n";

    return out + "</section>\n";
}

//==============================================================================
// Each limit in force as it was written, with its unit.
std::vector<std::pair<juce::String, juce::String>> limitsOf (const Limits& l)
{
    std::vector<std::pair<juce::String, juce::String>> inForce;

    for (const auto& limit : limits::table())
        if (const auto* setting = l.of (limit))
            inForce.push_back ({ limit.figure, limits::wanted (limit, *setting) });

    juce::StringArray forbidden;

    for (const auto& kind : findings::table())
        if (l.forbidden.count (kind.kind) > 0)
            forbidden.add (kind.word);

    if (! forbidden.isEmpty())
        inForce.push_back ({ "findings forbidden", forbidden.joinIntoString (", ") });

    return inForce;
}

std::string terms (const RunOptions& options)
{
    const auto* spec = options.limits.specification;
    std::string out = spec != nullptr ? "<p class=\"terms\">Specification <strong>" + escaped (spec->name) + "</strong>: " + escaped (spec->source) + "</p>\n"
                                      : "<p class=\"terms\">No specification</p>\n";

    const auto limits = limitsOf (options.limits);

    if (limits.empty())
        return out + "<p class=\"terms\">No limits: the files are measured, not judged.</p>\n";

    out += "<table class=\"limits\">";

    for (const auto& [name, value] : limits)
        out += "<tr>" + element ("th", name) + element ("td", value) + "</tr>";

    juce::StringArray always;

    for (const auto& kind : findings::table())
        if (kind.alwaysForbidden)
            always.add (kind.word);

    return out + "</table>\n" + element ("p", "Under any limit a file also fails for these findings: " + always.joinIntoString (", ") + ".", "terms") + "\n";
}

// How many files stand where, each count in its verdict's colour where there are any.
std::string counts (const std::vector<Entry>& entries, bool judged)
{
    std::array<int, looks.size()> count {};

    for (const auto& entry : entries)
        ++count[(size_t) standingOf (entry)];

    const auto one = [&count] (Standing standing, const char* said)
    {
        const auto n = count[(size_t) standing];
        const auto lit = n > 0 ? std::string (" class=\"") + lookOf (standing).css + " lit\"" : std::string();
        return "<span" + lit + ">" + std::to_string (n) + " " + said + "</span>";
    };

    const auto measured = count[(size_t) Standing::unjudged];
    const auto judgement = judged ? one (Standing::passed, "passed") + one (Standing::failed, "failed")
                                  : "<span>" + std::to_string (measured) + (measured == 1 ? " file" : " files") + " measured</span>";

    // Passed or not, how many files have something wrong with them.
    const auto withFindings = std::count_if (entries.begin(), entries.end(), [] (const Entry& entry)
                                             { return ! findingsOf (entry.json).isEmpty(); });
    const auto noted = withFindings > 0 ? "<span class=\"finding\">" + std::to_string (withFindings) + " with findings</span>" : std::string();
    return "<p class=\"counts\">" + judgement + one (Standing::unreadable, "could not be read") + noted + "</p>\n";
}
} // namespace

namespace page
{
std::string html (const RunOptions& options, const std::vector<Entry>& entries)
{
    // Failed files first, then those that could not be read, each group in the inputs' order.
    std::vector<const Entry*> order;

    for (const auto& entry : entries)
        order.push_back (&entry);

    std::stable_sort (order.begin(), order.end(), [] (const Entry* a, const Entry* b)
                      { return standingOf (*a) < standingOf (*b); });

    std::string out = "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
                      "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n<title>QV-Scope report</title>\n<style>";
    out += style;
    out += "</style>\n</head>\n<body>\n<header>\n<h1>QV-Scope report</h1>\n" + terms (options) + counts (entries, options.limits.any()) + "</header>\n<main>\n";

    for (const auto* entry : order)
        out += card (*entry);

    return out + "</main>\n</body>\n</html>\n";
}
} // namespace page
