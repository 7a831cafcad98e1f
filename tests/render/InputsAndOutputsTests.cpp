// What one run of qvscope-render reads and writes: several inputs, reported in their order
// however many are analysed at once; folders scanned for audio files, through links and names
// that are not UTF-8; inputs that fail, each named with its reason while the others still render;
// where the pictures go; and pictures and reports that cannot be written.

#include "RenderTestSupport.h"
#include "ui/Layout.h"

#include <filesystem>

using namespace rendertest;

namespace
{
// A folder "masters" holding short WAVs at the paths given, in the folders they name.
juce::File mastersWith (const Folder& folder, std::initializer_list<const char*> files)
{
    // Each path is taken below this folder, and the folders it names are made before its WAV is
    // written, so that a nested path such as "ep2/extra/mix.wav" can be given in one string.
    const auto masters = folder / "masters";

    for (const auto* path : files)
    {
        // EXPECT rather than ASSERT, since gtest's ASSERT macros only work in functions returning
        // void; a failure is recorded and the loop goes on to the next path.
        EXPECT_TRUE (masters.getChildFile (path).getParentDirectory().createDirectory());
        writeKnownWav (masters.getChildFile (path));
    }

    return masters;
}
} // namespace

// The failing inputs come before the good one, so the good picture existing shows that a failure
// does not stop the inputs after it.
TEST (RenderCommandLine, AnUnplayableInputExitsOneNamesItAndTheOthersStillRender)
{
    Folder folder;
    const auto good = writeKnownWav (folder / "good.wav");
    const auto missing = folder / "missing.wav";
    const auto text = folder / "notes.wav";
    // A text file with a .wav name, so the tool cannot reject it by its extension alone and must
    // find out by reading it.
    ASSERT_TRUE (text.replaceWithText ("these are not samples, whatever the name says"));

    const auto run = render ({ missing.getFullPathName(), text.getFullPathName(), good.getFullPathName() });

    EXPECT_EQ (run.status, 1);
    // Each failure goes to standard error prefixed by its full path, while the good input's
    // summary goes to standard output.
    EXPECT_NE (run.err.find (missing.getFullPathName().toStdString() + ": no such file"), std::string::npos) << run.err;
    EXPECT_NE (run.err.find (text.getFullPathName().toStdString() + ": not an audio file of a format that can be read"), std::string::npos) << run.err;
    EXPECT_NE (run.out.find (good.getFullPathName().toStdString() + ": WAV, 48000 Hz, stereo, 16-bit"), std::string::npos) << run.out;
    // With no -o the picture is written beside its input, named after the whole file name plus
    // ".png".
    EXPECT_TRUE ((folder / "good.wav.png").existsAsFile());
    EXPECT_FALSE ((folder / "missing.wav.png").exists());
}

TEST (RenderCommandLine, AnUnwritableOutputExitsOneAndNamesIt)
{
    Folder folder;
    const auto input = writeKnownWav (folder / "mix.wav");
    const auto blocker = folder / "file";
    // A plain file at the place where the output's folder would have to be, so that creating that
    // folder fails.
    ASSERT_TRUE (blocker.replaceWithText ("a file where a folder would go"));

    const auto run = render ({ input.getFullPathName(), "-o", blocker.getChildFile ("window.png").getFullPathName() });

    EXPECT_EQ (run.status, 1);
    // The failure is named after the input whose picture could not be written, and then names the
    // folder that could not be made.
    EXPECT_NE (run.err.find (input.getFullPathName().toStdString() + ": cannot create the folder " + blocker.getFullPathName().toStdString()), std::string::npos) << run.err;
}

TEST (RenderCommandLine, PicturesAreNamedAfterTheirInputs)
{
    Folder folder;
    const auto first = writeKnownWav (folder / "verse.wav");
    const auto second = writeKnownWav (folder / "chorus.wav");

    // Beside each input by default.
    EXPECT_EQ (render ({ first.getFullPathName(), second.getFullPathName() }).status, 0);
    EXPECT_TRUE ((folder / "verse.wav.png").existsAsFile());
    EXPECT_TRUE ((folder / "chorus.wav.png").existsAsFile());

    // Into folders, created when missing, for several inputs.
    const auto windows = folder / "windows";
    const auto timelines = folder / "timelines";
    // Neither folder exists yet; with two inputs, -o and --timeline name folders that are created,
    // and timelines are named with ".timeline.png".
    EXPECT_EQ (render ({ first.getFullPathName(), second.getFullPathName(), "-o", windows.getFullPathName(), "--timeline", timelines.getFullPathName() }).status, 0);

    for (const auto* name : { "verse.wav", "chorus.wav" })
    {
        EXPECT_TRUE (windows.getChildFile (juce::String (name) + ".png").existsAsFile()) << name;
        EXPECT_TRUE (timelines.getChildFile (juce::String (name) + ".timeline.png").existsAsFile()) << name;
    }

    // A folder's files' pictures lie in the folders its files lie in below it, made as needed, so
    // that each episode's mix.wav keeps its own; a file given on its own is at the top.
    const auto show = mastersWith (folder, { "ep1/mix.wav", "ep2/mix.wav", "ep2/extra/mix.wav", "trailer.wav" });
    const auto mirrored = folder / "mirrored";
    // A folder and a lone file together, with the timelines folder placed inside the window
    // folder, and one JSON line printed per input.
    const auto run = render ({ show.getFullPathName(), first.getFullPathName(), "-o", mirrored.getFullPathName(), "--timeline", mirrored.getChildFile ("timelines").getFullPathName(), "--json" });
    ASSERT_EQ (run.status, 0) << run.err;
    // Trimmed first so that the final newline does not add an empty last line to the count.
    const auto lines = juce::StringArray::fromLines (juce::String (run.out).trim());

    // The expected order: the folder's files, where "ep2/extra/mix.wav" comes before "ep2/mix.wav"
    // as 'e' sorts before 'm', then the lone file, which was given after the folder.
    const std::vector<std::pair<juce::String, const char*>> pictures {
        { show.getChildFile ("ep1/mix.wav").getFullPathName(), "ep1/mix.wav" },
        { show.getChildFile ("ep2/extra/mix.wav").getFullPathName(), "ep2/extra/mix.wav" },
        { show.getChildFile ("ep2/mix.wav").getFullPathName(), "ep2/mix.wav" },
        { show.getChildFile ("trailer.wav").getFullPathName(), "trailer.wav" },
        { first.getFullPathName(), "verse.wav" },
    };
    // Exactly one line per picture, so the checks below cannot skip a missing or extra report.
    ASSERT_EQ (lines.size(), (int) pictures.size()) << run.out;

    for (size_t i = 0; i < pictures.size(); ++i)
    {
        // below is the path under the folder that was given, which is reproduced under the output
        // folders.
        const auto& [input, below] = pictures[i];
        const auto json = juce::JSON::parse (lines[(int) i]);
        const auto window = mirrored.getChildFile (juce::String (below) + ".png");
        const auto timeline = mirrored.getChildFile ("timelines").getChildFile (juce::String (below) + ".timeline.png");
        EXPECT_EQ (json["file"]["path"].toString(), input);
        // In the report "window" is an object holding "path", whereas "timeline" is a plain
        // string.
        EXPECT_EQ (json["window"]["path"].toString(), window.getFullPathName()) << below;
        EXPECT_EQ (json["timeline"].toString(), timeline.getFullPathName()) << below;
        // The window picture is made at the layout's design width; the timeline is always 1600
        // pixels wide here.
        EXPECT_EQ (loadPicture (window).getWidth(), layout::designSize.width) << below;
        EXPECT_EQ (loadPicture (timeline).getWidth(), 1600) << below;
    }

    // A .png path names the picture itself when there is one input.
    const auto picture = folder / "here.png";
    // The --output= form is accepted as well as -o; a name ending in .png is taken as the
    // picture's own path, not as a folder.
    const auto timelinePicture = folder / "there.png";
    EXPECT_EQ (render ({ first.getFullPathName(), "--output=" + picture.getFullPathName(), "--timeline", timelinePicture.getFullPathName() }).status, 0);
    EXPECT_TRUE (picture.existsAsFile());
    EXPECT_TRUE (timelinePicture.existsAsFile());
    EXPECT_EQ (loadPicture (timelinePicture).getWidth(), 1600);
}

TEST (RenderCommandLine, FilesAnalysedAtOnceAreReportedInTheOrderOfTheirInputs)
{
    Folder folder;
    std::vector<juce::String> inputs;

    // The longest first, so that later ones finish earlier when run at once.
    for (const auto seconds : { 3.0, 0.2, 1.5, 0.1, 0.8 })
        inputs.push_back (writeKnownWav (folder / ("take " + juce::String (seconds) + ".wav"), seconds).getFullPathName());

    // The same inputs, run on one job and on four, with the short and long forms of the option.
    auto one = inputs, four = inputs;
    one.insert (one.end(), { "--json", "-j", "1" });
    four.insert (four.end(), { "--json", "--jobs", "4" });

    const auto serial = render (one);
    const auto parallel = render (four);
    ASSERT_EQ (serial.status, 0) << serial.err;
    ASSERT_EQ (parallel.status, 0) << parallel.err;
    // Byte-for-byte the same output: with the longest file first, the shorter ones finish sooner
    // on four jobs, yet their lines still follow the order of the inputs.
    EXPECT_EQ (parallel.out, serial.out);

    const auto lines = juce::StringArray::fromLines (juce::String (parallel.out).trim());
    ASSERT_EQ (lines.size(), (int) inputs.size());

    // Line i reports input i, which also checks that the serial run keeps the given order.
    for (int i = 0; i < lines.size(); ++i)
        EXPECT_EQ (juce::JSON::parse (lines[i])["file"]["path"].toString(), inputs[(size_t) i]);
}

TEST (RenderCommandLine, InputsThatFailStillGetTheirJsonLineInTheOrderOfTheInputs)
{
    Folder folder;
    const auto notes = folder / "notes.wav";
    ASSERT_TRUE (notes.replaceWithText ("these are not samples, whatever the name says"));

    // A long file, a missing one, a non-audio one and a short one, so the failures sit between
    // inputs that both succeed.
    const std::vector<juce::String> inputs { writeKnownWav (folder / "long.wav", 2.0).getFullPathName(), (folder / "missing.wav").getFullPathName(), notes.getFullPathName(), writeKnownWav (folder / "short.wav", 0.1).getFullPathName() };
    // An empty entry marks an input that should report no error.
    const juce::StringArray errors { {}, "no such file", "not an audio file of a format that can be read", {} }; // how each starts

    auto one = inputs, four = inputs;
    one.insert (one.end(), { "--json", "-j", "1" });
    four.insert (four.end(), { "--json", "-j", "4" });
    const auto serial = render (one);
    const auto parallel = render (four);
    EXPECT_EQ (serial.status, 1);
    EXPECT_EQ (parallel.status, 1);
    // The failing inputs are reported in the same place on either number of jobs.
    EXPECT_EQ (parallel.out, serial.out);

    const auto lines = juce::StringArray::fromLines (juce::String (serial.out).trim());
    ASSERT_EQ (lines.size(), (int) inputs.size()) << serial.out;

    for (size_t i = 0; i < inputs.size(); ++i)
    {
        const auto line = juce::JSON::parse (lines[(int) i]);
        EXPECT_EQ (line["file"]["path"].toString(), inputs[i]);
        // The "error" key is absent exactly for the inputs expected to succeed.
        EXPECT_EQ (line["error"].isVoid(), errors[(int) i].isEmpty()) << lines[(int) i];
        // For a successful input the expected prefix is empty, which any string starts with, so
        // that case rests on the check above.
        EXPECT_TRUE (line["error"].toString().startsWith (errors[(int) i])) << lines[(int) i];
    }
}

TEST (RenderCommandLine, AFolderStandsForTheAudioFilesInItAndUnderIt)
{
    Folder folder;
    const auto top = folder / "masters";
    // A ".git" folder, so that a folder whose name starts with a dot can be shown to be left out.
    for (const auto* path : { "masters/sub", "masters/.git" })
        (folder / path).createDirectory();

    writeKnownWav (folder / "masters/b.wav");
    // An upper-case extension still counts as audio.
    writeKnownWav (folder / "masters/sub/a.WAV");
    // The file under a dot-named folder and the dot-named file are both skipped, as is notes.txt,
    // leaving two.
    writeKnownWav (folder / "masters/.hidden.wav");
    writeKnownWav (folder / "masters/.git/c.wav");
    ASSERT_TRUE ((folder / "masters/notes.txt").replaceWithText ("not audio"));

    const auto run = render ({ top.getFullPathName(), "--json" });
    ASSERT_EQ (run.status, 0) << run.err;
    const auto lines = juce::StringArray::fromLines (juce::String (run.out).trim());
    ASSERT_EQ (lines.size(), 2) << run.out;
    // b.wav is reported before sub/a.WAV.
    EXPECT_EQ (juce::JSON::parse (lines[0])["file"]["path"].toString(), (folder / "masters/b.wav").getFullPathName());
    EXPECT_EQ (juce::JSON::parse (lines[1])["file"]["path"].toString(), (folder / "masters/sub/a.WAV").getFullPathName());
    // Without -o, a scanned file's picture lies beside it in its own subfolder.
    EXPECT_TRUE ((folder / "masters/sub/a.WAV.png").existsAsFile());

    (folder / "empty").createDirectory();
    const auto empty = render ({ (folder / "empty").getFullPathName() });
    EXPECT_EQ (empty.status, 1);
    // The folder is named by its path, and "empty: " matches the end of that full path.
    EXPECT_NE (empty.err.find ("empty: is a folder with no audio files in it"), std::string::npos) << empty.err;
}

// A delivery's files that the scan leaves out are counted, folder by folder given, so that none
// goes missing from a run without a word; hidden files are left out as they always are.
TEST (RenderCommandLine, AFolderScanSaysHowManyFilesItSkippedAsNotAudio)
{
    Folder folder;

    struct Case
    {
        const char* name;
        // Only a name ending in ".wav" is written as audio, so "mix.wav.bak" and "take.flac.wav"
        // are told apart by their last extension.
        std::vector<const char*> files; // under the folder; an audio file where its name says so
        int status;
        // The words that end the warning, singular or plural to match the count.
        const char* said; // after the folder's path; nullptr for nothing skipped
    };

    // "a show" skips notes.txt, mix.wav.bak and cover.jpg, giving 3, while .DS_Store is hidden and
    // not counted; "one stray" skips 1; "no audio" skips 2 and fails; "all audio" skips none.
    const std::vector<Case> cases {
        { "a show", { "ep1/mix.wav", "ep1/notes.txt", "ep2/mix.wav", "ep2/mix.wav.bak", "cover.jpg", ".DS_Store" }, 0, " that are not audio by their names" },
        { "one stray", { "take.wav", "readme" }, 0, " that is not audio by its name" },
        { "no audio", { "readme.txt", "sub/cover.jpg" }, 1, " that are not audio by their names" },
        { "all audio", { "take.wav", "sub/take.flac.wav" }, 0, nullptr },
    };

    for (const auto& c : cases)
    {
        const auto top = folder / c.name;
        auto skipped = 0;

        for (const auto* path : c.files)
        {
            const auto file = top.getChildFile (path);
            ASSERT_TRUE (file.getParentDirectory().createDirectory());

            if (file.hasFileExtension ("wav"))
            {
                writeKnownWav (file, 0.1);
            }
            else
            {
                ASSERT_TRUE (file.replaceWithText ("not audio"));
                // Dot-named files are not counted, matching the tool's silence about hidden files.
                skipped += file.getFileName().startsWithChar ('.') ? 0 : 1;
            }
        }

        const auto run = render ({ top.getFullPathName(), "--json" });
        EXPECT_EQ (run.status, c.status) << c.name << ": " << run.err;

        // For "a show" this reads "warning: skipped 3 files under <folder>", followed by said.
        const auto warning = "warning: skipped " + std::to_string (skipped) + (skipped == 1 ? " file under " : " files under ") + top.getFullPathName().toStdString();
        // "skipped" appears on standard error if and only if something was skipped, so "all audio"
        // must give no warning at all.
        EXPECT_EQ (run.err.find ("skipped") != std::string::npos, c.said != nullptr) << c.name << ": " << run.err;

        if (c.said != nullptr)
        {
            EXPECT_NE (run.err.find (warning + c.said), std::string::npos) << c.name << ": " << run.err;
        }

        if (c.status == 1)
        {
            // A folder holding only non-audio files gets both the skip warning and the no-audio
            // error.
            EXPECT_NE (run.err.find (top.getFullPathName().toStdString() + ": is a folder with no audio files in it"), std::string::npos) << c.name << ": " << run.err;
        }
    }
}

TEST (RenderCommandLine, AFolderScanTakesEachFileOnceThroughLinksAndNamesALinkThatLoops)
{
    Folder folder;
    const auto masters = mastersWith (folder, { "take.wav", "sub/verse.wav" });

    // A link back to the folder above, and a second name for a file.
    const auto up = masters.getChildFile ("sub/up").getFullPathName().toStdString();
    // The relative target ".." is resolved from sub, so sub/up leads back to masters and would
    // loop forever if it were followed blindly.
    std::filesystem::create_directory_symlink ("..", up);
    // alias.wav is a second name for take.wav in the same folder.
    std::filesystem::create_symlink ("take.wav", masters.getChildFile ("alias.wav").getFullPathName().toStdString());

    const auto run = render ({ masters.getFullPathName(), "--json" });
    ASSERT_EQ (run.status, 0) << run.err;

    const auto lines = juce::StringArray::fromLines (juce::String (run.out).trim());
    // Two lines: neither the loop through sub/up nor the alias adds a report.
    ASSERT_EQ (lines.size(), 2) << run.out;
    EXPECT_EQ (juce::JSON::parse (lines[0])["file"]["path"].toString(), masters.getChildFile ("sub/verse.wav").getFullPathName());
    // take.wav is reported under its own name, not as alias.wav, although "alias.wav" sorts first.
    EXPECT_EQ (juce::JSON::parse (lines[1])["file"]["path"].toString(), masters.getChildFile ("take.wav").getFullPathName());

    // The warning names the link by its path and the folder it leads back to.
    const auto warning = "warning: " + up + " links back to " + masters.getFullPathName().toStdString();
    const auto at = run.err.find (warning);
    EXPECT_NE (at, std::string::npos) << run.err;
    // Searched again after the first match, so that a loop met more than once is still only
    // reported once.
    EXPECT_EQ (run.err.find (warning, at + 1), std::string::npos) << "said more than once: " << run.err;
}

// The tool run as a child, as a shell would run it: a name that is not UTF-8 reaches it as bytes.
TEST (RenderCommandLine, ANameThatIsNotUtf8KeepsItsBytesFromTheScanToThePicturesAndTheReports)
{
    Folder folder;
    // Kept as std::filesystem paths, whose strings carry raw bytes, so the Latin-1 name is never
    // decoded.
    const auto masters = std::filesystem::path ((folder / "masters").getFullPathName().toStdString());
    const auto timelines = std::filesystem::path ((folder / "timelines").getFullPathName().toStdString());
    std::filesystem::create_directory (masters);
    const auto latin1 = masters / "caf\xe9.wav"; // "café" in Latin-1
    // The WAV is written under a plain name first and then renamed to the byte-exact name.
    std::filesystem::rename (writeKnownWav (folder / "cafe.wav").getFullPathName().toStdString(), latin1);

    // Run as a child process, so the name reaches the tool as bytes on its command line.
    const auto scan = runChild ({ QVSCOPE_RENDER, masters, "--json", "--timeline", timelines }, folder.dir);
    ASSERT_EQ (scan.status, 0) << scan.err;
    // Both pictures keep the name's byte 0xE9 unchanged.
    EXPECT_TRUE (std::filesystem::is_regular_file (masters / "caf\xe9.wav.png"));
    EXPECT_TRUE (std::filesystem::is_regular_file (timelines / "caf\xe9.wav.timeline.png"));

    // Read back as a script would: the escapes give back the bytes of every path.
    const auto decoded = runPython ("import json, sys\n"
                                    "report = json.loads(open(sys.argv[1], encoding='utf-8').readline())\n"
                                    "paths = [report['file']['path'], report['window']['path'], report['timeline']]\n"
                                    "sys.stdout.buffer.write(b'\\n'.join(p.encode('utf-8', 'surrogateescape') for p in paths))",
                                    juce::String::fromUTF8 (scan.out.c_str()),
                                    folder);
    ASSERT_EQ (decoded.status, 0) << decoded.err;
    // The round trip only gives byte 0xE9 back if the report held it as the surrogate U+DCE9,
    // which 'surrogateescape' turns back into that byte; a UTF-8 "é" would give the two bytes C3
    // A9 instead.
    EXPECT_EQ (decoded.out, latin1.native() + "\n" + latin1.native() + ".png\n" + (timelines / "caf\xe9.wav.timeline.png").native());

    // Given by its name, it opens; the text shows the byte that is not UTF-8 as \xe9.
    const auto direct = runChild ({ QVSCOPE_RENDER, latin1 }, folder.dir);
    ASSERT_EQ (direct.status, 0) << direct.err;
    // In the text report the byte is written as the four characters \xe9.
    EXPECT_NE (direct.out.find ("masters/caf\\xe9.wav: WAV, 48000 Hz, stereo, 16-bit"), std::string::npos) << direct.out;
    // Only the start of the size note, "(width x height", is matched, so whatever follows the
    // height does not matter.
    const auto atDesignSize = " (" + std::to_string (layout::designSize.width) + " x " + std::to_string (layout::designSize.height);
    EXPECT_NE (direct.out.find ("masters/caf\\xe9.wav.png" + atDesignSize), std::string::npos) << direct.out;
}

// A folder shut to its user: the tool runs as nobody where the tests run as root, who reads
// anything.
TEST (RenderCommandLine, AFolderUnderOneScannedThatCannotBeReadIsAnInputThatFails)
{
    Folder folder;
    const auto masters = mastersWith (folder, { "locked/hidden from us.wav", "open.wav" });

    // Everyone may enter both folders, so that user 65534 can reach masters and see the locked
    // folder inside it.
    for (const auto& path : { folder.dir, masters })
        std::filesystem::permissions (path.getFullPathName().toStdString(), std::filesystem::perms::all);
    std::filesystem::permissions (masters.getChildFile ("locked").getFullPathName().toStdString(), std::filesystem::perms::none);

    std::vector<std::string> command { QVSCOPE_RENDER, masters.getFullPathName().toStdString(), "--json" };
    // Root reads a folder whatever its rights say, so the child is dropped to user and group 65534
    // with no extra groups.
    if (geteuid() == 0)
        command.insert (command.begin(), { "setpriv", "--reuid=65534", "--regid=65534", "--clear-groups" });

    const auto run = runChild (command, folder.dir);
    // Rights are given back before any ASSERT can end the test, so the folder is never left shut
    // by a failing check.
    std::filesystem::permissions (masters.getChildFile ("locked").getFullPathName().toStdString(), std::filesystem::perms::owner_all);

    EXPECT_EQ (run.status, 1) << run.err;
    const auto lines = juce::StringArray::fromLines (juce::String (run.out).trim());
    ASSERT_EQ (lines.size(), 2) << run.out;
    // The unreadable folder becomes an input of its own, listed before open.wav, with the exact
    // reason as its error.
    EXPECT_EQ (juce::JSON::parse (lines[0])["file"]["path"].toString(), masters.getChildFile ("locked").getFullPathName());
    EXPECT_EQ (juce::JSON::parse (lines[0])["error"].toString(), "cannot be read: Permission denied");
    EXPECT_EQ (juce::JSON::parse (lines[1])["file"]["path"].toString(), masters.getChildFile ("open.wav").getFullPathName());
}

// A full disk shows only when the written bytes are flushed: /dev/full takes the open and refuses
// them.
TEST (RenderCommandLine, APictureThatCouldNotBeWrittenIsNotReportedAndTheRunFails)
{
    Folder folder;
    const auto input = writeKnownWav (folder / "mix.wav").getFullPathName();
    const auto full = folder / "full.png";
    // A link named like a picture, so that opening it succeeds and only the flush of its bytes
    // fails.
    std::filesystem::create_symlink ("/dev/full", full.getFullPathName().toStdString());
    const auto window = (folder / "window.png").getFullPathName();
    const auto timeline = (folder / "timeline.png").getFullPathName();
    // For example "cannot write <folder>/full.png: No space left on device".
    const auto refused = "cannot write " + full.getFullPathName() + ": No space left on device";

    // The picture that fails is left out of the report, the other one is in it.
    for (const auto windowFails : { true, false })
    {
        // Each pass sends one of the two pictures to the full device, and the other to a real
        // file.
        const auto run = render ({ input, "--json", "-o", windowFails ? full.getFullPathName() : window, "--timeline", windowFails ? timeline : full.getFullPathName() });
        EXPECT_EQ (run.status, 1) << windowFails;
        // On standard error the refusal is prefixed by the input's path, while the "warnings"
        // array holds it without that prefix.
        EXPECT_NE (run.err.find ((input + ": " + refused).toStdString()), std::string::npos) << run.err;

        const auto json = run.json();
        // The failed picture's path is absent from the report, not given as if it had been
        // written.
        const auto failed = windowFails ? json["window"]["path"] : json["timeline"];
        const auto written = windowFails ? json["timeline"] : json["window"]["path"];
        EXPECT_TRUE (failed.isVoid()) << run.out;
        EXPECT_EQ (written.toString(), windowFails ? timeline : window) << run.out;
        EXPECT_TRUE (json["warnings"].getArray()->contains (refused)) << run.out;
    }

    const auto text = render ({ input, "-o", full.getFullPathName() });
    EXPECT_EQ (text.status, 1);
    // In the text report the window's line says "not written" in place of a path.
    EXPECT_NE (text.out.find ("\n  window       not written\n"), std::string::npos) << text.out;
    // The link is still a link to /dev/full, so the picture was written through it rather than
    // replacing it.
    EXPECT_EQ (std::filesystem::read_symlink (full.getFullPathName().toStdString()), "/dev/full");
}

// A report that never reached standard output (here a full disk) is no success: the run exits 1
// and says so, whatever it would have exited with, and the pictures are still written.
TEST (RenderCommandLine, AReportThatCannotBeWrittenExitsOneAndSaysSo)
{
    Folder folder;
    const auto input = writeKnownWav (folder / "mix.wav").getFullPathName().toStdString();
    const auto second = writeKnownWav (folder / "second.wav").getFullPathName().toStdString();
    const auto notes = folder / "notes.wav";
    ASSERT_TRUE (notes.replaceWithText ("these are not samples, whatever the name says"));

    struct Case
    {
        const char* name;
        std::vector<std::string> args;
        // The exit codes used here are 0, 1 when an input fails, and 3 when a figure is outside a
        // limit that was given.
        int status; // with the report written
    };

    const std::vector<Case> cases {
        { "text, two files", { input, second }, 0 },
        { "JSON", { input, "--json" }, 0 },
        { "outside a limit", { input, "--json", "--max-true-peak", "-20" }, 3 },
        { "an input that fails", { notes.getFullPathName().toStdString(), "--json" }, 1 },
        { "the window's size", { input, "--size", "100x100" }, 0 },
        { "help", { "--help" }, 0 },
        { "the specifications", { "--spec", "list" }, 0 },
    };

    for (const auto& c : cases)
    {
        auto command = c.args;
        command.insert (command.begin(), QVSCOPE_RENDER);
        // First with standard output working, showing that each case has a report to lose.
        const auto written = runChild (command, folder.dir);
        EXPECT_EQ (written.status, c.status) << c.name << ": " << written.err;
        EXPECT_FALSE (written.out.empty()) << c.name;

        (folder / "mix.wav.png").deleteFile();
        // The same command, its report sent to the full device.
        const auto lost = runChild (command, folder.dir, "/dev/full");
        // 1 in every case, even where the report would have given 0 or 3.
        EXPECT_EQ (lost.status, 1) << c.name << ": " << lost.err;
        const auto said = "qvscope-render: the report could not be written to standard output: No space left on device\n";
        const auto at = lost.err.find (said);
        EXPECT_NE (at, std::string::npos) << c.name << ": " << lost.err;
        // The error is given once, however much of the report was refused.
        EXPECT_EQ (lost.err.find (said, at + 1), std::string::npos) << c.name << ", said more than once: " << lost.err;

        // Only the cases whose first argument is mix.wav render that file, so only they are
        // checked for its picture.
        if (c.args.front() == input)
        {
            EXPECT_TRUE ((folder / "mix.wav.png").existsAsFile()) << c.name;
        }
    }
}
