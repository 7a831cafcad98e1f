// The built standalone app on a JACK server of the test's own: a JACK client plays a known
// stereo signal into the app's inputs and reads its outputs back.

#include "FormatTestSupport.h"

#include <filesystem>

using namespace formats;

namespace
{
/** The app's settings as its audio settings dialog leaves them after a user has picked the
    JACK server's system ports, both channels each way, and turned off the input muting that
    guards against feedback; with the plug-in's state when one is given. */
std::string appSettings (const std::string& pluginState)
{
    std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                       "<PROPERTIES>\n"
                       "  <VALUE name=\"audioSetup\">\n"
                       "    <DEVICESETUP deviceType=\"JACK\" audioOutputDeviceName=\"system\" audioInputDeviceName=\"system\"\n"
                       "                 audioDeviceRate=\"48000.0\" audioDeviceBufferSize=\"256\"\n"
                       "                 audioDeviceInChans=\"11\" audioDeviceOutChans=\"11\"/>\n"
                       "  </VALUE>\n"
                       "  <VALUE name=\"shouldMuteInput\" val=\"0\"/>\n";

    if (! pluginState.empty())
        text += "  <VALUE name=\"filterState\" val=\"" + pluginState + "\"/>\n";

    return text + "</PROPERTIES>\n";
}
} // namespace

struct AppCase
{
    const char* name;
    bool monoSaved;
};

void PrintTo (const AppCase& c, std::ostream* out) { *out << c.name; }

class StandaloneApp : public JackTest
    , public ::testing::WithParamInterface<AppCase>
{
};

TEST_P (StandaloneApp, PlaysItsJackInputsThroughToItsOutputs)
{
    JackLoop loop;
    ASSERT_TRUE (loop.isOpen());

    // A home of its own: the app keeps its settings in ~/.config/QV-Scope.settings.
    const auto home = makeTempFolder();
    std::filesystem::create_directories (home + "/.config");
    writeFile (home + "/.config/QV-Scope.settings", appSettings (GetParam().monoSaved ? monoOnStateText() : ""));

    ChildProcess app ({ "env", "HOME=" + home, QVSCOPE_STANDALONE }, home + "/app.log");

    const auto windows = windowSizesUnder ("QV-Scope", 20.0);
    ASSERT_FALSE (windows.empty()) << "no window titled QV-Scope\n"
                                   << app.log();
    EXPECT_GE (windows.front().first, 708);

    ASSERT_TRUE (loop.waitForPort ("QV-Scope:out_2", 20.0)) << app.log();
    ASSERT_TRUE (loop.connectThrough ("QV-Scope:in_1", "QV-Scope:in_2", "QV-Scope:out_1", "QV-Scope:out_2"));

    const auto result = compareWithPlayed (loop.record (2 * sampleRate), GetParam().monoSaved);
    EXPECT_GE (result.matchedShare, 0.95) << (GetParam().monoSaved ? "not folded to (L + R) / 2" : "not passed unchanged") << "\n"
                                          << app.log();
    EXPECT_TRUE (app.isRunning()) << app.log();
}

INSTANTIATE_TEST_SUITE_P (Standalone,
                          StandaloneApp,
                          ::testing::Values (AppCase { "Unchanged", false },
                                             AppCase { "FoldedWithMonoSaved", true }),
                          [] (const auto& testCase)
                          { return std::string (testCase.param.name); });
