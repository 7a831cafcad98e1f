// The built standalone app on a JACK server of the test's own: a JACK client plays a known
// stereo signal into the app's inputs and reads its outputs back. Without a server, the app on an
// ALSA device of the test's own, which plays the same signal and records to a file.

#include "FormatTestSupport.h"

#include <juce_data_structures/juce_data_structures.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace formats;

namespace
{
/** The device set-up that the app's audio settings dialog saves after a user has picked the JACK
    server's system ports, both channels each way. */
const std::string jackSystemPorts = "<DEVICESETUP deviceType=\"JACK\" audioOutputDeviceName=\"system\" audioInputDeviceName=\"system\"\n"
                                    "             audioDeviceRate=\"48000.0\" audioDeviceBufferSize=\"256\"\n"
                                    "             audioDeviceInChans=\"11\" audioDeviceOutChans=\"11\"/>";

/** The app's settings as its audio settings dialog leaves them after a user has picked a device
    and set the input muting that guards against feedback; with the plug-in's state when one is
    given. */
std::string appSettings (const std::string& deviceSetup, bool muted, const std::string& pluginState = {})
{
    std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES>\n";
    text += "  <VALUE name=\"audioSetup\">\n    " + deviceSetup + "\n  </VALUE>\n";
    text += "  <VALUE name=\"shouldMuteInput\" val=\"" + std::string (muted ? "1" : "0") + "\"/>\n";

    if (! pluginState.empty())
        text += "  <VALUE name=\"filterState\" val=\"" + pluginState + "\"/>\n";

    return text + "</PROPERTIES>\n";
}

/** A home of its own: the app keeps its settings in ~/.config/QV-Scope.settings. Its ALSA
    configuration gives it a default device, silent, as every desktop has one: the framework lists
    ALSA before JACK, so without it the app would find JACK first on this machine anyway. */
std::string makeHome()
{
    const auto home = makeTempFolder();
    std::filesystem::create_directories (home + "/.config");
    writeFile (home + "/.asoundrc", "pcm.!default {\n"
                                    "    type null\n"
                                    "    hint { show on description \"Silent test device\" }\n"
                                    "}\n");
    return home;
}

/** An ALSA default device of the test's own, in a home's ALSA configuration, that needs no sound
    card: ALSA's file plugin over its null device takes capture from a pipe that this fills with
    the test signal in real time, which paces the app's audio thread as a card's clock would, and
    writes playback to a file, both as 16-bit stereo at whatever rate the app opens. */
class AlsaFileDevice
{
public:
    static constexpr const char* name = "QV-Scope test device";

    explicit AlsaFileDevice (const std::string& home)
        : pipePath (home + "/capture.pipe")
        , outputPath (home + "/playback.raw")
    {
        writeFile (home + "/.asoundrc", configuration());

        // Held open at both ends, so that the app's opening of the pipe never waits for a writer,
        // and its closing (the device is opened and closed more than once) never ends this one.
        if (mkfifo (pipePath.c_str(), 0600) == 0)
            pipe = open (pipePath.c_str(), O_RDWR | O_NONBLOCK);

        if (pipe >= 0)
            writer = std::thread ([this]
                                  { feed(); });
    }

    ~AlsaFileDevice()
    {
        stopping = true;

        if (writer.joinable())
            writer.join();

        if (pipe >= 0)
            close (pipe);
    }

    bool isOpen() const { return pipe >= 0; }

    bool waitForFramesPlayed (std::size_t frames, double seconds) const
    {
        for (double waited = 0.0; waited < seconds; waited += 0.1)
        {
            if (played().size() >= 2 * frames)
                return true;

            std::this_thread::sleep_for (std::chrono::milliseconds (100));
        }

        return false;
    }

    /** What the app has played so far, left and right interleaved, full scale 1. */
    std::vector<float> played() const
    {
        const auto bytes = readFile (outputPath);
        std::vector<float> samples (bytes.size() / sizeof (std::int16_t));

        for (std::size_t i = 0; i < samples.size(); ++i)
        {
            std::int16_t sample;
            std::memcpy (&sample, bytes.data() + i * sizeof (sample), sizeof (sample));
            samples[i] = sample / 32768.0f;
        }

        return samples;
    }

private:
    std::string configuration() const
    {
        const auto plugOver = [] (const std::string& filePlugin)
        {
            return "        type plug\n"
                   "        slave { pcm { type file slave.pcm \"null\" "
                   + filePlugin + " format \"raw\" } format S16_LE channels 2 }\n";
        };

        return "pcm.!default {\n"
               "    type asym\n"
               "    playback.pcm {\n"
               + plugOver ("file \"" + outputPath + "\"") + "    }\n"
               + "    capture.pcm {\n"
               + plugOver ("file \"/dev/null\" infile \"" + pipePath + "\"") + "    }\n"
               + "    hint { show on description \"" + name + "\" }\n"
               + "}\n";
    }

    void feed()
    {
        // Blocks of 10 ms at 48 kHz. One write below the pipe's atomic size goes in whole or not
        // at all, so that the frames stay aligned; a block that finds the pipe full while the app
        // is not reading is lost, as a card would lose it.
        constexpr int blockFrames = sampleRate / 100;
        std::array<std::int16_t, 2 * blockFrames> block;
        static_assert (sizeof (block) <= PIPE_BUF);

        auto next = std::chrono::steady_clock::now();

        for (std::int64_t frame = 0; ! stopping; frame += blockFrames)
        {
            for (int i = 0; i < blockFrames; ++i)
                for (int ch = 0; ch < 2; ++ch)
                    block[static_cast<std::size_t> (2 * i + ch)] = static_cast<std::int16_t> (std::lround (testSample (ch, frame + i) * 32767.0f));

            [[maybe_unused]] const auto written = write (pipe, block.data(), sizeof (block));
            next += std::chrono::milliseconds (10);
            std::this_thread::sleep_until (next);
        }
    }

    std::string pipePath, outputPath;
    int pipe = -1;
    std::atomic<bool> stopping { false };
    std::thread writer;
};

/** The set-up the audio settings dialog saves after a user has picked an ALSA device. */
std::string alsaDevice (const std::string& name)
{
    return "<DEVICESETUP deviceType=\"ALSA\" audioOutputDeviceName=\"" + name + "\" audioInputDeviceName=\"" + name + "\"\n"
           + "             audioDeviceRate=\"48000.0\" audioDeviceBufferSize=\"512\"\n"
           + "             audioDeviceInChans=\"11\" audioDeviceOutChans=\"11\"/>";
}

/** The loudness (RMS) of a stretch of samples. */
double loudnessOf (const float* samples, std::size_t count)
{
    double sum = 0.0;
    for (std::size_t i = 0; i < count; ++i)
        sum += static_cast<double> (samples[i]) * samples[i];
    return count > 0 ? std::sqrt (sum / static_cast<double> (count)) : 0.0;
}

std::string settingsFileIn (const std::string& home) { return home + "/.config/QV-Scope.settings"; }

/** The settings the app left in a home, read as the app reads them. */
struct SavedSettings
{
    explicit SavedSettings (const std::string& home)
        : file (juce::File (settingsFileIn (home)), juce::PropertiesFile::Options())
    {
    }

    juce::String deviceType() const
    {
        const auto setup = file.getXmlValue ("audioSetup");
        return setup != nullptr ? setup->getStringAttribute ("deviceType") : juce::String();
    }

    juce::String outputDevice() const
    {
        const auto setup = file.getXmlValue ("audioSetup");
        return setup != nullptr ? setup->getStringAttribute ("audioOutputDeviceName") : juce::String();
    }

    bool inputMuted() const { return file.getBoolValue ("shouldMuteInput", true); }

    juce::PropertiesFile file;
};

/** The width of the app's window once it has at least the editor's smallest width; 0 if
    no window appears. */
int windowWidthOnceSized (double seconds)
{
    constexpr int smallestEditorWidth = 708;
    const auto sizes = windowSizesUnder ("QV-Scope", seconds, [] (const WindowSizes& s)
                                         { return ! s.empty() && s.front().first >= smallestEditorWidth; });
    return sizes.empty() ? 0 : sizes.front().first;
}

float peakOf (const std::vector<float>& samples)
{
    float peak = 0.0f;
    for (const auto s : samples)
        peak = std::max (peak, std::abs (s));
    return peak;
}

/** The environment under which the app finds no JACK server. */
std::string noJackServer() { return "JACK_DEFAULT_SERVER=qvscope-none-" + std::to_string (getpid()); }

ChildProcess startApp (const std::string& home, std::vector<std::string> environment = {})
{
    std::vector<std::string> args { "env", "HOME=" + home };
    args.insert (args.end(), environment.begin(), environment.end());
    args.push_back (QVSCOPE_STANDALONE);
    return ChildProcess (args, home + "/app.log");
}
} // namespace

enum class Heard
{
    unchanged,
    folded,
    silence
};

struct AppCase
{
    const char* name;
    bool settingsSaved;
    bool muteSaved;
    bool monoSaved;
    Heard heard;
};

void PrintTo (const AppCase& c, std::ostream* out) { *out << c.name; }

class StandaloneApp : public JackTest
    , public ::testing::WithParamInterface<AppCase>
{
};

TEST_P (StandaloneApp, PlaysItsJackInputsThroughToItsOutputsAndKeepsTheSetUp)
{
    const auto& row = GetParam();
    JackLoop loop;
    ASSERT_TRUE (loop.isOpen());

    const auto home = makeHome();
    if (row.settingsSaved)
        writeFile (settingsFileIn (home), appSettings (jackSystemPorts, row.muteSaved, row.monoSaved ? monoOnStateText() : ""));

    auto app = startApp (home);

    const auto width = windowWidthOnceSized (20.0);
    ASSERT_GT (width, 0) << "no window titled QV-Scope\n"
                         << app.log();
    EXPECT_GE (width, 708);

    ASSERT_TRUE (loop.waitForPort ("QV-Scope:out_2", 20.0)) << app.log();
    ASSERT_TRUE (loop.connectThrough ("QV-Scope:in_1", "QV-Scope:in_2", "QV-Scope:out_1", "QV-Scope:out_2")) << app.log();

    const auto recording = loop.record (2 * sampleRate);
    ASSERT_FALSE (recording.left.empty()) << "nothing recorded\n"
                                          << app.log();

    if (row.heard == Heard::silence)
    {
        EXPECT_EQ (peakOf (recording.left), 0.0f) << "input not muted";
        EXPECT_EQ (peakOf (recording.right), 0.0f) << "input not muted";
    }
    else
    {
        const auto result = compareWithPlayed (recording, row.heard == Heard::folded);
        EXPECT_GE (result.matchedShare, 0.95) << (row.heard == Heard::folded ? "not folded to (L + R) / 2" : "not passed unchanged") << "\n"
                                              << app.log();
    }

    ASSERT_TRUE (app.interrupt (10.0)) << "did not quit cleanly\n"
                                       << app.log();

    const SavedSettings saved (home);
    EXPECT_EQ (saved.deviceType(), "JACK") << readFile (settingsFileIn (home));
    EXPECT_EQ (saved.inputMuted(), row.heard == Heard::silence) << readFile (settingsFileIn (home));
}

INSTANTIATE_TEST_SUITE_P (Standalone,
                          StandaloneApp,
                          ::testing::Values (
                              AppCase { "FirstStartChoosesJackAndListens", false, false, false, Heard::unchanged },
                              AppCase { "FoldedWithMonoSaved", true, false, true, Heard::folded },
                              AppCase { "SilentWithMutingSaved", true, true, false, Heard::silence }),
                          [] (const auto& testCase)
                          { return std::string (testCase.param.name); });

// No JACK server: the app opens ALSA's default device and keeps the framework's guard against
// feedback. A device that the framework picked by itself is not saved as a choice, so the next
// start is still a first one, and takes JACK once a server runs.
TEST (StandaloneAppWithoutJack, OpensItsWindowMutedAndTakesJackOnceAServerRuns)
{
    const auto home = makeHome();

    {
        auto app = startApp (home, { noJackServer() });

        EXPECT_GE (windowWidthOnceSized (20.0), 708) << app.log();
        std::this_thread::sleep_for (std::chrono::seconds (2));
        ASSERT_TRUE (app.isRunning()) << app.log();
        ASSERT_TRUE (app.interrupt (10.0)) << "did not quit cleanly\n"
                                           << app.log();

        const SavedSettings saved (home);
        EXPECT_NE (saved.deviceType(), "JACK") << readFile (settingsFileIn (home));
        EXPECT_TRUE (saved.inputMuted()) << readFile (settingsFileIn (home));
    }

    JackServer server;
    ASSERT_TRUE (server.isReady()) << server.log();
    JackLoop loop;
    ASSERT_TRUE (loop.isOpen());

    auto app = startApp (home);
    EXPECT_TRUE (loop.waitForPort ("QV-Scope:out_2", 20.0)) << app.log();
    ASSERT_TRUE (app.interrupt (10.0)) << app.log();
    const SavedSettings saved (home);
    EXPECT_EQ (saved.deviceType(), "JACK") << readFile (settingsFileIn (home));
    EXPECT_FALSE (saved.inputMuted()) << readFile (settingsFileIn (home));
}

// An unmuted input is unmuted for the device it was chosen for. The same ALSA device and the same
// saved muting (off) in each row; only the saved device differs. Where it is that ALSA device, the
// app listens, which shows that the device really delivers its input. Where it is a JACK server
// that is not running, or a sound card that is gone, the framework falls back to ALSA's default
// device, the test's, and the app must not listen there; the device and its muting stay saved
// for when it is back.
struct AlsaCase
{
    const char* name;
    std::string savedSetup;
    bool heard;
};

void PrintTo (const AlsaCase& c, std::ostream* out) { *out << c.name; }

class StandaloneAppOnAlsa : public ::testing::TestWithParam<AlsaCase>
{
};

TEST_P (StandaloneAppOnAlsa, ListensOnlyOnTheDeviceItsInputWasUnmutedFor)
{
    const auto& row = GetParam();
    const auto home = makeHome();
    AlsaFileDevice device (home);
    ASSERT_TRUE (device.isOpen());
    writeFile (settingsFileIn (home), appSettings (row.savedSetup, false));

    auto app = startApp (home, { noJackServer() });

    EXPECT_GE (windowWidthOnceSized (20.0), 708) << app.log();
    ASSERT_TRUE (device.waitForFramesPlayed (2 * sampleRate, 20.0)) << "nothing played on the test's device\n"
                                                                    << app.log();
    ASSERT_TRUE (app.interrupt (10.0)) << "did not quit cleanly\n"
                                       << app.log();

    const auto played = device.played();

    if (row.heard)
    {
        // The second before quitting, long after the holder's start, which mutes for an instant.
        std::vector<float> signal;
        for (std::int64_t frame = 0; frame < sampleRate; ++frame)
            for (int ch = 0; ch < 2; ++ch)
                signal.push_back (testSample (ch, frame));

        const auto last = played.data() + played.size() - signal.size();
        EXPECT_GT (loudnessOf (last, signal.size()), 0.5 * loudnessOf (signal.data(), signal.size())) << "input not passed through";
    }
    else
    {
        EXPECT_EQ (peakOf (played), 0.0f) << "input not muted";
    }

    const SavedSettings saved (home);
    const auto setup = juce::parseXML (row.savedSetup);
    EXPECT_EQ (saved.deviceType(), setup->getStringAttribute ("deviceType")) << readFile (settingsFileIn (home));
    EXPECT_EQ (saved.outputDevice(), setup->getStringAttribute ("audioOutputDeviceName")) << readFile (settingsFileIn (home));
    EXPECT_FALSE (saved.inputMuted()) << readFile (settingsFileIn (home));
}

INSTANTIATE_TEST_SUITE_P (Standalone,
                          StandaloneAppOnAlsa,
                          ::testing::Values (
                              AlsaCase { "ListensOnTheAlsaDeviceItWasUnmutedFor", alsaDevice (AlsaFileDevice::name), true },
                              AlsaCase { "MutedOnAlsaWhenTheJackServerItWasUnmutedForIsNotRunning", jackSystemPorts, false },
                              AlsaCase { "MutedOnAlsasDefaultWhenTheCardItWasUnmutedForIsGone", alsaDevice ("Unplugged card"), false }),
                          [] (const auto& testCase)
                          { return std::string (testCase.param.name); });
