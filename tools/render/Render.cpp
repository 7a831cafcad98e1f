#include "Render.h"

#include "AudioInput.h"
#include "Headless.h"
#include "MeterLog.h"
#include "Notation.h"
#include "Timeline.h"

#include <cmath>
#include <iostream>
#include <optional>
#include <set>

#include <sys/stat.h>

namespace
{
const char* const usage = R"(usage: qvscope-render [options] INPUT...
       qvscope-render [options] --test-signal

Plays each INPUT (WAV, AIFF, FLAC, Ogg Vorbis or MP3; mono or stereo) through QV-Scope block
by block, prints its figures and writes the plug-in's window as it looks at the end of the file
to a PNG.

Pictures are named after their inputs: mix.wav gives mix.wav.png (the window) beside the input,
or in the folder given with --output; with --timeline, mix.wav.timeline.png. With one input,
--output and --timeline may name the picture itself (a path ending in .png).

options:
  -o, --output PATH    where the window goes: a .png file (one input) or a folder
      --timeline PATH  also draw the correlation and peaks over the whole file: a .png file
                       (one input) or a folder
      --size WxH       window size, snapped to the window's limits (708x456 to 1888x1216)
                       and its aspect ratio; default 1180x760
      --at SECONDS     show the window at that moment of the file instead of the end
      --mono           play with the window's MONO switch on
      --block FRAMES   the host's block size, 16 to 8192; default 512
      --json           print the figures as JSON, one line per input
      --test-signal    play a built-in four-second stereo mix (window: qvscope-test-signal.png)
  -h, --help           show this help

The figures come from the plug-in's own meters, read after every block: the peak of each
channel in dBFS (clipped at 0 dBFS, as on the meters), and the phase correlation's lowest value
and when it occurred, its mean and the share of the time it spent below 0 and below -0.5.
Stretches below -90 dBFS (at least 10 ms long, or a whole block, where the plug-in shows no
correlation) count as silent and are left out of the correlation figures. Samples that are not
numbers (NaN or infinite) are counted and reported with the time of the first.

exit status: 0 done, 1 an input that cannot be played or an output that cannot be written
(the other inputs are still done), 2 a usage error.
)";

constexpr int defaultBlock = 512;
constexpr int smallestBlock = 16;
constexpr int largestBlock = 8192;
const juce::String testSignalName = "qvscope-test-signal";

struct UsageError
{
    juce::String message;
};

struct Options
{
    juce::Array<juce::File> inputs;
    bool testSignal = false;
    std::optional<juce::File> output, timeline;
    juce::Point<int> size { TessavikScopeEditor::designWidth, TessavikScopeEditor::designHeight };
    std::optional<double> at;
    bool mono = false;
    int block = defaultBlock;
    bool json = false;
    bool help = false;

    int countInputs() const { return inputs.size() + (testSignal ? 1 : 0); }
};

juce::File fromCommandLine (const juce::String& path)
{
    return juce::File::getCurrentWorkingDirectory().getChildFile (path);
}

juce::Point<int> parseSize (const juce::String& text)
{
    const auto width = text.upToFirstOccurrenceOf ("x", false, true);
    const auto height = text.fromFirstOccurrenceOf ("x", false, true);

    if (! width.containsOnly ("0123456789") || ! height.containsOnly ("0123456789") || width.isEmpty() || height.isEmpty()
        || width.length() > 6 || height.length() > 6)
        throw UsageError { "--size wants WIDTHxHEIGHT in pixels, such as 1180x760, not '" + text + "'" };

    return { width.getIntValue(), height.getIntValue() };
}

double parseSeconds (const juce::String& text)
{
    const auto trimmed = text.trim();

    if (trimmed.isEmpty() || ! trimmed.containsOnly ("0123456789.") || trimmed.indexOfChar ('.') != trimmed.lastIndexOfChar ('.'))
        throw UsageError { "--at wants a number of seconds from the start, such as 12.5, not '" + text + "'" };

    return trimmed.getDoubleValue();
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

Options parse (const juce::StringArray& args)
{
    Options options;
    auto onlyInputsFollow = false;

    for (int i = 0; i < args.size(); ++i)
    {
        auto arg = args[i];

        if (onlyInputsFollow || ! arg.startsWith ("-") || arg == "-")
        {
            options.inputs.add (fromCommandLine (arg));
            continue;
        }

        // --name=value is the same as --name value.
        std::optional<juce::String> attached;

        if (arg.startsWith ("--") && arg.containsChar ('='))
        {
            attached = arg.fromFirstOccurrenceOf ("=", false, false);
            arg = arg.upToFirstOccurrenceOf ("=", false, false);
        }

        const auto value = [&]() -> juce::String
        {
            if (attached)
                return *attached;

            if (i + 1 >= args.size())
                throw UsageError { arg + " needs a value" };

            return args[++i];
        };

        const auto flag = [&]
        {
            if (attached)
                throw UsageError { arg + " takes no value" };
        };

        if (arg == "--")
            onlyInputsFollow = true;
        else if (arg == "-h" || arg == "--help")
            options.help = true;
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

    if (! options.help && options.countInputs() == 0)
        throw UsageError { "no input file" };

    return options;
}

//==============================================================================
// Where the pictures of one input go.
struct Job
{
    juce::String name; // as the messages show it
    std::optional<juce::File> file; // none for the test signal
    juce::File window;
    std::optional<juce::File> timeline;
};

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
    if (a == b)
        return true;

    struct stat sa, sb;
    return ::stat (a.getFullPathName().toRawUTF8(), &sa) == 0 && ::stat (b.getFullPathName().toRawUTF8(), &sb) == 0 && sa.st_dev == sb.st_dev
           && sa.st_ino == sb.st_ino;
}

std::vector<Job> plan (const Options& options)
{
    std::vector<Job> jobs;
    const auto single = options.countInputs() == 1;

    const auto add = [&] (const juce::String& name, std::optional<juce::File> file, const juce::File& folder, const juce::String& stem)
    {
        Job job { name, file, pictureFor (options.output, single, folder, stem + ".png"), {} };

        if (options.timeline)
            job.timeline = pictureFor (options.timeline, single, folder, stem + ".timeline.png");

        jobs.push_back (job);
    };

    for (const auto& input : options.inputs)
        add (input.getFullPathName(), input, input.getParentDirectory(), input.getFileName());

    if (options.testSignal)
        add ("test signal", std::nullopt, juce::File::getCurrentWorkingDirectory(), testSignalName);

    // Two inputs of the same name from different folders would overwrite each other's pictures,
    // and a picture of an earlier run given as an input would be overwritten while it is read.
    std::set<juce::String> pictures;

    for (const auto& job : jobs)
    {
        for (const auto& picture : { std::optional<juce::File> (job.window), job.timeline })
        {
            if (! picture)
                continue;

            if (! pictures.insert (picture->getFullPathName()).second)
                throw UsageError { "two inputs would write the same picture " + picture->getFullPathName() };

            for (const auto& input : options.inputs)
                if (isSameFile (*picture, input))
                    throw UsageError { "the picture " + picture->getFullPathName() + " would overwrite the input " + input.getFullPathName()
                                       + "; nothing was written" };
        }
    }

    return jobs;
}

//==============================================================================
// Four seconds of the built-in stereo test mix, as a WAV file in memory
juce::MemoryBlock makeTestSignal()
{
    constexpr double sampleRate = 48000.0;
    const auto frames = (int) (4.0 * sampleRate);
    juce::AudioBuffer<float> audio (2, frames);
    headless::StereoTestMix (sampleRate).fill (audio);

    juce::MemoryBlock wav;
    {
        std::unique_ptr<juce::AudioFormatWriter> writer (
            juce::WavAudioFormat().createWriterFor (new juce::MemoryOutputStream (wav, false), sampleRate, 2, 32, {}, 0));
        writer->writeFromAudioSampleBuffer (audio, 0, frames);
    }
    return wav;
}

//==============================================================================
// A bar on standard error while a long file plays, redrawn at most ten times a second.
class Progress
{
public:
    Progress (std::ostream& s, bool enabled, const juce::String& name)
        : stream (s)
        , on (enabled)
        , label (name.length() > 40 ? "..." + name.getLastCharacters (37) : name)
    {
    }

    ~Progress()
    {
        if (drawn)
            stream << "\r\033[K" << std::flush;
    }

    void show (juce::int64 done, juce::int64 total)
    {
        const auto now = juce::Time::getMillisecondCounterHiRes();

        // Files that take under half a second get no bar at all.
        if (! on || now - started < 500.0 || now - lastDrawn < 100.0 || total <= 0)
            return;

        const auto share = juce::jlimit (0.0, 1.0, (double) done / (double) total);
        const auto filled = (int) (share * barWidth);
        stream << "\r" << label << " [" << juce::String::repeatedString ("#", filled) << juce::String::repeatedString (".", barWidth - filled)
               << "] " << juce::roundToInt (share * 100.0) << " %" << std::flush;
        drawn = true;
        lastDrawn = now;
    }

private:
    static constexpr int barWidth = 30;
    std::ostream& stream;
    bool on;
    juce::String label;
    double started = juce::Time::getMillisecondCounterHiRes();
    double lastDrawn = 0.0;
    bool drawn = false;
};

//==============================================================================
struct Played
{
    MeterLog log;
    juce::Image window;
    double windowAtSeconds = 0.0;
};

// Plays the whole input through a processor with the editor open, ticking the editor only up
// to the moment the picture shows and measuring to the end.
Played play (AudioInput& input, const Options& options, Progress& progress)
{
    const auto sampleRate = input.getSampleRate();
    const auto channels = input.getNumChannels();

    TessavikScopeProcessor processor;
    processor.setPlayConfigDetails (channels, channels, sampleRate, options.block);
    processor.prepareToPlay (sampleRate, options.block);
    *processor.mono = options.mono;

    headless::HeadlessEditor editor (processor, sampleRate, options.size);
    Played played { MeterLog (sampleRate, channels), {}, 0.0 };

    // A moment past the end shows the end; a huge one must not overflow on the way.
    const auto pictureFrame = options.at && *options.at * sampleRate < (double) input.getLength() ? (juce::int64) std::llround (*options.at * sampleRate)
                                                                                                  : input.getLength();
    juce::AudioBuffer<float> buffer (channels, options.block);
    juce::MidiBuffer midi;

    for (;;)
    {
        buffer.setSize (channels, options.block, false, false, true);
        const auto count = input.read (buffer, options.block);

        if (count == 0)
            break;

        buffer.setSize (channels, count, true, false, true);
        processor.processBlock (buffer, midi);
        played.log.add (processor, buffer, count);

        if (played.window.isNull())
        {
            editor.played (juce::jmin (input.getPosition(), pictureFrame));

            if (input.getPosition() >= pictureFrame)
            {
                played.window = editor.snapshot();
                played.windowAtSeconds = (double) pictureFrame / sampleRate;
            }
        }

        progress.show (input.getPosition(), input.getLength());
    }

    if (played.window.isNull()) // the file ended before the moment asked for
    {
        played.window = editor.snapshot();
        played.windowAtSeconds = (double) input.getPosition() / sampleRate;
    }

    return played;
}

bool writePng (const juce::Image& image, const juce::File& file, juce::String& error)
{
    if (! file.getParentDirectory().createDirectory())
    {
        error = "cannot create the folder " + file.getParentDirectory().getFullPathName();
        return false;
    }

    juce::FileOutputStream stream (file);

    if (! stream.openedOk())
    {
        error = "cannot write " + file.getFullPathName() + ": " + stream.getStatus().getErrorMessage();
        return false;
    }

    stream.setPosition (0);
    stream.truncate();

    if (! juce::PNGImageFormat().writeImageToStream (image, stream) || ! (stream.flush(), stream.getStatus().wasOk()))
    {
        error = "cannot write " + file.getFullPathName();
        return false;
    }

    return true;
}

//==============================================================================
std::optional<double> decibels (float gain)
{
    if (gain <= 0.0f)
        return std::nullopt;

    const auto hundredths = std::round (20.0 * std::log10 ((double) gain) * 100.0);
    return std::abs (hundredths) < 0.5 ? 0.0 : hundredths / 100.0; // no "-0.00"
}

double rounded (double value, double step)
{
    return std::round (value / step) * step;
}

juce::String notNumbers (const Figures::NonFinite& nonFinite)
{
    return juce::String (nonFinite.samples) + (nonFinite.samples == 1 ? " sample is" : " samples are") + " not a number (NaN or infinite), the first at "
           + formatClock (nonFinite.firstAtSeconds, 3) + "; they are left out of the figures";
}

juce::String signedText (double value, int decimals)
{
    return (value >= 0.0 ? "+" : "") + juce::String (value, decimals);
}

juce::var toJson (const Job& job, const AudioInput& input, const Played& played, const Options& options, const juce::StringArray& warnings)
{
    const auto figures = played.log.summarise();
    const auto object = []
    { return juce::var (new juce::DynamicObject()); };

    auto file = object();
    file.getDynamicObject()->setProperty ("path", job.file ? job.file->getFullPathName() : juce::String());
    file.getDynamicObject()->setProperty ("format", input.getFormatName());
    file.getDynamicObject()->setProperty ("sample_rate", input.getSampleRate());
    file.getDynamicObject()->setProperty ("channels", input.getNumChannels());
    file.getDynamicObject()->setProperty ("bits_per_sample", input.getBitsPerSample() > 0 ? juce::var (input.getBitsPerSample()) : juce::var());
    file.getDynamicObject()->setProperty ("float", input.getBitsPerSample() > 0 ? juce::var (input.isFloatingPoint()) : juce::var());
    file.getDynamicObject()->setProperty ("frames", played.log.getFrames());
    file.getDynamicObject()->setProperty ("seconds", rounded (figures.seconds, 0.001));

    juce::Array<juce::var> peaks;

    for (int channel = 0; channel < input.getNumChannels(); ++channel)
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

    auto window = object();
    window.getDynamicObject()->setProperty ("path", job.window.getFullPathName());
    window.getDynamicObject()->setProperty ("width", played.window.getWidth());
    window.getDynamicObject()->setProperty ("height", played.window.getHeight());
    window.getDynamicObject()->setProperty ("at_seconds", rounded (played.windowAtSeconds, 0.001));

    auto result = object();
    auto* o = result.getDynamicObject();
    o->setProperty ("file", file);
    o->setProperty ("mono", options.mono);
    o->setProperty ("block", options.block);
    o->setProperty ("peak_dbfs", peaks);
    o->setProperty ("correlation", correlation);
    o->setProperty ("silent_seconds", rounded (figures.silentSeconds, 0.001));

    juce::var nonFinite;

    if (figures.nonFinite)
    {
        nonFinite = object();
        nonFinite.getDynamicObject()->setProperty ("samples", figures.nonFinite->samples);
        nonFinite.getDynamicObject()->setProperty ("first_at_seconds", rounded (figures.nonFinite->firstAtSeconds, 0.001));
    }

    o->setProperty ("non_finite_samples", nonFinite);
    o->setProperty ("window", window);
    o->setProperty ("timeline", job.timeline ? juce::var (job.timeline->getFullPathName()) : juce::var());
    o->setProperty ("warnings", warnings);
    return result;
}

void printSummary (std::ostream& out, const Job& job, const AudioInput& input, const Played& played, const Options& options)
{
    const auto figures = played.log.summarise();
    const auto stereo = input.getNumChannels() == 2;

    out << job.name << ": " << input.getFormatName() << ", " << formatSampleRate (input.getSampleRate()) << ", "
        << (stereo ? "stereo" : "mono")
        << (input.getBitsPerSample() > 0 ? ", " + juce::String (input.getBitsPerSample()) + "-bit" + (input.isFloatingPoint() ? " float" : "") : juce::String())
        << ", " << formatClock (figures.seconds, 3) << (options.mono ? ", played with MONO on" : "") << "\n";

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

    out << "  window       " << job.window.getFullPathName() << " (" << played.window.getWidth() << " x " << played.window.getHeight()
        << ", at " << formatClock (played.windowAtSeconds, 3) << ")\n";

    if (job.timeline)
        out << "  timeline     " << job.timeline->getFullPathName() << "\n";

    out << std::flush;
}

//==============================================================================
// Plays one input and writes what it asks for; false when the input could not be played or an
// output could not be written, after saying why on `err`.
bool render (const Job& job, const Options& options, std::ostream& out, std::ostream& err, bool showProgress)
{
    const auto complain = [&] (const juce::String& message)
    {
        err << "qvscope-render: " << job.name << ": " << message << std::endl;
    };

    juce::String error;
    juce::MemoryBlock testSignal;

    auto input = job.file ? AudioInput::open (*job.file, error)
                          : AudioInput::open ([&testSignal]
                                              {
                                                  if (testSignal.isEmpty())
                                                      testSignal = makeTestSignal();

                                                  return std::make_unique<juce::MemoryInputStream> (testSignal, false); },
                                              error);

    if (input == nullptr)
    {
        complain (error);
        return false;
    }

    Played played = [&]
    {
        Progress progress (err, showProgress, job.name);
        return play (*input, options, progress);
    }();

    if (played.log.getFrames() == 0)
    {
        complain ("no audio could be read" + (input->getWarnings().isEmpty() ? juce::String() : ": " + input->getWarnings().joinIntoString ("; ")));
        return false;
    }

    auto warnings = input->getWarnings();

    if (const auto nonFinite = played.log.summarise().nonFinite)
        warnings.add (notNumbers (*nonFinite));

    if (options.at && played.windowAtSeconds < *options.at)
        warnings.add ("--at " + juce::String (*options.at) + " s is past the end; the window shows the end, "
                      + formatClock (played.windowAtSeconds, 3));

    for (const auto& warning : warnings)
        complain ("warning: " + warning);

    auto ok = true;

    const auto write = [&] (const juce::Image& image, const juce::File& file)
    {
        if (! writePng (image, file, error))
        {
            complain (error);
            ok = false;
        }
    };

    write (played.window, job.window);

    if (job.timeline)
        write (timeline::draw (played.log, job.file ? job.file->getFileName() : testSignalName), *job.timeline);

    if (options.json)
        out << juce::JSON::toString (toJson (job, *input, played, options, warnings), juce::JSON::FormatOptions {}.withSpacing (juce::JSON::Spacing::none).withMaxDecimalPlaces (6)) << std::endl;
    else
        printSummary (out, job, *input, played, options);

    return ok;
}
} // namespace

int runRenderer (const juce::StringArray& args, std::ostream& out, std::ostream& err, bool showProgress)
{
    Options options;
    std::vector<Job> jobs;

    try
    {
        options = parse (args);

        if (options.help)
        {
            out << usage << std::flush;
            return 0;
        }

        jobs = plan (options);
    }
    catch (const UsageError& e)
    {
        err << "qvscope-render: " << e.message << "\n(qvscope-render --help lists the options)" << std::endl;
        return 2;
    }

    if (options.size != headless::HeadlessEditor::snapSize (options.size))
    {
        const auto snapped = headless::HeadlessEditor::snapSize (options.size);

        if (! options.json)
            out << "window size " << snapped.x << " x " << snapped.y << " (asked for " << options.size.x << " x " << options.size.y << ")\n";
    }

    auto status = 0;

    for (const auto& job : jobs)
        if (! render (job, options, out, err, showProgress))
            status = 1;

    return status;
}
