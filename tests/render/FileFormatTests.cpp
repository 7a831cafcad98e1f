// Every format the renderer reads, at several rates, widths and channel counts, made by the
// tests with the framework's writers (and lame for MP3); and damaged files, made by cutting
// and overwriting good ones, which must give a clear message or what could be read.

#include "RenderTestSupport.h"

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
    const auto audio = knownSignal (3, 44100.0, 0.1);

    struct Case
    {
        const char* name;
        WavBytes wav;
        const char* reason;
    };

    const std::vector<Case> cases {
        { "three channels", { 1, 3, 44100.0, 16, WavBytes::interleave (audio, 16, false) }, "has 3 channels; only mono and stereo files can be played" },
        { "ADPCM", { 2, 2, 44100.0, 16, juce::MemoryBlock (1000, true) }, "holds WAV data in an unsupported encoding (format tag 2)" },
        { "A-law", { 6, 2, 44100.0, 8, juce::MemoryBlock (1000, true) }, "holds WAV data in an unsupported encoding (format tag 6)" },
        { "12-bit samples", { 1, 2, 44100.0, 12, juce::MemoryBlock (1200, true) }, "holds 12-bit samples" },
        { "16-bit float", { 3, 2, 44100.0, 16, juce::MemoryBlock (1000, true) }, "holds 16-bit float samples" },
        { "a sample rate of 10 Hz", { 1, 2, 10.0, 16, juce::MemoryBlock (1000, true) }, "has an unsupported sample rate of 10 Hz" },
        { "no samples", { 1, 2, 44100.0, 16, {} }, "contains no audio" },
        { "65535 channels of 64-bit float", { 3, 65535, 44100.0, 64, juce::MemoryBlock (1000, true) }, "has 65535 channels; only mono and stereo" },
    };

    for (const auto& c : cases)
    {
        const auto file = folder / (juce::String (c.name) + ".wav");
        const auto bytes = c.wav.build();
        file.replaceWithData (bytes.getData(), bytes.getSize());

        const auto run = render ({ file.getFullPathName() });
        EXPECT_EQ (run.status, 1) << c.name;
        EXPECT_NE (run.err.find (file.getFullPathName().toStdString() + ": " + c.reason), std::string::npos) << c.name << ": " << run.err;
    }
}

namespace
{
juce::MemoryBlock bytesOf (const juce::File& file)
{
    juce::MemoryBlock data;
    file.loadFileAsData (data);
    return data;
}

juce::MemoryBlock cutTo (juce::MemoryBlock data, double share)
{
    data.setSize ((size_t) ((double) data.getSize() * share));
    return data;
}

// Overwrites a tenth of the file, from its middle on, with random bytes.
juce::MemoryBlock withGarbageInTheMiddle (juce::MemoryBlock data)
{
    juce::Random random (42);
    auto* bytes = static_cast<juce::uint8*> (data.getData());

    for (auto i = data.getSize() / 2; i < data.getSize() / 2 + data.getSize() / 10; ++i)
        bytes[i] = (juce::uint8) random.nextInt (256);

    return data;
}

// Where a chunk's size field is: just after the first occurrence of its name.
size_t sizeFieldOf (const juce::MemoryBlock& data, const char* chunk)
{
    const auto text = std::string (static_cast<const char*> (data.getData()), data.getSize());
    const auto at = text.find (chunk);
    EXPECT_NE (at, std::string::npos) << chunk;
    return at + 4;
}

juce::MemoryBlock patched (juce::MemoryBlock data, size_t offset, std::initializer_list<juce::uint8> newBytes)
{
    for (auto byte : newBytes)
        static_cast<juce::uint8*> (data.getData())[offset++] = byte;

    return data;
}
} // namespace

TEST (RenderFileFormats, DamagedFilesGiveAClearMessageOrWhatCouldBeRead)
{
    Folder folder;
    constexpr double rate = 44100.0;
    const auto audio = knownSignal (2, rate, 4.0); // 4 s of audio in each good file

    juce::WavAudioFormat wavFormat;
    juce::AiffAudioFormat aiffFormat;
    juce::FlacAudioFormat flacFormat;
    juce::OggVorbisAudioFormat oggFormat;
    writeAudio (folder / "good.wav", wavFormat, audio, rate, 16);
    writeAudio (folder / "good.aiff", aiffFormat, audio, rate, 16);
    writeAudio (folder / "good.flac", flacFormat, audio, rate, 16);
    writeAudio (folder / "good.ogg", oggFormat, audio, rate, 16, 5);
    writeMp3 (folder / "good.mp3", audio, rate);

    // 8-bit samples are unsigned: a byte 0 is full scale negative, not silence.
    const auto quiet = makeSignal (2, (int) (4.0 * rate), [] (int channel, int i)
                                   { return (channel == 0 ? 0.1 : -0.05) * std::sin (twoPi * 997.0 * i / rate); });
    writeAudio (folder / "good8.wav", wavFormat, quiet, rate, 8);
    const auto wav8 = bytesOf (folder / "good8.wav");

    const auto wav = bytesOf (folder / "good.wav");
    const auto aiff = bytesOf (folder / "good.aiff");
    const auto flac = bytesOf (folder / "good.flac");
    const auto ogg = bytesOf (folder / "good.ogg");
    const auto mp3 = bytesOf (folder / "good.mp3");

    // What a run must give: a refusal with its reason (status 1), or a picture of what could be
    // read (status 0) of `shortest` to `longest` seconds, with a warning when it says one, and
    // the left channel's peak when it says one.
    struct Case
    {
        const char* name;
        const char* extension;
        juce::MemoryBlock bytes;
        int status;
        const char* message = nullptr;
        double longest = 4.0;
        double shortest = 0.0;
        std::optional<double> peak = std::nullopt;
        std::optional<double> silentAtMost = std::nullopt;
    };

    const auto endsAt = "the audio ends at";

    const auto ffff = std::initializer_list<juce::uint8> { 0xF0, 0xFF, 0xFF, 0xFF };

    const std::vector<Case> cases {
        { "zero-length", "wav", {}, 1, "the file is empty" },
        { "RIFF header alone", "wav", cutTo (wav, 12.0 / (double) wav.getSize()), 1, "not a WAV, AIFF, FLAC, Ogg Vorbis or MP3 file" },
        { "WAV cut short", "wav", cutTo (wav, 0.5), 0, "the audio ends at 2.00 s although the header announces 4.00 s", 2.0 },
        { "WAV data chunk claiming 4 GB", "wav", patched (wav, sizeFieldOf (wav, "data"), ffff), 0, "the audio ends at 4.00 s", 4.0 },
        { "WAV format chunk claiming 4 GB", "wav", patched (wav, sizeFieldOf (wav, "fmt "), ffff), 1, "contains no audio" },
        { "WAV RIFF chunk claiming 4 GB", "wav", patched (wav, 4, ffff), 0 },
        { "AIFF sound chunk claiming 4 GB", "aiff", patched (aiff, sizeFieldOf (aiff, "SSND"), ffff), 0 },
        { "AIFF cut short", "aiff", cutTo (aiff, 0.5), 0, "the audio ends at 2.00 s", 2.0 },
        { "AIFF with garbage in the middle", "aiff", withGarbageInTheMiddle (aiff), 0 },
        { "8-bit WAV cut short", "wav", cutTo (wav8, 0.5), 0, "the audio ends at 2.00 s although the header announces 4.00 s", 2.0, 1.99, -19.9 },
        { "FLAC cut short", "flac", cutTo (flac, 0.6), 0, endsAt, 2.6, 2.2, -6.02 },
        { "FLAC with garbage in the middle", "flac", withGarbageInTheMiddle (flac), 0 },
        // The stream header's total, 36 bits from the low half of byte 21, set to its largest:
        // more than a day.
        { "FLAC claiming a day of audio", "flac", patched (flac, 21, { (juce::uint8) (flac[21] | 0x0F), 0xFF, 0xFF, 0xFF, 0xFF }), 0, "the audio ends at 4.00 s although the header announces", 4.0, 4.0 },
        { "FLAC header and garbage", "flac", withGarbageInTheMiddle (cutTo (flac, 0.02)), 1, "no audio could be read" },
        { "random bytes named .flac", "flac", withGarbageInTheMiddle (juce::MemoryBlock (4000, true)), 1 },
        // Ogg pages hold a second or so: the audio ends with the last whole one.
        { "Ogg cut short", "ogg", cutTo (ogg, 0.6), 0, "without the mark that closes an Ogg stream", 2.6, 1.0 },
        { "Ogg with garbage in the middle", "ogg", withGarbageInTheMiddle (ogg), 0 },
        // Only the encoder's delay at the start is silent, not a frame of padding at the end.
        { "MP3 cut short", "mp3", cutTo (mp3, 0.6), 0, endsAt, 2.5, 2.3, std::nullopt, 0.03 },
        { "MP3 with garbage in the middle", "mp3", withGarbageInTheMiddle (mp3), 0, nullptr, 4.1 },
        { "text named .mp3", "mp3", juce::MemoryBlock ("ID3 is how it starts, but no audio follows", 42), 1 },
    };

    for (const auto& c : cases)
    {
        const auto file = folder / (juce::String (c.name) + "." + c.extension);
        file.deleteFile();

        if (c.bytes.isEmpty())
            ASSERT_TRUE (file.create()); // replacing a file with no bytes deletes it
        else
            file.replaceWithData (c.bytes.getData(), c.bytes.getSize());

        const auto run = render ({ file.getFullPathName(), "--json", "--timeline", folder.dir.getFullPathName() + "/timeline.png" });
        EXPECT_EQ (run.status, c.status) << c.name << ": " << run.err;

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

    // Stereo doubles as a 64-bit float WAV holds them, every bit of the mantissa in use.
    juce::MemoryOutputStream doubles;

    for (int i = 0; i < (int) rate; ++i)
    {
        const auto s = std::sin (twoPi * 997.0 * i / rate);
        doubles.writeDouble (0.5 * s);
        doubles.writeDouble (-0.25 * s);
    }

    const auto genuineDoubles = WavBytes { 3, 2, rate, 64, doubles.getMemoryBlock() }.build();

    writeMp3 (folder / "tone.mp3", knownSignal (2, rate, 1.0), rate);
    juce::MemoryBlock mp3;
    (folder / "tone.mp3").loadFileAsData (mp3);

    juce::MemoryBlock noise (200000);
    juce::Random (7).fillBitsRandomly (noise.getData(), noise.getSize());

    const auto picture = folder / "earlier.png";
    {
        juce::FileOutputStream out (picture);
        juce::PNGImageFormat().writeImageToStream (juce::Image (juce::Image::RGB, 200, 100, true), out);
    }
    juce::MemoryBlock png;
    picture.loadFileAsData (png);

    struct Case
    {
        const char* name;
        juce::MemoryBlock bytes;
        const char* format; // nullptr: refused as not audio
    };

    const std::vector<Case> cases {
        { "64-bit doubles.wav", genuineDoubles, "WAV" },
        { "64-bit doubles named.mp3", genuineDoubles, "WAV" },
        { "an MP3 named.wav", mp3, "MP3" },
        { "random bytes.wav", noise, nullptr },
        { "random bytes.mp3", noise, nullptr },
        { "random bytes.bin", noise, nullptr },
        { "a picture of an earlier run.png", png, nullptr },
    };

    for (const auto& c : cases)
    {
        const auto file = folder / c.name;
        file.replaceWithData (c.bytes.getData(), c.bytes.getSize());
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
