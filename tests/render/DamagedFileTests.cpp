// Damaged files, which give what decodes with warnings; headers that claim too much or too
// little, checked before anything is allocated for them; files that lack audio they should
// hold, which fail any limit; and files that are not audio, whatever their names.

#include "FileCorpus.h"

using namespace rendertest;

namespace
{
// What a run must give: a refusal with its reason (status 1), or the figures of what decodes
// (status 0) with the warning, if any, it says.
struct Expected
{
    int status;
    const char* message; // nullptr: no warning about the file's audio
};

// Runs the renderer on `bytes` as `name` in `folder`, and checks what it says against
// `expected`. Damage never adds audio: what decodes is no longer than `longest` seconds and, where
// `neverSilent`, has no silence, which the known signal never has (a lossy codec's last frame
// may fade out).
void checkRun (const Folder& folder, const juce::String& name, const juce::MemoryBlock& bytes, const Expected& expected, double longest, bool neverSilent = true)
{
    const auto file = folder / name;
    file.deleteFile();

    if (bytes.isEmpty())
        ASSERT_TRUE (file.create()); // replacing a file with no bytes deletes it
    else
        file.replaceWithData (bytes.getData(), bytes.getSize());

    const auto run = render ({ file.getFullPathName(), "--json", "-o", folder.dir.getFullPathName() });
    EXPECT_EQ (run.status, expected.status) << name << ": " << run.err;
    const auto named = file.getFullPathName().toStdString() + ": " + (expected.status == 0 ? "warning: " : "");

    if (expected.message != nullptr)
    {
        EXPECT_NE (run.err.find (named), std::string::npos) << name << ": " << run.err;
        EXPECT_NE (run.err.find (expected.message), std::string::npos) << name << ": " << run.err;
    }
    else if (run.status == 0)
    {
        // Samples that are not numbers are the overwritten bytes of a float file: no fault of the reading.
        EXPECT_TRUE (run.err.empty() || run.err.find ("are not a number") != std::string::npos) << name << ": " << run.err;
    }

    if (run.status == 0)
    {
        const auto json = run.json();
        EXPECT_GT (number (json, "file.seconds"), 0.0) << name;
        EXPECT_LE (number (json, "file.seconds"), longest) << name;
        if (neverSilent)
        {
            EXPECT_EQ (number (json, "silent_seconds"), 0.0) << name;
        }
    }
}
} // namespace

TEST (RenderFileFormats, DamagedFilesGiveWhatDecodesWithWarnings)
{
    constexpr double length = 4.0;
    Folder folder;
    const auto files = cutAndOverwritten (everyEncoding (folder, length));

    for (const auto& e : encodings())
    {
        const juce::String extension (e.extension), name (e.name);

        // MP4, MOV and a CAF of packets keep their index at the end unless told otherwise: cut
        // off, nothing says where the audio is. Raw AAC announces no length, so the cut frame
        // is all that shows; raw AC-3 and MPEG audio not even that, where the cut falls between
        // frames. Ogg only says a stream ended by closing it. Matroska gives the length of its
        // longest stream, which may be a video. Everything else announces its audio's length.
        const auto indexAtTheEnd = (extension == ".m4a" || extension == ".mov" || extension == ".mp4" || name.contains ("CAF ALAC")) && ! name.contains ("index first");
        const auto cut = indexAtTheEnd                                 ? Expected { 1, "cannot be opened as " }
                         : extension == ".aac"                         ? Expected { 0, "the audio could not be decoded at 2." }
                         : extension == ".ac3" || extension == ".mp2"  ? Expected { 0, nullptr }
                         : extension == ".mkv"                         ? Expected { 0, "although it announces 4." }
                         : extension == ".ogg" || extension == ".opus" ? Expected { 0, "without the mark that closes an Ogg stream; the rest is missing" }
                                                                       : Expected { 0, "although the file announces 4." };
        checkRun (folder, name + " cut at 60 %" + extension, files.at (name + " cut at 60 %" + extension), cut, 0.65 * length, ! e.lossy());

        // PCM takes any bytes as samples; a codec's damage is left out and said: where it could
        // not decode, where the timestamps jump over the hole, or where the demuxer gave up.
        const auto overwritten = name + " with its middle overwritten" + extension;
        const auto pcm = juce::String (e.options[1]).startsWith ("pcm_");
        const auto overwrittenSays = extension == ".mxf"    ? Expected { 0, "0.40 s of audio is missing where the file's timestamps jump at 2.00 s" }
                                     : pcm                  ? Expected { 0, nullptr }
                                     : extension == ".ogg"  ? Expected { 0, "although the file announces 4.00 s" }
                                     : extension == ".opus" ? Expected { 0, "of audio is missing where the file's timestamps jump at 2." }
                                                            : Expected { 0, "the audio could not be decoded " };
        checkRun (folder, overwritten, files.at (overwritten), overwrittenSays, length + 0.06, ! e.lossy());
    }
}

TEST (RenderFileFormats, HeadersThatClaimTooMuchOrTooLittle)
{
    Folder folder;
    const auto files = damagedHeaders (folder, 2.0);

    const std::vector<std::pair<const char*, Expected>> cases {
        { "zero-length.wav", { 1, "the file is empty" } },
        { "RIFF header alone.wav", { 1, "not an audio file of a format that can be read" } },
        { "WAV data chunk claiming 4 GB.wav", { 0, "the audio ends at 2.00 s although the file announces 24347.89 s" } },
        { "WAV format chunk claiming 4 GB.wav", { 1, "cannot be opened as WAV: its header or index is damaged or missing" } },
        { "WAV RIFF chunk claiming 4 GB.wav", { 0, nullptr } },
        { "AIFF sound chunk claiming 4 GB.aiff", { 0, "the audio ends at 2.00 s although the file announces 22921.25 s" } },
        // Chunks of metadata that claim more than they hold are skipped, not walked.
        { "AIFF with a hundred comment chunks claiming 65535 notes.aiff", { 0, nullptr } },
        { "AIFF header and a comment chunk claiming 65535 notes.aiff", { 1, "cannot be opened as AIFF" } },
        { "WAV with two thousand empty chunks.wav", { 0, nullptr } },
        { "FLAC claiming a day of audio.flac", { 0, "the audio ends at 2.00 s although the file announces 1558264.78 s" } },
        { "FLAC header and garbage.flac", { 1, "holds no audio that could be decoded" } },
    };

    ASSERT_EQ (cases.size(), files.size()) << "every file of the set has its case here";

    for (const auto& [name, expected] : cases)
        checkRun (folder, name, files.at (name), expected, 2.0);
}

// Whatever the name says, what is not audio is refused: only the listed containers are tried,
// a probe must be sure, and the first packets must decode. Audio under another name is read
// as what it is.
TEST (RenderFileFormats, WhatIsNotAudioIsRefusedWhateverItsName)
{
    Folder folder;
    auto files = notAudio (folder, 200000);
    auto refusals = unplayableWavs();
    files.insert (refusals.begin(), refusals.end());

    const auto notAudioFile = "not an audio file of a format that can be read, or its header is damaged";
    const std::vector<std::pair<const char*, const char*>> reasons {
        { "random bytes.wav", notAudioFile },
        { "random bytes.mp3", notAudioFile },
        { "random bytes.m4a", notAudioFile },
        { "random bytes.bin", notAudioFile },
        // What FFmpeg knows for something else is named.
        { "a picture of an earlier run.png", "is piped png sequence, not a format that can be read" },
        { "text named .mp3.mp3", notAudioFile },
        { "a video with no sound.mp4", "has no audio stream" },
        { "seventeen channels.wav", "has 17 channels, more than the 16 a programme is read with; choose two of them with --channels A,B" },
        { "a sample rate of 10 Hz.wav", "has an unsupported sample rate of 10 Hz" },
        { "no samples.wav", "holds no audio that could be decoded" },
        { "65535 channels of 64-bit float.wav", "has 65535 channels, more than the 16 a programme is read with" },
    };

    ASSERT_EQ (reasons.size(), files.size()) << "every file of the set has its case here";

    for (const auto& [name, reason] : reasons)
        checkRun (folder, name, files.at (name), { 1, reason }, 0.0);

    // A format FFmpeg knows for sure but this tool does not read is named, not called damaged.
    const auto tta = folder / "true audio.tta";
    juce::String said;
    ASSERT_TRUE (runTool ({ "ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-f", "lavfi", "-i", "sine=d=1", tta.getFullPathName() }, said)) << said;
    checkRun (folder, tta.getFileName(), bytesOf (tta), { 1, "is TTA (True Audio), not a format that can be read" }, 0.0);

    // Audio named as something else is read as what it is.
    const std::vector<std::pair<const char*, const char*>> misnamed { { "MP3", "an MP3 named.wav" }, { "FLAC 16-bit", "a FLAC named.m4a" }, { "WAV 16-bit", "a WAV named.mp3" } };

    for (const auto& [encoding, name] : misnamed)
    {
        const auto& e = *std::find_if (encodings().begin(), encodings().end(), [encoding = encoding] (const Encoding& x)
                                       { return juce::String (x.name) == encoding; });
        ASSERT_TRUE (encodeKnownSignal (folder, e, 1.0).moveFileTo (folder / name));
        const auto run = render ({ (folder / name).getFullPathName(), "--json", "-o", folder.dir.getFullPathName() });
        ASSERT_EQ (run.status, 0) << name << ": " << run.err;
        EXPECT_EQ (run.json()["file"]["format"].toString(), e.format) << name;
    }
}

// The tool itself, with its data limited to far less than a header announcing thousands of
// channels would make it allocate.
TEST (RenderFileFormats, AHeaderIsCheckedBeforeAnythingIsAllocatedForIt)
{
    if (! dataCanBeLimited)
        GTEST_SKIP() << "a sanitizer's shadow memory does not fit under a data limit";

    Folder folder;
    const auto file = folder / "many channels.wav";
    const auto bytes = WavBytes { 3, 65535, 44100.0, 64, juce::MemoryBlock (1 << 20, true) }.build();
    file.replaceWithData (bytes.getData(), bytes.getSize());

    for (const auto* channels : { "", "1,65535" })
    {
        juce::StringArray command { "prlimit", "--data=120000000", QVSCOPE_RENDER, file.getFullPathName(), "-o", folder.dir.getFullPathName() };

        if (*channels != 0)
            command.addArray ({ "--channels", channels });

        juce::ChildProcess tool;
        ASSERT_TRUE (tool.start (command));
        const auto output = tool.readAllProcessOutput();
        tool.waitForProcessToFinish (60000);
        EXPECT_EQ (tool.getExitCode(), 1u) << output;
        EXPECT_TRUE (output.contains ("many channels.wav: ")) << output;
    }
}

// A file that lacks audio it should hold fails any limit, saying how much is lost, and its
// report marks it damaged without limits too. What was read and what was lost add up to the
// length the file announces.
TEST (RenderFileFormats, AFileWithAudioMissingFailsAnyLimitAsDamaged)
{
    Folder folder;
    constexpr double length = 10.0;
    const auto noise = makeSignal (2, (int) (length * 48000.0), [] (int channel, int i)
                                   { return 0.3 * noiseAt (i, 11 + (std::uint64_t) channel); });

    struct Case
    {
        const char* name;
        Encoding encoding;
        std::function<juce::MemoryBlock (juce::MemoryBlock)> damage;
        double lost; // seconds
        const char* said;
    };

    const auto cutToHalf = [] (juce::MemoryBlock bytes)
    { return cutTo (bytes, 0.5); };
    const auto thirdDestroyed = [] (juce::MemoryBlock bytes)
    {
        juce::Random random (3);
        auto* data = static_cast<juce::uint8*> (bytes.getData());

        for (auto i = bytes.getSize() / 3; i < 2 * bytes.getSize() / 3; ++i)
            data[i] = (juce::uint8) random.nextInt (256);

        return bytes;
    };

    const std::vector<Case> cases {
        { "WAV cut to half", { "WAV", ".wav", 48000.0, 2, { "-c:a", "pcm_s16le" }, "WAV", 16 }, cutToHalf, 5.0, "damaged: 5.00 s of audio are missing: the audio ends at 5.00 s, the file announces 10.00 s" },
        { "CAF cut to half", { "CAF", ".caf", 48000.0, 2, { "-c:a", "pcm_s24be" }, "CAF", 24 }, cutToHalf, 5.0, "damaged: 5.00 s of audio are missing" },
        { "FLAC with a third destroyed", { "FLAC", ".flac", 48000.0, 2, { "-c:a", "flac" }, "FLAC", 16 }, thirdDestroyed, length / 3.0, " s of audio could not be decoded" },
    };

    for (const auto& c : cases)
    {
        const auto whole = folder / (juce::String ("whole") + c.encoding.extension);
        encode (c.encoding, noise, whole);
        const auto damaged = c.damage (bytesOf (whole));
        const auto file = folder / (juce::String (c.name) + c.encoding.extension);
        file.replaceWithData (damaged.getData(), damaged.getSize());

        const auto measured = render ({ file.getFullPathName(), "--json", "-o", folder.dir.getFullPathName() });
        ASSERT_EQ (measured.status, 0) << c.name << ": " << measured.err;
        const auto json = measured.json();
        EXPECT_NEAR (number (json, "file.damage.seconds"), c.lost, 0.25) << c.name;
        EXPECT_NEAR (number (json, "file.damage.seconds") + number (json, "file.seconds"), length, 0.01) << c.name;
        EXPECT_EQ (json["findings"][0]["kind"].toString(), "damaged") << c.name;

        const auto judged = render ({ file.getFullPathName(), "--json", "-o", folder.dir.getFullPathName(), "--max-true-peak", "0" });
        EXPECT_EQ (judged.status, 3) << c.name << ": " << judged.err;
        const auto reason = judged.json()["verdict"]["reasons"][0].toString();
        EXPECT_TRUE (reason.startsWith ("damaged: ") && reason.contains (c.said)) << c.name << ": " << reason;
    }
}
