// qvscope-render's command line: help, version and the specifications listed, every option as
// the help shows it and the parser takes it, usage errors with their reasons and exit status,
// values taken as far as they can be (a moment past the end, a window's size), and the test
// signal, which needs no input. InputsAndOutputsTests.cpp has what a run reads and writes.

#include "RenderTestSupport.h"
#include "model/Specifications.h"
#include "run/CommandLine.h"
#include "ui/Layout.h"

#include <cctype>
#include <set>
#include <sstream>

using namespace rendertest;

namespace
{
// Joins the arguments with single spaces, only so that a failing expectation names the command
// that was run; no arguments give an empty string.
juce::String describe (const std::vector<juce::String>& args)
{
    juce::StringArray list;

    for (const auto& arg : args)
        list.add (arg);

    return list.joinIntoString (" ");
}

// The options that the help gives an entry of their own: the lines that start with them,
// "-o, --output PATH" giving both names.
std::set<std::string> optionsTheHelpLists (const std::string& help)
{
    std::set<std::string> options;
    // The help is read line by line, and each line that lists options yields one or two names.
    std::istringstream lines (help);

    for (std::string line; std::getline (lines, line);)
    {
        // Only indented lines are entries, so headings and blank lines are skipped.
        if (line.empty() || line.front() != ' ')
            continue;

        std::istringstream words (line);
        // Reads words for as long as they start with '-'. For "  -o, --output PATH", "-o," is
        // stored as "-o" and the comma says another name follows; "--output" has no comma, so the
        // loop stops before PATH. An exit-status line such as "  0  ..." stops at its first word.
        for (std::string word; words >> word && word.front() == '-';)
        {
            const auto listed = word.back() == ',';
            options.insert (listed ? word.substr (0, word.size() - 1) : word);

            if (! listed)
                break;
        }
    }

    return options;
}

// The names of the options in the table the parser takes them by.
std::set<std::string> optionsInTheTable()
{
    // A set, so an option the table held twice would still be counted once and compared as one
    // name.
    std::set<std::string> names;

    for (const auto& option : commandline::optionTable())
    {
        names.insert (option.name);
        // Options with no short name leave shortName null and contribute only their long name.
        if (option.shortName != nullptr)
            names.insert (option.shortName);
    }

    return names;
}
} // namespace

TEST (RenderCommandLine, HelpListsEveryOptionAndEveryExitStatusAndExitsZero)
{
    const auto options = optionsInTheTable();
    for (const auto* known : { "--output", "-o", "--loudness", "--help", "--version" })
        ASSERT_EQ (options.count (known), 1u) << known << " not in the table";

    for (const auto* flag : { "--help", "-h" })
    {
        const auto run = render ({ flag });
        EXPECT_EQ (run.status, 0);
        EXPECT_TRUE (run.err.empty()) << run.err;

        // Set equality works both ways: an option with no help entry fails, and so does a help
        // entry with no row in the table.
        EXPECT_EQ (optionsTheHelpLists (run.out), options);
        EXPECT_NE (run.out.find ("Hidden files and folders (names that start with a dot) are skipped"), std::string::npos);

        const auto exitStatus = run.out.find ("\nExit status:\n");
        ASSERT_NE (exitStatus, std::string::npos) << run.out;
        // The search starts at the heading, so each status must appear after it. The two leading
        // spaces mark it as an entry, and the two trailing spaces keep, for example, "1" from
        // matching a longer number.
        for (const auto* status : { "\n  0  ", "\n  1  ", "\n  2  ", "\n  3  " })
            EXPECT_NE (run.out.find (status, exitStatus), std::string::npos) << status;
    }
}

// Each option as --help shows it and as the parser takes it: by either name, its value after it or
// after "=", and a switch refusing a value. A row whose help or parsing is forgotten fails here.
TEST (RenderCommandLine, EveryOptionInTheTableIsInTheHelpAndTakenByTheParser)
{
    // Calls the parser's own usage text directly, without running the tool, so that each row can
    // be looked up in it.
    const auto help = commandline::usage();
    const std::string input = "mix.wav";

    for (const auto& option : commandline::optionTable())
    {
        // Rebuilds the entry as the help prints it: "-o, --output" for an option with a short
        // name, otherwise four spaces in place of the four characters "-o, ", so long names line
        // up in one column.
        std::string listed = option.shortName != nullptr ? std::string (option.shortName) + ", " + option.name : std::string ("    ") + option.name;
        if (option.valueName != nullptr)
            listed += std::string (" ") + option.valueName;

        // The "\n  " prefix anchors the match at the start of an indented line, so it cannot be
        // found in the middle of another entry's description.
        const auto at = help.find ("\n  " + listed);
        ASSERT_NE (at, std::string::npos) << listed << " not in the help:\n"
                                          << help;
        // The index skips "\n  " (3 characters) and the listed text. The next character must be
        // whitespace, so a match that is only the beginning of a longer entry, such as listed
        // followed by '-', fails.
        EXPECT_TRUE (std::isspace (help[at + 3 + listed.size()])) << listed << " is the start of another";

        std::vector<std::vector<std::string>> spellings;

        // Each spelling places the input first, so args[1] is always the option spelling named in
        // a failure message.
        for (const auto* name : { option.name, option.shortName })
        {
            if (name == nullptr)
                continue;

            if (option.valueName != nullptr)
                spellings.push_back ({ input, name, option.example });
            else
                spellings.push_back ({ input, name });
        }

        // The "=" form is only tried with the long name.
        if (option.valueName != nullptr)
            spellings.push_back ({ input, std::string (option.name) + "=" + option.example });

        // mix.wav is never created. Only parse is called, and it must accept each spelling without
        // reading anything.
        for (const auto& args : spellings)
            EXPECT_NO_THROW (commandline::parse (args)) << args[1];

        // Switches must refuse "=yes" with exactly this message. A normal return is reported as a
        // failure. Any other exception type escapes the catch and fails the test.
        if (option.valueName == nullptr)
        {
            try
            {
                commandline::parse (std::vector<std::string> { input, std::string (option.name) + "=yes" });
                ADD_FAILURE() << option.name << "=yes was taken";
            }
            catch (const commandline::UsageError& e)
            {
                EXPECT_EQ (e.message, juce::String (option.name) + " takes no value");
            }
        }
    }
}

TEST (RenderCommandLine, VersionPrintsTheBuildsVersionAndExitsZero)
{
    // Inputs beside it are neither read nor drawn, as with --help.
    Folder folder;
    const auto input = writeKnownWav (folder / "mix.wav");

    // --version is tried alone and after an input, and both must give the same single line.
    for (const auto& args : std::vector<std::vector<juce::String>> { { "--version" }, { input.getFullPathName(), "--version" } })
    {
        const auto run = render (args);
        EXPECT_EQ (run.status, 0) << describe (args);
        // Compared whole: one line holding the tool's name and the build's version, with nothing
        // else written to stdout.
        EXPECT_EQ (run.out, "qvscope-render " QVSCOPE_VERSION "\n") << describe (args);
        EXPECT_TRUE (run.err.empty()) << run.err;
    }

    EXPECT_FALSE ((folder / "mix.wav.png").exists());
}

// --spec list shows every specification with its limits and where they come from, and reads
// nothing, as --help does.
TEST (RenderCommandLine, SpecListShowsEverySpecificationsLimitsAndExitsZero)
{
    Folder folder;
    const auto input = writeKnownWav (folder / "mix.wav");
    const auto run = render ({ input.getFullPathName(), "--spec", "list" });
    EXPECT_EQ (run.status, 0) << run.err;
    EXPECT_TRUE (run.err.empty()) << run.err;

    for (const auto& spec : specifications::all())
    {
        // The leading "\n" and trailing space make the match start a line and end the name, so a
        // name that is a prefix of another cannot match the longer one.
        const auto line = std::string (spec.name) + " ";
        const auto at = run.out.find ("\n" + line);
        ASSERT_NE (at, std::string::npos) << spec.name << " is not listed:\n"
                                          << run.out;
        // Cuts out just that specification's line. If it is the last line and has no newline, find
        // returns npos and substr takes the rest of the output.
        const auto listed = run.out.substr (at + 1, run.out.find ('\n', at + 1) - at - 1);

        EXPECT_NE (listed.find (spec.source), std::string::npos) << listed;

        // Each limit's value must appear on the specification's own line; the option name only
        // labels the failure.
        for (const auto& [option, value] : spec.limits)
            EXPECT_NE (listed.find (value), std::string::npos) << option << ": " << listed;
    }

    EXPECT_FALSE ((folder / "mix.wav.png").exists());
}

TEST (RenderCommandLine, UsageErrorsExitTwoWithTheReasonAndWriteNothing)
{
    Folder folder;
    const auto input = writeKnownWav (folder / "mix.wav").getFullPathName();
    (folder / "a").createDirectory();
    (folder / "b").createDirectory();
    // The same file name in two folders, written into one output folder, would give one picture
    // name for both.
    const auto twinA = writeKnownWav ((folder / "a").getChildFile ("take.wav")).getFullPathName();
    const auto twinB = writeKnownWav ((folder / "b").getChildFile ("take.wav")).getFullPathName();
    const auto out = (folder / "out").getFullPathName();

    // A WAV named like a picture, and a folder with the picture of an earlier run in it.
    const auto wavNamedPng = writeKnownWav (folder / "take.png").getFullPathName();
    (folder / "earlier").createDirectory();
    const auto earlierInput = writeKnownWav ((folder / "earlier").getChildFile ("mix.wav")).getFullPathName();
    const auto earlierPicture = (folder / "earlier").getChildFile ("mix.wav.png");
    ASSERT_TRUE (earlierPicture.replaceWithText ("the picture of an earlier run"));

    struct Case
    {
        std::vector<juce::String> args;
        std::string reason;
    };

    // The expected reasons quote the full path, so they are built from the paths made above.
    const auto spreadsheetOverInput = "the spreadsheet " + input.toStdString() + " would overwrite the input";
    const auto pageOver = [] (const char* what, const juce::String& path)
    { return "the page " + path.toStdString() + " would overwrite " + what + " " + path.toStdString(); };
    // Each reason is matched as a substring of stderr, so it may be only part of the message.
    const std::vector<Case> cases {
        { {}, "no input file" },
        { { "--json" }, "no input file" },
        { { "--bogus", input }, "unknown option --bogus" },
        { { input, "--size", "1180" }, "--size wants WIDTHxHEIGHT" },
        { { input, "--size", "-5x10" }, "--size wants WIDTHxHEIGHT" },
        { { input, "--at", "-1" }, "--at wants a number of seconds" },
        { { input, "--at", "soon" }, "--at wants a number of seconds" },
        { { input, "--block", "8" }, "--block wants a whole number of frames from 16 to 8192" },
        { { input, "--block", "100000" }, "--block wants a whole number of frames from 16 to 8192" },
        { { input, "--block" }, "--block needs a value" },
        { { input, "--mono=yes" }, "--mono takes no value" },
        { { input, "--spec", "ebu" }, "--spec: no specification is named 'ebu' (--spec list shows them)" },
        { { input, "--spec" }, "--spec needs a value" },
        { { input, "--spec", "ebu-r128", "--spec=atsc-a85" }, "--spec is given twice, as ebu-r128 and as atsc-a85: a file is judged by one specification" },
        { { input, "--spec", "list", "--spec", "ebu-r128" }, "--spec is given twice, as list and as ebu-r128" },
        { { twinA, twinB, "-o", out }, "two inputs would write the same picture" },
        { { (folder / "a").getFullPathName(), (folder / "b").getFullPathName(), "--timeline", out }, "two inputs would write the same picture" },
        { { wavNamedPng, "-o", wavNamedPng }, "would overwrite the input" },
        { { wavNamedPng, "--timeline", wavNamedPng, "-o", out + "/take.png" }, "would overwrite the input" },
        { { earlierInput, earlierPicture.getFullPathName() }, "would overwrite the input" },
        { { input, "--csv", input }, spreadsheetOverInput },
        { { input, "--html", input }, pageOver ("the input", input) },
        { { input, "--html", out + "/run", "--csv", out + "/run" }, pageOver ("the spreadsheet", out + "/run") },
        { { input, "--html", out + "/mix.png", "-o", out + "/mix.png" }, pageOver ("the picture", out + "/mix.png") },
        { { input, "--csv", out + "/mix.png", "-o", out + "/mix.png" }, "the spreadsheet " + (out + "/mix.png").toStdString() + " would overwrite the picture" },
    };

    for (const auto& c : cases)
    {
        const auto run = render (c.args);
        // Every case must exit with 2, say its reason and write nothing to stdout.
        EXPECT_EQ (run.status, 2) << describe (c.args);
        EXPECT_NE (run.err.find (c.reason), std::string::npos) << describe (c.args) << ": " << run.err;
        EXPECT_TRUE (run.out.empty()) << describe (c.args);
    }

    EXPECT_FALSE ((folder / "mix.wav.png").exists());
    // The out folder must not have been created, even by cases that name paths inside it.
    EXPECT_FALSE ((folder / "out").exists());
    EXPECT_EQ (earlierPicture.loadFileAsString(), "the picture of an earlier run");
    // Reopens take.png as a WAV. A reader that exists and has the length it was written with shows
    // the file still holds the input.
    std::unique_ptr<juce::AudioFormatReader> named (juce::WavAudioFormat().createReaderFor ((folder / "take.png").createInputStream().release(), true));
    ASSERT_NE (named, nullptr) << "the input named like a picture was overwritten";
    EXPECT_EQ (named->lengthInSamples, 24000);
}

TEST (RenderCommandLine, AnEmptyArgumentIsAUsageErrorAndNothingIsWritten)
{
    // Taken as a path, it would be the current folder and every file under it.
    Folder folder;
    writeKnownWav (folder / "mix.wav");
    struct InFolder
    {
        juce::File previous = juce::File::getCurrentWorkingDirectory();
        ~InFolder() { previous.setAsCurrentWorkingDirectory(); }
    } inFolder;
    ASSERT_TRUE (folder.dir.setAsCurrentWorkingDirectory());

    struct Case
    {
        std::vector<juce::String> args;
        const char* reason;
    };

    // Includes an empty argument after "--": ending the options still does not make an empty
    // argument an input.
    for (const auto& c : std::vector<Case> { { { "" }, "an empty argument is not an input" },
                                             { { "--", "" }, "an empty argument is not an input" },
                                             { { "mix.wav", "-o", "" }, "-o needs a path, not an empty argument" },
                                             { { "mix.wav", "--timeline=" }, "--timeline needs a path, not an empty argument" } })
    {
        const auto run = render (c.args);
        EXPECT_EQ (run.status, 2) << describe (c.args);
        EXPECT_NE (run.err.find (c.reason), std::string::npos) << describe (c.args) << ": " << run.err;
        EXPECT_TRUE (run.out.empty()) << describe (c.args);
    }

    // Searches the folder recursively, so no picture was written anywhere under it.
    EXPECT_EQ (folder.dir.findChildFiles (juce::File::findFiles, true, "*.png").size(), 0);
}

TEST (RenderCommandLine, AMomentFarPastTheEndShowsTheEndAndSaysSo)
{
    Folder folder;
    const auto input = writeKnownWav (folder / "mix.wav");

    // 0.75 is just past the end. Twenty nines exceed a 64-bit integer, and a one followed by 400
    // zeros exceeds the range of a double, yet each must still be accepted and clamped.
    for (const auto& at : std::vector<std::string> { "0.75", "99999999999999999999", "1" + std::string (400, '0') })
    {
        const auto run = render ({ input.getFullPathName(), "--json", "--at", at });
        EXPECT_EQ (run.status, 0) << at << ": " << run.err;
        // Each case lands on the same moment, 0.5 s, the file's end.
        EXPECT_NEAR (number (run.json(), "window.at_seconds"), 0.5, 1.0e-9) << at;
        EXPECT_NE (run.err.find ("s is past the end; the window shows the end, 0:00.500"), std::string::npos) << at << ": " << run.err;
    }
}

TEST (RenderCommandLine, SizeIsSnappedToTheWindowsLimitsAndProportionsAndSaid)
{
    Folder folder;
    const auto input = writeKnownWav (folder / "mix.wav", 0.1);

    struct Case
    {
        const char* asked;
        int width, height;
    };

    // 708x456 and 1888x1216 are 1180x760 scaled by 0.6 and 1.6. So 100x100 is raised to the
    // smallest size and 4000x4000 lowered to the largest. For 1000x5000, the width is kept and the
    // height is 1000 × 760 / 1180 ≈ 644.
    const std::vector<Case> cases {
        { "1180x760", 1180, 760 },
        { "708x456", 708, 456 },
        { "1920x1080", 1676, 1079 }, // the height limits it
        { "1000x5000", 1000, 644 }, // the width limits it
        { "4000x4000", 1888, 1216 },
        { "100x100", 708, 456 },
    };

    for (const auto& c : cases)
    {
        const auto run = render ({ input.getFullPathName(), "--size", c.asked });
        ASSERT_EQ (run.status, 0) << c.asked << run.err;

        // Each run replaces the picture beside the input, so this reads the one just drawn.
        const auto picture = loadPicture (folder / "mix.wav.png");
        EXPECT_EQ (picture.getWidth(), c.width) << c.asked;
        EXPECT_EQ (picture.getHeight(), c.height) << c.asked;

        // The text output must report the size actually drawn, not the size asked for.
        const auto said = "(" + juce::String (c.width) + " x " + juce::String (c.height) + ",";
        EXPECT_TRUE (juce::String (run.out).contains (said)) << c.asked << ": " << run.out;
    }
}

TEST (RenderCommandLine, TestSignalNeedsNoInputFile)
{
    Folder folder;
    const auto picture = folder / "window.png";
    // No input path is given; the test signal replaces it, and -o names where the picture goes.
    const auto run = render ({ "--test-signal", "-o", picture.getFullPathName(), "--json" });

    ASSERT_EQ (run.status, 0) << run.err;
    const auto json = run.json();
    EXPECT_EQ (number (json, "file.seconds"), 4.0);
    EXPECT_NEAR (number (json, "correlation.mean"), 0.6, 0.1); // what the signal is made to show
    // With no --size, the picture is drawn at the layout's design width.
    EXPECT_EQ (loadPicture (picture).getWidth(), layout::designSize.width);
}
