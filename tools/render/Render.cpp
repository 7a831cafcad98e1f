/*
 * Runs the renderer from the argument list to an exit code. Each planned job is analysed with a
 * progress bar on the error stream. Its window, and a timeline if asked for, are then drawn and
 * written as PNG, and its report is printed as text or as a JSON line. A failing job is reported
 * and the loop goes on, so one bad input does not stop the rest; the exit code gives the worst
 * outcome.
 */
#include "Render.h"

#include "Analysis.h"
#include "CommandLine.h"
#include "Headless.h"
#include "Report.h"
#include "Timeline.h"

#include <iostream>

using namespace commandline;

namespace
{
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
        // For example, 1 of 3 done fills 10 of the 30 cells and prints 33 %.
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

    // JUCE opens an existing file for appending, so the stream is moved to its start and cut off
    // there before the new image goes in.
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
enum class Outcome
{
    done,
    outsideALimit,
    failed // the input could not be played or an output could not be written
};

// Plays one input, writes what it asks for and prints its report; says why on `err` where it
// could not.
Outcome render (const Job& job, const Options& options, std::ostream& out, std::ostream& err, bool showProgress)
{
    const auto complain = [&] (const juce::String& message)
    {
        err << "qvscope-render: " << job.name << ": " << message << std::endl;
    };

    juce::String error;

    auto analysis = [&]
    {
        // The bar lives only inside this lambda, so it is cleared before any warning or report is
        // printed.
        Progress progress (err, showProgress, job.name);
        return analyse (
            job, options, [&progress] (juce::int64 done, juce::int64 total)
            { progress.show (done, total); },
            error);
    }();

    if (! analysis)
    {
        complain (error);
        return Outcome::failed;
    }

    auto& r = analysis->report;
    r.window = drawWindow (analysis->window, options);

    for (const auto& warning : r.warnings)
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

    write (r.window, job.window);

    if (job.timeline)
        write (timeline::draw (*analysis->log, job.file ? job.file->getFileName() : testSignalName), *job.timeline);

    // The report is printed even when a picture could not be written; the failure only shows in
    // the outcome.
    out << (options.json ? report::jsonLine (r) + "\n" : report::text (r)) << std::flush;
    if (! ok)
        return Outcome::failed;

    // A job is outside a limit only when limits were given and one of them failed; without limits
    // there is no verdict.
    return r.verdict && ! r.verdict->pass ? Outcome::outsideALimit : Outcome::done;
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
        // A bad command line exits with 2, apart from the 1 of a failed job and the 3 of a file
        // outside its limits.
        err << "qvscope-render: " << e.message << "\n(qvscope-render --help lists the options)" << std::endl;
        return 2;
    }

    if (options.size != headless::HeadlessEditor::snapSize (options.size))
    {
        const auto snapped = headless::HeadlessEditor::snapSize (options.size);

        // The note stays out of JSON output, so each line there remains one JSON object.
        if (! options.json)
            out << "window size " << snapped.x << " x " << snapped.y << " (asked for " << options.size.x << " x " << options.size.y << ")\n";
    }

    auto failed = false, outside = false;

    for (const auto& job : jobs)
    {
        const auto outcome = render (job, options, out, err, showProgress);
        failed = failed || outcome == Outcome::failed;
        outside = outside || outcome == Outcome::outsideALimit;
    }

    // A failed job outweighs one outside its limits: 1, else 3, else 0.
    return failed ? 1 : (outside ? 3 : 0);
}
