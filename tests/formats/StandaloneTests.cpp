// The built standalone app on a JACK server of the test's own: a JACK client plays a known
// stereo signal into the app's inputs and reads its outputs back.

#include "FormatTestSupport.h"

#include <juce_data_structures/juce_data_structures.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <thread>

#include <unistd.h>

using namespace formats;

namespace
{
/** The app's settings as its audio settings dialog leaves them after a user has picked the
    JACK server's system ports, both channels each way, and set the input muting that guards
    against feedback; with the plug-in's state when one is given. */
std::string appSettings (bool muted, const std::string& pluginState)
{
    std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                       "<PROPERTIES>\n"
                       "  <VALUE name=\"audioSetup\">\n"
                       "    <DEVICESETUP deviceType=\"JACK\" audioOutputDeviceName=\"system\" audioInputDeviceName=\"system\"\n"
                       "                 audioDeviceRate=\"48000.0\" audioDeviceBufferSize=\"256\"\n"
                       "                 audioDeviceInChans=\"11\" audioDeviceOutChans=\"11\"/>\n"
                       "  </VALUE>\n"
                       "  <VALUE name=\"shouldMuteInput\" val=\""
                       + std::string (muted ? "1" : "0") + "\"/>\n";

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
        writeFile (settingsFileIn (home), appSettings (row.muteSaved, row.monoSaved ? monoOnStateText() : ""));

    auto app = startApp (home);

    const auto width = windowWidthOnceSized (20.0);
    ASSERT_GT (width, 0) << "no window titled QV-Scope\n"
                         << app.log();
    EXPECT_GE (width, 708);

    ASSERT_TRUE (loop.waitForPort ("QV-Scope:out_2", 20.0)) << app.log();
    ASSERT_TRUE (loop.connectThrough ("QV-Scope:in_1", "QV-Scope:in_2", "QV-Scope:out_1", "QV-Scope:out_2"));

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
        auto app = startApp (home, { "JACK_DEFAULT_SERVER=qvscope-none-" + std::to_string (getpid()) });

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
