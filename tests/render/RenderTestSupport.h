#pragma once

#include "SanitizerBuild.h"
#include "TemporaryFolder.h"
#include "run/Render.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_graphics/juce_graphics.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <fstream>
#include <functional>
#include <iterator>
#include <regex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

namespace rendertest
{
constexpr double twoPi = juce::MathConstants<double>::twoPi;

// A fresh folder for the files one test makes, removed with it.
struct Folder
{
    Folder() { EXPECT_TRUE (dir.isDirectory()) << "no temporary folder could be made"; }

    ~Folder() { dir.deleteRecursively(); }

    juce::File operator/ (const juce::String& name) const { return dir.getChildFile (name); }

    juce::File dir = makeTemporaryFolder ("qvscope-render-test");
};

// `frames` frames of `channels` channels whose samples are given by sample (channel, frame).
inline juce::AudioBuffer<float> makeSignal (int channels, int frames, const std::function<double (int, int)>& sample)
{
    juce::AudioBuffer<float> buffer (channels, frames);

    for (int channel = 0; channel < channels; ++channel)
        for (int i = 0; i < frames; ++i)
            buffer.setSample (channel, i, (float) sample (channel, i));

    return buffer;
}

// Stereo at 48 kHz unless said otherwise, each frame given by a function of the time in seconds.
inline juce::AudioBuffer<float> stereo (double seconds, const std::function<std::pair<double, double> (double)>& frame, double sampleRate = 48000.0)
{
    return makeSignal (2, (int) (seconds * sampleRate), [&frame, sampleRate] (int channel, int i)
                       {
                           const auto [l, r] = frame (i / sampleRate);
                           return channel == 0 ? l : r; });
}

// A sine of `frequency` Hz and full scale at `t` seconds, starting at `phase`.
inline double sineAt (double frequency, double t, double phase = 0.0)
{
    return std::sin (twoPi * frequency * t + phase);
}

// Uniform noise from -1 to 1, the same for the same frame and seed however often it is asked
// for, as each channel of a frame is: a mixer (SplitMix64's) of the two.
inline double noiseAt (juce::int64 frame, std::uint64_t seed)
{
    auto x = (std::uint64_t) frame * 0x9E3779B97F4A7C15 + seed * 0xD1B54A32D192ED03;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EB;
    return (double) ((x ^ (x >> 31)) >> 11) * 0x1.0p-52 - 1.0;
}

// Left a sine of amplitude 0.5, right the same inverted at amplitude 0.25: peaks of -6.02 and
// -12.04 dBFS and a correlation of -1 throughout. A mono file carries the left channel alone.
inline juce::AudioBuffer<float> knownSignal (int channels, double sampleRate, double seconds)
{
    return makeSignal (channels, (int) (seconds * sampleRate), [sampleRate] (int channel, int i)
                       {
                           const auto s = std::sin (twoPi * 997.0 * i / sampleRate);
                           return channel == 0 ? 0.5 * s : -0.25 * s; });
}

// A mix whose image changes: correlated, then wide and uncorrelated, then with the right
// channel's polarity flipped, then silent, then correlated again at a lower level.
inline juce::AudioBuffer<float> changingMix()
{
    juce::Random random (3);
    return stereo (6.0, [&random] (double t) -> std::pair<double, double>
                   {
                       const auto noise = [&random] { return random.nextDouble() * 2.0 - 1.0; };
                       const auto bass = 0.4 * sineAt (80.0, t);

                       if (t < 1.5)
                           return { bass + 0.1 * noise(), bass + 0.1 * noise() };
                       if (t < 3.0)
                           return { 0.3 * noise(), 0.3 * noise() };
                       if (t < 4.0)
                           return { bass + 0.05 * noise(), -0.9 * bass + 0.05 * noise() };
                       if (t < 4.5)
                           return { 0.0, 0.0 };
                       return { 0.2 * sineAt (440.0, t), 0.15 * sineAt (440.0, t, 0.4) }; });
}

// Writes `audio` with one of the framework's writers; quality is the format's option index.
inline void writeAudio (const juce::File& file, juce::AudioFormat& format, const juce::AudioBuffer<float>& audio, double sampleRate, int bits, int quality = 0)
{
    file.deleteFile();
    auto stream = file.createOutputStream();
    ASSERT_NE (stream, nullptr) << file.getFullPathName();
    std::unique_ptr<juce::AudioFormatWriter> writer (
        format.createWriterFor (stream.get(), sampleRate, (unsigned int) audio.getNumChannels(), bits, {}, quality));
    ASSERT_NE (writer, nullptr) << format.getFormatName() << " " << bits << " bits";
    stream.release(); // the writer owns it now
    ASSERT_TRUE (writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples()));
}

// A 32-bit float WAV, 48 kHz unless said otherwise.
inline juce::File writeFloatWav (const juce::File& file, const juce::AudioBuffer<float>& audio, double sampleRate = 48000.0)
{
    juce::WavAudioFormat wav;
    writeAudio (file, wav, audio, sampleRate, 32);
    return file;
}

// A short stereo 16-bit WAV at 48 kHz with the known signal.
inline juce::File writeKnownWav (const juce::File& file, double seconds = 0.5)
{
    juce::WavAudioFormat wav;
    writeAudio (file, wav, knownSignal (2, 48000.0, seconds), 48000.0, 16);
    return file;
}

// A WAV file assembled byte by byte, for what the framework's writers do not write.
struct WavBytes
{
    int formatTag = 1;
    int channels = 2;
    double sampleRate = 44100.0;
    int bits = 16;
    juce::MemoryBlock samples;
    juce::int64 dataSizeOverride = -1; // what the data chunk's header claims, if not the truth
    juce::int64 formatSizeOverride = -1;

    juce::MemoryBlock build() const
    {
        juce::MemoryOutputStream body;
        body.write ("WAVE", 4);

        const auto blockAlign = channels * bits / 8;
        body.write ("fmt ", 4);
        body.writeInt (formatSizeOverride >= 0 ? (int) (juce::uint32) formatSizeOverride : 16);
        body.writeShort ((short) formatTag);
        body.writeShort ((short) channels);
        body.writeInt ((int) sampleRate);
        body.writeInt ((int) (juce::uint32) ((juce::int64) sampleRate * blockAlign));
        body.writeShort ((short) blockAlign);
        body.writeShort ((short) bits);

        body.write ("data", 4);
        body.writeInt ((int) (juce::uint32) (dataSizeOverride >= 0 ? dataSizeOverride : (juce::int64) samples.getSize()));
        body << samples;

        juce::MemoryOutputStream file;
        file.write ("RIFF", 4);
        file.writeInt ((int) body.getDataSize());
        file << body.getMemoryBlock();
        return file.getMemoryBlock();
    }

    // The audio as interleaved little-endian samples of `bits` bits: 32-bit integers, or
    // 64-bit floats when the format tag says float.
    static juce::MemoryBlock interleave (const juce::AudioBuffer<float>& audio, int bits, bool isFloat)
    {
        juce::MemoryOutputStream out;

        for (int i = 0; i < audio.getNumSamples(); ++i)
        {
            for (int channel = 0; channel < audio.getNumChannels(); ++channel)
            {
                const auto value = (double) audio.getSample (channel, i);

                if (isFloat && bits == 64)
                    out.writeDouble (value);
                else if (bits == 32)
                    out.writeInt ((int) std::lround (juce::jlimit (-1.0, 1.0 - 1.0 / 2147483648.0, value) * 2147483648.0));
                else
                    out.writeShort ((short) std::lround (value * 32767.0));
            }
        }

        return out.getMemoryBlock();
    }
};

// The tool run with its data limited: a sanitizer's shadow memory takes more than any such limit
// allows, so under one the memory tests are skipped, and run in the plain build.
#ifdef QVSCOPE_SANITIZER_BUILD
constexpr bool dataCanBeLimited = false;
#else
constexpr bool dataCanBeLimited = true;
#endif

// One run of the command line, in this process.
struct Run
{
    int status = -1;
    std::string out, err;

    juce::var json() const
    {
        const auto line = juce::String (out).upToFirstOccurrenceOf ("\n", false, false);
        return juce::JSON::parse (line);
    }
};

inline Run render (const std::vector<juce::String>& args)
{
    std::ostringstream out, err;
    Run run;
    juce::StringArray list;

    for (const auto& arg : args)
        list.add (arg);

    run.status = runRenderer (list, out, err, false);
    run.out = out.str();
    run.err = err.str();
    return run;
}

// The verdict of one file under the given limits, and its reasons as one string.
inline std::pair<bool, juce::String> verdictOf (const juce::File& file, std::vector<juce::String> limits)
{
    limits.insert (limits.begin(), { file.getFullPathName(), "--json" });
    const auto run = render (limits);
    EXPECT_TRUE (run.status == 0 || run.status == 3) << run.err;
    const auto json = run.json();
    EXPECT_EQ (run.status == 0, (bool) json["verdict"]["pass"]) << run.out;
    return { (bool) json["verdict"]["pass"], juce::JSON::toString (json["verdict"]["reasons"]) };
}

// A program run as a child with `args` as the bytes they are, which juce::ChildProcess cannot
// pass where they are not UTF-8; what it prints is collected through files in `scratch`, or its
// standard output goes to `standardOutput` where one is named (such as /dev/full).
inline Run runChild (const std::vector<std::string>& args, const juce::File& scratch, const std::string& standardOutput = {})
{
    const auto out = standardOutput.empty() ? scratch.getChildFile ("child.out").getFullPathName().toStdString() : standardOutput;
    const auto err = scratch.getChildFile ("child.err").getFullPathName().toStdString();

    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init (&files);
    posix_spawn_file_actions_addopen (&files, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen (&files, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);

    std::vector<char*> argv;
    for (const auto& arg : args)
        argv.push_back (const_cast<char*> (arg.c_str()));
    argv.push_back (nullptr);

    Run run;
    pid_t child = 0;
    int status = 0;

    if (posix_spawnp (&child, argv[0], &files, nullptr, argv.data(), environ) == 0 && waitpid (child, &status, 0) == child && WIFEXITED (status))
        run.status = WEXITSTATUS (status);

    posix_spawn_file_actions_destroy (&files);

    const auto slurp = [] (const std::string& path)
    {
        std::ifstream file (path, std::ios::binary);
        return std::string (std::istreambuf_iterator<char> (file), {});
    };

    run.out = standardOutput.empty() ? slurp (out) : std::string();
    run.err = slurp (err);
    return run;
}

// A Python script run on `text`, which it finds in a file named by sys.argv[1], as a script
// that reads the tool's output would read it.
inline Run runPython (const char* script, const juce::String& text, const Folder& scratch)
{
    const auto input = scratch / "python-input.txt";
    EXPECT_TRUE (input.replaceWithText (text));
    return runChild ({ "python3", "-c", script, input.getFullPathName().toStdString() }, scratch.dir);
}

inline double number (const juce::var& object, const char* path)
{
    auto value = object;

    for (const auto& key : juce::StringArray::fromTokens (path, ".", {}))
        value = key.containsOnly ("0123456789") ? value[key.getIntValue()] : value[juce::Identifier (key)];

    EXPECT_FALSE (value.isVoid()) << path;
    return (double) value;
}

// ffmpeg's own loudness meter, the peer reference: its ebur128 filter over the input that
// `input` names (ffmpeg's input options and the input), after `filters` where given, read from
// its summary. ok is false, with what ffmpeg said in `report`, where it gave none.
struct FfmpegMeter
{
    bool ok = false;
    double integrated = 0.0; // LUFS
    double truePeak = 0.0; // dBFS, the highest of every channel's, as ffmpeg prints it
    std::string report;
};

inline FfmpegMeter ffmpegMeter (const juce::StringArray& input, const juce::String& filters = {})
{
    juce::StringArray command { "ffmpeg", "-nostdin", "-nostats", "-hide_banner" };
    command.addArray (input);
    command.addArray ({ "-af", (filters.isEmpty() ? juce::String() : filters + ",") + "ebur128=peak=true:framelog=verbose", "-f", "null", "-" });

    FfmpegMeter meter;
    juce::ChildProcess ffmpeg;

    if (! ffmpeg.start (command))
    {
        meter.report = "ffmpeg is missing: scripts/deps.sh installs it";
        return meter;
    }

    meter.report = ffmpeg.readAllProcessOutput().toStdString();
    const auto summary = meter.report.substr (std::min (meter.report.size(), meter.report.rfind ("Summary:")));
    std::smatch integrated, peak;
    meter.ok = ffmpeg.getExitCode() == 0 && std::regex_search (summary, integrated, std::regex (R"(I:\s+(-?[0-9.]+) LUFS)"))
               && std::regex_search (summary, peak, std::regex (R"(True peak:\s+Peak:\s+(-?[0-9.]+) dBFS)"));

    if (meter.ok)
    {
        meter.integrated = std::stod (integrated[1].str());
        meter.truePeak = std::stod (peak[1].str());
    }

    return meter;
}

// A file the tool wrote, such as its page or its spreadsheet, as the bytes it holds.
inline std::string readText (const juce::File& file)
{
    juce::MemoryBlock bytes;
    EXPECT_TRUE (file.loadFileAsData (bytes)) << file.getFullPathName();
    return bytes.toString().toStdString();
}

inline bool contains (const std::string& text, const juce::String& part)
{
    return text.find (part.toStdString()) != std::string::npos;
}

inline juce::Image loadPicture (const juce::File& file)
{
    return juce::ImageFileFormat::loadFrom (file);
}
} // namespace rendertest
