/*
 * Builds the text that --help and --spec list print, from the same tables the parser and the
 * verdict read. usage() joins a fixed introduction, one line per container from formats::all(),
 * each section's options from optionTable(), the findings table and a fixed closing. helpEntry
 * lays out one entry: the names, then the help from a set column on, wrapped at helpWidth.
 * specificationList() first builds every cell as a string, then pads each column to its widest
 * cell plus two spaces.
 */
#include "run/CommandLine.h"

#include "analysis/Findings.h"
#include "reading/Formats.h"

#include <algorithm>

// What --help and --spec list print, from the tables the parser reads.

namespace
{
using commandline::OptionSpec;

// The parts of --help that list options, and the column their help starts in.
struct HelpSection
{
    // The options whose section is this one are listed under this heading.
    OptionSpec::Section which;
    const char* heading;
    // The column, counted from 0, where each entry's help text starts; names that reach it push
    // the help to the next line.
    size_t helpColumn;
};

// Sets the order of the parts in --help; an option is printed only when its section appears here,
// and both sections do.
constexpr HelpSection sections[] { { OptionSpec::Section::general, "Options:", 23 }, { OptionSpec::Section::limits, "Limits (a file outside any of them fails; exit status 3):", 33 } };

// Lines wrap once they would pass this many bytes; a single word longer than the space left still
// goes whole on a line of its own.
constexpr size_t helpWidth = 95;

// "  -o, --output PATH", then the help from the column on, wrapped; on a line of its own where the
// names reach the column.
std::string helpEntry (const std::string& names, const std::string& help, size_t column)
{
    // Sizes here and below count bytes, so help text that is not ASCII wraps and aligns by bytes,
    // not by the columns it shows in.
    auto line = "  " + names;
    std::string entry;

    // The names need a gap of at least two spaces before the column. Example: with column 23, "
    // -o, --output PATH" is 19 long and 19 + 2 = 21 fits, so the help follows on the same line;
    // names 22 long give 24 and stand alone.
    if (line.size() + 2 > column)
    {
        entry = line + "\n";
        line.clear();
    }

    // The check above keeps line no longer than column - 2, so this only pads with spaces: either
    // after the names or, once they stand alone, a line of blanks.
    line.resize (column, ' ');
    auto atStart = true;

    // The help is split on single spaces with no quote characters, so any punctuation stays
    // attached to its word.
    for (const auto& word : juce::StringArray::fromTokens (juce::String (help), " ", {}))
    {
        const auto bytes = word.toStdString();

        // A break is made only after at least one word is on the line, so an overlong word cannot
        // loop without end.
        if (! atStart && line.size() + 1 + bytes.size() > helpWidth)
        {
            entry += line + "\n";
            // Each continuation line starts indented to the same column as the first.
            line = std::string (column, ' ');
            atStart = true;
        }

        // No space goes before a line's first word, which keeps the help flush with the column.
        line += (atStart ? "" : " ") + bytes;
        atStart = false;
    }

    // The last line is always added, so even empty help yields a line padded out to the column.
    return entry + line + "\n";
}

std::string helpEntry (const OptionSpec& option, size_t column)
{
    // Four spaces stand in for "-o, " where there is no short name, keeping long names aligned in
    // one column.
    auto names = (option.shortName != nullptr ? std::string (option.shortName) + ", " : "    ") + option.name;

    if (option.valueName != nullptr)
        names += std::string (" ") + option.valueName;

    return helpEntry (names, option.help, column);
}

// What --forbid names, from the table the verdict and the reports read.
std::string findingsHelp()
{
    std::string text = "\nFindings (in every report; --forbid fails a file that has them):\n";

    // Findings use column 23, as the general options do; a kind that every limit forbids says so
    // after its meaning.
    for (const auto& kind : findings::table())
        text += helpEntry (kind.word, std::string (kind.meaning) + (kind.alwaysForbidden ? "; fails a file under any limit" : ""), 23);

    return text + "\n";
}

const char* const usageIntroduction = R"(Usage: qvscope-render [options] INPUT...
   or: qvscope-render [options] --test-signal

Plays each INPUT through QV-Scope block by block, prints its figures and writes the plug-in's
window as it looks at the end of the file to a PNG. INPUT is an audio file or the sound of a
video file, mono, stereo or a surround programme of up to 16 channels (or two channels of it
with --channels), in one of the containers listed below; "-" reads standard input, and a pipe or a FIFO is read as it comes (ffmpeg ... -f
wav - | qvscope-render -). What a file holds decides how it is read, whatever its name; the
encoder's delay and padding are left out where the file records them. Where the stream changes
its sample rate or channels part-way, the whole file is measured, what follows the change
converted to the first part's rate and channels, and the change is said. A folder stands for
the audio files in it and in all folders under it, by their extensions (those of the containers
listed below) and in the order of their paths; standard error says how many other files it
skipped. Hidden files and folders (names that start with a dot) are skipped. Links are followed,
but a file is analysed once however many paths lead to it, and a link back to a folder above it
is not followed again and named on standard error. A folder under it that cannot be read is an
input that fails, with the reason.

Pictures are named after their inputs: mix.wav gives mix.wav.png (the window) beside the input,
or in the folder given with --output; with --timeline, mix.wav.timeline.png. In that folder,
the pictures of a folder's files lie in the folders they lie in below it: show/ep1/mix.wav,
found in show/, gives ep1/mix.wav.png. With one input, --output and --timeline may name the
picture itself (a path ending in .png).

The figures come from the plug-in's own meters, read after every block: the peak of each
channel in dBFS (clipped at 0 dBFS, as on the meters), and the phase correlation's lowest value
and when it occurred, its mean and the share of the time it spent below 0 and below -0.5, and
the stretches it stayed out of phase. From the file's samples as they are: loudness after
ITU-R BS.1770-4 / EBU R128 (integrated, range, highest momentary and short-term), the true
peak of each channel, the integrated loudness of the fold to mono as the MONO switch plays it
((L + R) / 2 on both channels), the DC offset and sample peak of each channel, and clipping:
runs of 2 or more samples at full scale. Loudness needs a sample rate above 3364 Hz, where
BS.1770's K-weighting can be built; at lower rates its figures are left empty, with a warning.
Stretches below -90 dBFS (at least 10 ms long, or a whole block, where the plug-in shows no
correlation) count as silent and are left out of the correlation figures. Samples that are not
numbers (NaN or infinite) are counted and reported with the time of the first. The highest
momentary and short-term loudness and the range come from windows wholly within the file only:
a file shorter than 400 ms has none of them, one shorter than 3 s no short-term figure and no
range.

A surround programme (3 to 16 channels, each named by its position: L, R, C, LFE, Ls, Rs, Lb,
Rb, ...) is measured whole: its loudness over every channel, each weighed as BS.1770 weighs its
position (the surrounds 1.41, the LFE left out), and each channel's true peak, sample peak and
DC offset; an LFE with much of its energy above 120 Hz is said in a warning. It plays through the
plug-in as its stereo downmix after ITU-R BS.775 (Lo = L + 0.707 C + 0.707 Ls, Ro = R + 0.707 C +
0.707 Rs, the LFE and the heights left out, a back channel folded into its side's surround): the
peaks, correlation, bands, stretches out of phase, the window and the timeline are the
downmix's, and its loudness, true peak and fold to mono are reported beside the programme's.
)";

const char* const usageClosing = R"(Each figure is judged as measured, not as printed. A limit whose figure the file does not have
fails, and the reason says which figure is missing and why: no integrated loudness (nothing
above the -70 LUFS gate, a file shorter than 400 ms, or a sample rate where loudness cannot be
measured) fails --loudness and --max-mono-loss; no highest momentary loudness (a file shorter
than 400 ms, or digital silence) fails --max-momentary, no highest short-term loudness (shorter
than 3 s, or digital silence) --max-short-term, and no loudness range (shorter than 3 s, or no
3 s window above the gate) --max-lra; no correlation (a silent file) fails --min-correlation. A
fold to mono that cancels everything loses more than any limit allows. Digital silence has no
true peak and passes --max-true-peak.

A finding is said in every report, judged or not; only --forbid fails a file for it, with what
was found as the reason. Under any limit a damaged file, or one whose format changes part-way,
fails all the same: its figures are not those of the file that was made.

A long option's value may also follow it as --option=VALUE; after --, every argument is an
input. An empty argument is a usage error, not the current folder.

File names are kept as their bytes. Where a name is not UTF-8, the text shows each byte that
is not, and each control character, as \xHH; the JSON writes each byte that is not as the
escape \udc80 to \udcff, which is how Python's "surrogateescape" decodes it:
os.fsencode(json.loads(line)["file"]["path"]) gives back the name's bytes.

Exit status:
  0  done, every file within the limits
  1  an input that cannot be played, or the report on standard output, a picture, the
     spreadsheet or the page that cannot be written, such as on a full disk (the other inputs
     are still done; a picture not written is left out of the report and said among its
     warnings)
  2  a usage error (nothing is done)
  3  a file outside a limit, or with a finding that fails it
Where several apply, the first in the order 2, 1, 3 is given.
)";
} // namespace

namespace commandline
{
std::string usage()
{
    // The parts follow in a fixed order: introduction, containers, the option sections, findings,
    // closing.
    std::string text = usageIntroduction;

    text += "\nContainers read, and the extensions a folder's files of them go by:\n";

    for (const auto& format : formats::all())
    {
        std::string extensions;

        // A format's extensions are joined with single spaces, in the order its table holds them.
        for (const auto* extension : format.extensions)
            extensions += (extensions.empty() ? "" : " ") + std::string (extension);

        text += "  " + std::string (format.shown) + " (" + extensions + ")\n";
    }

    // Each section scans the whole option table, so within a section options keep the table's
    // order.
    for (const auto& section : sections)
    {
        text += "\n" + std::string (section.heading) + "\n";

        for (const auto& option : optionTable())
            if (option.section == section.which)
                text += helpEntry (option, section.helpColumn);
    }

    return text + findingsHelp() + usageClosing;
}

std::string specificationList()
{
    // A column for each limit some specification sets, in the table's order.
    std::vector<const limits::Limit*> columns;

    // Limits are the outer loop, so columns follow the limit table's order; the find stops a limit
    // that several specifications set from getting one column per specification.
    for (const auto& limit : limits::table())
        for (const auto& spec : specifications::all())
            if (spec.valueOf (limit.option) != nullptr && std::find (columns.begin(), columns.end(), &limit) == columns.end())
                columns.push_back (&limit);

    // A specification that leaves a limit unset gets an empty cell; a set one is shown as
    // limits::written formats the value string the specification holds.
    const auto cell = [] (const limits::Limit& limit, const char* value)
    { return value != nullptr ? limits::written (limit, { 0.0, 0.0, false, value }).toStdString() : std::string(); };

    // Row 0 is the header: "name", the figure each column is for, then "source"; every later row
    // has the same number of cells.
    std::vector<std::vector<std::string>> rows { { "name" } };

    for (const auto* limit : columns)
        rows[0].push_back (limit->figure);

    rows[0].push_back ("source");

    for (const auto& spec : specifications::all())
    {
        rows.push_back ({ spec.name });

        for (const auto* limit : columns)
            rows.back().push_back (cell (*limit, spec.valueOf (limit->option)));

        rows.back().push_back (spec.source);
    }

    // Each width is its column's widest cell plus two. Example: a header "name" (4) and names of
    // at most 9 bytes give a width of 11.
    std::vector<size_t> widths (rows[0].size(), 0);

    for (const auto& row : rows)
        for (size_t i = 0; i < row.size(); ++i)
            widths[i] = std::max (widths[i], row[i].size() + 2);

    std::string text;

    for (const auto& row : rows)
    {
        std::string line;

        for (size_t i = 0; i < row.size(); ++i)
            line += i + 1 < row.size() ? row[i] + std::string (widths[i] - row[i].size(), ' ') : row[i];

        text += line + "\n";
    }

    // The note after the table says how --spec combines with limits given on the command line.
    return text + "\n--spec NAME sets these limits; a limit given on the command line as well takes its place.\n";
}
} // namespace commandline
