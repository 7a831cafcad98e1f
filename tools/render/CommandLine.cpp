/*
 * Turns the argument list into Options with parse, and then, through plan, into one Job per file
 * to play, each with its window picture and, with --timeline, its timeline picture. parse only
 * reads and checks values, throwing UsageError at the first bad one. plan expands each folder
 * input through audioFilesIn into the audio files under it, picks picture paths with pictureFor,
 * and throws UsageError if two jobs would share a picture or a picture would land on an input.
 * Both checks run before any job is returned.
 */
#include "CommandLine.h"

#include "PluginEditor.h"

#include <algorithm>
#include <set>
#include <tuple>

#include <sys/stat.h>

using namespace commandline;

namespace
{
// Frames per block: the default and the range parseBlock accepts and names in its message.
constexpr int defaultBlock = 512;
constexpr int smallestBlock = 16;
constexpr int largestBlock = 8192;

// A relative path is taken from the current working directory.
juce::File fromCommandLine (const juce::String& path)
{
    return juce::File::getCurrentWorkingDirectory().getChildFile (path);
}

juce::Point<int> parseSize (const juce::String& text)
{
    // The split ignores case, so "1180X760" works too. Without any "x", width is the whole text
    // and height is empty, which is refused below.
    const auto width = text.upToFirstOccurrenceOf ("x", false, true);
    const auto height = text.fromFirstOccurrenceOf ("x", false, true);

    // At most six digits each keeps getIntValue well inside int range.
    if (! width.containsOnly ("0123456789") || ! height.containsOnly ("0123456789") || width.isEmpty() || height.isEmpty()
        || width.length() > 6 || height.length() > 6)
        throw UsageError { "--size wants WIDTHxHEIGHT in pixels, such as 1180x760, not '" + text + "'" };

    return { width.getIntValue(), height.getIntValue() };
}

double parseSeconds (const juce::String& text)
{
    const auto trimmed = text.trim();

    // Only digits and at most one dot are allowed, so a sign is refused. "1.2.3" fails because its
    // first and last dots differ.
    if (trimmed.isEmpty() || ! trimmed.containsOnly ("0123456789.") || trimmed.indexOfChar ('.') != trimmed.lastIndexOfChar ('.'))
        throw UsageError { "--at wants a number of seconds from the start, such as 12.5, not '" + text + "'" };

    return trimmed.getDoubleValue();
}

// A decimal number, signed or not, within a range.
double parseNumber (const juce::String& option, const juce::String& text, double lowest, double highest, const char* example)
{
    const auto trimmed = text.trim();
    // trimCharactersAtStart strips every leading sign, so the length difference counts the signs.
    // "-0.3" leaves one and passes; "--0.3" leaves two and is refused.
    const auto digits = trimmed.trimCharactersAtStart ("+-");

    // The range check uses the signed value. For --min-correlation, "-0.3" passes, but "-1.5" is
    // below the lowest of -1 and is refused.
    if (digits.isEmpty() || trimmed.length() - digits.length() > 1 || ! digits.containsOnly ("0123456789.")
        || digits.indexOfChar ('.') != digits.lastIndexOfChar ('.') || digits == "." || digits.length() > 12
        || trimmed.getDoubleValue() < lowest || trimmed.getDoubleValue() > highest)
        throw UsageError { option + " wants a number from " + juce::String (lowest) + " to " + juce::String (highest) + ", such as " + example
                           + ", not '" + text + "'" };

    return trimmed.getDoubleValue();
}

// TARGET±TOLERANCE, with "+-" for those who cannot type the sign.
std::pair<double, double> parseTarget (const juce::String& option, const juce::String& text)
{
    const auto plusMinus = juce::String (juce::CharPointer_UTF8 ("\xc2\xb1"));
    // The sign from the line above is used when the text holds it; otherwise "+-" must separate
    // the two numbers.
    const auto separator = text.contains (plusMinus) ? plusMinus : juce::String ("+-");

    if (! text.contains (separator))
        throw UsageError { option + " wants TARGET+-TOLERANCE in LUFS and LU, such as -14+-1, not '" + text + "'" };

    // "-14+-1" splits at its first "+-" into the target "-14", checked against -70..0, and the
    // tolerance "1", checked against 0..20.
    return { parseNumber (option, text.upToFirstOccurrenceOf (separator, false, false), -70.0, 0.0, "-14"),
             parseNumber (option + " tolerance", text.fromFirstOccurrenceOf (separator, false, false), 0.0, 20.0, "1") };
}

int parseBlock (const juce::String& text)
{
    const auto trimmed = text.trim();

    // The six-digit cap comes before getIntValue, so a huge number is refused as text rather than
    // overflowing.
    if (trimmed.isEmpty() || ! trimmed.containsOnly ("0123456789") || trimmed.length() > 6
        || trimmed.getIntValue() < smallestBlock || trimmed.getIntValue() > largestBlock)
        throw UsageError { "--block wants a whole number of frames from " + juce::String (smallestBlock) + " to "
                           + juce::String (largestBlock) + ", not '" + text + "'" };

    return trimmed.getIntValue();
}

// Chooses where a picture goes. Without the option, it goes beside the input. With a single input
// and a path ending in .png, that path is the picture. Otherwise the path is a folder: --output
// out with mix.wav gives out/mix.wav.png, even when the folder name ends in .png.
juce::File pictureFor (const std::optional<juce::File>& requested, bool singleInput, const juce::File& besides, const juce::String& fileName)
{
    if (! requested)
        return besides.getChildFile (fileName);

    if (singleInput && requested->hasFileExtension ("png"))
        return *requested;

    return requested->getChildFile (fileName);
}

// Whether two paths name one file, through links too.
bool isSameFile (const juce::File& a, const juce::File& b)
{
    // Equal paths are the same file even when it does not exist yet.
    if (a == b)
        return true;

    struct stat sa, sb;
    // stat follows links, so a link and its target share device and inode. A path that does not
    // exist fails stat and counts as a different file.
    return ::stat (a.getFullPathName().toRawUTF8(), &sa) == 0 && ::stat (b.getFullPathName().toRawUTF8(), &sb) == 0 && sa.st_dev == sb.st_dev
           && sa.st_ino == sb.st_ino;
}
} // namespace

namespace commandline
{
const char* const usage = R"(Usage: qvscope-render [options] INPUT...
   or: qvscope-render [options] --test-signal

Plays each INPUT (WAV, AIFF, FLAC, Ogg Vorbis or MP3; mono or stereo) through QV-Scope block
by block, prints its figures and writes the plug-in's window as it looks at the end of the file
to a PNG. A folder stands for the audio files in it and in all folders under it.

Pictures are named after their inputs: mix.wav gives mix.wav.png (the window) beside the input,
or in the folder given with --output; with --timeline, mix.wav.timeline.png. With one input,
--output and --timeline may name the picture itself (a path ending in .png).

The figures come from the plug-in's own meters, read after every block: the peak of each
channel in dBFS (clipped at 0 dBFS, as on the meters), and the phase correlation's lowest value
and when it occurred, its mean and the share of the time it spent below 0 and below -0.5, and
the stretches it stayed out of phase. From the file's samples as they are: loudness after
ITU-R BS.1770-4 / EBU R128 (integrated, range, highest momentary and short-term), the true
peak of each channel, the integrated loudness of the fold to mono as the MONO switch plays it
((L + R) / 2 on both channels), the DC offset and sample peak of each channel, and clipping:
runs of 2 or more samples at full scale.
Stretches below -90 dBFS (at least 10 ms long, or a whole block, where the plug-in shows no
correlation) count as silent and are left out of the correlation figures. Samples that are not
numbers (NaN or infinite) are counted and reported with the time of the first.

Options:
  -o, --output PATH    where the window goes: a .png file (one input) or a folder
      --timeline PATH  also draw the correlation and peaks over the whole file: a .png file
                       (one input) or a folder
      --size WxH       window size, snapped to the window's limits (708x456 to 1888x1216)
                       and its aspect ratio; default 1180x760
      --at SECONDS     show the window at that moment of the file instead of the end
      --mono           show the window with its MONO switch on; the figures and the limits
                       still judge the file as delivered, not the fold
      --block FRAMES   the host's block size, 16 to 8192; default 512
      --json           print the figures as JSON, one line per input (JSON Lines)
  -j, --jobs N         analyse N files at once; default: as many as the machine has cores.
                       The reports come in the order of the inputs.
      --out-of-phase-below CORRELATION
                       list the stretches whose correlation stays below this; default -0.3
      --out-of-phase-for SECONDS
                       ... for at least this long; default 0.5
      --test-signal    play a built-in four-second stereo mix (window: qvscope-test-signal.png)
  -h, --help           show this help and exit
      --version        show the version and exit

Limits (a file outside any of them fails; exit status 3):
      --max-true-peak DBTP       the highest true peak on any channel, e.g. -1
      --loudness LUFS+-LU        the integrated loudness and its tolerance, e.g. -14+-1
      --max-mono-loss LU         how much quieter the fold to mono may be, e.g. 3
      --min-correlation VALUE    the lowest correlation any block may show, e.g. -0.5

A long option's value may also follow it as --option=VALUE; after --, every argument is an
input.

Exit status:
  0  done, every file within the limits
  1  an input that cannot be played or an output that cannot be written (the other inputs
     are still done)
  2  a usage error (nothing is done)
  3  a file outside a limit
Where several apply, the first in the order 2, 1, 3 is given.
)";

const char* const versionLine = "qvscope-render " JucePlugin_VersionString;

const juce::String testSignalName = "qvscope-test-signal";

// Compared with the lower-cased extension, dot included, in audioExtensions.
const juce::StringArray audioExtensions { ".wav", ".wave", ".bwf", ".rf64", ".aif", ".aiff", ".aifc", ".flac", ".ogg", ".oga", ".mp3" };

Options parse (const juce::StringArray& args)
{
    Options options;
    // The defaults hold unless an option below replaces them.
    options.size = { TessavikScopeEditor::designWidth, TessavikScopeEditor::designHeight };
    options.block = defaultBlock;
    auto onlyInputsFollow = false;

    for (int i = 0; i < args.size(); ++i)
    {
        auto arg = args[i];

        // Anything not starting with "-", a lone "-", and every argument after "--" are inputs.
        if (onlyInputsFollow || ! arg.startsWith ("-") || arg == "-")
        {
            options.inputs.add (fromCommandLine (arg));
            continue;
        }

        // --name=value is the same as --name value.
        std::optional<juce::String> attached;

        // Only long options are split at "=". "-o=x" stays whole and ends as an unknown option.
        if (arg.startsWith ("--") && arg.containsChar ('='))
        {
            attached = arg.fromFirstOccurrenceOf ("=", false, false);
            arg = arg.upToFirstOccurrenceOf ("=", false, false);
        }

        // Advancing i here makes the loop skip the argument taken as the value.
        const auto value = [&]() -> juce::String
        {
            if (attached)
                return *attached;

            if (i + 1 >= args.size())
                throw UsageError { arg + " needs a value" };

            return args[++i];
        };

        // A switch such as --mono refuses an attached value like "--mono=1".
        const auto flag = [&]
        {
            if (attached)
                throw UsageError { arg + " takes no value" };
        };

        if (arg == "--")
            onlyInputsFollow = true;
        else if (arg == "-h" || arg == "--help")
            options.help = true;
        else if (arg == "--version")
            options.version = true;
        else if (arg == "-o" || arg == "--output")
            options.output = fromCommandLine (value());
        else if (arg == "--timeline")
            options.timeline = fromCommandLine (value());
        else if (arg == "--size")
            options.size = parseSize (value());
        else if (arg == "--at")
            options.at = parseSeconds (value());
        else if (arg == "--block")
            options.block = parseBlock (value());
        else if (arg == "-j" || arg == "--jobs")
            options.jobs = (int) parseNumber (arg, value(), 1.0, 256.0, "4");
        else if (arg == "--out-of-phase-below")
            options.outOfPhase.below = (float) parseNumber (arg, value(), -1.0, 1.0, "-0.3");
        else if (arg == "--out-of-phase-for")
            options.outOfPhase.forSeconds = parseNumber (arg, value(), 0.0, 3600.0, "0.5");
        else if (arg == "--max-true-peak")
            options.limits.maxTruePeak = parseNumber (arg, value(), -60.0, 20.0, "-1");
        else if (arg == "--loudness")
            std::tie (options.limits.loudness, options.limits.loudnessTolerance) = parseTarget (arg, value());
        else if (arg == "--max-mono-loss")
            options.limits.maxMonoLoss = parseNumber (arg, value(), 0.0, 100.0, "3");
        else if (arg == "--min-correlation")
            options.limits.minCorrelation = parseNumber (arg, value(), -1.0, 1.0, "-0.5");
        else if (arg == "--mono")
        {
            flag();
            options.mono = true;
        }
        else if (arg == "--json")
        {
            flag();
            options.json = true;
        }
        else if (arg == "--test-signal")
        {
            flag();
            options.testSignal = true;
        }
        else
            throw UsageError { "unknown option " + arg };
    }

    // --help and --version need no input. Anything else needs at least one, as countInputs counts
    // them.
    if (! options.help && ! options.version && options.countInputs() == 0)
        throw UsageError { "no input file" };

    return options;
}

// Yields nothing for a path that is not a folder; plan then keeps that path as given.
std::vector<juce::File> audioFilesIn (const juce::File& folder)
{
    std::vector<juce::File> found;

    if (! folder.isDirectory())
        return found;

    for (const auto& entry : juce::RangedDirectoryIterator (folder, true, "*", juce::File::findFiles))
    {
        const auto& file = entry.getFile();

        const auto relative = file.getRelativePathFrom (folder);
        // A file is skipped when any name on its path below the folder starts with a dot, such as
        // .cache/a.wav.
        const auto hidden = relative.startsWithChar ('.') || relative.contains ("/.");

        if (! hidden && audioExtensions.contains (file.getFileExtension().toLowerCase()))
            found.push_back (file);
    }

    // Sorting by full path keeps the order of the jobs, and so of the reports, the same from run
    // to run.
    std::sort (found.begin(), found.end(), [] (const juce::File& a, const juce::File& b)
               { return a.getFullPathName() < b.getFullPathName(); });
    return found;
}

std::vector<Job> plan (const Options& options)
{
    std::vector<juce::File> files;

    for (const auto& input : options.inputs)
    {
        // A plain file also gives an empty list here, so it is kept as given.
        const auto inFolder = audioFilesIn (input);

        // A folder without any is left as it is, to be refused with the reason.
        if (inFolder.empty())
            files.push_back (input);
        else
            files.insert (files.end(), inFolder.begin(), inFolder.end());
    }

    std::vector<Job> jobs;
    // The test signal counts as an input. One file plus --test-signal is two, so --output is then
    // taken as a folder.
    const auto single = files.size() + (options.testSignal ? 1 : 0) == 1;

    const auto add = [&] (const juce::String& name, std::optional<juce::File> file, const juce::File& folder, const juce::String& stem)
    {
        // The timeline is left empty unless --timeline was given.
        Job job { name, file, pictureFor (options.output, single, folder, stem + ".png"), {} };

        if (options.timeline)
            job.timeline = pictureFor (options.timeline, single, folder, stem + ".timeline.png");

        jobs.push_back (job);
    };

    for (const auto& file : files)
        add (file.getFullPathName(), file, file.getParentDirectory(), file.getFileName());

    // The test signal's picture goes in the working directory, named after testSignalName.
    if (options.testSignal)
        add ("test signal", std::nullopt, juce::File::getCurrentWorkingDirectory(), testSignalName);

    // Two inputs of the same name from different folders would overwrite each other's pictures,
    // and a picture of an earlier run given as an input would be overwritten while it is read.
    std::set<juce::String> pictures;

    // All clashes are found before any job is returned, so a usage error here leaves nothing
    // rendered or written.
    for (const auto& job : jobs)
    {
        for (const auto& picture : { std::optional<juce::File> (job.window), job.timeline })
        {
            if (! picture)
                continue;

            // Full path strings are compared, so the same file reached by two different spellings
            // is caught only by the input check below.
            if (! pictures.insert (picture->getFullPathName()).second)
                throw UsageError { "two inputs would write the same picture " + picture->getFullPathName() };

            // Pictures are checked against every expanded input file, including those found inside
            // folders.
            for (const auto& input : files)
                if (isSameFile (*picture, input))
                    throw UsageError { "the picture " + picture->getFullPathName() + " would overwrite the input " + input.getFullPathName()
                                       + "; nothing was written" };
        }
    }

    return jobs;
}
} // namespace commandline
