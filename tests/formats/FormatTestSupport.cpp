/*
 * Helpers for the format tests that run outside programs, a private JACK setup and an X window
 * probe. ChildProcess starts a program with stdin fed by a pipe and output sent to a log file, and
 * stops its whole process group; runAndRead waits for one to finish. windowSizesUnder polls the X
 * server for windows with a given title. A JackServer must exist before a JackLoop, whose callback
 * plays testSample on two ports and records two others; compareWithPlayed then finds that signal
 * in the recording at some delay.
 */
#include "FormatTestSupport.h"

#include "PluginProcessor.h"

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include <X11/Xlib.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace formats
{
namespace
{
    // The pointers point into the strings of args, so args must outlive the exec; the final null
    // ends the list for execvp.
    std::vector<char*> argvOf (const std::vector<std::string>& args)
    {
        std::vector<char*> argv;
        for (const auto& a : args)
            argv.push_back (const_cast<char*> (a.c_str()));
        argv.push_back (nullptr);
        return argv;
    }

    void sleepSeconds (double s) { std::this_thread::sleep_for (std::chrono::duration<double> (s)); }

    /** Asks `done` every 0.1 s until it says yes or `seconds` have passed; says whether it did. */
    template <typename Condition>
    bool within (double seconds, Condition&& done)
    {
        for (double waited = 0.0; waited < seconds; waited += 0.1)
        {
            if (done())
                return true;

            sleepSeconds (0.1);
        }

        return false;
    }
} // namespace

ChildProcess::ChildProcess (const std::vector<std::string>& args, const std::string& logFile)
    : logPath (logFile)
{
    // If the pipe can't be made, no child is started.
    int fds[2];
    if (pipe (fds) != 0)
        return;

    auto argv = argvOf (args);
    pid = fork();

    // In the child, stdin becomes the pipe's read end and stdout and stderr both go to the log
    // file, truncated first.
    if (pid == 0)
    {
        const int log = open (logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2 (fds[0], 0);
        dup2 (log, 1);
        dup2 (log, 2);
        close (fds[1]);
        // Its own process group, so that stopping it also stops whatever it starts.
        setpgid (0, 0);
        execvp (argv[0], argv.data());
        // Reached only if exec failed; _exit skips the atexit handlers and stdio flushing
        // inherited from the parent.
        _exit (127);
    }

    // The parent keeps only the write end, so the child sees end of input once stdinPipe is
    // closed.
    close (fds[0]);
    stdinPipe = fds[1];
}

ChildProcess::~ChildProcess() { stop(); }

bool ChildProcess::isRunning()
{
    if (pid <= 0)
        return false;

    // Reaps the child if it has ended, keeping its wait status for stop and interrupt; pid becomes
    // -1 so no later call signals a reused pid.
    if (waitpid (pid, &status, WNOHANG) == pid)
    {
        pid = -1;
        return false;
    }

    return true;
}

int ChildProcess::stop()
{
    if (isRunning())
    {
        kill (-pid, SIGTERM);

        // After 5 s of SIGTERM the group gets SIGKILL and the child is reaped with a blocking
        // wait.
        if (! endsWithin (5.0))
        {
            kill (-pid, SIGKILL);
            waitpid (pid, &status, 0);
            pid = -1;
        }
    }

    if (stdinPipe >= 0)
    {
        close (stdinPipe);
        stdinPipe = -1;
    }

    // The status last stored by waitpid, to be read with WIFEXITED and WEXITSTATUS.
    return status;
}

bool ChildProcess::interrupt (double seconds)
{
    if (! isRunning())
        return false;

    // SIGINT goes to the child alone, not its group; success means it exited by itself with status
    // 0 within the time given.
    kill (pid, SIGINT);
    return endsWithin (seconds) && WIFEXITED (status) && WEXITSTATUS (status) == 0;
}

bool ChildProcess::endsWithin (double seconds)
{
    for (double waited = 0.0; waited < seconds && isRunning(); waited += 0.1)
        sleepSeconds (0.1);

    return ! isRunning();
}

void ChildProcess::send (const std::string& text)
{
    if (stdinPipe >= 0)
        [[maybe_unused]]
        const auto written = write (stdinPipe, text.data(), text.size());
}

std::string ChildProcess::log() const { return readFile (logPath); }

std::string runAndRead (const std::vector<std::string>& args, int& exitCode)
{
    const auto logFile = makeTempFolder() + "/output.txt";
    ChildProcess child (args, logFile);

    // Waits without limit for the program to exit; stop then only closes the pipe and returns the
    // status. A program ended by a signal reports -1.
    while (child.isRunning())
        sleepSeconds (0.05);

    const int status = child.stop();
    exitCode = WIFEXITED (status) ? WEXITSTATUS (status) : -1;
    return child.log();
}

std::string readFile (const std::string& path)
{
    std::ifstream in (path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

void writeFile (const std::string& path, const std::string& text) { std::ofstream (path) << text; }

std::string makeTempFolder()
{
    std::string pattern = "/tmp/qvscope-formats-XXXXXX";
    // mkdtemp replaces the X's in place, so pattern becomes the folder's path; on failure /tmp is
    // used.
    return mkdtemp (pattern.data()) != nullptr ? pattern : std::string ("/tmp");
}

std::string monoOnStateText()
{
    TessavikScopeProcessor processor;
    // Normalised 1.0 is the top of the parameter's range; the saved state then comes back as
    // base64 text.
    processor.mono->setValueNotifyingHost (1.0f);
    juce::MemoryBlock block;
    processor.getStateInformation (block);
    return block.toBase64Encoding().toStdString();
}

namespace
{
    // Depth first: the window's own size, then every descendant's; a window whose attributes can't
    // be read is skipped, but its children are still searched.
    void collectSizes (Display* display, Window window, std::vector<std::pair<int, int>>& sizes)
    {
        XWindowAttributes attributes;
        if (XGetWindowAttributes (display, window, &attributes) != 0)
            sizes.emplace_back (attributes.width, attributes.height);

        Window root, parent, *children = nullptr;
        unsigned int count = 0;

        if (XQueryTree (display, window, &root, &parent, &children, &count) != 0)
        {
            for (unsigned int i = 0; i < count; ++i)
                collectSizes (display, children[i], sizes);
            XFree (children);
        }
    }

    /** The window's title, whichever property and encoding its toolkit gives it in (the framework
    writes WM_NAME as UTF-8, which XFetchName does not read). */
    std::string titleOf (Display* display, Window window)
    {
        // _NET_WM_NAME first, then WM_NAME; the first non-empty one wins, and empty is returned if
        // neither has text.
        for (const auto* property : { "_NET_WM_NAME", "WM_NAME" })
        {
            Atom type;
            int format;
            unsigned long count, remaining;
            unsigned char* data = nullptr;

            if (XGetWindowProperty (display, window, XInternAtom (display, property, False), 0, 256, False, AnyPropertyType, &type, &format, &count, &remaining, &data)
                    != Success
                || data == nullptr)
                continue;

            const std::string title (reinterpret_cast<const char*> (data), count);
            XFree (data);

            if (! title.empty())
                return title;
        }

        return {};
    }
} // namespace

WindowSizes windowSizesUnder (const std::string& title, double seconds, const std::function<bool (const WindowSizes&)>& done)
{
    WindowSizes sizes;
    Display* display = XOpenDisplay (nullptr);

    if (display == nullptr)
        return sizes;

    // A window can close between being listed and being read (the previous test's app, say).
    // Xlib's default answer to that BadWindow ends this whole process; ignored, it only fails
    // the read, and the window is passed over.
    const auto previousHandler = XSetErrorHandler ([] (Display*, XErrorEvent*)
                                                   { return 0; });

    // Each pass sleeps first and starts from an empty list, so the result is the last pass's
    // sizes, from every top-level window with exactly that title.
    for (double waited = 0.0; waited < seconds; waited += 0.2)
    {
        sleepSeconds (0.2);
        sizes.clear();
        Window root, parent, *children = nullptr;
        unsigned int count = 0;

        if (XQueryTree (display, DefaultRootWindow (display), &root, &parent, &children, &count) == 0)
            continue;

        for (unsigned int i = 0; i < count; ++i)
            if (titleOf (display, children[i]) == title)
                collectSizes (display, children[i], sizes);

        XFree (children);

        // Without done, any window found ends the wait; with it, polling goes on until done
        // accepts the sizes or time runs out.
        if (done ? done (sizes) : ! sizes.empty())
            break;
    }

    XSetErrorHandler (previousHandler);
    XCloseDisplay (display);
    return sizes;
}

//==============================================================================
JackServer::JackServer()
    : name ("qvscope-test-" + std::to_string (getpid()))
    // Synchronous: in each cycle the server waits for every client, so that a client that a busy
    // machine makes late delays the graph rather than misses a block.
    , process ({ "jackd", "--no-realtime", "--sync", "--name", name, "-d", "dummy", "-r", std::to_string (sampleRate), "-p", "256", "-C", "2", "-P", "2" },
               makeTempFolder() + "/jackd.log")
{
    // Clients opened afterwards in this process, and programs it starts, inherit this setting and
    // reach this jackd.
    setenv ("JACK_DEFAULT_SERVER", name.c_str(), 1);
    // No D-Bus device reservation: the dummy backend needs no sound card.
    setenv ("JACK_NO_AUDIO_RESERVATION", "1", 1);

    // Up to 100 probes 0.1 s apart; ready stays false if jackd exits or no client gets in by then.
    for (int i = 0; i < 100 && ! ready && process.isRunning(); ++i)
    {
        if (auto* probe = jack_client_open ("qvscope-probe", JackNoStartServer, nullptr))
        {
            jack_client_close (probe);
            ready = true;
        }
        else
        {
            sleepSeconds (0.1);
        }
    }
}

JackServer::~JackServer() { process.stop(); }

//==============================================================================
float testSample (int channel, std::int64_t frame)
{
    // A hash of the position in the loop, as a value in -0.5 .. 0.5.
    auto x = static_cast<std::uint32_t> (frame % sampleRate) * 2654435761u + static_cast<std::uint32_t> (channel) * 40503u;
    x ^= x >> 15;
    x *= 2246822519u;
    x ^= x >> 13;
    // Only the low 16 bits are kept: 0 gives -0.5 and 65535 about 0.49998. Since frame is taken
    // modulo sampleRate, the signal repeats every sampleRate frames.
    return static_cast<float> (x & 0xffffu) / 65536.0f - 0.5f;
}

JackLoop::JackLoop()
{
    // This client only joins a running server, such as one a JackServer started.
    client = jack_client_open ("qvscope-loop", JackNoStartServer, nullptr);

    if (client == nullptr)
        return;

    const char* names[] = { "left", "right" };

    for (int ch = 0; ch < 2; ++ch)
    {
        outPorts[ch] = jack_port_register (client, (std::string ("play_") + names[ch]).c_str(), JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
        inPorts[ch] = jack_port_register (client, (std::string ("record_") + names[ch]).c_str(), JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
    }

    // The callback is set before activation; it then runs on the server's thread with this object
    // as its argument.
    jack_set_process_callback (client, process, this);
    jack_activate (client);
}

JackLoop::~JackLoop()
{
    if (client != nullptr)
    {
        jack_deactivate (client);
        jack_client_close (client);
    }
}

bool JackLoop::waitForPort (const std::string& name, double seconds) const
{
    return within (seconds, [&]
                   { return jack_port_by_name (client, name.c_str()) != nullptr; });
}

bool JackLoop::connectThrough (const std::string& inLeft, const std::string& inRight, const std::string& outLeft, const std::string& outRight)
{
    // A host registers its ports before it activates its client, and until then the server
    // refuses to connect them: retry each connection for a while. EEXIST means already made.
    const auto connect = [this] (const char* from, const char* to)
    {
        return within (20.0, [&]
                       {
                           const auto result = jack_connect (client, from, to);
                           return result == 0 || result == EEXIST; });
    };

    // The loop's play ports feed the given inputs, and the given outputs feed its record ports; &&
    // stops at the first connection that fails, each given up to 20 s.
    return connect (jack_port_name (outPorts[0]), inLeft.c_str())
           && connect (jack_port_name (outPorts[1]), inRight.c_str())
           && connect (outLeft.c_str(), jack_port_name (inPorts[0]))
           && connect (outRight.c_str(), jack_port_name (inPorts[1]));
}

JackLoop::Recording JackLoop::record (int numFrames)
{
    // New connections reorder the server's graph, and with it the delay through it, for a moment.
    sleepSeconds (0.5);

    // Buffers are sized and recorded reset before armed is set, because the callback reads both
    // once it sees armed.
    recording.left.assign (static_cast<size_t> (numFrames), 0.0f);
    recording.right.assign (static_cast<size_t> (numFrames), 0.0f);
    recorded = 0;
    armed = true;

    // Waits up to 200 x 0.05 = 10 s; an unfilled recording comes back empty.
    for (int i = 0; i < 200 && recorded < numFrames; ++i)
        sleepSeconds (0.05);

    armed = false;
    return recorded < numFrames ? Recording {} : recording;
}

int JackLoop::process (jack_nframes_t numFrames, void* arg)
{
    auto& self = *static_cast<JackLoop*> (arg);
    // first is the running frame count at the start of this block, the number of its first output
    // sample.
    const auto first = self.frame.load();
    float* out[2];
    const float* in[2];

    for (int ch = 0; ch < 2; ++ch)
    {
        out[ch] = static_cast<float*> (jack_port_get_buffer (self.outPorts[ch], numFrames));
        in[ch] = static_cast<const float*> (jack_port_get_buffer (self.inPorts[ch], numFrames));
    }

    // The test signal goes out in every cycle, armed or not, so the graph already carries it when
    // recording starts.
    for (jack_nframes_t i = 0; i < numFrames; ++i)
        for (int ch = 0; ch < 2; ++ch)
            out[ch][i] = testSample (ch, first + i);

    if (self.armed)
    {
        auto done = self.recorded.load();
        const auto wanted = static_cast<int> (self.recording.left.size());

        // The first recorded block notes its played frame, so recording sample k is compared with
        // frame firstFrame + k minus the delay.
        if (done == 0)
            self.recording.firstFrame = first;

        for (jack_nframes_t i = 0; i < numFrames && done < wanted; ++i, ++done)
        {
            self.recording.left[static_cast<size_t> (done)] = in[0][i];
            self.recording.right[static_cast<size_t> (done)] = in[1][i];
        }

        // recorded is stored only after the samples are copied, so record never counts unwritten
        // samples.
        self.recorded = done;
    }

    self.frame = first + numFrames;
    return 0;
}

//==============================================================================
Comparison compareWithPlayed (const JackLoop::Recording& recording, bool expectFolded)
{
    const auto expected = [&] (int channel, std::int64_t frame)
    {
        if (frame < 0)
            return 0.0f;
        const auto l = testSample (0, frame), r = testSample (1, frame);
        // Folded, both channels should carry the mean of left and right; otherwise each carries
        // its own.
        return expectFolded ? (l + r) * 0.5f : (channel == 0 ? l : r);
    };

    constexpr float tolerance = 1.0e-6f;

    const auto matches = [&] (size_t from, size_t to, int delay)
    {
        for (size_t k = from; k < to; ++k)
        {
            const auto frame = recording.firstFrame + static_cast<std::int64_t> (k) - delay;
            if (std::abs (recording.left[k] - expected (0, frame)) > tolerance
                || std::abs (recording.right[k] - expected (1, frame)) > tolerance)
                return false;
        }
        return true;
    };

    Comparison result;
    constexpr int maxDelay = 8192, blockSize = 256, probeLength = 32;

    // Recordings under 16384 frames return result unchanged.
    if (recording.left.size() < static_cast<size_t> (2 * maxDelay))
        return result;

    // Whatever the graph's delay, the signal has reached the end of the chain by maxDelay. On
    // a busy machine the server may skip a cycle, which moves the delay: each block is matched
    // at the delay found last, or else at a new one.
    int delay = -1, blocks = 0, matched = 0;

    // Blocks of 256 start at frame 8192: 16384 frames give (16384 - 8192) / 256 = 32 blocks.
    for (size_t start = maxDelay; start + blockSize <= recording.left.size(); start += blockSize, ++blocks)
    {
        if (delay < 0 || ! matches (start, start + blockSize, delay))
        {
            delay = -1;
            // Tries each delay from 0 up, checking 32 frames before the whole block to skip most
            // wrong delays quickly; the first that matches is kept.
            for (int d = 0; d <= maxDelay && delay < 0; ++d)
                if (matches (start, start + probeLength, d) && matches (start, start + blockSize, d))
                    delay = d;
        }

        matched += delay >= 0 ? 1 : 0;
    }

    // blocks is at least 32 after the length check; 30 matched of 32 gives 0.9375.
    result.matchedShare = static_cast<double> (matched) / blocks;
    return result;
}
} // namespace formats
