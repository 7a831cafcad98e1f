// Every format the renderer reads, at several rates, widths and channel counts, made by the
// tests with the framework's writers (and lame for MP3); and damaged files, made by cutting
// and overwriting good ones, which must give a clear message or what could be read.

#include "FileCorpus.h"

using namespace rendertest;

namespace
{
constexpr double seconds = 1.5;

enum class Kind
{
    wav,
    aiff,
    flac,
    ogg,
    mp3,
    handMadeWav
};

struct FormatCase
{
    const char* name;
    Kind kind;
    double sampleRate;
    int channels;
    int bits; // 0 for the lossy formats
    const char* format;
    bool isFloat = false;
};

juce::File makeFile (const Folder& folder, const FormatCase& c)
{
    const auto audio = knownSignal (c.channels, c.sampleRate, seconds);
    const auto stem = juce::String (c.name).replaceCharacters (" ,", "__");

    const auto written = [&] (juce::AudioFormat&& format, const char* extension, int bits, int quality = 0)
    {
        const auto file = folder / (stem + extension);
        writeAudio (file, format, audio, c.sampleRate, bits, quality);
        return file;
    };

    switch (c.kind)
    {
        case Kind::wav:
            return written (juce::WavAudioFormat(), ".wav", c.bits);
        case Kind::aiff:
            return written (juce::AiffAudioFormat(), ".aiff", c.bits);
        case Kind::flac:
            return written (juce::FlacAudioFormat(), ".flac", c.bits);
        case Kind::ogg:
            return written (juce::OggVorbisAudioFormat(), ".ogg", 16, 8);
        case Kind::mp3:
            writeMp3 (folder / (stem + ".mp3"), audio, c.sampleRate);
            return folder / (stem + ".mp3");

        case Kind::handMadeWav:
        {
            WavBytes wav { c.isFloat ? 3 : 1, c.channels, c.sampleRate, c.bits, WavBytes::interleave (audio, c.bits, c.isFloat) };
            const auto file = folder / (stem + ".wav");
            file.replaceWithData (wav.build().getData(), wav.build().getSize());
            return file;
        }
    }

    return {};
}
} // namespace

TEST (RenderFileFormats, EveryFormatWidthRateAndLayoutGivesTheKnownFigures)
{
    const std::vector<FormatCase> cases {
        { "WAV 8-bit mono 22050", Kind::wav, 22050.0, 1, 8, "WAV" },
        { "WAV 16-bit stereo 44100", Kind::wav, 44100.0, 2, 16, "WAV" },
        { "WAV 24-bit stereo 48000", Kind::wav, 48000.0, 2, 24, "WAV" },
        { "WAV 32-bit float stereo 192000", Kind::wav, 192000.0, 2, 32, "WAV" },
        { "WAV 32-bit integer stereo 96000", Kind::handMadeWav, 96000.0, 2, 32, "WAV" },
        { "WAV 64-bit float stereo 44100", Kind::handMadeWav, 44100.0, 2, 64, "WAV", true },
        { "WAV 64-bit float mono 8000", Kind::handMadeWav, 8000.0, 1, 64, "WAV", true },
        { "AIFF 16-bit stereo 44100", Kind::aiff, 44100.0, 2, 16, "AIFF" },
        { "AIFF 24-bit mono 96000", Kind::aiff, 96000.0, 1, 24, "AIFF" },
        { "FLAC 16-bit stereo 44100", Kind::flac, 44100.0, 2, 16, "FLAC" },
        { "FLAC 24-bit stereo 96000", Kind::flac, 96000.0, 2, 24, "FLAC" },
        { "FLAC 16-bit mono 48000", Kind::flac, 48000.0, 1, 16, "FLAC" },
        { "Ogg stereo 44100", Kind::ogg, 44100.0, 2, 0, "Ogg Vorbis" },
        { "Ogg mono 48000", Kind::ogg, 48000.0, 1, 0, "Ogg Vorbis" },
        { "MP3 stereo 44100", Kind::mp3, 44100.0, 2, 0, "MP3" },
        { "MP3 mono 48000", Kind::mp3, 48000.0, 1, 0, "MP3" },
    };

    Folder folder;

    for (const auto& c : cases)
    {
        const auto file = makeFile (folder, c);
        const auto run = render ({ file.getFullPathName(), "--json" });
        ASSERT_EQ (run.status, 0) << c.name << ": " << run.err;
        EXPECT_TRUE (run.err.empty()) << c.name << ": " << run.err;

        const auto json = run.json();
        const auto lossy = c.bits == 0;
        EXPECT_EQ (json["file"]["format"].toString(), c.format) << c.name;
        EXPECT_EQ (number (json, "file.sample_rate"), c.sampleRate) << c.name;
        EXPECT_EQ (number (json, "file.channels"), c.channels) << c.name;
        EXPECT_EQ (lossy ? juce::var() : json["file"]["bits_per_sample"], lossy ? juce::var() : juce::var (c.bits)) << c.name;

        // Lossy encoders add a little silence at the start and pad the end.
        EXPECT_NEAR (number (json, "file.seconds"), seconds, lossy ? 0.06 : 1.0e-9) << c.name;

        // A sine's peaks: -6.02 and -12.04 dBFS; 8-bit and lossy files come close.
        const auto peakTolerance = lossy ? 0.5 : (c.bits == 8 ? 0.1 : 0.01);
        EXPECT_NEAR (number (json, "peak_dbfs.0"), -6.02, peakTolerance) << c.name;
        EXPECT_EQ (json["peak_dbfs"].size(), c.channels) << c.name;

        // Mono plays as left = right: +1 throughout. The stereo signal is inverted: -1.
        const auto expected = c.channels == 1 ? 1.0 : -1.0;
        const auto correlationTolerance = lossy ? 0.05 : 1.0e-3;
        EXPECT_NEAR (number (json, "correlation.mean"), expected, correlationTolerance) << c.name;
        EXPECT_NEAR (number (json, "correlation.share_below_0"), c.channels == 1 ? 0.0 : 1.0, lossy ? 0.02 : 0.0) << c.name;

        if (c.channels == 2)
        {
            EXPECT_NEAR (number (json, "peak_dbfs.1"), -12.04, peakTolerance) << c.name;
            EXPECT_NEAR (number (json, "correlation.min"), -1.0, correlationTolerance) << c.name;
        }
    }
}

TEST (RenderFileFormats, FilesThatCannotBePlayedAreRefusedWithTheReason)
{
    Folder folder;
    const auto files = unplayableWavs();

    const std::vector<std::pair<const char*, const char*>> reasons {
        { "three channels.wav", "has 3 channels; only mono and stereo files can be played" },
        { "ADPCM.wav", "holds WAV data in an unsupported encoding (format tag 2)" },
        { "A-law.wav", "holds WAV data in an unsupported encoding (format tag 6)" },
        { "12-bit samples.wav", "holds 12-bit samples" },
        { "16-bit float.wav", "holds 16-bit float samples" },
        { "a sample rate of 10 Hz.wav", "has an unsupported sample rate of 10 Hz" },
        { "no samples.wav", "contains no audio" },
        { "65535 channels of 64-bit float.wav", "has 65535 channels; only mono and stereo" },
    };

    ASSERT_EQ (reasons.size(), files.size()) << "every file of the set has its reason here";

    for (const auto& [name, reason] : reasons)
    {
        const auto file = folder / name;
        const auto& bytes = files.at (name);
        file.replaceWithData (bytes.getData(), bytes.getSize());

        const auto run = render ({ file.getFullPathName() });
        EXPECT_EQ (run.status, 1) << name;
        EXPECT_NE (run.err.find (file.getFullPathName().toStdString() + ": " + reason), std::string::npos) << name << ": " << run.err;
    }
}

TEST (RenderFileFormats, DamagedFilesGiveAClearMessageOrWhatCouldBeRead)
{
    Folder folder;
    const auto files = damagedFiles (folder); // 4 s of audio in each good file

    // What a run must give: a refusal with its reason (status 1), or a picture of what could be
    // read (status 0) of `shortest` to `longest` seconds, with a warning when it says one, and
    // the left channel's peak when it says one.
    struct Case
    {
        const char* name;
        int status;
        const char* message = nullptr;
        double longest = 4.0;
        double shortest = 0.0;
        std::optional<double> peak = std::nullopt;
        std::optional<double> silentAtMost = std::nullopt;
        std::optional<double> withinSeconds = std::nullopt; // how long the run may take
    };

    const auto endsAt = "the audio ends at";

    const std::vector<Case> cases {
        { "zero-length.wav", 1, "the file is empty" },
        { "RIFF header alone.wav", 1, "not a WAV, AIFF, FLAC, Ogg Vorbis or MP3 file" },
        { "WAV cut short.wav", 0, "the audio ends at 2.00 s although the header announces 4.00 s", 2.0 },
        { "WAV data chunk claiming 4 GB.wav", 0, "the audio ends at 4.00 s", 4.0 },
        { "WAV format chunk claiming 4 GB.wav", 1, "contains no audio" },
        { "WAV RIFF chunk claiming 4 GB.wav", 0 },
        { "AIFF sound chunk claiming 4 GB.aiff", 0 },
        { "AIFF cut short.aiff", 0, "the audio ends at 2.00 s", 2.0 },
        { "AIFF with garbage in the middle.aiff", 0 },
        // Chunks of metadata that claim more than they hold must not take a reader long.
        { "AIFF with a hundred comment chunks claiming 65535 notes.aiff", 0, nullptr, 4.0, 4.0, -6.02, std::nullopt, 30.0 },
        { "AIFF header and a comment chunk claiming 65535 notes.aiff", 1, "not a WAV, AIFF, FLAC, Ogg Vorbis or MP3 file" },
        // More chunks than any real file has: damaged, not walked to the end.
        { "WAV with two thousand empty chunks.wav", 1, "not a WAV, AIFF, FLAC, Ogg Vorbis or MP3 file" },
        { "8-bit WAV cut short.wav", 0, "the audio ends at 2.00 s although the header announces 4.00 s", 2.0, 1.99, -19.9 },
        { "FLAC cut short.flac", 0, endsAt, 2.6, 2.2, -6.02 },
        { "FLAC with garbage in the middle.flac", 0 },
        { "FLAC claiming a day of audio.flac", 0, "the audio ends at 4.00 s although the header announces", 4.0, 4.0 },
        { "FLAC header and garbage.flac", 1, "no audio could be read" },
        { "random bytes named .flac.flac", 1 },
        // Ogg pages hold a second or so: the audio ends with the last whole one.
        { "Ogg cut short.ogg", 0, "without the mark that closes an Ogg stream", 2.6, 1.0 },
        { "Ogg with garbage in the middle.ogg", 0 },
        // Only the encoder's delay at the start is silent, not a frame of padding at the end.
        { "MP3 cut short.mp3", 0, endsAt, 2.5, 2.3, std::nullopt, 0.03 },
        { "MP3 with garbage in the middle.mp3", 0, nullptr, 4.1 },
        { "text named .mp3.mp3", 1 },
    };

    ASSERT_EQ (cases.size(), files.size()) << "every file of the set has its case here";

    for (const auto& c : cases)
    {
        const auto file = folder / c.name;
        const auto& bytes = files.at (c.name);
        file.deleteFile();

        if (bytes.isEmpty())
            ASSERT_TRUE (file.create()); // replacing a file with no bytes deletes it
        else
            file.replaceWithData (bytes.getData(), bytes.getSize());

        const auto started = juce::Time::getMillisecondCounterHiRes();
        const auto run = render ({ file.getFullPathName(), "--json", "--timeline", folder.dir.getFullPathName() + "/timeline.png" });
        EXPECT_EQ (run.status, c.status) << c.name << ": " << run.err;

        if (c.withinSeconds)
        {
            EXPECT_LT ((juce::Time::getMillisecondCounterHiRes() - started) / 1000.0, *c.withinSeconds) << c.name;
        }

        if (c.message != nullptr)
        {
            EXPECT_NE (run.err.find (c.message), std::string::npos) << c.name << ": " << run.err;
        }

        if (run.status != 0)
        {
            EXPECT_NE (run.err.find (file.getFullPathName().toStdString() + ": "), std::string::npos) << c.name << ": " << run.err;
            continue;
        }

        const auto json = run.json();
        EXPECT_GT (number (json, "file.frames"), 0.0) << c.name;
        EXPECT_LE (number (json, "file.seconds"), c.longest) << c.name;
        EXPECT_GE (number (json, "file.seconds"), c.shortest) << c.name;

        if (c.peak)
        {
            EXPECT_NEAR (number (json, "peak_dbfs.0"), *c.peak, 0.2) << c.name;
        }

        if (c.silentAtMost)
        {
            EXPECT_LE (number (json, "silent_seconds"), *c.silentAtMost) << c.name;
        }
        EXPECT_TRUE (loadPicture (folder / (file.getFileName() + ".png")).isValid()) << c.name;
    }
}

// A file goes to the reader its content is for, whatever its name: WAV's own header to the WAV
// readers, MP3 only where MP3 frames follow each other. The framework's MP3 reader, asked
// first, would find frame headers by chance in any data and play them.
TEST (RenderFileFormats, EachFileIsReadByTheReaderItsContentIsFor)
{
    Folder folder;
    constexpr double rate = 44100.0;
    const auto files = filesOfOtherContent (folder);

    struct Case
    {
        const char* name;
        const char* format; // nullptr: refused as not audio
    };

    const std::vector<Case> cases {
        { "64-bit doubles.wav", "WAV" },
        { "64-bit doubles named.mp3", "WAV" },
        { "an MP3 named.wav", "MP3" },
        { "random bytes.wav", nullptr },
        { "random bytes.mp3", nullptr },
        { "random bytes.bin", nullptr },
        { "a picture of an earlier run.png", nullptr },
    };

    ASSERT_EQ (cases.size(), files.size()) << "every file of the set has its case here";

    for (const auto& c : cases)
    {
        const auto file = folder / c.name;
        const auto& bytes = files.at (c.name);
        file.replaceWithData (bytes.getData(), bytes.getSize());
        const auto run = render ({ file.getFullPathName(), "--json", "-o", folder.dir.getFullPathName() + "/out" });

        if (c.format == nullptr)
        {
            EXPECT_EQ (run.status, 1) << c.name << ": " << run.out;
            EXPECT_NE (run.err.find (file.getFullPathName().toStdString() + ": not a WAV, AIFF, FLAC, Ogg Vorbis or MP3 file"), std::string::npos)
                << c.name << ": " << run.err;
            continue;
        }

        ASSERT_EQ (run.status, 0) << c.name << ": " << run.err;
        const auto json = run.json();
        EXPECT_EQ (json["file"]["format"].toString(), c.format) << c.name;
        EXPECT_EQ (number (json, "file.sample_rate"), rate) << c.name;
        EXPECT_NEAR (number (json, "file.seconds"), 1.0, 0.06) << c.name;
        EXPECT_NEAR (number (json, "peak_dbfs.0"), -6.02, 0.5) << c.name;
        EXPECT_NEAR (number (json, "correlation.mean"), -1.0, 0.05) << c.name;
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

    juce::ChildProcess tool;
    ASSERT_TRUE (tool.start (juce::StringArray { "prlimit", "--data=120000000", QVSCOPE_RENDER, file.getFullPathName(), "-o", folder.dir.getFullPathName() }));
    const auto output = tool.readAllProcessOutput();
    tool.waitForProcessToFinish (60000);
    EXPECT_EQ (tool.getExitCode(), 1u) << output;
    EXPECT_TRUE (output.contains ("has 65535 channels")) << output;
}
