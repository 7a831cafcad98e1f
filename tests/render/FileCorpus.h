#pragma once

// The files that the format tests feed the renderer and that seed the fuzzer of its file
// reading: made in one place, so that both see the same bytes. Every format is encoded by
// ffmpeg at test time from a known signal; damaged files are made by cutting and overwriting
// good ones. Each set maps a file name, with its extension, to the file's bytes.

#include "RenderTestSupport.h"

#include <map>

namespace rendertest
{
using Corpus = std::map<juce::String, juce::MemoryBlock>;

inline juce::MemoryBlock bytesOf (const juce::File& file)
{
    juce::MemoryBlock data;
    file.loadFileAsData (data);
    return data;
}

inline juce::MemoryBlock cutTo (juce::MemoryBlock data, double share)
{
    data.setSize ((size_t) ((double) data.getSize() * share));
    return data;
}

// Overwrites a tenth of the file, from its middle on, with random bytes.
inline juce::MemoryBlock withGarbageInTheMiddle (juce::MemoryBlock data)
{
    juce::Random random (42);
    auto* bytes = static_cast<juce::uint8*> (data.getData());

    for (auto i = data.getSize() / 2; i < data.getSize() / 2 + data.getSize() / 10; ++i)
        bytes[i] = (juce::uint8) random.nextInt (256);

    return data;
}

// Where a chunk's size field is: just after the first occurrence of its name.
inline size_t sizeFieldOf (const juce::MemoryBlock& data, const char* chunk)
{
    const auto text = std::string (static_cast<const char*> (data.getData()), data.getSize());
    const auto at = text.find (chunk);
    EXPECT_NE (at, std::string::npos) << chunk;
    return at + 4;
}

inline juce::MemoryBlock patched (juce::MemoryBlock data, size_t offset, std::initializer_list<juce::uint8> newBytes)
{
    for (auto byte : newBytes)
        static_cast<juce::uint8*> (data.getData())[offset++] = byte;

    return data;
}

// A RIFF or IFF file with `count` copies of `chunk` appended, the outer chunk's size grown to
// take them in.
inline juce::MemoryBlock withChunks (const juce::MemoryBlock& file, const juce::MemoryBlock& chunk, int count, bool bigEndian)
{
    juce::MemoryBlock out (file);

    for (int i = 0; i < count; ++i)
        out.append (chunk.getData(), chunk.getSize());

    const auto size = (juce::uint32) (out.getSize() - 8);
    auto* field = static_cast<juce::uint8*> (out.getData()) + 4;

    for (int i = 0; i < 4; ++i)
        field[bigEndian ? 3 - i : i] = (juce::uint8) (size >> (8 * i));

    return out;
}

// An AIFF comment chunk that announces 65535 notes and holds none.
inline const juce::MemoryBlock emptyCommentChunk ("COMT\0\0\0\2\xFF\xFF", 10);

// A WAV chunk of nothing.
inline const juce::MemoryBlock emptyJunkChunk ("JUNK\0\0\0\0", 8);

//==============================================================================
/** One way a delivery's audio may be stored, and what the renderer must call it. */
struct Encoding
{
    const char* name; // also the file's name, with `extension`
    const char* extension;
    double rate;
    int channels;
    std::vector<const char*> options; // ffmpeg's output options, the codec's first
    const char* format; // as the report names it
    int bits; // 0 for the lossy codecs
    bool isFloat = false;
    const char* video = nullptr; // a video stream, first in the file, in this codec
    int unrecorded = 0; // frames of delay and padding the file does not record, at most

    bool lossy() const { return bits == 0; }
    juce::String fileName() const { return juce::String (name) + extension; }
};

/** Every container and codec the renderer reads, as ffmpeg writes them. */
inline const std::vector<Encoding>& encodings()
{
    static const std::vector<Encoding> all {
        { "WAV 8-bit mono", ".wav", 22050.0, 1, { "-c:a", "pcm_u8" }, "WAV", 8 },
        { "WAV 16-bit", ".wav", 44100.0, 2, { "-c:a", "pcm_s16le" }, "WAV", 16 },
        { "WAV 24-bit, WAVE_FORMAT_EXTENSIBLE", ".wav", 48000.0, 2, { "-c:a", "pcm_s24le" }, "WAV", 24 },
        { "WAV 32-bit integer", ".wav", 96000.0, 2, { "-c:a", "pcm_s32le" }, "WAV", 32 },
        { "WAV 32-bit float", ".wav", 192000.0, 2, { "-c:a", "pcm_f32le" }, "WAV", 32, true },
        { "WAV 64-bit float mono", ".wav", 8000.0, 1, { "-c:a", "pcm_f64le" }, "WAV", 64, true },
        { "BWF with a bext chunk", ".wav", 48000.0, 2, { "-c:a", "pcm_s24le", "-write_bext", "1", "-metadata", "description=take 3" }, "WAV", 24 },
        { "RF64", ".wav", 48000.0, 2, { "-c:a", "pcm_s24le", "-rf64", "always" }, "RF64", 24 },
        { "W64", ".w64", 48000.0, 2, { "-c:a", "pcm_s24le" }, "W64", 24 },
        { "AIFF 16-bit", ".aiff", 44100.0, 2, { "-c:a", "pcm_s16be" }, "AIFF", 16 },
        { "AIFC 32-bit float", ".aifc", 96000.0, 2, { "-c:a", "pcm_f32be" }, "AIFC", 32, true },
        { "CAF ALAC 24-bit", ".caf", 48000.0, 2, { "-c:a", "alac", "-sample_fmt", "s32p" }, "CAF ALAC", 24 },
        { "CAF 24-bit", ".caf", 48000.0, 2, { "-c:a", "pcm_s24be" }, "CAF", 24 },
        { "Sun AU 16-bit", ".au", 44100.0, 2, { "-c:a", "pcm_s16be" }, "AU", 16 },
        { "FLAC 16-bit", ".flac", 44100.0, 2, { "-c:a", "flac", "-sample_fmt", "s16" }, "FLAC", 16 },
        { "FLAC 24-bit mono", ".flac", 96000.0, 1, { "-c:a", "flac", "-sample_fmt", "s32" }, "FLAC", 24 },
        { "Ogg Vorbis", ".ogg", 44100.0, 2, { "-c:a", "libvorbis", "-q:a", "6" }, "Ogg Vorbis", 0 },
        { "Opus", ".opus", 48000.0, 2, { "-c:a", "libopus", "-b:a", "160k" }, "Ogg Opus", 0 },
        { "MP3", ".mp3", 44100.0, 2, { "-c:a", "libmp3lame", "-b:a", "192k" }, "MP3", 0 },
        { "MP3 mono", ".mp3", 48000.0, 1, { "-c:a", "libmp3lame", "-b:a", "128k" }, "MP3", 0 },
        // Neither records the encoder's delay nor the padding of its last frame.
        { "MP2", ".mp2", 48000.0, 2, { "-c:a", "mp2", "-b:a", "256k" }, "MP2", 0, false, nullptr, 481 + 1152 },
        { "AC-3", ".ac3", 48000.0, 2, { "-c:a", "ac3", "-b:a", "192k" }, "AC-3", 0, false, nullptr, 256 + 1536 },
        { "AAC in M4A", ".m4a", 44100.0, 2, { "-c:a", "aac", "-b:a", "192k" }, "M4A AAC", 0 },
        { "AAC in M4A, its index first", ".m4a", 44100.0, 2, { "-c:a", "aac", "-b:a", "192k", "-movflags", "+faststart" }, "M4A AAC", 0 },
        { "AAC in ADTS", ".aac", 48000.0, 2, { "-c:a", "aac", "-b:a", "192k" }, "ADTS AAC", 0 },
        { "ALAC in M4A", ".m4a", 44100.0, 2, { "-c:a", "alac", "-sample_fmt", "s16p" }, "M4A ALAC", 16 },
        { "WavPack", ".wv", 44100.0, 2, { "-c:a", "wavpack", "-sample_fmt", "s16p" }, "WavPack", 16 },
        { "MOV with PCM", ".mov", 48000.0, 2, { "-c:a", "pcm_s24le" }, "MOV", 24, false, "mpeg4" },
        { "MP4 with AAC", ".mp4", 48000.0, 2, { "-c:a", "aac", "-b:a", "192k" }, "MP4 AAC", 0, false, "mpeg4" },
        { "Matroska with FLAC", ".mkv", 48000.0, 2, { "-c:a", "flac", "-sample_fmt", "s16" }, "Matroska FLAC", 16, false, "mpeg4" },
        { "MXF with PCM", ".mxf", 48000.0, 2, { "-c:a", "pcm_s16le" }, "MXF", 16, false, "mpeg2video" },
    };

    return all;
}

/** Runs a tool to its end; false, with what it said, when it fails. */
inline bool runTool (const juce::StringArray& command, juce::String& output)
{
    juce::ChildProcess process;

    if (! process.start (command))
    {
        output = command[0] + " is missing: scripts/deps.sh installs it";
        return false;
    }

    output = process.readAllProcessOutput();
    return process.waitForProcessToFinish (120000) && process.getExitCode() == 0;
}

/** `audio` in `encoding`, written by ffmpeg to `file` from a 32-bit float WAV of it. */
inline void encode (const Encoding& encoding, const juce::AudioBuffer<float>& audio, const juce::File& file)
{
    const auto source = writeFloatWav (file.withFileExtension ("source.wav"), audio, encoding.rate);
    const auto seconds = juce::String ((double) audio.getNumSamples() / encoding.rate);

    juce::StringArray command { "ffmpeg", "-nostdin", "-loglevel", "error", "-y" };

    if (encoding.video != nullptr)
        command.addArray ({ "-f", "lavfi", "-i", "color=c=gray:s=64x64:r=25:d=" + seconds });

    command.addArray ({ "-i", source.getFullPathName() });

    if (encoding.video != nullptr)
        command.addArray ({ "-map", "0:v", "-map", "1:a", "-c:v", encoding.video });

    for (const auto* option : encoding.options)
        command.add (option);

    command.add (file.getFullPathName());

    juce::String said;
    EXPECT_TRUE (runTool (command, said)) << encoding.name << ": " << said;
    source.deleteFile();
}

/** The known signal (see knownSignal) of `seconds` in `encoding`, in `folder`. */
inline juce::File encodeKnownSignal (const Folder& folder, const Encoding& encoding, double seconds)
{
    const auto file = folder / encoding.fileName();
    encode (encoding, knownSignal (encoding.channels, encoding.rate, seconds), file);
    return file;
}

/** What ffmpeg's own decoder makes of a file: its samples as 32-bit floats, interleaved. */
inline std::vector<float> ffmpegDecode (const juce::File& file)
{
    const auto raw = file.withFileExtension ("decoded.f32");
    juce::String said;
    EXPECT_TRUE (runTool ({ "ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-i", file.getFullPathName(), "-map", "0:a:0", "-f", "f32le", raw.getFullPathName() }, said))
        << said;

    const auto bytes = bytesOf (raw);
    raw.deleteFile();
    std::vector<float> samples (bytes.getSize() / sizeof (float));
    std::memcpy (samples.data(), bytes.getData(), samples.size() * sizeof (float));
    return samples;
}

//==============================================================================
// WAV files whose header asks for what the renderer cannot play.
inline Corpus unplayableWavs()
{
    const auto audio = knownSignal (17, 44100.0, 0.1);

    return {
        { "seventeen channels.wav", WavBytes { 1, 17, 44100.0, 16, WavBytes::interleave (audio, 16, false) }.build() },
        { "a sample rate of 10 Hz.wav", WavBytes { 1, 2, 10.0, 16, juce::MemoryBlock (1000, true) }.build() },
        { "no samples.wav", WavBytes { 1, 2, 44100.0, 16, {} }.build() },
        { "65535 channels of 64-bit float.wav", WavBytes { 3, 65535, 44100.0, 64, juce::MemoryBlock (1000, true) }.build() },
    };
}

// The known signal of `seconds` in every format, named after its encoding.
inline Corpus everyEncoding (const Folder& folder, double seconds)
{
    Corpus corpus;

    for (const auto& encoding : encodings())
        corpus[encoding.fileName()] = bytesOf (encodeKnownSignal (folder, encoding, seconds));

    return corpus;
}

// Each file cut at 60 % and with its middle overwritten: "FLAC 16-bit cut at 60 %.flac".
inline Corpus cutAndOverwritten (const Corpus& good)
{
    Corpus corpus;

    for (const auto& [name, bytes] : good)
    {
        const auto stem = name.upToLastOccurrenceOf (".", false, false);
        const auto extension = name.fromLastOccurrenceOf (".", true, false);
        corpus[stem + " cut at 60 %" + extension] = cutTo (bytes, 0.6);
        corpus[stem + " with its middle overwritten" + extension] = withGarbageInTheMiddle (bytes);
    }

    return corpus;
}

// Headers that claim more than the file holds, or nothing that could be played, on files of
// `seconds`; made in `folder`.
inline Corpus damagedHeaders (const Folder& folder, double seconds)
{
    constexpr double rate = 44100.0;
    const auto audio = knownSignal (2, rate, seconds);

    juce::WavAudioFormat wavFormat;
    juce::AiffAudioFormat aiffFormat;
    juce::FlacAudioFormat flacFormat;
    writeAudio (folder / "good.wav", wavFormat, audio, rate, 16);
    writeAudio (folder / "good.aiff", aiffFormat, audio, rate, 16);
    writeAudio (folder / "good.flac", flacFormat, audio, rate, 16);

    const auto wav = bytesOf (folder / "good.wav");
    const auto aiff = bytesOf (folder / "good.aiff");
    const auto flac = bytesOf (folder / "good.flac");

    const auto ffff = std::initializer_list<juce::uint8> { 0xF0, 0xFF, 0xFF, 0xFF };

    return {
        { "zero-length.wav", {} },
        { "RIFF header alone.wav", cutTo (wav, 12.0 / (double) wav.getSize()) },
        { "WAV data chunk claiming 4 GB.wav", patched (wav, sizeFieldOf (wav, "data"), ffff) },
        { "WAV format chunk claiming 4 GB.wav", patched (wav, sizeFieldOf (wav, "fmt "), ffff) },
        { "WAV RIFF chunk claiming 4 GB.wav", patched (wav, 4, ffff) },
        { "AIFF sound chunk claiming 4 GB.aiff", patched (aiff, sizeFieldOf (aiff, "SSND"), ffff) },
        { "AIFF with a hundred comment chunks claiming 65535 notes.aiff", withChunks (aiff, emptyCommentChunk, 100, true) },
        { "AIFF header and a comment chunk claiming 65535 notes.aiff", withChunks (cutTo (aiff, 12.0 / (double) aiff.getSize()), emptyCommentChunk, 1, true) },
        { "WAV with two thousand empty chunks.wav", withChunks (wav, emptyJunkChunk, 2000, false) },
        // The stream header's total, 36 bits from the low half of byte 21, set to its largest:
        // more than a day.
        { "FLAC claiming a day of audio.flac", patched (flac, 21, { (juce::uint8) (flac[21] | 0x0F), 0xFF, 0xFF, 0xFF, 0xFF }) },
        { "FLAC header and garbage.flac", withGarbageInTheMiddle (cutTo (flac, 0.02)) },
    };
}

// Content that is no audio, whatever its name says; made in `folder`. `noiseBytes` of random
// bytes stand in for a file of no known kind.
inline Corpus notAudio (const Folder& folder, int noiseBytes)
{
    juce::MemoryBlock noise ((size_t) noiseBytes);
    juce::Random (7).fillBitsRandomly (noise.getData(), noise.getSize());

    const auto picture = folder / "earlier.png";
    {
        juce::FileOutputStream out (picture);
        juce::PNGImageFormat().writeImageToStream (juce::Image (juce::Image::RGB, 200, 100, true), out);
    }

    const auto video = folder / "silent film.mp4";
    juce::String said;
    EXPECT_TRUE (runTool ({ "ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-f", "lavfi", "-i", "color=c=gray:s=64x64:r=25:d=0.5", "-c:v", "mpeg4", video.getFullPathName() }, said))
        << said;

    return {
        { "random bytes.wav", noise },
        { "random bytes.mp3", noise },
        { "random bytes.m4a", noise },
        { "random bytes.bin", noise },
        { "a picture of an earlier run.png", bytesOf (picture) },
        { "text named .mp3.mp3", juce::MemoryBlock ("ID3 is how it starts, but no audio follows", 42) },
        { "a video with no sound.mp4", bytesOf (video) },
    };
}
} // namespace rendertest
