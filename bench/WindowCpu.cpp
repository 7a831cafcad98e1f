// qvscope_window_cpu: what the open window costs a session, measured as a user would see it.
//
// Loads the built QV-Scope.vst3 through the project's VST3 host, plays a moving stereo mix
// from an audio thread at real-time pace (48 kHz, 512-frame blocks) and opens the editor in
// an X window whose events and timers the host's run loop serves on the main thread. For each
// case it measures the CPU time of this process and, given its pid, of the X server the
// window draws to, and prints both in percent of one core beside the same host without the
// window, measured in the same run. scripts/window-cpu.sh starts an X server for it.
//
// With --rounds N the whole sequence runs N times, each round with its own baselines, and
// each case shows its median round: on a shared machine one round can catch another
// program's burst.
//
// BANDS is measured against the design's meter at the same size, each round right after it.
//
//   qvscope_window_cpu [--bundle PATH] [--server-pid PID] [--settle SECONDS] [--seconds SECONDS] [--rounds N]

#include "../source/ui/Layout.h"
#include "LinuxView.h"
#include "Plugin.h"

#include "pluginterfaces/gui/iplugviewcontentscalesupport.h"
#include "pluginterfaces/vst/vstspeaker.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

using namespace vst3host;

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;
constexpr double loopSeconds = 8.0;

using Clock = std::chrono::steady_clock;
using Channels = std::vector<std::vector<float>>;

//==============================================================================
// CPU time in seconds. The process's own comes from getrusage, which counts threads that have
// ended too; the X server's from the scheduler's run time of each of its threads, which is
// exact to the nanosecond where /proc/<pid>/stat counts in 10 ms ticks.
double ownCpuSeconds()
{
    rusage usage {};
    ::getrusage (RUSAGE_SELF, &usage);
    const auto seconds = [] (const timeval& t)
    { return static_cast<double> (t.tv_sec) + static_cast<double> (t.tv_usec) * 1e-6; };
    return seconds (usage.ru_utime) + seconds (usage.ru_stime);
}

std::optional<double> serverCpuSeconds (long pid)
{
    namespace fs = std::filesystem;
    const auto proc = fs::path ("/proc") / std::to_string (pid);
    std::error_code error;

    if (pid <= 0 || ! fs::exists (proc, error))
        return std::nullopt;

    double total = 0.0;
    bool found = false;

    for (const auto& task : fs::directory_iterator (proc / "task", error))
    {
        std::ifstream file (task.path() / "schedstat");
        unsigned long long runNs = 0;

        if (file >> runNs)
        {
            total += static_cast<double> (runNs) * 1e-9;
            found = true;
        }
    }

    if (found)
        return total;

    // Without scheduler statistics: user and system time in clock ticks, fields 14 and 15.
    std::ifstream stat (proc / "stat");
    std::string line;
    std::getline (stat, line);
    const auto afterName = line.rfind (')');

    if (afterName == std::string::npos)
        return std::nullopt;

    std::istringstream fields (line.substr (afterName + 2));
    std::string field;
    unsigned long long user = 0, system = 0;

    for (int i = 3; i <= 15 && fields >> field; ++i)
    {
        if (i == 14)
            user = std::stoull (field);
        if (i == 15)
            system = std::stoull (field);
    }

    return static_cast<double> (user + system) / static_cast<double> (::sysconf (_SC_CLK_TCK));
}

//==============================================================================
/** Eight seconds of a stereo mix that moves: a bass both channels share, with a phase offset
    that swings far enough to take the correlation below zero and back; a voice on each side;
    a little uncorrelated noise; and each side swelling at its own rate, so that the meters
    rise and fall and their holds refresh and drop. Every movement repeats within the loop. */
Channels makeMovingMix()
{
    const auto frames = static_cast<size_t> (loopSeconds * sampleRate);
    Channels mix (2, std::vector<float> (frames));
    std::mt19937 random (20240611);
    std::uniform_real_distribution<double> noise (-0.04, 0.04);
    const auto twoPi = 2.0 * M_PI;

    for (size_t i = 0; i < frames; ++i)
    {
        const auto t = static_cast<double> (i) / sampleRate;
        const auto phaseOffset = 0.5 + 1.3 * std::sin (twoPi * t / loopSeconds);
        const auto swellLeft = 0.6 + 0.4 * std::sin (twoPi * 0.25 * t);
        const auto swellRight = 0.6 + 0.4 * std::cos (twoPi * 0.375 * t);
        const auto bassLeft = 0.42 * std::sin (twoPi * 110.0 * t);
        const auto bassRight = 0.42 * std::sin (twoPi * 110.0 * t + phaseOffset);
        const auto voiceLeft = 0.22 * std::sin (twoPi * 330.0 * t + 0.3 * std::sin (twoPi * 5.0 * t));
        const auto voiceRight = 0.22 * std::sin (twoPi * 277.2 * t);

        mix[0][i] = static_cast<float> (swellLeft * (bassLeft + voiceLeft + noise (random)));
        mix[1][i] = static_cast<float> (swellRight * (bassRight + voiceRight + noise (random)));
    }

    return mix;
}

/** The host's audio thread: one block every 512 / 48000 s by the clock, as a sound card
    would ask for them, with no catching up after a late block. */
class AudioThread
{
public:
    AudioThread (Plugin& pluginIn, const Channels& mixIn)
        : plugin (pluginIn)
        , mix (mixIn)
    {
    }
    ~AudioThread() { stop(); }

    void start()
    {
        running = true;
        thread = std::thread ([this]
                              { run(); });
    }

    void stop()
    {
        running = false;

        if (thread.joinable())
            thread.join();
    }

private:
    void run()
    {
        const auto period = std::chrono::duration_cast<Clock::duration> (std::chrono::duration<double> (blockSize / sampleRate));
        Channels block (2, std::vector<float> (blockSize));
        auto due = Clock::now();

        while (running)
        {
            for (size_t ch = 0; ch < 2; ++ch)
                std::copy_n (mix[ch].begin() + static_cast<long> (position), blockSize, block[ch].begin());

            position = (position + blockSize) % mix[0].size(); // the loop is a whole number of blocks
            plugin.process (block, blockSize);

            due = std::max (due + period, Clock::now() - period);
            std::this_thread::sleep_until (due);
        }
    }

    Plugin& plugin;
    const Channels& mix;
    size_t position = 0;
    std::atomic<bool> running { false };
    std::thread thread;
};

//==============================================================================
/** The editor's view, embedded in a host window, as a host shows it. One view serves every
    case, as a user resizes a window or moves it to another display. */
class EditorWindow
{
public:
    EditorWindow (Plugin& plugin, RunLoop& loopIn)
        : loop (loopIn)
    {
        view = Ptr<Steinberg::IPlugView> (plugin.getController()->createView (Steinberg::Vst::ViewType::kEditor));

        if (! view || ! window.isOpen())
            return;

        view->setFrame (frame.get());
        opened = view->attached (window.handle(), Steinberg::kPlatformTypeX11EmbedWindowID) == Steinberg::kResultOk;
        loop.runFor (200);
    }

    ~EditorWindow()
    {
        if (! view)
            return;

        if (opened)
            view->removed();

        view->setFrame (nullptr);
    }

    bool isOpen() const { return opened; }

    /** Tells the view the display's scale, then asks for the size in pixels; the host window
        takes whatever size the view then reports, which it returns. */
    Steinberg::ViewRect show (double scale, int width, int height)
    {
        if (auto scaling = Ptr<Steinberg::IPlugViewContentScaleSupport>::query (view.get()))
            scaling->setContentScaleFactor (static_cast<Steinberg::IPlugViewContentScaleSupport::ScaleFactor> (scale));

        loop.runFor (200);

        Steinberg::ViewRect rect (0, 0, static_cast<int> (std::lround (width * scale)), static_cast<int> (std::lround (height * scale)));
        view->checkSizeConstraint (&rect);
        view->onSize (&rect);
        loop.runFor (200);

        view->getSize (&rect);
        window.resize (rect.getWidth(), rect.getHeight());
        loop.runFor (200);
        return rect;
    }

private:
    RunLoop& loop;
    HostWindow window { 2560, 1600 };
    Ptr<PlugFrame> frame { new PlugFrame (loop) };
    Ptr<Steinberg::IPlugView> view;
    bool opened = false;
};

//==============================================================================
struct Options
{
    std::string bundle = QVSCOPE_BUNDLE;
    long serverPid = 0;
    double settleSeconds = 1.0;
    double measureSeconds = 5.0;
    int rounds = 1;
};

struct Figures
{
    double host = 0.0;
    std::optional<double> server;

    double total() const { return host + server.value_or (0.0); }
};

/** Lets the case settle, then measures CPU time over the next few seconds of wall time, all
    the while serving the run loop as the host's main thread does. */
Figures measure (RunLoop& loop, const Options& options)
{
    loop.runFor (static_cast<int> (options.settleSeconds * 1000.0));

    const auto wallStart = Clock::now();
    const auto hostStart = ownCpuSeconds();
    const auto serverStart = serverCpuSeconds (options.serverPid);

    loop.runFor (static_cast<int> (options.measureSeconds * 1000.0));

    const auto hostEnd = ownCpuSeconds();
    const auto serverEnd = serverCpuSeconds (options.serverPid);
    const auto wall = std::chrono::duration<double> (Clock::now() - wallStart).count();

    Figures f;
    f.host = 100.0 * (hostEnd - hostStart) / wall;

    if (serverStart && serverEnd)
        f.server = 100.0 * (*serverEnd - *serverStart) / wall;

    return f;
}

/** One case of the sequence: what it measured in each round, and against which baseline. */
struct Case
{
    explicit Case (std::string nameIn, const Case* baselineIn = nullptr, double targetIn = 0.0)
        : name (std::move (nameIn))
        , baseline (baselineIn)
        , target (targetIn)
    {
    }

    std::string name;
    const Case* baseline; // for the window's share; none for the baselines themselves
    double target;
    std::vector<Figures> rounds;

    double share (size_t round) const { return rounds[round].total() - baseline->rounds[round].total(); }
};

/** Prints the case's median round: by the window's share where it has one, else by its total. */
void printRow (const Case& c)
{
    std::vector<size_t> order (c.rounds.size());

    for (size_t i = 0; i < order.size(); ++i)
        order[i] = i;

    const auto key = [&c] (size_t round)
    { return c.baseline != nullptr ? c.share (round) : c.rounds[round].total(); };

    std::sort (order.begin(), order.end(), [&key] (size_t a, size_t b)
               { return key (a) < key (b); });

    const auto median = order[(order.size() - 1) / 2];
    const auto& f = c.rounds[median];
    char server[16] = "     -";

    if (f.server)
        std::snprintf (server, sizeof (server), "%6.1f", *f.server);

    std::printf ("%-34s %6.1f %s %6.1f", c.name.c_str(), f.host, server, f.total());

    if (c.baseline != nullptr)
    {
        const auto share = c.share (median);
        std::printf (" %7.1f   <= %-4g %-7s", share, c.target, share <= c.target ? "met" : "not met");

        if (c.rounds.size() > 1)
            std::printf ("  %.1f to %.1f", key (order.front()), key (order.back()));
    }

    std::printf ("\n");
    std::fflush (stdout);
}

/** Names the case about to be measured, for a profiler to attach. */
void progress (const char* what, int round, int rounds)
{
    if (rounds > 1)
        std::fprintf (stderr, "measuring: %s (round %d of %d)\n", what, round + 1, rounds);
    else
        std::fprintf (stderr, "measuring: %s\n", what);
}

bool parse (int argc, char** argv, Options& options)
{
    for (int i = 1; i < argc; ++i)
    {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;

        if (arg == "--bundle" && hasValue)
            options.bundle = argv[++i];
        else if (arg == "--server-pid" && hasValue)
            options.serverPid = std::atol (argv[++i]);
        else if (arg == "--settle" && hasValue)
            options.settleSeconds = std::atof (argv[++i]);
        else if (arg == "--seconds" && hasValue)
            options.measureSeconds = std::atof (argv[++i]);
        else if (arg == "--rounds" && hasValue)
            options.rounds = std::atoi (argv[++i]);
        else
            return false;
    }

    return options.measureSeconds > 0.0 && options.settleSeconds >= 0.0 && options.rounds >= 1;
}

/** The window's choice of view, as a user's settings file holds it (see source/ui/UserSettings.h;
    this host does not link the plug-in's code). */
namespace userSettings
{
    constexpr const char* correlationView = "correlationView";
    constexpr const char* meterView = "meter";
    constexpr const char* bandsView = "bands";
} // namespace userSettings

/** The window remembers its size and its view in the user's settings; keep the benchmark's apart. */
struct TemporarySettings
{
    TemporarySettings()
    {
        std::filesystem::remove_all (folder);
        std::filesystem::create_directories (folder);
        ::setenv ("XDG_CONFIG_HOME", folder.c_str(), 1);
    }

    ~TemporarySettings() { std::filesystem::remove_all (folder); }

    /** What the next window opens with in its PHASE CORRELATION panel; written as the
        window's settings file writes it, before the window reads it. */
    void setCorrelationView (const char* view) const
    {
        const auto file = folder / "Tessavik" / "QV-Scope.settings";
        std::filesystem::create_directories (file.parent_path());
        std::ofstream (file) << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n\n<PROPERTIES>\n  <VALUE name=\""
                             << userSettings::correlationView << "\" val=\"" << view << "\"/>\n</PROPERTIES>\n";
    }

    const std::filesystem::path folder = std::filesystem::temp_directory_path() / ("qvscope-window-cpu-" + std::to_string (::getpid()));
};
} // namespace

int main (int argc, char** argv)
{
    Options options;

    if (! parse (argc, argv, options))
    {
        std::fprintf (stderr, "usage: qvscope_window_cpu [--bundle PATH] [--server-pid PID] [--settle SECONDS] [--seconds SECONDS] [--rounds N]\n");
        return 2;
    }

    if (std::getenv ("DISPLAY") == nullptr)
    {
        std::fprintf (stderr, "qvscope_window_cpu: no X display (DISPLAY is not set)\n");
        return 1;
    }

    if (options.serverPid > 0 && ! serverCpuSeconds (options.serverPid))
    {
        std::fprintf (stderr, "qvscope_window_cpu: no process %ld to measure as the X server\n", options.serverPid);
        return 1;
    }

    const TemporarySettings settings;
    prepareDisplay();

    Ptr<HostApplication> host (new HostApplication());
    Module module (options.bundle);

    if (! module.isLoaded())
    {
        std::fprintf (stderr, "qvscope_window_cpu: %s\n", module.error().c_str());
        return 1;
    }

    Plugin plugin (module, *host.get());

    if (! plugin.isValid()
        || plugin.setArrangement (Steinberg::Vst::SpeakerArr::kStereo, Steinberg::Vst::SpeakerArr::kStereo) != Steinberg::kResultTrue
        || ! plugin.start (sampleRate, blockSize))
    {
        std::fprintf (stderr, "qvscope_window_cpu: the plug-in did not start\n");
        return 1;
    }

    const auto mix = makeMovingMix();
    AudioThread audio (plugin, mix);
    Ptr<RunLoop> loop (new RunLoop());

    struct WindowCase
    {
        double scale;
        int width, height;
        Case figures;
    };

    Case quiet ("no audio, no window");
    Case audioAlone ("audio alone");
    constexpr auto design = layout::designSize;
    const auto designSize = std::to_string (design.width) + " x " + std::to_string (design.height);
    WindowCase windows[] { { 1.0, design.width, design.height, Case ("window " + designSize + ", audio", &audioAlone, 3.0) },
                           { 1.0, 1888, 1216, Case ("window 1888 x 1216, audio", &audioAlone, 6.0) },
                           { 2.0, design.width, design.height, Case ("window " + designSize + " at 200 %, audio", &audioAlone, 8.0) } };
    Case idle ("window " + designSize + ", no audio", &quiet, 0.5);

    // BANDS against the design's meter at the same size, measured right after it in each round,
    // so that its share is what showing BANDS adds to the open window.
    Case bands ("BANDS over the meter, " + designSize, &windows[0].figures, 0.5);

    const auto measureCase = [&] (Case& c, int round)
    {
        progress (c.name.c_str(), round, options.rounds);
        c.rounds.push_back (measure (*loop.get(), options));
    };

    const auto opened = [] (const EditorWindow& view)
    {
        if (! view.isOpen())
            std::fprintf (stderr, "qvscope_window_cpu: the editor's view did not open\n");

        return view.isOpen();
    };

    // Until a host's thread has served a view, the framework serves its messages on a thread
    // of its own that wakes every millisecond; once it has, that thread is gone for good. A
    // view opened and closed first puts the baselines in the state that a user who closes
    // the window leaves, so that the window's share is what keeping it open costs.
    if (! opened (EditorWindow (plugin, *loop.get())))
        return 1;

    for (int round = 0; round < options.rounds; ++round)
    {
        measureCase (quiet, round);
        audio.start();
        measureCase (audioAlone, round);

        for (const auto view : { userSettings::meterView, userSettings::bandsView })
        {
            settings.setCorrelationView (view);
            EditorWindow window (plugin, *loop.get());

            if (! opened (window))
                return 1;

            window.show (1.0, design.width, design.height);
            measureCase (view == userSettings::bandsView ? bands : windows[0].figures, round);
        }

        settings.setCorrelationView (userSettings::meterView);
        EditorWindow window (plugin, *loop.get());

        if (! opened (window))
            return 1;

        for (auto& w : windows)
        {
            if (&w == &windows[0])
                continue;

            const auto size = window.show (w.scale, w.width, w.height);
            measureCase (w.figures, round);

            if (w.scale > 1.0 && round == 0)
                std::fprintf (stderr, "  the view reports %d x %d pixels at scale %g\n", size.getWidth(), size.getHeight(), w.scale);
        }

        // The display clears itself about 0.2 s after the last block; what is left to measure
        // is a window on which nothing changes.
        window.show (1.0, design.width, design.height);
        loop->runFor (500);
        audio.stop();
        loop->runFor (1000);
        measureCase (idle, round);
    }

    std::printf ("QV-Scope window CPU, in %% of one core: %g s measured after %g s settling per case\n"
                 "(%s, 48 kHz in 512-frame blocks)\n",
                 options.measureSeconds,
                 options.settleSeconds,
                 options.bundle.c_str());

    if (options.rounds > 1)
        std::printf ("each case's median of %d rounds, each round against its own baseline\n", options.rounds);

    std::printf ("\n%-34s %6s %6s %6s %7s   %-16s%s\n", "case", "host", "X", "total", "window", "target", options.rounds > 1 ? "  window range" : "");

    for (const auto* c : { &quiet, &audioAlone, &windows[0].figures, &windows[1].figures, &windows[2].figures, &idle, &bands })
        printRow (*c);

    std::printf ("\nwindow: total minus the same host without the window (audio alone, or no audio\n"
                 "for the idle case, or the meter's window for BANDS); X: the X server, if its pid was given.\n");

    plugin.stop();

    // A window that shows moving audio always has something to draw.
    const auto drew = std::all_of (std::begin (windows), std::end (windows), [] (const WindowCase& w)
                                   { return std::all_of (w.figures.rounds.begin(), w.figures.rounds.end(), [] (const Figures& f)
                                                         { return ! f.server || *f.server > 0.1; }); });

    if (! drew)
    {
        std::fprintf (stderr, "qvscope_window_cpu: the X server drew nothing while audio played; the figures do not count\n");
        return 1;
    }

    return 0;
}
