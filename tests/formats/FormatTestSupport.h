#pragma once

#include <gtest/gtest.h>
#include <jack/jack.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <sys/types.h>

namespace formats
{
/** A program the test starts, with its output in a log file. Its standard input stays an
    open pipe for its whole life: console hosts read commands from it and quit at its end. */
class ChildProcess
{
public:
    ChildProcess (const std::vector<std::string>& args, const std::string& logFile);
    ~ChildProcess();

    bool isRunning();
    void send (const std::string& text);
    /** Ends it (SIGTERM, then SIGKILL after five seconds) and returns its wait status. */
    int stop();
    /** Asks it to quit as Ctrl+C at its terminal would (SIGINT) and waits for it up to the given
        time; returns whether it ended by itself with exit code 0. */
    bool interrupt (double seconds);
    std::string log() const;

private:
    bool endsWithin (double seconds);

    pid_t pid = -1;
    int stdinPipe = -1;
    int status = 0;
    std::string logPath;
};

/** Runs a program to its end and returns what it printed on both outputs. */
std::string runAndRead (const std::vector<std::string>& args, int& exitCode);

std::string readFile (const std::string& path);
void writeFile (const std::string& path, const std::string& text);
std::string makeTempFolder();

/** The state block the plug-in writes with Mono on, in the text form the framework's hosts
    keep it in (its LV2 state string, the standalone app's saved filter state). */
std::string monoOnStateText();

/** A JACK server of its own on the dummy backend at 48 kHz, under a private name that this
    process and its children use through JACK_DEFAULT_SERVER. */
class JackServer
{
public:
    JackServer();
    ~JackServer();
    bool isReady() const { return ready; }
    std::string log() const { return process.log(); }

private:
    std::string name;
    ChildProcess process;
    bool ready = false;
};

constexpr int sampleRate = 48000;

/** The stereo test signal: independent pseudo-random noise on each side, one second long and
    played in a loop, so that any delay through a graph is found without doubt. */
float testSample (int channel, std::int64_t frame);

using WindowSizes = std::vector<std::pair<int, int>>;

/** The sizes of the X windows in the tree of every top-level window with this title (itself
    included), read again and again for up to the given time until `done` accepts them (by
    default, until there is one): a window can be found an instant before it has taken its
    size. What was read last if `done` never accepts it. */
WindowSizes windowSizesUnder (const std::string& title, double seconds, const std::function<bool (const WindowSizes&)>& done = {});

/** Starts a JACK server of its own for each test. */
class JackTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        server = std::make_unique<JackServer>();
        ASSERT_TRUE (server->isReady()) << server->log();
    }

    std::unique_ptr<JackServer> server;
};

/** A JACK client that plays the test signal into another client's inputs and records what
    comes back from its outputs. */
class JackLoop
{
public:
    JackLoop();
    ~JackLoop();

    bool isOpen() const { return client != nullptr; }
    bool waitForPort (const std::string& name, double seconds) const;
    bool connectThrough (const std::string& inLeft, const std::string& inRight, const std::string& outLeft, const std::string& outRight);

    struct Recording
    {
        std::int64_t firstFrame = 0; // the frame of the played signal when recording began
        std::vector<float> left, right;
    };

    /** Records numFrames of the other client's output; empty if nothing arrived in time. */
    Recording record (int numFrames);

private:
    static int process (jack_nframes_t numFrames, void* self);

    jack_client_t* client = nullptr;
    jack_port_t* outPorts[2] {};
    jack_port_t* inPorts[2] {};
    std::atomic<std::int64_t> frame { 0 };
    std::atomic<bool> armed { false };
    std::atomic<int> recorded { 0 };
    Recording recording;
};

/** How a recording compares with what was played: the share of its blocks that equal the
    expected signal (within 1e-6) at some delay through the graph. */
struct Comparison
{
    double matchedShare = 0.0;
};

Comparison compareWithPlayed (const JackLoop::Recording& recording, bool expectFolded);
} // namespace formats
