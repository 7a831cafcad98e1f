#include "run/Render.h"

#include "Headless.h"
#include "analysis/Analysis.h"
#include "report/Page.h"
#include "report/Png.h"
#include "report/Report.h"
#include "report/Spreadsheet.h"
#include "report/Timeline.h"
#include "run/CommandLine.h"
#include "run/Inputs.h"

#include "common/Notation.h"
#include "common/Paths.h"

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <mutex>
#include <thread>

namespace
{
//==============================================================================
// A bar on standard error while files are analysed, counting files and time, redrawn at most
// ten times a second. Runs that take under half a second get no bar at all.
class Progress
{
public:
    Progress (std::ostream& s, bool enabled, size_t files)
        : stream (s)
        , on (enabled)
        , total (files)
    {
    }

    ~Progress() { clear(); }

    /** Takes the bar off its line, so that a report or a message can be written there. */
    void clear()
    {
        if (drawn)
            stream << "\r\033[K" << std::flush;

        drawn = false;
    }

    /** `done` counts whole files, and parts of those being analysed. */
    void show (double done)
    {
        const auto now = juce::Time::getMillisecondCounterHiRes();

        if (! on || now - started < 500.0 || now - lastDrawn < 100.0 || total == 0)
            return;

        const auto share = juce::jlimit (0.0, 1.0, done / (double) total);
        const auto filled = (int) (share * barWidth);
        stream << "\r\033[Kqvscope-render [" << juce::String::repeatedString ("#", filled) << juce::String::repeatedString (".", barWidth - filled) << "] "
               << (int) std::floor (done) << " of " << total << (total == 1 ? " file, " : " files, ") << formatClock ((now - started) / 1000.0, 0)
               << std::flush;
        drawn = true;
        lastDrawn = now;
    }

private:
    static constexpr int barWidth = 30;
    std::ostream& stream;
    bool on;
    size_t total;
    double started = juce::Time::getMillisecondCounterHiRes();
    double lastDrawn = 0.0;
    bool drawn = false;
};

//==============================================================================
// The analyses of all inputs, run on worker threads, N at once, and handed over in the order
// of the inputs. A worker does not run ahead of the reports by more than twice N files, so
// that what waits to be reported stays small.
class Analyses
{
public:
    Analyses (const std::vector<Job>& jobsToRun, const RunOptions& o, int workers)
        : jobs (jobsToRun)
        , options (o)
        , slots (jobs.size())
        , lookAhead ((size_t) workers * 2)
    {
        for (int i = 0; i < workers; ++i)
            threads.emplace_back ([this]
                                  { work(); });
    }

    ~Analyses()
    {
        {
            const std::lock_guard<std::mutex> lock (mutex);
            stopping = true;
        }

        changed.notify_all();

        for (auto& thread : threads)
            thread.join();
    }

    struct Result
    {
        std::optional<Analysis> analysis;
        juce::String error;
    };

    /** Waits for the input's analysis, calling `waiting` now and then with the files done. */
    Result take (size_t index, const std::function<void (double)>& waiting)
    {
        std::unique_lock<std::mutex> lock (mutex);

        while (! slots[index].done)
        {
            changed.wait_for (lock, std::chrono::milliseconds (100));

            auto done = (double) taken;

            for (const auto& slot : slots)
                done += slot.done ? 0.0 : slot.share.load();

            waiting (done + (double) finishedNotTaken());
        }

        Result result { std::move (slots[index].analysis), slots[index].error };
        slots[index].analysis.reset();
        ++taken;
        changed.notify_all();
        return result;
    }

private:
    struct Slot
    {
        std::optional<Analysis> analysis;
        juce::String error;
        bool done = false;
        std::atomic<double> share { 0.0 }; // of the file played so far
    };

    size_t finishedNotTaken() const
    {
        size_t count = 0;

        for (size_t i = taken; i < slots.size(); ++i)
            count += slots[i].done ? 1u : 0u;

        return count;
    }

    void work()
    {
        for (;;)
        {
            size_t index = 0;

            {
                std::unique_lock<std::mutex> lock (mutex);
                changed.wait (lock, [this]
                              { return stopping || next >= jobs.size() || next < taken + lookAhead; });

                if (stopping || next >= jobs.size())
                    return;

                index = next++;
            }

            auto& slot = slots[index];
            juce::String error;
            auto analysis = analyse (
                jobs[index], options, [&slot] (juce::int64 done, juce::int64 total)
                { slot.share = total > 0 ? juce::jlimit (0.0, 1.0, (double) done / (double) total) : 0.0; },
                error);

            {
                const std::lock_guard<std::mutex> lock (mutex);
                slot.analysis = std::move (analysis);
                slot.error = error;
                slot.done = true;
            }

            changed.notify_all();
        }
    }

    const std::vector<Job>& jobs;
    const RunOptions& options;
    std::vector<Slot> slots;
    size_t lookAhead;
    size_t next = 0, taken = 0;
    bool stopping = false;
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::thread> threads;
};

//==============================================================================
// Only a picture whose every byte reached the file counts as written: a full disk may only
// show when the file is closed. A regular file left half written is removed. `png` is empty
// where the picture could not be encoded.
bool writePng (const juce::MemoryBlock& png, const std::filesystem::path& file, juce::String& error)
{
    std::error_code created;

    if (std::filesystem::create_directories (file.parent_path(), created); created)
    {
        error = "cannot create the folder " + paths::readable (file.parent_path());
        return false;
    }

    if (png.isEmpty())
    {
        error = "cannot encode " + paths::readable (file);
        return false;
    }

    auto* stream = std::fopen (file.c_str(), "wb");
    const auto opened = stream != nullptr;
    auto reason = opened ? 0 : errno;

    if (opened)
    {
        if (std::fwrite (png.getData(), 1, png.getSize(), stream) != png.getSize() || std::fflush (stream) != 0)
            reason = errno != 0 ? errno : EIO;

        if (std::fclose (stream) != 0 && reason == 0)
            reason = errno != 0 ? errno : EIO;
    }

    if (reason == 0)
        return true;

    error = "cannot write " + paths::readable (file) + ": " + juce::String (std::strerror (reason));
    std::error_code status;

    if (opened && std::filesystem::is_regular_file (std::filesystem::symlink_status (file, status)))
        std::filesystem::remove (file, status);

    return false;
}

// The page is written once every file is in, as it lists the failed ones first; a full disk may
// only show when the file is closed.
bool writePage (std::ofstream& file, const RunOptions& options, const std::vector<page::Entry>& entries, std::ostream& err)
{
    file << page::html (options, entries);
    file.close();

    if (! file.fail())
        return true;

    err << "qvscope-render: the page " << paths::readable (*options.html) << " could not be written whole" << std::endl;
    return false;
}

//==============================================================================
// The report on standard output, which may be a full disk or a closed pipe: a desk that reads an
// empty report must not take it for a run that went well. Each write is flushed, so that the
// system's reason is still the one said, once, and the run fails.
class ReportOutput
{
public:
    ReportOutput (std::ostream& o, std::ostream& e)
        : out (o)
        , err (e)
    {
    }

    void write (const std::string& text)
    {
        errno = 0;
        out << text << std::flush;

        if (out || lost)
            return;

        const auto reason = errno;
        lost = true;
        err << "qvscope-render: the report could not be written to standard output" << (reason != 0 ? std::string (": ") + std::strerror (reason) : std::string())
            << std::endl;
    }

    /** Whether anything written was lost. */
    bool wasLost() const { return lost; }

private:
    std::ostream& out;
    std::ostream& err;
    bool lost = false;
};

//==============================================================================
enum class Outcome
{
    done,
    outsideALimit,
    failed // the input could not be played or an output could not be written
};

// Draws the window of one analysed input, writes its pictures and prints its report, its row in
// the spreadsheet where there is one, and keeps what the page shows of it where there is one;
// says why on `err` where it could not.
Outcome finish (const Job& job, const RunOptions& options, Analyses::Result result, ReportOutput& out, std::ostream& err, std::ostream* sheet, std::vector<page::Entry>* entries)
{
    const auto complain = [&] (const juce::String& message)
    {
        err << "qvscope-render: " << job.name << ": " << message << std::endl;
    };

    auto& analysis = result.analysis;

    if (! analysis)
    {
        complain (result.error);

        // A script reading the lines still finds every input, in order.
        if (options.json)
            out.write (report::errorLine (job.file.value_or (std::filesystem::path()), result.error, options.limits).toStdString() + "\n");

        if (sheet != nullptr)
            *sheet << spreadsheet::errorRow (job.name, result.error);

        if (entries != nullptr)
            entries->push_back ({ job.name, {}, result.error, {} });

        return Outcome::failed;
    }

    auto& r = analysis->report;
    r.window = drawWindow (analysis->window, options);

    for (const auto& warning : r.warnings)
        complain ("warning: " + warning);

    auto ok = true;

    // What could not be written is left out of the report and said among its warnings.
    const auto write = [&] (const juce::MemoryBlock& png, const std::filesystem::path& file, std::optional<std::filesystem::path>& reported)
    {
        juce::String error;

        if (writePng (png, file, error))
        {
            reported = file;
            return;
        }

        complain (error);
        r.warnings.add (error);
        ok = false;
    };

    write (png::encode (r.window), job.window, r.windowPath);

    // The page shows every file's timeline, asked for or not: encoded once for the file and the page.
    const auto timelinePng = job.timeline || entries != nullptr ? png::encode (timeline::draw (*analysis->log, job.file ? paths::readable (job.file->filename()) : commandline::testSignalName))
                                                                : juce::MemoryBlock();

    if (job.timeline)
        write (timelinePng, *job.timeline, r.timelinePath);

    out.write ((options.json ? report::jsonLine (r) + "\n" : report::text (r)).toStdString());

    // The spreadsheet and the page read the same figures, built once.
    if (sheet != nullptr || entries != nullptr)
    {
        const auto figures = report::json (r);

        if (sheet != nullptr)
            *sheet << spreadsheet::row (figures);

        if (entries != nullptr)
            entries->push_back ({ job.name, figures, {}, timelinePng });
    }

    if (! ok)
        return Outcome::failed;

    return r.verdict && ! r.verdict->pass ? Outcome::outsideALimit : Outcome::done;
}
} // namespace

int runRenderer (const juce::StringArray& args, std::ostream& out, std::ostream& err, bool showProgress)
{
    return runRenderer (commandline::bytesOf (args), out, err, showProgress);
}

int runRenderer (const std::vector<std::string>& args, std::ostream& standardOutput, std::ostream& err, bool showProgress)
{
    ReportOutput out (standardOutput, err);
    RunOptions options;
    std::vector<Job> jobs;
    juce::StringArray warnings;

    try
    {
        options = commandline::parse (args);

        if (options.help)
        {
            out.write (commandline::usage());
            return out.wasLost() ? 1 : 0;
        }

        if (options.version)
        {
            out.write (std::string (commandline::versionLine) + "\n");
            return out.wasLost() ? 1 : 0;
        }

        if (options.listSpecifications)
        {
            out.write (commandline::specificationList());
            return out.wasLost() ? 1 : 0;
        }

        jobs = commandline::plan (options, &warnings);
    }
    catch (const commandline::UsageError& e)
    {
        err << "qvscope-render: " << e.message << "\n(qvscope-render --help lists the options)" << std::endl;
        return 2;
    }

    if (options.size != headless::HeadlessEditor::snapSize (options.size))
    {
        const auto snapped = headless::HeadlessEditor::snapSize (options.size);

        if (! options.json)
            out.write ("window size " + std::to_string (snapped.x) + " x " + std::to_string (snapped.y) + " (asked for " + std::to_string (options.size.x) + " x "
                       + std::to_string (options.size.y) + ")\n");
    }

    for (const auto& warning : warnings)
        err << "qvscope-render: warning: " << warning << std::endl;

    std::optional<std::ofstream> sheet;

    if (options.csv)
    {
        sheet.emplace (*options.csv, std::ios::binary | std::ios::trunc);

        if (! (*sheet << spreadsheet::header()))
        {
            err << "qvscope-render: cannot write the spreadsheet " << paths::readable (*options.csv) << ": " << std::strerror (errno) << std::endl;
            return 1;
        }
    }

    // Opened before any file is analysed, so that a page that cannot be written is said at once.
    std::optional<std::ofstream> pageFile;
    std::vector<page::Entry> entries;

    if (options.html)
    {
        pageFile.emplace (*options.html, std::ios::binary | std::ios::trunc);

        if (! *pageFile)
        {
            err << "qvscope-render: cannot write the page " << paths::readable (*options.html) << ": " << std::strerror (errno) << std::endl;
            return 1;
        }
    }

    auto failed = false, outside = false;
    const auto workers = juce::jlimit (1, juce::jmax (1, (int) jobs.size()), options.jobs > 0 ? options.jobs : juce::SystemStats::getNumCpus());
    Progress progress (err, showProgress, jobs.size());
    Analyses analyses (jobs, options, workers);

    for (size_t i = 0; i < jobs.size(); ++i)
    {
        auto result = analyses.take (i, [&progress] (double done)
                                     { progress.show (done); });

        // The bar comes back while the next file is waited for.
        progress.clear();
        const auto outcome = finish (jobs[i], options, std::move (result), out, err, sheet ? &*sheet : nullptr, pageFile ? &entries : nullptr);
        failed = failed || outcome == Outcome::failed;
        outside = outside || outcome == Outcome::outsideALimit;
    }

    if (sheet && ! sheet->flush())
    {
        err << "qvscope-render: the spreadsheet " << paths::readable (*options.csv) << " could not be written whole" << std::endl;
        failed = true;
    }

    if (pageFile && ! writePage (*pageFile, options, entries, err))
        failed = true;

    return failed || out.wasLost() ? 1 : (outside ? 3 : 0);
}
