// Every container and codec the renderer reads, made by ffmpeg from a known signal at test time
// and checked against it and against ffmpeg's own decode; the streams and channels a file can be
// asked for, and the format a delivery requires; a stream that changes part-way; and pipes,
// FIFOs and standard input, read as they come.

#include "FileCorpus.h"
#include "reading/AudioInput.h"
#include "reading/Formats.h"

#include <map>

#include <sys/stat.h>

using namespace rendertest;

namespace
{
constexpr double seconds = 1.6; // whole frames of the video at 25 per second, as MXF keeps the sound in step

std::filesystem::path pathOf (const juce::File& file)
{
    return file.getFullPathName().toStdString();
}

// A raw AAC stream records no delay: its first frame, the decoder's warm-up, is left out, where
// ffmpeg plays it.
int framesFfmpegPlaysFirst (const Encoding& e)
{
    return juce::String (e.extension) == ".aac" ? 1024 : 0;
}

// The first `count` frames the renderer reads, interleaved.
std::vector<float> firstFrames (const juce::File& file, int count)
{
    juce::String error;
    auto input = AudioInput::open (pathOf (file), {}, error);
    EXPECT_NE (input, nullptr) << error;

    if (input == nullptr)
        return {};

    juce::AudioBuffer<float> buffer (input->getNumChannels(), count);
    const auto got = input->read (buffer, count);
    std::vector<float> frames;

    for (int i = 0; i < got; ++i)
        for (int c = 0; c < buffer.getNumChannels(); ++c)
            frames.push_back (buffer.getSample (c, i));

    return frames;
}

// Where `decoded` lines up best with `source` (left channels, interleaved by `channels`), within
// `range` frames either way.
int bestLag (const std::vector<float>& decoded, const juce::AudioBuffer<float>& source, int channels, int range)
{
    auto best = 0;
    auto bestSum = -1.0;
    const auto frames = juce::jmin ((int) decoded.size() / channels, source.getNumSamples()) - range;

    for (int lag = -range; lag <= range; ++lag)
    {
        auto sum = 0.0;

        for (int i = range; i < frames; ++i)
            sum += (double) decoded[(size_t) ((i + lag) * channels)] * source.getSample (0, i);

        if (sum > bestSum)
        {
            bestSum = sum;
            best = lag;
        }
    }

    return best;
}
} // namespace

TEST (RenderFileFormats, EveryFormatGivesTheKnownFiguresAndFfmpegsOwnSamples)
{
    Folder folder;

    for (const auto& e : encodings())
    {
        const auto file = encodeKnownSignal (folder, e, seconds);
        const auto run = render ({ file.getFullPathName(), "--json", "-o", folder.dir.getFullPathName() });
        ASSERT_EQ (run.status, 0) << e.name << ": " << run.err;
        EXPECT_TRUE (run.err.empty()) << e.name << ": " << run.err;

        const auto json = run.json();
        EXPECT_EQ (json["file"]["format"].toString(), e.format) << e.name;
        EXPECT_EQ (number (json, "file.sample_rate"), e.rate) << e.name;
        EXPECT_EQ (number (json, "file.channels"), e.channels) << e.name;
        EXPECT_EQ (json["file"]["bits_per_sample"], e.lossy() ? juce::var() : juce::var (e.bits)) << e.name;
        EXPECT_EQ (json["file"]["float"], e.lossy() ? juce::var() : juce::var (e.isFloat)) << e.name;
        EXPECT_EQ (number (json, "file.stream"), 1.0) << e.name;

        // Exact, the encoder's delay and padding left out, wherever the file records the length.
        const auto frames = number (json, "file.frames");
        EXPECT_GE (frames, seconds * e.rate - framesFfmpegPlaysFirst (e)) << e.name;
        EXPECT_LE (frames, seconds * e.rate + e.unrecorded) << e.name;

        // A sine's peaks: -6.02 and -12.04 dBFS; 8-bit and lossy files come close (ffmpeg's
        // AAC encoder overshoots by a decibel where the tone starts and stops).
        const auto peakTolerance = e.lossy() ? 1.5 : (e.bits == 8 ? 0.1 : 0.01);
        EXPECT_NEAR (number (json, "peak_dbfs.0"), -6.02, peakTolerance) << e.name;

        // Mono plays as left = right: +1 throughout. The stereo signal is inverted: -1.
        EXPECT_NEAR (number (json, "correlation.mean"), e.channels == 1 ? 1.0 : -1.0, e.lossy() ? 0.05 : 1.0e-3) << e.name;

        if (e.channels == 2)
        {
            EXPECT_NEAR (number (json, "peak_dbfs.1"), -12.04, peakTolerance) << e.name;
        }

        // The samples are ffmpeg's own, from the first.
        const auto ours = firstFrames (file, 4096);
        const auto theirs = ffmpegDecode (file);
        const auto offset = (size_t) (framesFfmpegPlaysFirst (e) * e.channels);
        ASSERT_GE (theirs.size(), ours.size() + offset) << e.name;
        ASSERT_EQ (ours.size(), (size_t) (4096 * e.channels)) << e.name;

        for (size_t i = 0; i < ours.size(); ++i)
            ASSERT_NEAR (ours[i], theirs[i + offset], 1.0e-6) << e.name << ", sample " << i;
    }
}

// Noise lines up at one lag only: a lossy file's first sample must be its source's.
TEST (RenderFileFormats, LossyFilesStartWithTheirSourcesFirstSample)
{
    Folder folder;

    for (const auto& e : encodings())
    {
        // A file that does not record its encoder's delay starts with it.
        if (! e.lossy() || e.unrecorded > 0)
            continue;

        const auto noise = makeSignal (e.channels, (int) e.rate, [] (int channel, int i)
                                       { return 0.3 * noiseAt (i, 5 + (std::uint64_t) channel); });
        const auto file = folder / e.fileName();
        encode (e, noise, file);

        EXPECT_EQ (bestLag (firstFrames (file, 16384), noise, e.channels, 2048), 0) << e.name;
    }
}

TEST (RenderFileFormats, AStreamAndTwoChannelsCanBeChosen)
{
    Folder folder;

    // Six channels at -20, -14, -8, -6, -3 and 0 dB below 0.9 of full scale: each named by its peak.
    constexpr std::array<double, 6> gains { 0.1, 0.2, 0.4, 0.5, 0.7, 0.9 };
    const auto six = makeSignal (6, 48000, [&gains] (int channel, int i)
                                 { return gains[(size_t) channel] * std::sin (twoPi * 440.0 * i / 48000.0); });
    const auto wav = folder / "six channels.wav";
    writeFloatWav (wav, six);

    // Two audio streams after a video stream: the second at a quarter of the first's level.
    const auto first = folder / "first.wav";
    const auto second = folder / "second.wav";
    writeFloatWav (first, knownSignal (2, 48000.0, 1.0));
    writeFloatWav (second, makeSignal (2, 48000, [] (int, int i)
                                       { return 0.125 * std::sin (twoPi * 997.0 * i / 48000.0); }));
    const auto mkv = folder / "two languages.mkv";
    juce::String said;
    ASSERT_TRUE (runTool ({ "ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-f", "lavfi", "-i", "color=s=64x64:r=25:d=1", "-i", first.getFullPathName(), "-i", second.getFullPathName(), "-map", "0:v", "-map", "1:a", "-map", "2:a", "-c:v", "mpeg4", "-c:a", "flac", mkv.getFullPathName() },
                          said))
        << said;

    struct Case
    {
        const char* name;
        juce::File file;
        std::vector<juce::String> options;
        int status;
        const char* said; // in the text report, or the refusal
        std::optional<std::pair<double, double>> peaks = std::nullopt;
    };

    const std::vector<Case> cases {
        { "six channels, none chosen: the programme", wav, {}, 0, "6 channels (L R C LFE Ls Rs)" },
        { "channels 3 and 6", wav, { "--channels", "3,6" }, 0, "WAV, channels 3 and 6 of 6, 48000 Hz, stereo", std::pair (-7.96, -0.92) },
        { "channels 6 and 1, swapped", wav, { "--channels=6,1" }, 0, "channels 6 and 1 of 6", std::pair (-0.92, -20.0) },
        { "a channel past the last", wav, { "--channels", "2,7" }, 1, "has 6 channels; --channels asks for channel 7" },
        { "the first stream", mkv, {}, 0, "Matroska FLAC, audio stream 1 of 2", std::pair (-6.02, -12.04) },
        { "the second stream", mkv, { "--stream", "2" }, 0, "Matroska FLAC, audio stream 2 of 2", std::pair (-18.06, -18.06) },
        { "a stream past the last", mkv, { "--stream", "3" }, 1, "has 2 audio streams; --stream 3 asks for the 3rd" },
    };

    for (const auto& c : cases)
    {
        auto args = c.options;
        args.insert (args.begin(), c.file.getFullPathName());
        args.insert (args.end(), { "-o", folder.dir.getFullPathName() });
        const auto text = render (args);
        EXPECT_EQ (text.status, c.status) << c.name << ": " << text.err;
        EXPECT_NE ((c.status == 0 ? text.out : text.err).find (c.said), std::string::npos) << c.name << ": " << text.out << text.err;

        if (c.peaks)
        {
            args.push_back ("--json");
            const auto json = render (args).json();
            EXPECT_NEAR (number (json, "peak_dbfs.0"), c.peaks->first, 0.01) << c.name;
            EXPECT_NEAR (number (json, "peak_dbfs.1"), c.peaks->second, 0.01) << c.name;
        }
    }

    // The channels left out are said.
    const auto two = render ({ wav.getFullPathName(), "--channels", "1,2", "-o", folder.dir.getFullPathName() });
    EXPECT_NE (two.err.find ("only channels 1 and 2 of the stream's 6 are analysed; the others are left out of every figure"), std::string::npos) << two.err;

    // Usage errors, before any file is opened.
    for (const auto* wrong : { "3", "0,1", "1,x", "" })
    {
        const auto run = render ({ wav.getFullPathName(), "--channels", wrong });
        EXPECT_EQ (run.status, 2) << wrong;
        EXPECT_NE (run.err.find ("--channels wants two channels counted from 1"), std::string::npos) << wrong << ": " << run.err;
    }

    EXPECT_EQ (render ({ mkv.getFullPathName(), "--stream", "0" }).status, 2);
}

// The format a delivery requires, judged as the file was read: its rate, its samples' word
// length, whole numbers and floating point told apart, and the channels of its stream before
// --channels picks two. A lossy file has no word length to match.
TEST (RenderFileFormats, TheFormatADeliveryRequiresIsJudgedAsRead)
{
    Folder folder;
    std::map<std::string, juce::File> files;

    for (const auto& e : encodings())
        for (const auto* name : { "WAV 16-bit", "WAV 32-bit integer", "WAV 32-bit float", "FLAC 24-bit mono", "MP3" })
            if (juce::String (e.name) == name)
                files[name] = encodeKnownSignal (folder, e, 0.5);

    const auto six = folder / "six channels.wav";
    writeFloatWav (six, makeSignal (6, 4800, [] (int, int i)
                                    { return 0.5 * std::sin (twoPi * 440.0 * i / 48000.0); }));
    files["six channels"] = six;

    struct Case
    {
        const char* file;
        std::vector<juce::String> options;
        std::vector<const char*> reasons; // none: it passes
    };

    const std::vector<Case> cases {
        { "WAV 16-bit", { "--rate", "44100", "--bits", "16", "--channel-count", "2" }, {} },
        { "WAV 16-bit", { "--rate", "48000", "--bits", "24", "--channel-count", "1" }, { "sample rate 44100 Hz, 48000 Hz wanted", "16-bit, 24-bit wanted", "2 channels, 1 wanted" } },
        { "WAV 32-bit float", { "--bits", "32f" }, {} },
        { "WAV 32-bit float", { "--bits", "32" }, { "32-bit float, 32-bit wanted" } },
        { "WAV 32-bit integer", { "--bits", "32f" }, { "32-bit, 32-bit float wanted" } },
        { "FLAC 24-bit mono", { "--rate", "96000", "--bits", "24", "--channel-count", "1" }, {} },
        { "FLAC 24-bit mono", { "--channel-count", "2" }, { "1 channel, 2 wanted" } },
        { "MP3", { "--rate", "44100", "--bits", "16" }, { "MP3 samples have no word length, 16-bit wanted" } },
        { "six channels", { "--channels", "1,2", "--channel-count", "6" }, {} },
        { "six channels", { "--channels", "1,2", "--channel-count", "2" }, { "6 channels, 2 wanted" } },
    };

    for (const auto& c : cases)
    {
        auto args = c.options;
        args.insert (args.begin(), { files.at (c.file).getFullPathName(), "--json", "-o", folder.dir.getFullPathName() });
        const auto run = render (args);
        const auto label = juce::String (c.file) + " " + juce::StringArray (c.options.data(), (int) c.options.size()).joinIntoString (" ");
        EXPECT_EQ (run.status, c.reasons.empty() ? 0 : 3) << label << ": " << run.err;

        const auto reasons = run.json()["verdict"]["reasons"];
        ASSERT_EQ (reasons.size(), (int) c.reasons.size()) << label << ": " << run.out;

        for (int i = 0; i < reasons.size(); ++i)
            EXPECT_EQ (reasons[i].toString(), c.reasons[(size_t) i]) << label;
    }

    for (const auto& [option, wrong] : { std::pair { "--bits", "20" }, { "--bits", "24f" }, { "--bits", "" }, { "--rate", "0" }, { "--rate", "48k" }, { "--channel-count", "0" } })
        EXPECT_EQ (render ({ six.getFullPathName(), option, wrong }).status, 2) << option << " " << wrong;
}

namespace
{
// The integrated loudness that ffmpeg's own meter finds in a file: the peer reference.
double ffmpegIntegrated (const juce::File& file)
{
    const auto meter = ffmpegMeter ({ "-i", file.getFullPathName() });
    EXPECT_TRUE (meter.ok) << meter.report;
    return meter.integrated;
}

juce::File concatenated (const juce::File& to, const std::vector<juce::File>& parts)
{
    juce::MemoryBlock bytes;

    for (const auto& part : parts)
    {
        const auto partBytes = bytesOf (part);
        bytes.append (partBytes.getData(), partBytes.getSize());
    }

    to.replaceWithData (bytes.getData(), bytes.getSize());
    return to;
}
} // namespace

// Streams put end to end whose second part has another rate or other channels are measured
// whole, the second part converted to the first's rate and channels, and the change is said with
// its time. The first part is quiet enough to be gated out: the integrated loudness is the loud
// second part's alone, as ffmpeg's meter finds it in that part's own file converted by ffmpeg to
// the first part's rate and channels (its meter shows a tenth of a LU, and plays a raw AAC
// stream's first frame).
TEST (RenderFileFormats, AStreamThatChangesPartWayIsMeasuredWhole)
{
    Folder folder;

    struct Case
    {
        const char* name;
        const char* extension;
        const char* codec;
        double firstRate;
        int firstChannels;
        double secondRate;
        int secondChannels;
        const char* said;
    };

    const Case cases[] {
        { "Ogg Vorbis, its rate and channels", ".ogg", "libvorbis", 48000.0, 1, 44100.0, 2, "the stream changes to stereo at 44100 Hz at 0:08.0" },
        { "Ogg Vorbis, its channels", ".ogg", "libvorbis", 48000.0, 1, 48000.0, 2, "the stream changes to stereo at 48000 Hz at 0:08.0" },
        { "ADTS AAC, its rate", ".aac", "aac", 48000.0, 2, 44100.0, 2, "the stream changes to stereo at 44100 Hz at 0:08.0" },
        { "MP3, its rate", ".mp3", "libmp3lame", 48000.0, 1, 44100.0, 1, "the stream changes to mono at 44100 Hz at 0:08.0" },
    };

    for (const auto& c : cases)
    {
        const auto quiet = makeSignal (c.firstChannels, (int) (8.0 * c.firstRate), [&c] (int, int i)
                                       { return 0.02 * std::sin (twoPi * 997.0 * i / c.firstRate); });
        const auto loud = makeSignal (c.secondChannels, (int) (8.0 * c.secondRate), [] (int channel, int i)
                                      { return 0.3 * noiseAt (i, 7 + (std::uint64_t) channel); });
        const auto first = folder / (juce::String ("first") + c.extension);
        const auto second = folder / (juce::String ("second") + c.extension);
        encode ({ c.name, c.extension, c.firstRate, c.firstChannels, { "-c:a", c.codec }, "", 0 }, quiet, first);
        encode ({ c.name, c.extension, c.secondRate, c.secondChannels, { "-c:a", c.codec }, "", 0 }, loud, second);
        const auto file = concatenated (folder / (juce::String (c.name) + c.extension), { first, second });

        const auto run = render ({ file.getFullPathName(), "--json", "-o", folder.dir.getFullPathName() });
        ASSERT_EQ (run.status, 0) << c.name << ": " << run.err;
        EXPECT_NE (run.err.find (c.said), std::string::npos) << c.name << ": " << run.err;

        const auto json = run.json();
        EXPECT_NEAR (number (json, "file.seconds"), 16.0, 0.1) << c.name;
        EXPECT_EQ (number (json, "file.sample_rate"), c.firstRate) << c.name;
        EXPECT_EQ (number (json, "file.channels"), c.firstChannels) << c.name;
        const auto converted = folder / "second converted.wav";
        juce::String said;
        ASSERT_TRUE (runTool ({ "ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-i", second.getFullPathName(), "-ac", juce::String (c.firstChannels), "-ar", juce::String (c.firstRate), "-c:a", "pcm_f32le", converted.getFullPathName() }, said)) << said;
        EXPECT_NEAR (number (json, "loudness.integrated_lufs"), ffmpegIntegrated (converted), 0.2) << c.name;
        EXPECT_NEAR (number (json, "file.format_changes.0.at_seconds"), 8.0, 0.05) << c.name;
        EXPECT_EQ (number (json, "file.format_changes.0.sample_rate"), c.secondRate) << c.name;
        EXPECT_EQ (number (json, "file.format_changes.0.channels"), c.secondChannels) << c.name;

        // However loud, a file whose format changes part-way passes no delivery check. (Where
        // two MP3 files meet, the second's tag is no audio, and is damage besides.)
        const auto judged = render ({ file.getFullPathName(), "--json", "-o", folder.dir.getFullPathName(), "--max-true-peak", "20" });
        EXPECT_EQ (judged.status, 3) << c.name << ": " << judged.err;
        const auto reasons = juce::JSON::toString (judged.json()["verdict"]["reasons"]);
        EXPECT_TRUE (reasons.contains ("\"format change: the stream changes to ")) << c.name << ": " << reasons;
    }
}

// The audio's length is its own, not that of a video beside it, and audio that starts after the
// file does is said to, not taken for audio that is missing. Other audio streams are named.
TEST (RenderFileFormats, TheAudiosOwnLengthStartAndNeighboursAreSaid)
{
    Folder folder;
    const auto source = writeFloatWav (folder / "source.wav", knownSignal (2, 48000.0, 3.0));
    const auto tone = writeFloatWav (folder / "tone.wav", makeSignal (1, 3 * 48000, [] (int, int i)
                                                                      { return 0.25 * std::sin (twoPi * 440.0 * i / 48000.0); }));

    struct Case
    {
        const char* name;
        juce::StringArray making; // ffmpeg's options after its inputs
        bool video;
        const char* said; // nullptr: nothing at all
    };

    const std::vector<Case> cases {
        { "a video 2 s longer.mkv", { "-map", "1:a", "-map", "0:v", "-c:a", "flac", "-c:v", "mpeg4" }, true, nullptr },
        { "audio from 2 s on.mkv", { "-map", "1:a", "-c:a", "flac", "-output_ts_offset", "2" }, false, "the audio starts 0:02.000 into the file" },
        { "audio from 2 s on.opus", { "-map", "1:a", "-c:a", "libopus", "-output_ts_offset", "2" }, false, "the audio starts 0:02.000 into the file" },
        { "two mono tracks.mov", { "-map", "2:a", "-map", "2:a", "-c:a", "pcm_s24le" }, false, "the file holds 2 audio streams, of which stream 1 (mono) is analysed; the other is 2 (PCM, mono): --stream N analyses another" },
    };

    for (const auto& c : cases)
    {
        const auto file = folder / c.name;
        juce::StringArray command { "ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-f", "lavfi", "-i", "color=s=64x64:r=25:d=5", "-i", source.getFullPathName(), "-i", tone.getFullPathName() };
        command.addArray (c.making);
        command.add (file.getFullPathName());
        juce::String said;
        ASSERT_TRUE (runTool (command, said)) << c.name << ": " << said;

        const auto run = render ({ file.getFullPathName(), "--json", "-o", folder.dir.getFullPathName() });
        ASSERT_EQ (run.status, 0) << c.name << ": " << run.err;
        EXPECT_EQ (run.err.find ("missing"), std::string::npos) << c.name << ": " << run.err;

        if (c.said == nullptr)
            EXPECT_TRUE (run.err.empty()) << c.name << ": " << run.err;
        else
            EXPECT_NE (run.err.find (c.said), std::string::npos) << c.name << ": " << run.err;

        EXPECT_NEAR (number (run.json(), "file.seconds"), 3.0, 0.03) << c.name;
    }
}

// A pipe, a FIFO and standard input are read as they come, front to back, as ffmpeg writes into
// them; a header that is read again at the end is found in what was kept of the start.
TEST (RenderFileFormats, StandardInputAndAFifoAreReadAsStreams)
{
    Folder folder;
    const auto wav = writeFloatWav (folder / "mix.wav", knownSignal (2, 48000.0, 2.0));
    const auto out = folder.dir.getFullPathName().toStdString();
    const std::string tool = QVSCOPE_RENDER;
    const auto quoted = [] (const juce::String& path)
    { return "'" + path.toStdString() + "'"; };

    struct Case
    {
        const char* name;
        std::string command;
        int status;
        const char* said; // in the JSON line's format, or the error
    };

    const auto fifo = (folder / "fifo").getFullPathName();
    ASSERT_EQ (::mkfifo (fifo.toRawUTF8(), 0600), 0);
    const auto run = "'" + tool + "' --json -o '" + out + "' ";

    const std::vector<Case> cases {
        { "ffmpeg's WAV through a pipe", "ffmpeg -nostdin -loglevel error -i " + quoted (wav.getFullPathName()) + " -f wav - | " + run + "-", 0, "WAV" },
        { "ffmpeg's FLAC through a pipe", "ffmpeg -nostdin -loglevel error -i " + quoted (wav.getFullPathName()) + " -f flac - | " + run + "-", 0, "FLAC" },
        { "a file on standard input", run + "- < " + quoted (wav.getFullPathName()), 0, "WAV" },
        { "a FIFO", "cat " + quoted (wav.getFullPathName()) + " > " + quoted (fifo) + " & " + run + quoted (fifo), 0, "WAV" },
        { "bytes that are not audio through a pipe", "head -c 100000 /dev/urandom | " + run + "-", 1, "not an audio file of a format that can be read" },
        { "standard input twice", run + "- - < /dev/null", 2, "standard input (-) can be read only once" },
    };

    for (const auto& c : cases)
    {
        const auto result = runChild ({ "sh", "-c", c.command }, folder.dir);
        ASSERT_EQ (result.status, c.status) << c.name << ": " << result.err;

        if (c.status == 2)
        {
            EXPECT_NE (result.err.find (c.said), std::string::npos) << c.name << ": " << result.err;
            continue;
        }

        const auto json = juce::JSON::parse (juce::String (result.out).upToFirstOccurrenceOf ("\n", false, false));

        if (c.status != 0)
        {
            EXPECT_TRUE (json["error"].toString().contains (c.said)) << c.name << ": " << result.out;
            continue;
        }

        EXPECT_EQ (json["file"]["format"].toString(), c.said) << c.name;
        EXPECT_NEAR (number (json, "file.seconds"), 2.0, 1.0e-3) << c.name;
        EXPECT_NEAR (number (json, "peak_dbfs.1"), -12.04, 0.01) << c.name;
        EXPECT_TRUE (result.err.empty()) << c.name << ": " << result.err;
    }

    // Standard input's window is named after it.
    EXPECT_TRUE ((folder / "stdin.png").existsAsFile());
}

// 64-bit float samples beyond what a 32-bit float holds are no NaN: they are said, and measured
// as the largest 32-bit float, far above full scale.
TEST (RenderFileFormats, SamplesBeyondThirtyTwoBitFloatsAreFarAboveFullScale)
{
    Folder folder;
    auto audio = knownSignal (2, 48000.0, 1.0);
    const auto file = folder / "huge.wav";
    auto samples = WavBytes::interleave (audio, 64, true);
    // Every 4800th left sample is 1e300.
    for (size_t frame = 0; frame < (size_t) audio.getNumSamples(); frame += 4800)
    {
        const auto huge = 1.0e300;
        std::memcpy (static_cast<char*> (samples.getData()) + frame * 16, &huge, sizeof (huge));
    }
    const auto bytes = WavBytes { 3, 2, 48000.0, 64, samples }.build();
    file.replaceWithData (bytes.getData(), bytes.getSize());

    const auto run = render ({ file.getFullPathName(), "--json", "-o", folder.dir.getFullPathName(), "--max-true-peak", "-1" });
    EXPECT_EQ (run.status, 3) << run.err;
    EXPECT_NE (run.err.find ("10 samples lie beyond the range of 32-bit floats, the first at 0:00.000"), std::string::npos) << run.err;

    const auto json = run.json();
    EXPECT_TRUE (json["non_finite_samples"].isVoid());
    EXPECT_GT (number (json, "loudness.true_peak_dbtp.0"), 700.0);
    EXPECT_GT (number (json, "sample_peak_dbfs.0"), 700.0);
    EXPECT_NEAR (number (json, "sample_peak_dbfs.1"), -12.04, 0.01);
}

// A folder's files are taken by the extensions of every format read, those of sound in video
// files too; what a file holds still decides how it is read.
TEST (RenderFileFormats, AFolderScanTakesTheExtensionsOfEveryFormatRead)
{
    Folder folder;
    const auto wav = writeFloatWav (folder / "source.wav", knownSignal (2, 48000.0, 0.1));
    const auto masters = folder / "masters";
    ASSERT_TRUE (masters.createDirectory());
    std::vector<juce::String> names;

    for (const auto& format : formats::all())
        for (const auto* extension : format.extensions)
            names.push_back (juce::String ("take") + juce::String (extension).toUpperCase());

    for (const auto* named : { ".m4v", ".mp2", ".3gp", ".adts" })
        EXPECT_NE (std::find (names.begin(), names.end(), "take" + juce::String (named).toUpperCase()), names.end()) << named;

    for (const auto& name : names)
        ASSERT_TRUE (wav.copyFileTo (masters.getChildFile (name)));

    const auto run = render ({ masters.getFullPathName(), "--json", "-o", folder.dir.getFullPathName() });
    ASSERT_EQ (run.status, 0) << run.err;
    EXPECT_EQ (juce::StringArray::fromLines (juce::String (run.out).trim()).size(), (int) names.size()) << run.out;
}
