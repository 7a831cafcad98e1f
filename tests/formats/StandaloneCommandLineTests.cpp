// The standalone app's command line: what it prints must come out on a machine with no display
// and no sound card (a package build, a terminal over ssh), and open nothing on one that has them.

#include "FormatTestSupport.h"

#include <chrono>
#include <filesystem>
#include <thread>

#include <sys/wait.h>

using namespace formats;

namespace
{
struct Answer
{
    bool ended = false;
    int status = -1;
    std::string printed; // both outputs
};

/** Runs the app with no display, no JACK server and an empty home, and waits for it up to ten
    seconds: one that opened its window or a device would still be running. */
Answer runAppWith (const std::vector<std::string>& appArgs, const std::string& home)
{
    std::vector<std::string> args { "env", "-u", "DISPLAY", "-u", "WAYLAND_DISPLAY", "HOME=" + home, "JACK_DEFAULT_SERVER=qvscope-none-" + std::to_string (getpid()), QVSCOPE_STANDALONE };
    args.insert (args.end(), appArgs.begin(), appArgs.end());

    ChildProcess app (args, home + "/output.txt");
    Answer answer;

    for (int waited = 0; waited < 200 && app.isRunning(); ++waited)
        std::this_thread::sleep_for (std::chrono::milliseconds (50));

    answer.ended = ! app.isRunning();
    const auto status = app.stop();
    answer.status = WIFEXITED (status) ? WEXITSTATUS (status) : -1;
    answer.printed = app.log();
    return answer;
}

bool isEmptyFolder (const std::string& folder)
{
    // The output file is the test's own.
    for (const auto& entry : std::filesystem::directory_iterator (folder))
        if (entry.path().filename() != "output.txt")
            return false;

    return true;
}
} // namespace

TEST (StandaloneCommandLine, VersionPrintsTheBuildsVersionWithoutADisplay)
{
    const auto home = makeTempFolder();
    const auto answer = runAppWith ({ "--version" }, home);

    ASSERT_TRUE (answer.ended) << "still running: it opened something\n"
                               << answer.printed;
    EXPECT_EQ (answer.status, 0);
    EXPECT_EQ (answer.printed, "qv-scope " QVSCOPE_VERSION "\n");
    EXPECT_TRUE (isEmptyFolder (home)) << "settings written";
}

TEST (StandaloneCommandLine, HelpListsItsOptionsAndExitStatusWithoutADisplay)
{
    for (const auto* flag : { "--help", "-h" })
    {
        const auto home = makeTempFolder();
        const auto answer = runAppWith ({ flag }, home);

        ASSERT_TRUE (answer.ended) << flag << ": still running: it opened something\n"
                                   << answer.printed;
        EXPECT_EQ (answer.status, 0) << flag;
        EXPECT_EQ (answer.printed.rfind ("Usage: qv-scope", 0), 0u) << answer.printed;

        for (const auto* entry : { "\n  -h, --help ", "\n      --version ", "\nExit status:\n  0  ", "\n  2  " })
            EXPECT_NE (answer.printed.find (entry), std::string::npos) << flag << ": no '" << entry << "' in\n"
                                                                       << answer.printed;

        EXPECT_TRUE (isEmptyFolder (home)) << flag << ": settings written";
    }
}

// A mistyped option says so instead of opening the window and the sound card.
TEST (StandaloneCommandLine, AnUnknownArgumentExitsTwoAndOpensNothing)
{
    for (const auto* arg : { "--verison", "song.wav" })
    {
        const auto home = makeTempFolder();
        const auto answer = runAppWith ({ arg }, home);

        ASSERT_TRUE (answer.ended) << arg << ": still running: it opened something\n"
                                   << answer.printed;
        EXPECT_EQ (answer.status, 2) << arg;
        EXPECT_NE (answer.printed.find (std::string ("unknown argument ") + arg), std::string::npos) << answer.printed;
        EXPECT_TRUE (isEmptyFolder (home)) << arg << ": settings written";
    }
}
