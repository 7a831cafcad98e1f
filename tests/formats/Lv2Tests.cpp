// The built LV2 bundle in Debian's LV2 hosts: lilv's lv2info reads what a host sees, and jalv
// loads it on a JACK server of the test's own, with and without its window.

#include "FormatTestSupport.h"
#include "ui/Layout.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

using namespace formats;

namespace
{
// Taken from the build; given to lv2info and jalv, and also the start of the state key written
// into the saved state below.
const std::string pluginUri = QVSCOPE_LV2_URI;

/** Points lilv at the build's bundle alone, not at anything installed. */
void useBuiltBundle()
{
    // LV2_PATH lists folders that contain bundles, so it gets the bundle's parent folder;
    // overwrite is on, so a path from the caller's environment is replaced before any host starts.
    setenv ("LV2_PATH", std::filesystem::path (QVSCOPE_LV2_BUNDLE).parent_path().c_str(), 1);
}

/** The block that lv2info prints for one port. */
std::string portBlock (const std::string& info, int index)
{
    // The colon after the number keeps index 1 from matching the heading of port 10.
    const auto start = info.find ("\tPort " + std::to_string (index) + ":\n");
    if (start == std::string::npos)
        return {};
    // Searching from start + 1 skips this block's own heading; for the last port no next heading
    // is found, and npos - start still reaches past the end, so the block runs to the end of the
    // output.
    return info.substr (start, info.find ("\tPort ", start + 1) - start);
}

/** The Turtle statement about one of the plug-in's parameters in the bundle's description. */
std::string parameterBlock (const std::string& id)
{
    const auto ttl = readFile (std::string (QVSCOPE_LV2_BUNDLE) + "/dsp.ttl");
    // The trailing newline makes the match exact: "plug:phase\n" cannot match
    // "plug:phaseNegative\n".
    const auto start = ttl.find ("plug:" + id + "\n");
    if (start == std::string::npos)
        return {};
    // A statement ends at " .\n"; if none follows, the rest of the file is returned.
    return ttl.substr (start, ttl.find (" .\n", start) - start);
}
} // namespace

// The expected lines keep lv2info's column padding, so a field printed under another heading or
// with other spacing does not match.
TEST (Lv2Bundle, Lv2InfoShowsTheIdentityTheX11WindowAndTheState)
{
    useBuiltBundle();
    int exitCode = -1;
    const auto info = runAndRead ({ "lv2info", pluginUri }, exitCode);
    ASSERT_EQ (exitCode, 0) << info;

    for (const auto* expected : { "\tName:              QV-Scope\n", "\tAuthor:            Tessavik\n", "\t\t\tClass:  http://lv2plug.in/ns/extensions/ui#X11UI\n", "\tExtension Data:    http://lv2plug.in/ns/ext/state#interface\n" })
        EXPECT_NE (info.find (expected), std::string::npos) << expected << "\nin:\n"
                                                            << info;

    // Only index 9 is checked: a heading there means at least ten ports, so a count of nine or
    // fewer passes this check.
    EXPECT_EQ (info.find ("\tPort 9:"), std::string::npos) << "ports beyond the stereo layout's";
}

TEST (Lv2Bundle, AudioPortsFollowTheStereoLayout)
{
    useBuiltBundle();
    int exitCode = -1;
    const auto info = runAndRead ({ "lv2info", pluginUri }, exitCode);
    ASSERT_EQ (exitCode, 0) << info;

    struct Port
    {
        int index;
        const char *direction, *symbol, *side;
    };

    // Indices 0 and 1 are inputs and 2 and 3 outputs, and in each direction _1 is the left side
    // and _2 the right side of its port group.
    for (const auto& port : { Port { 0, "InputPort", "audio_in_1", "left" },
                              Port { 1, "InputPort", "audio_in_2", "right" },
                              Port { 2, "OutputPort", "audio_out_1", "left" },
                              Port { 3, "OutputPort", "audio_out_2", "right" } })
    {
        const auto block = portBlock (info, port.index);
        EXPECT_NE (block.find ("lv2core#AudioPort"), std::string::npos) << block;
        EXPECT_NE (block.find (std::string ("lv2core#") + port.direction), std::string::npos) << block;
        // The trailing newline keeps audio_in_1 from matching a longer symbol such as audio_in_10.
        EXPECT_NE (block.find (std::string ("Symbol:      ") + port.symbol + "\n"), std::string::npos) << block;
        EXPECT_NE (block.find (std::string ("port-groups#") + port.side + "\n"), std::string::npos) << block;
    }
}

TEST (Lv2Bundle, MonoIsAToggleAndTheMetersRangeFromZeroToOne)
{
    // Reads dsp.ttl straight from the bundle, so no LV2_PATH is needed here.
    const auto mono = parameterBlock ("mono");
    EXPECT_NE (mono.find ("rdfs:label \"Mono\""), std::string::npos) << mono;
    EXPECT_NE (mono.find ("lv2:toggled"), std::string::npos) << mono;

    for (const auto* meter : { "inputLeft", "inputRight", "vectorX", "vectorY", "phase", "vectorXNegative", "vectorYNegative", "phaseNegative", "dspMeterMarker" })
    {
        const auto block = parameterBlock (meter);
        // The minimum and maximum must sit next to each other, minimum first, with exactly ";\n\t"
        // between them.
        EXPECT_NE (block.find ("lv2:minimum 0 ;\n\tlv2:maximum 1"), std::string::npos) << meter << ": " << block;
    }
}

//==============================================================================
class Jalv : public JackTest
{
protected:
    void SetUp() override
    {
        // Runs first so that the test's own server is up before the loop client below connects to
        // it.
        JackTest::SetUp();
        useBuiltBundle();
        loop = std::make_unique<JackLoop>();
        ASSERT_TRUE (loop->isOpen()) << server->log();
    }

    std::unique_ptr<ChildProcess> startJalv (std::vector<std::string> args, const std::vector<std::string>& options)
    {
        // With -n the JACK client is named qvscope-lv2, and every port name in these tests starts
        // with that name.
        args.insert (args.end(), { "-x", "-n", "qvscope-lv2" });
        args.insert (args.end(), options.begin(), options.end());
        args.push_back (pluginUri);
        // Each start gets a fresh folder, so its log holds only this run's output.
        return std::make_unique<ChildProcess> (args, makeTempFolder() + "/jalv.log");
    }

    /** Plays the test signal through the plug-in and compares what comes back. */
    void expectPlayedThrough (ChildProcess& jalv, bool folded)
    {
        // The last audio port appearing serves as the sign that the client has registered its
        // ports and can be connected.
        ASSERT_TRUE (loop->waitForPort ("qvscope-lv2:audio_out_2", 20.0)) << jalv.log();
        ASSERT_TRUE (loop->connectThrough ("qvscope-lv2:audio_in_1", "qvscope-lv2:audio_in_2", "qvscope-lv2:audio_out_1", "qvscope-lv2:audio_out_2"))
            << jalv.log();

        // Two seconds are 96000 frames, twice the looped signal's length, so a delay anywhere
        // within one loop still leaves whole blocks to compare.
        const auto result = compareWithPlayed (loop->record (2 * sampleRate), folded);
        EXPECT_GE (result.matchedShare, 0.95) << (folded ? "not folded to (L + R) / 2" : "not passed unchanged") << "\n"
                                              << jalv.log();
        // The host must still be running after playing, not just have passed audio before it
        // ended.
        EXPECT_TRUE (jalv.isRunning()) << jalv.log();
    }

    std::unique_ptr<JackLoop> loop;
};

TEST_F (Jalv, ListsMonoAndTheMetersAsTheHostsControls)
{
    // Console hosts print what they are told as they are told it only with line-buffered output.
    auto jalv = startJalv ({ "stdbuf", "-oL", "jalv" }, {});
    ASSERT_TRUE (loop->waitForPort ("qvscope-lv2:audio_out_2", 20.0)) << jalv->log();
    // The command goes in through the child's stdin pipe, which stays open so jalv keeps running
    // afterwards.
    jalv->send ("controls\n");

    std::string log;
    // Polls for up to 50 × 100 ms = 5 s until the last expected control appears in the log.
    for (int i = 0; i < 50 && log.find ("vectorYNegative") == std::string::npos; ++i)
    {
        std::this_thread::sleep_for (std::chrono::milliseconds (100));
        log = jalv->log();
    }

    // jalv names a parameter after the last part of its URI.
    for (const auto* id : { "mono", "inputLeft", "phase", "dspMeterMarker", "vectorYNegative" })
        EXPECT_NE (log.find (std::string ("qv_scope_") + id + " = 0.000000"), std::string::npos) << id << "\n"
                                                                                                 << log;
}

struct PlayCase
{
    const char* name;
    const char* program;
    // The placeholder is replaced with a real folder in the test body, since each run needs a
    // folder of its own.
    std::vector<std::string> options; // "STATE" stands for a saved state folder with Mono on
    bool folded;
};

// Makes gtest print the case's name in place of the raw bytes of the struct.
void PrintTo (const PlayCase& c, std::ostream* out) { *out << c.name; }

class JalvPlays : public Jalv
    , public ::testing::WithParamInterface<PlayCase>
{
};

TEST_P (JalvPlays, TheTestSignalThroughThePlugIn)
{
    auto options = GetParam().options;

    for (auto& option : options)
    {
        if (option != "STATE")
            continue;

        // A session's saved state as lilv writes it: the framework's state string with Mono on.
        option = makeTempFolder();
        // The key is the plug-in URI plus ":StateString", and its value is the same text the
        // plug-in writes with Mono on.
        writeFile (option + "/state.ttl",
                   "@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n"
                   "@prefix pset: <http://lv2plug.in/ns/ext/presets#> .\n"
                   "@prefix state: <http://lv2plug.in/ns/ext/state#> .\n\n"
                   "<> a pset:Preset ;\n"
                   "\tlv2:appliesTo <"
                       + pluginUri + "> ;\n"
                                     "\tstate:state [\n"
                                     "\t\t<"
                       + pluginUri + ":StateString> \"" + monoOnStateText() + "\"\n"
                                                                              "\t] .\n");
    }

    // Each row names its own host: the row that sets Mono with -c uses jalv.gtk3.
    auto jalv = startJalv ({ GetParam().program }, options);
    expectPlayedThrough (*jalv, GetParam().folded);
}

// The generator names each instance after its row, so "Unchanged" appears in the test's full name.
INSTANTIATE_TEST_SUITE_P (Jalv,
                          JalvPlays,
                          ::testing::Values (PlayCase { "Unchanged", "jalv", {}, false },
                                             PlayCase { "FoldedWithMonoSetByTheHost", "jalv.gtk3", { "-c", "qv_scope_mono=1" }, true },
                                             PlayCase { "FoldedWithMonoFromASavedState", "jalv", { "-l", "STATE" }, true }),
                          [] (const auto& testCase)
                          { return std::string (testCase.param.name); });

TEST_F (Jalv, EmbedsTheWindowAtItsRememberedSizeWhilePlaying)
{
    auto jalv = startJalv ({ "jalv.gtk3" }, { "-s" });

    // jalv titles its window after the plug-in and embeds the plug-in's own X11 window in it,
    // at the default size, since the test's settings folder is empty.
    const auto atDefaultSize = [] (const WindowSizes& s)
    { return std::count (s.begin(), s.end(), std::pair (layout::designSize.width, layout::designSize.height)); };
    // Accepts once two windows have the design size: the plug-in's own window and one that holds
    // it.
    const auto sizes = windowSizesUnder ("QV-Scope", 20.0, [&] (const WindowSizes& s)
                                         { return atDefaultSize (s) >= 2; });
    ASSERT_FALSE (sizes.empty()) << "no window titled QV-Scope\n"
                                 << jalv->log();
    // Checked again because windowSizesUnder returns the last sizes it read even when the
    // condition never accepted them.
    EXPECT_GE (atDefaultSize (sizes), 2) << jalv->log();

    // Plays with the window still open, so the UI and the audio path are checked together.
    expectPlayedThrough (*jalv, false);
}
