// Findings, what is wrong with a file: each in the text, the JSON, the spreadsheet and the page,
// never failing a file unless --forbid names it, and failing it with its text where it does.
// Files made with each fault go through the whole tool; damage and format changes, which only
// the reading finds, are set in a report model made by hand and judged and written from it.

#include "RenderTestSupport.h"
#include "analysis/Findings.h"
#include "analysis/Verdict.h"
#include "report/Page.h"
#include "report/Report.h"
#include "report/Spreadsheet.h"
#include "run/CommandLine.h"

#include <algorithm>
#include <functional>
#include <limits>
#include <map>
#include <set>

using namespace rendertest;

namespace
{
constexpr double rate = 48000.0;

double noise (double t, std::uint64_t seed = 1)
{
    return 0.3 * noiseAt (std::llround (t * rate), seed);
}

// The fields of one CSV line, unquoted as RFC 4180 quotes them.
std::vector<std::string> fieldsOf (const std::string& line)
{
    std::vector<std::string> fields (1);
    auto quoted = false;

    for (size_t i = 0; i < line.size(); ++i)
    {
        const auto c = line[i];

        if (quoted && c == '"' && i + 1 < line.size() && line[i + 1] == '"')
            fields.back() += line[++i];
        else if (c == '"')
            quoted = ! quoted;
        else if (c == ',' && ! quoted)
            fields.emplace_back();
        else if (quoted || (c != '\r' && c != '\n'))
            fields.back() += c;
    }

    return fields;
}

// The spreadsheet's one row of figures, by its columns' names.
std::map<std::string, std::string> rowOf (const std::string& sheet)
{
    const auto end = sheet.find ("\r\n");
    const auto names = fieldsOf (sheet.substr (0, end));
    const auto cells = fieldsOf (sheet.substr (end + 2));
    EXPECT_EQ (names.size(), cells.size()) << sheet;

    std::map<std::string, std::string> row;

    for (size_t i = 0; i < names.size() && i < cells.size(); ++i)
        row[names[i]] = cells[i];

    return row;
}

// The page's only card.
std::string cardOf (const std::string& page)
{
    const auto start = page.find ("<section class=\"file ");
    EXPECT_NE (start, std::string::npos) << page;
    return page.substr (start, page.find ("</section>", start) - start);
}

juce::StringArray texts (const juce::var& findings)
{
    juce::StringArray all;

    if (const auto* each = findings.getArray())
        for (const auto& finding : *each)
            all.add (finding["text"].toString());

    return all;
}

juce::StringArray strings (const juce::var& list)
{
    juce::StringArray all;

    if (const auto* elements = list.getArray())
        for (const auto& element : *elements)
            all.add (element.toString());

    return all;
}
} // namespace

// Each fault as the tool finds it: said in every report, the file passing while nothing forbids
// it, and failing with the finding's text as its only reason where --forbid names its kind, or
// all. The spreadsheet counts it in a column of its own, and the page lists it on the card
// of a file that passed, marked, and shows the clipping among the figures.
TEST (RenderDelivery, EachFindingIsInEveryReportAndFailsAFileOnlyWhereForbidden)
{
    const auto nan = std::numeric_limits<double>::quiet_NaN();

    struct Case
    {
        const char* name;
        juce::AudioBuffer<float> audio;
        std::vector<const char*> kinds; // in the table's order
        const char* column; // the spreadsheet's that counts it, beside "findings"; nullptr for none
        const char* says; // in the text report
    };

    const std::vector<Case> cases {
        { "a dead left channel", stereo (3.0, [] (double t)
                                         { return std::pair { 0.0, noise (t) }; }),
          { "silent-channel" },
          "silent_channel_stretches",
          "L is silent from 0:00.0 to 0:03.0" },
        { "R polarity-inverted", stereo (3.0, [] (double t)
                                         { return std::pair { noise (t), -noise (t) }; }),
          { "inverted-channel", "out-of-phase" },
          "polarity_inverted",
          "R looks polarity-inverted" },
        { "clipped at full scale", stereo (2.0, [] (double t)
                                           {
                                               const auto s = std::clamp (1.2 * std::sin (twoPi * 100.0 * t), -1.0, 1.0);
                                               return std::pair { s, s }; }),
          { "clipping" },
          "clipping_runs",
          "runs of 2 or more samples at full scale: 0:00.0" },
        { "out of phase from 1 to 2 s", stereo (3.0, [] (double t)
                                                { return std::pair { noise (t), t >= 1.0 && t < 2.0 ? -noise (t) : noise (t) }; }),
          { "out-of-phase" },
          "out_of_phase_stretches",
          "out of phase below -0.30 for 0.5 s or more:\n    broadband 0:01.0" },
        { "NaN for 100 frames at 1 s", stereo (2.0, [nan] (double t)
                                               { return t >= 1.0 && t < 1.0 + 100.0 / rate ? std::pair { nan, nan } : std::pair { noise (t), noise (t) }; }),
          { "not-a-number" },
          nullptr,
          "200 samples are not a number" },
        // Only the first ten stretches are listed: an eleventh, silent, is found all the same.
        { "L quiet ten times, then silent", stereo (19.5, [] (double t)
                                                    {
                                                        const auto stretch = (int) std::floor ((t - 0.5) / 1.7);
                                                        const auto in = t >= 0.5 && t - 0.5 - 1.7 * stretch < 1.2 && stretch <= 10;
                                                        const auto left = ! in ? noise (t) : stretch < 10 ? 0.03 * noise (t) : 0.0;
                                                        return std::pair { left, noise (t, 2) }; }),
          { "silent-channel", "quiet-channel" },
          "silent_channel_stretches",
          "and 1 more such stretches" },
    };

    Folder folder;
    const auto sheet = folder / "run.csv", page = folder / "run.html";

    for (const auto& c : cases)
    {
        const auto file = writeFloatWav (folder / (juce::String (c.name) + ".wav"), c.audio).getFullPathName();

        const auto run = render ({ file, "--json", "--csv", sheet.getFullPathName(), "--html", page.getFullPathName(), "-o", folder.dir.getFullPathName(), "--max-true-peak", "20" });
        ASSERT_EQ (run.status, 0) << c.name << ": " << run.err;
        const auto json = run.json();
        EXPECT_TRUE ((bool) json["verdict"]["pass"]) << c.name << ": " << run.out;

        const auto& found = json["findings"];
        ASSERT_EQ (found.size(), (int) c.kinds.size()) << c.name << ": " << juce::JSON::toString (found);
        juce::StringArray kinds;

        for (size_t i = 0; i < c.kinds.size(); ++i)
        {
            kinds.add (c.kinds[i]);
            EXPECT_EQ (found[(int) i]["kind"].toString(), c.kinds[i]) << c.name;
            EXPECT_TRUE (found[(int) i]["text"].toString().startsWith (juce::String (findings::named (c.kinds[i])->name) + ": ")) << found[(int) i]["text"].toString();
        }

        const auto row = rowOf (readText (sheet));
        EXPECT_EQ (row.at ("findings"), kinds.joinIntoString ("; ").toStdString()) << c.name;

        if (c.column != nullptr)
        {
            const auto& cell = row.at (c.column);
            EXPECT_TRUE (cell != "" && cell != "0" && cell != "false") << c.name << ": " << c.column << " " << cell;
        }

        // Marked beside its green badge, each finding in a list of its own, and the clipping
        // among the figures.
        const auto card = cardOf (readText (page));
        EXPECT_TRUE (contains (card, "<span class=\"badge\">PASS</span><span class=\"badge mark finding\">" + juce::String (c.kinds.size()) + (c.kinds.size() == 1 ? " FINDING" : " FINDINGS")))
            << c.name << ": " << card;
        EXPECT_TRUE (contains (card, "<ul class=\"findings finding\">")) << c.name;

        for (const auto& text : texts (found))
            EXPECT_TRUE (contains (card, "<li>" + text + "</li>")) << c.name << ": " << text;

        const auto runs = (int) json["clipping"]["runs"];
        EXPECT_TRUE (contains (card, "<dt>clipping</dt><dd>" + (runs == 0 ? juce::String ("none") : juce::String (runs) + " runs, the first at "))) << c.name << ": " << card;

        const auto text = render ({ file, "-o", folder.dir.getFullPathName() });
        EXPECT_TRUE (contains (text.out, c.says)) << c.name << ":\n"
                                                  << text.out;

        // Forbidden on its own, a finding is the one reason; with all, every finding is one.
        for (const auto& [forbid, reasons] : { std::pair { juce::String (c.kinds.front()), juce::StringArray (texts (found)[0]) }, std::pair { juce::String ("all"), texts (found) } })
        {
            const auto judged = render ({ file, "--json", "-o", folder.dir.getFullPathName(), "--forbid", forbid });
            EXPECT_EQ (judged.status, 3) << c.name << ", --forbid " << forbid << ": " << judged.err;
            EXPECT_FALSE ((bool) judged.json()["verdict"]["pass"]) << c.name;
            EXPECT_EQ (strings (judged.json()["verdict"]["reasons"]), reasons) << c.name << ", --forbid " << forbid;
        }
    }
}

// --forbid takes the table's words, separated by commas, or all; given twice it forbids both.
// Anything else is a usage error that lists the words, and forbidding alone puts a limit in force.
TEST (RenderCommandLine, ForbidTakesTheFindingsByTheirWords)
{
    struct Case
    {
        std::vector<std::string> args;
        std::set<FindingKind> forbidden;
    };

    std::set<FindingKind> every;
    juce::StringArray words;

    for (const auto& kind : findings::table())
    {
        every.insert (kind.kind);
        words.add (kind.word);
    }

    const std::vector<Case> cases {
        { { "--forbid", "clipping" }, { FindingKind::clipping } },
        { { "--forbid", "silent-channel, clipping" }, { FindingKind::silentChannel, FindingKind::clipping } },
        { { "--forbid=clipping", "--forbid", "not-a-number" }, { FindingKind::clipping, FindingKind::notANumber } },
        { { "--forbid", "all" }, every },
    };

    for (const auto& c : cases)
    {
        auto args = c.args;
        args.insert (args.begin(), "mix.wav");
        const auto limits = commandline::parse (args).limits;
        EXPECT_EQ (limits.forbidden, c.forbidden) << c.args[1];
        EXPECT_TRUE (limits.any()) << c.args[1];
    }

    for (const auto* value : { "clipping,nonsense", "", "clipping,", "Clipping" })
    {
        try
        {
            commandline::parse (std::vector<std::string> { "mix.wav", "--forbid", value });
            ADD_FAILURE() << "--forbid '" << value << "' was taken";
        }
        catch (const commandline::UsageError& e)
        {
            EXPECT_TRUE (e.message.startsWith ("--forbid: no finding is named '")) << e.message;
            EXPECT_TRUE (e.message.endsWith ("(" + words.joinIntoString (", ") + ", or all)")) << e.message;
        }
    }

    const auto help = commandline::usage();

    for (const auto& word : words)
        EXPECT_TRUE (contains (help, "\n  " + word + " ")) << word << " is not in the help";
}

namespace
{
// A stereo take of ten seconds with nothing wrong with it, its findings still to be found.
FileReport wholeTake()
{
    FileReport r;
    r.name = "/music/take.flac";
    r.path = "/music/take.flac";
    r.format = "FLAC";
    r.container = "FLAC";
    r.codec = "FLAC";
    r.sampleRate = 44100.0;
    r.channels = 2;
    r.channelsInStream = 2;
    r.bitsPerSample = 24;
    r.frames = 441000;
    r.startSeconds = 0.5;
    r.figures.seconds = 10.0;
    r.figures.peak[0] = r.figures.peak[1] = 0.5f;
    r.loudness.truePeak = { -6.0, -6.0 };
    r.samples.dcOffset = { 0.0, 0.0 };
    r.samples.samplePeak = { 0.0, 0.0 };
    return r;
}
} // namespace

// What only the reading finds, set in the model as the reading sets it: a damaged file and
// one whose format changes part-way fail under any limit, with what was lost or changed as the
// reason, and are said in every report; samples beyond 32-bit float's range fail only where
// forbidden. Without limits a damaged file is still marked DAMAGED on its card.
TEST (RenderReport, DamageAndFormatChangesFailUnderAnyLimitAndAreInEveryReport)
{
    struct Case
    {
        const char* name;
        std::function<void (FileReport&)> fault;
        FindingKind kind;
        juce::String text;
        bool alwaysForbidden;
        const char* line; // of the text report
        const char* key; // the figures' place in the JSON, by '.'
        const char* json; // what is there
        std::map<std::string, std::string> cells;
    };

    const std::vector<Case> cases {
        { "3.26 s lost", [] (FileReport& r)
          { r.damage = Damage { 3.26, "3.26 s of audio could not be decoded" }; },
          FindingKind::damaged,
          "damaged: 3.26 s of audio could not be decoded",
          true,
          "\n  damaged      3.26 s of audio could not be decoded\n",
          "file.damage",
          R"({"seconds": 3.26, "what": "3.26 s of audio could not be decoded"})",
          { { "findings", "damaged" }, { "damaged_seconds", "3.26" }, { "format_changes", "0" } } },
        { "an end of which nothing is known", [] (FileReport& r)
          { r.damage = Damage { std::nullopt, "the audio ends before the length the file announces" }; },
          FindingKind::damaged,
          "damaged: the audio ends before the length the file announces",
          true,
          "\n  damaged      the audio ends before the length the file announces\n",
          "file.damage",
          R"({"seconds": null, "what": "the audio ends before the length the file announces"})",
          { { "findings", "damaged" }, { "damaged_seconds", "" } } },
        { "two format changes", [] (FileReport& r)
          { r.formatChanges = { { 12.0, 22050.0, 1 }, { 20.5, 48000.0, 2 } }; },
          FindingKind::formatChange,
          "format change: the stream changes to 22050 Hz, 1 channel at 0:12.000, to 48000 Hz, 2 channels at 0:20.500",
          true,
          "\n  format       the stream changes to 22050 Hz, 1 channel at 0:12.000, to 48000 Hz, 2 channels at 0:20.500\n",
          "file.format_changes",
          R"([{"at_seconds": 12.0, "sample_rate": 22050.0, "channels": 1}, {"at_seconds": 20.5, "sample_rate": 48000.0, "channels": 2}])",
          { { "findings", "format-change" }, { "damaged_seconds", "" }, { "format_changes", "2" } } },
        { "samples beyond 32-bit float", [] (FileReport& r)
          { r.beyondFloatRange = BeyondFloatRange { 40, 1.5 }; },
          FindingKind::beyondFloatRange,
          "beyond float range: 40 samples too large for 32-bit float, the first at 0:01.500; read as its largest value",
          false,
          "\n  float range  40 samples too large for 32-bit float, the first at 0:01.500; read as its largest value\n",
          "beyond_float_range",
          R"({"samples": 40, "first_at_seconds": 1.5})",
          { { "findings", "beyond-float-range" }, { "format_changes", "0" } } },
    };

    for (const auto& c : cases)
    {
        auto r = wholeTake();
        c.fault (r);
        r.findings = findings::find (r);
        ASSERT_EQ (r.findings.size(), 1u) << c.name;
        EXPECT_EQ (r.findings[0].kind, c.kind) << c.name;
        EXPECT_EQ (findings::text (r.findings[0]), c.text) << c.name;

        // Judged: not at all without limits; under a limit the file meets, by whether the
        // finding is always forbidden; and failed where it is forbidden.
        EXPECT_FALSE (judge (r, {})) << c.name;

        Limits lenient;
        lenient.settings["--max-true-peak"] = { 0.0, 0.0, false, "0" };
        Limits forbidding;
        forbidding.forbidden = { c.kind };

        for (const auto& [limits, fails] : { std::pair { lenient, c.alwaysForbidden }, std::pair { forbidding, true } })
        {
            const auto verdict = judge (r, limits);
            ASSERT_TRUE (verdict) << c.name;
            EXPECT_EQ (verdict->pass, ! fails) << c.name;
            EXPECT_EQ (verdict->reasons, fails ? juce::StringArray (c.text) : juce::StringArray()) << c.name;
        }

        r.verdict = judge (r, lenient);
        EXPECT_TRUE (report::text (r).contains (c.line)) << c.name << ":\n"
                                                         << report::text (r);

        const auto json = juce::JSON::parse (report::jsonLine (r));
        ASSERT_EQ (json["findings"].size(), 1) << c.name;
        EXPECT_EQ (json["findings"][0]["kind"].toString(), findings::row (c.kind).word) << c.name;
        EXPECT_EQ (json["findings"][0]["text"].toString(), c.text) << c.name;
        EXPECT_EQ (number (json, "file.start_seconds"), 0.5) << c.name;

        auto at = json;
        for (const auto& key : juce::StringArray::fromTokens (c.key, ".", ""))
            at = at[juce::Identifier (key)];
        EXPECT_EQ (juce::JSON::toString (at, true), juce::JSON::toString (juce::JSON::parse (c.json), true)) << c.name;

        const auto row = rowOf (spreadsheet::header() + spreadsheet::row (report::json (r)));
        for (const auto& [column, cell] : c.cells)
            EXPECT_EQ (row.at (column), cell) << c.name << ": " << column;

        // On the page, marked DAMAGED whatever was judged, and the finding listed.
        for (const auto& judged : { true, false })
        {
            r.verdict = judge (r, judged ? lenient : Limits {});
            RunOptions options;
            options.limits = judged ? lenient : Limits {};
            const auto card = cardOf (page::html (options, { { r.name, report::json (r), {}, {} } }));
            const auto badge = ! judged ? "NOT JUDGED" : c.alwaysForbidden ? "FAIL"
                                                                           : "PASS";
            const auto mark = c.kind == FindingKind::damaged ? "DAMAGED" : "1 FINDING";
            EXPECT_TRUE (contains (card, juce::String ("<span class=\"badge\">") + badge + "</span><span class=\"badge mark ")) << c.name << ": " << card;
            EXPECT_TRUE (contains (card, juce::String ("\">") + mark + "</span>")) << c.name << ": " << card;
            EXPECT_TRUE (contains (card, "<ul class=\"findings finding\"><li>" + c.text + "</li></ul>")) << c.name << ": " << card;
        }
    }
}

// Every missing figure is null, the channels compared of a mono file too.
TEST (RenderReport, AMonoFileHasNoChannelsToCompare)
{
    auto r = wholeTake();
    r.channels = r.channelsInStream = 1;
    r.findings = findings::find (r);

    const auto json = juce::JSON::parse (report::jsonLine (r));
    ASSERT_TRUE (json.getDynamicObject()->hasProperty ("channels_compared"));
    EXPECT_TRUE (json["channels_compared"].isVoid());

    const auto row = rowOf (spreadsheet::header() + spreadsheet::row (report::json (r)));
    EXPECT_EQ (row.at ("silent_channel_stretches"), "");
    EXPECT_EQ (row.at ("findings"), "");
}
