/*
 * Turns the command line's argument bytes into RunOptions, throwing UsageError at the first bad
 * one. The option table is generalOptions, then one entry per limit of limits::table, then
 * --forbid. An entry that points at a limit is set through setLimit; every other entry runs its
 * own lambda on RunOptions. parse walks the arguments: lone "-", anything not starting with "-",
 * and everything after "--" are inputs. Any other argument is looked up by name, takes a value
 * from "=value" or from the next argument, and sets its option. After the walk it checks options
 * that clash, lets a --spec fill the limits not given on their own, and requires an input unless
 * help, version or the list of specifications was asked for.
 */
#include "run/CommandLine.h"

#include "PluginEditor.h"
#include "analysis/Findings.h"
#include "common/Paths.h"
#include "reading/ChannelNames.h"

#include <algorithm>
#include <set>
#include <tuple>

namespace
{
using commandline::OptionSpec;
using commandline::UsageError;

// The block size parse uses when --block is absent.
constexpr int defaultBlock = 512;
// parseBlock accepts only block sizes from this smallest up to the largest.
constexpr int smallestBlock = 16;
constexpr int largestBlock = 8192;

// The window's default size, as --size is written
const std::string designSizeText = std::to_string (TessavikScopeEditor::designWidth) + "x" + std::to_string (TessavikScopeEditor::designHeight);

// The text is split at its first 'x'. Both parts must be digits with no sign or spaces; the value
// is not clamped here.
juce::Point<int> parseSize (const juce::String& text)
{
    const auto width = text.upToFirstOccurrenceOf ("x", false, true);
    const auto height = text.fromFirstOccurrenceOf ("x", false, true);

    // A cap of six digits keeps getIntValue far from int overflow.
    if (! width.containsOnly ("0123456789") || ! height.containsOnly ("0123456789") || width.isEmpty() || height.isEmpty()
        || width.length() > 6 || height.length() > 6)
        throw UsageError { "--size wants WIDTHxHEIGHT in pixels, such as " + juce::String (designSizeText) + ", not '" + text + "'" };

    return { width.getIntValue(), height.getIntValue() };
}

double parseSeconds (const juce::String& text)
{
    const auto trimmed = text.trim();

    // Digits with at most one dot and no sign, so a negative moment cannot get through; there is
    // no upper bound here.
    if (trimmed.isEmpty() || ! trimmed.containsOnly ("0123456789.") || trimmed.indexOfChar ('.') != trimmed.lastIndexOfChar ('.'))
        throw UsageError { "--at wants a number of seconds from the start, such as 12.5, not '" + text + "'" };

    return trimmed.getDoubleValue();
}

// A decimal number, signed or not, within a range.
double parseNumber (const juce::String& option, const juce::String& text, double lowest, double highest, const char* example)
{
    const auto trimmed = text.trim();
    // trimCharactersAtStart strips every leading '+' and '-', and the length check that follows
    // allows only one of them. For example, "--3" leaves "3", two characters shorter, and is
    // refused.
    const auto digits = trimmed.trimCharactersAtStart ("+-");

    // The range test is on the signed value, after the shape tests; a cap of twelve digits keeps
    // the text a plain decimal.
    if (digits.isEmpty() || trimmed.length() - digits.length() > 1 || ! digits.containsOnly ("0123456789.")
        || digits.indexOfChar ('.') != digits.lastIndexOfChar ('.') || digits == "." || digits.length() > 12
        || trimmed.getDoubleValue() < lowest || trimmed.getDoubleValue() > highest)
        throw UsageError { option + " wants a number from " + juce::String (lowest) + " to " + juce::String (highest) + ", such as " + example
                           + ", not '" + text + "'" };

    return trimmed.getDoubleValue();
}

// TARGET±TOLERANCE, with "+-" for those who cannot type the sign.
std::pair<double, double> parseTarget (const juce::String& option, const juce::String& text, const limits::Limit& limit)
{
    // The plus-minus sign is preferred when present; otherwise "+-" is the separator.
    const auto plusMinus = juce::String (juce::CharPointer_UTF8 ("\xc2\xb1"));
    const auto separator = text.contains (plusMinus) ? plusMinus : juce::String ("+-");

    if (! text.contains (separator))
        throw UsageError { option + " wants TARGET+-TOLERANCE in " + limit.unit + " and LU, such as " + limit.example + ", not '" + text + "'" };

    // For example, "-23+-1" splits at its first "+-" into "-23" and "1", the target judged by the
    // limit's range and the tolerance by 0 to 20. The target's error message quotes the limit's
    // example only up to its "+-".
    return { parseNumber (option, text.upToFirstOccurrenceOf (separator, false, false), limit.lowest, limit.highest, juce::String (limit.example).upToFirstOccurrenceOf ("+-", false, false).toRawUTF8()),
             parseNumber (option + " tolerance", text.fromFirstOccurrenceOf (separator, false, false), 0.0, 20.0, "1") };
}

// A whole number from 1 up, as a count from 1.
int parseOrdinal (const juce::String& option, const juce::String& text, const char* example)
{
    const auto trimmed = text.trim();

    // At most five digits, so 1 to 99999.
    if (trimmed.isEmpty() || ! trimmed.containsOnly ("0123456789") || trimmed.length() > 5 || trimmed.getIntValue() < 1)
        throw UsageError { option + " wants a whole number from 1, such as " + example + ", not '" + text + "'" };

    return trimmed.getIntValue();
}

// A whole number within a range.
int parseWhole (const juce::String& option, const juce::String& text, int lowest, int highest, const char* example)
{
    const auto trimmed = text.trim();

    // Nine digits at most keeps getIntValue within int before the range is tested.
    if (trimmed.isEmpty() || ! trimmed.containsOnly ("0123456789") || trimmed.length() > 9 || trimmed.getIntValue() < lowest || trimmed.getIntValue() > highest)
        throw UsageError { option + " wants a whole number from " + juce::String (lowest) + " to " + juce::String (highest) + ", such as " + example + ", not '" + text + "'" };

    return trimmed.getIntValue();
}

// 16 or 24 bits of whole numbers, or 32f: 32 bits of floating point.
std::pair<int, bool> parseWordLength (const juce::String& option, const juce::String& text)
{
    const auto trimmed = text.trim();
    // A trailing 'f' marks floating point. Whole-number samples take 8, 16, 24 or 32 bits;
    // floating point takes 32 or 64.
    const auto isFloat = trimmed.endsWithChar ('f');
    const auto count = trimmed.trimCharactersAtEnd ("f");

    if (isFloat ? count != "32" && count != "64" : count != "8" && count != "16" && count != "24" && count != "32")
        throw UsageError { option + " wants 8, 16, 24 or 32 for whole-number samples, or 32f or 64f for floating point, not '" + text + "'" };

    // The word length comes back as its bit count and whether the samples are floating point.
    return { count.getIntValue(), isFloat };
}

// Findings by their words, separated by commas, or all of them.
std::set<FindingKind> parseFindings (const juce::String& option, const juce::String& text)
{
    juce::StringArray words;

    // The names are gathered only for the error message.
    for (const auto& kind : findings::table())
        words.add (kind.word);

    std::set<FindingKind> kinds;
    // Splitting an empty value gives no tokens; the empty word added in its place then reaches the
    // throw below, which lists every name.
    auto given = juce::StringArray::fromTokens (text, ",", "");

    // An empty value would forbid nothing where something was meant to be.
    if (given.isEmpty())
        given.add ({});

    for (const auto& written : given)
    {
        const auto word = written.trim();

        // "all" anywhere in the list adds every kind; the set drops kinds named twice.
        if (word == "all")
            for (const auto& kind : findings::table())
                kinds.insert (kind.kind);
        else if (const auto* kind = findings::named (word))
            kinds.insert (kind->kind);
        else
            throw UsageError { option + ": no finding is named '" + word + "' (" + words.joinIntoString (", ") + ", or all)" };
    }

    return kinds;
}

std::array<int, 2> parseChannels (const juce::String& text)
{
    // Any fault in either half gives this one message, in place of parseOrdinal's own.
    const auto usage = [&text]
    { return UsageError { "--channels wants two channels counted from 1, left then right, such as 1,2, not '" + text + "'" }; };

    if (! text.containsChar (','))
        throw usage();

    try
    {
        // The text is split at its first comma, so "1,2,3" leaves "2,3" on the right, which
        // parseOrdinal refuses.
        return { parseOrdinal ("--channels", text.upToFirstOccurrenceOf (",", false, false), "1"),
                 parseOrdinal ("--channels", text.fromFirstOccurrenceOf (",", false, false), "2") };
    }
    catch (const UsageError&)
    {
        throw usage();
    }
}

// Audio streams counted from 1, as a list of streams and ranges: "1-6", "1,2,5", "1-3,7".
std::vector<int> parseStreams (const juce::String& text)
{
    const auto usage = [&text]
    { return UsageError { "--streams wants audio streams counted from 1, as a range or a list such as 1-6 or 1,2,5, not '" + text + "'" }; };

    std::vector<int> streams;

    // Each part is a single stream or FIRST-LAST, split at its first '-'. For example, "7" gives 7
    // to 7, and "1-3-5" leaves "3-5", which is refused.
    for (const auto& part : juce::StringArray::fromTokens (text, ",", ""))
    {
        int first = 0, last = 0;

        try
        {
            first = parseOrdinal ("--streams", part.upToFirstOccurrenceOf ("-", false, false), "1");
            last = part.containsChar ('-') ? parseOrdinal ("--streams", part.fromFirstOccurrenceOf ("-", false, false), "6") : first;
        }
        catch (const UsageError&)
        {
            throw usage();
        }

        // A descending range such as "5-2" is refused rather than read as empty.
        if (last < first)
            throw usage();

        for (auto n = first; n <= last; ++n)
        {
            // Duplicates are caught across parts too: "1-3,2" fails at 2.
            if (std::find (streams.begin(), streams.end(), n) != streams.end())
                throw UsageError { "--streams names stream " + juce::String (n) + " twice" };

            // The cap is tested before each push, so a huge range such as 1-99999 stops at the cap
            // instead of filling the list.
            if ((int) streams.size() == AudioInput::largestProgramme)
                throw UsageError { "--streams takes at most " + juce::String (AudioInput::largestProgramme) + " streams, each a channel of the programme" };

            streams.push_back (n);
        }
    }

    if (streams.empty())
        throw usage();

    return streams;
}

juce::String parseLayout (const juce::String& text)
{
    const auto name = text.trim();

    // A count of zero means the layout name is unknown.
    if (channelnames::countOf (name) == 0)
        throw UsageError { "--layout: no channel layout is named '" + text + "' (such as stereo, 5.1 or 7.1; ffmpeg -layouts lists them)" };

    return name;
}

int parseBlock (const juce::String& text)
{
    const auto trimmed = text.trim();

    if (trimmed.isEmpty() || ! trimmed.containsOnly ("0123456789") || trimmed.length() > 6
        || trimmed.getIntValue() < smallestBlock || trimmed.getIntValue() > largestBlock)
        throw UsageError { "--block wants a whole number of frames from " + juce::String (smallestBlock) + " to "
                           + juce::String (largestBlock) + ", not '" + text + "'" };

    return trimmed.getIntValue();
}

// Where the option wants a path, an empty one would stand for the current folder.
std::string pathValue (const juce::String& option, const std::string& value)
{
    // Only an empty path is refused here; fromArgument gets the bytes as they are.
    if (value.empty())
        throw UsageError { option + " needs a path, not an empty argument" };

    return value;
}

// A value that is not a path is read as UTF-8.
juce::String utf8 (const std::string& bytes)
{
    return juce::String::fromUTF8 (bytes.c_str());
}

// A limit's value is also kept as it was written, for the reasons a file fails.
void setLimit (RunOptions& o, const limits::Limit& limit, const juce::String& given, const std::string& value)
{
    // The trimmed text is kept as it was written, next to the parsed value.
    limits::Setting setting;
    setting.written = utf8 (value).trim();

    // Number and target limits parse the trimmed text; whole and word-length limits parse the raw
    // value and trim it themselves.
    switch (limit.value)
    {
        case limits::Value::number:
            setting.value = parseNumber (given, setting.written, limit.lowest, limit.highest, limit.example);
            break;
        case limits::Value::target:
            std::tie (setting.value, setting.tolerance) = parseTarget (given, setting.written, limit);
            break;
        case limits::Value::whole:
            setting.value = parseWhole (given, utf8 (value), (int) limit.lowest, (int) limit.highest, limit.example);
            break;
        case limits::Value::wordLength:
        {
            const auto [bits, isFloat] = parseWordLength (given, utf8 (value));
            setting.value = bits;
            setting.isFloat = isFloat;
            break;
        }
    }

    // Settings are keyed by the limit's option, so giving a limit again replaces the earlier
    // value.
    o.limits.settings[limit.option] = setting;
}

constexpr auto general = OptionSpec::Section::general;
constexpr auto limitSection = OptionSpec::Section::limits;

// In the order --help lists them.
const std::vector<OptionSpec> generalOptions {
    { "--output", "-o", "PATH", "window.png", general, "where the window goes: a .png file (one input) or a folder", [] (RunOptions& o, const juce::String& given, const std::string& value)
      { o.output = paths::fromArgument (pathValue (given, value)); } },
    { "--timeline", nullptr, "PATH", "timelines", general, "also draw the correlation and peaks over the whole file: a .png file (one input) or a folder", [] (RunOptions& o, const juce::String& given, const std::string& value)
      { o.timeline = paths::fromArgument (pathValue (given, value)); } },
    { "--size", nullptr, "WxH", "900x600", general, "window size, snapped to the window's limits (708x456 to 1888x1216) and its aspect ratio; default " + designSizeText, [] (RunOptions& o, const juce::String&, const std::string& value)
      { o.size = parseSize (utf8 (value)); } },
    { "--at", nullptr, "SECONDS", "12.5", general, "show the window at that moment of the file instead of the end", [] (RunOptions& o, const juce::String&, const std::string& value)
      { o.at = parseSeconds (utf8 (value)); } },
    { "--stream", nullptr, "N", "2", general, "analyse the file's Nth audio stream, counting from 1; default 1", [] (RunOptions& o, const juce::String& given, const std::string& value)
      { o.choice.stream = parseOrdinal (given, utf8 (value), "2"); } },
    { "--channels", nullptr, "A,B", "3,4", general, "analyse only channels A and B, counting from 1, as a stereo file's left and right; without it, a file of more than two channels is analysed as a surround programme", [] (RunOptions& o, const juce::String&, const std::string& value)
      { o.choice.channels = parseChannels (utf8 (value)); } },
    { "--streams", nullptr, "LIST", "1-6", general, "read these audio streams, counting from 1 (a range or a list: 1-6, 1,2,5), as the channels of one programme, in that order: each must be mono, as in a MOV or MXF master with a track per channel; not with --stream or --channels", [] (RunOptions& o, const juce::String&, const std::string& value)
      { o.choice.streams = parseStreams (utf8 (value)); } },
    { "--layout", nullptr, "NAME", "5.1", general, "the positions of the channels read, as FFmpeg names layouts (stereo, 5.1, 5.1(side), 7.1, quad, ...; ffmpeg -layouts lists them), in place of those the file names: of the streams --streams takes, or of the stream's channels; it must name as many channels as there are. Without it, channels whose positions the file does not name are taken in FFmpeg's usual layout for their count", [] (RunOptions& o, const juce::String&, const std::string& value)
      { o.choice.layout = parseLayout (utf8 (value)); } },
    { "--mono", nullptr, nullptr, nullptr, general, "show the window with its MONO switch on; the figures and the limits still judge the file as delivered, not the fold", [] (RunOptions& o, const juce::String&, const std::string&)
      { o.mono = true; } },
    { "--block", nullptr, "FRAMES", "256", general, "the host's block size, 16 to 8192; default 512", [] (RunOptions& o, const juce::String&, const std::string& value)
      { o.block = parseBlock (utf8 (value)); } },
    { "--json", nullptr, nullptr, nullptr, general, "print the figures as JSON, one line per input (JSON Lines); an input that fails gets a line with its \"file\": {\"path\"} and \"error\"", [] (RunOptions& o, const juce::String&, const std::string&)
      { o.json = true; } },
    { "--csv", nullptr, "FILE", "report.csv", general, "also write the run as a spreadsheet: a row per input, failed inputs too, with the main figures in their base units", [] (RunOptions& o, const juce::String& given, const std::string& value)
      { o.csv = paths::fromArgument (pathValue (given, value)); } },
    { "--html", nullptr, "FILE", "report.html", general, "also write the run as one HTML page that needs nothing else, to read offline or print: the limits, how many files passed and failed, and each file's verdict, reasons, findings, main figures and timeline, failed files first", [] (RunOptions& o, const juce::String& given, const std::string& value)
      { o.html = paths::fromArgument (pathValue (given, value)); } },
    { "--jobs", "-j", "N", "4", general, "analyse N files at once; default: as many as the machine has cores. The reports come in the order of the inputs.", [] (RunOptions& o, const juce::String& given, const std::string& value)
      { o.jobs = (int) parseNumber (given, utf8 (value), 1.0, 256.0, "4"); } },
    { "--out-of-phase-below", nullptr, "CORRELATION", "-0.2", general, "list the stretches whose correlation stays below this; default -0.3", [] (RunOptions& o, const juce::String& given, const std::string& value)
      { o.outOfPhase.below = (float) parseNumber (given, utf8 (value), -1.0, 1.0, "-0.3"); } },
    { "--out-of-phase-for", nullptr, "SECONDS", "0.25", general, "... for at least this long; default 0.5", [] (RunOptions& o, const juce::String& given, const std::string& value)
      { o.outOfPhase.forSeconds = parseNumber (given, utf8 (value), 0.0, 3600.0, "0.5"); } },
    { "--test-signal", nullptr, nullptr, nullptr, general, "play a built-in four-second stereo mix (window: qvscope-test-signal.png)", [] (RunOptions& o, const juce::String&, const std::string&)
      { o.testSignal = true; } },
    { "--help", "-h", nullptr, nullptr, general, "show this help and exit", [] (RunOptions& o, const juce::String&, const std::string&)
      { o.help = true; } },
    { "--version", nullptr, nullptr, nullptr, general, "show the version and exit", [] (RunOptions& o, const juce::String&, const std::string&)
      { o.version = true; } },

    { "--spec", nullptr, "NAME", "ebu-r128", limitSection, "the limits of a published delivery specification: its integrated loudness with its tolerance, and its highest true peak; a limit also given on its own takes that one's place; one --spec at most. --spec list shows them", [] (RunOptions& o, const juce::String& given, const std::string& value)
      {
          // The one given last would quietly judge the files by other limits than the first asks for.
          auto& specification = o.limits.specification;

          // A second --spec is refused even when the first was "list".
          if (specification != nullptr || o.listSpecifications)
              throw UsageError { given + " is given twice, as " + (o.listSpecifications ? juce::String ("list") : juce::String (specification->name)) + " and as "
                                 + utf8 (value) + ": a file is judged by one specification" };

          // "list" only sets the flag; no specification is looked up for it.
          if (value == "list")
              o.listSpecifications = true;
          else if ((specification = specifications::find (value)) == nullptr)
              throw UsageError { given + ": no specification is named '" + utf8 (value) + "' (--spec list shows them)" };
      } },
};

// After the limits of the table, those of the findings.
const OptionSpec forbidOption {
    "--forbid",
    nullptr,
    "FINDING,...",
    "clipping",
    limitSection,
    "fail a file that has any of these findings (see Findings below), separated by commas, or any of them: all; given again, it adds to them",
    [] (RunOptions& o, const juce::String& given, const std::string& value)
    {
        // Each --forbid adds to the set, so "--forbid a --forbid b" forbids both.
        const auto kinds = parseFindings (given, utf8 (value));
        o.limits.forbidden.insert (kinds.begin(), kinds.end());
    }
};

// Options that cannot be given together, and why.
const std::vector<std::tuple<const char*, const char*, const char*>> exclusiveOptions {
    { "--streams", "--stream", "--streams names every stream read" },
    { "--streams", "--channels", "--channels picks two channels of one stream, --streams takes whole mono streams" },
};

// The options given together that cannot be, and a layout of the wrong count for --streams.
void checkTheyFitTogether (const RunOptions& options, const std::set<juce::String>& given)
{
    // Tested on the canonical names in `given`, so a short name counts the same as its long one.
    for (const auto& [one, other, why] : exclusiveOptions)
        if (given.count (one) > 0 && given.count (other) > 0)
            throw UsageError { juce::String (one) + " and " + other + " cannot be given together: " + why };

    const auto& choice = options.choice;

    // Only a --layout given with --streams is counted here; for example, 5.1 with --streams 1-4
    // fails because six channels are not four.
    if (const auto count = (int) choice.streams.size(); choice.layout && count > 0 && channelnames::countOf (*choice.layout) != count)
        throw UsageError { "--layout " + *choice.layout + " names " + juce::String (channelnames::countOf (*choice.layout)) + " channels, and --streams takes " + juce::String (count)
                           + (count == 1 ? " stream" : " streams") };
}
} // namespace

namespace commandline
{
const std::vector<OptionSpec>& optionTable()
{
    // The table is built once on the first call: the general options first, then the limits in
    // their table's order, then --forbid, which is the order --help lists them.
    static const auto table = []
    {
        auto options = generalOptions;

        for (const auto& limit : limits::table())
            options.push_back ({ limit.option, nullptr, limit.valueName, limit.example, limitSection, limit.help, nullptr, &limit });

        options.push_back (forbidOption);
        return options;
    }();

    return table;
}

void OptionSpec::set (RunOptions& options, const juce::String& given, const std::string& value) const
{
    // Every entry has either a limit or a lambda, and set picks whichever it has.
    if (limit != nullptr)
        setLimit (options, *limit, given, value);
    else
        apply (options, given, value);
}

const char* const versionLine = "qvscope-render " JucePlugin_VersionString;

const juce::String testSignalName = "qvscope-test-signal";

// toStdString gives UTF-8 bytes, so this overload ends in the same parse as raw arguments.
std::vector<std::string> bytesOf (const juce::StringArray& args)
{
    std::vector<std::string> bytes;

    for (const auto& arg : args)
        bytes.push_back (arg.toStdString());

    return bytes;
}

// The juce::StringArray arguments go through the byte-based parse below.
RunOptions parse (const juce::StringArray& args) { return parse (bytesOf (args)); }

// The option of that name or short name; nullptr for none.
static const OptionSpec* optionNamed (const juce::String& name)
{
    // A linear search over the table that matches either the long name or, where there is one, the
    // short name.
    const auto& table = optionTable();
    const auto found = std::find_if (table.begin(), table.end(), [&] (const OptionSpec& o)
                                     { return name == o.name || (o.shortName != nullptr && name == o.shortName); });
    return found != table.end() ? &*found : nullptr;
}

RunOptions parse (const std::vector<std::string>& args)
{
    RunOptions options;
    // Defaults set before the walk, so a later --size or --block replaces them.
    options.size = { TessavikScopeEditor::designWidth, TessavikScopeEditor::designHeight };
    options.block = defaultBlock;
    auto onlyInputsFollow = false;
    std::set<juce::String> given; // the options, by their names

    for (size_t i = 0; i < args.size(); ++i)
    {
        // Inputs and values stay bytes: a file's name need not be UTF-8.
        const auto& raw = args[i];

        // Lone "-", anything not starting with '-', and everything after "--" are inputs; an
        // unknown "-x" falls through to the lookup and fails there.
        if (onlyInputsFollow || raw.rfind ("-", 0) != 0 || raw == "-")
        {
            // An empty argument would stand for the current folder and everything under it.
            if (raw.empty())
                throw UsageError { "an empty argument is not an input" };

            // "-" is standard input, once.
            if (raw == "-" && std::count (options.inputs.begin(), options.inputs.end(), AudioInput::standardInputPath) > 0)
                throw UsageError { "standard input (-) can be read only once" };

            // Standard input is stored as AudioInput::standardInputPath, which lets the test above
            // catch a second "-".
            options.inputs.push_back (raw == "-" ? AudioInput::standardInputPath : paths::fromArgument (raw));
            continue;
        }

        // --name=value is the same as --name value.
        const auto equals = raw.rfind ("--", 0) == 0 ? raw.find ('=') : std::string::npos;
        // "--size=" attaches an empty value, which the option then judges, rather than taking the
        // next argument.
        const auto attached = equals != std::string::npos ? std::optional<std::string> (raw.substr (equals + 1)) : std::nullopt;
        const auto arg = juce::String::fromUTF8 (raw.substr (0, equals).c_str());

        // Taking the next argument advances i, so a value starting with '-', such as "-0.2" for
        // --out-of-phase-below, is never read as an option.
        const auto bytesValue = [&]() -> std::string
        {
            if (attached)
                return *attached;

            if (i + 1 >= args.size())
                throw UsageError { arg + " needs a value" };

            return args[++i];
        };

        if (arg == "--")
        {
            onlyInputsFollow = true;
            continue;
        }

        const auto* option = optionNamed (arg);

        if (option == nullptr)
            throw UsageError { "unknown option " + arg };

        // The canonical name is recorded, so "-o" and "--output" count as one option in
        // checkTheyFitTogether.
        given.insert (option->name);

        // An option with no value name is a flag; giving it "=value" is an error, and it is set
        // with an empty value.
        if (option->valueName != nullptr)
            option->set (options, arg, bytesValue());
        else if (attached)
            throw UsageError { arg + " takes no value" };
        else
            option->set (options, arg, {});
    }

    // Clashes are checked after every argument is read, so their order on the line does not
    // matter; this runs before the specification below fills its limits.
    checkTheyFitTogether (options, given);

    // A specification sets the limits not given on their own, as if they had been.
    if (const auto* spec = options.limits.specification)
        for (const auto& [option, value] : spec->limits)
            if (options.limits.of (option) == nullptr)
                optionNamed (option)->set (options, juce::String ("--spec ") + spec->name, value);

    // This is tested last, so --help, --version and --spec list work with no input.
    if (! options.help && ! options.version && ! options.listSpecifications && options.countInputs() == 0)
        throw UsageError { "no input file" };

    return options;
}
} // namespace commandline
