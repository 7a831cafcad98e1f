#pragma once

// The files that the format tests feed the renderer and that seed the fuzzer of its file
// reading: made in one place, so that both see the same bytes. Each set maps a file name, with
// its extension, to the file's bytes.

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

// WAV files whose header asks for what the renderer cannot play.
inline Corpus unplayableWavs()
{
    const auto audio = knownSignal (3, 44100.0, 0.1);

    return {
        { "three channels.wav", WavBytes { 1, 3, 44100.0, 16, WavBytes::interleave (audio, 16, false) }.build() },
        { "ADPCM.wav", WavBytes { 2, 2, 44100.0, 16, juce::MemoryBlock (1000, true) }.build() },
        { "A-law.wav", WavBytes { 6, 2, 44100.0, 8, juce::MemoryBlock (1000, true) }.build() },
        { "12-bit samples.wav", WavBytes { 1, 2, 44100.0, 12, juce::MemoryBlock (1200, true) }.build() },
        { "16-bit float.wav", WavBytes { 3, 2, 44100.0, 16, juce::MemoryBlock (1000, true) }.build() },
        { "a sample rate of 10 Hz.wav", WavBytes { 1, 2, 10.0, 16, juce::MemoryBlock (1000, true) }.build() },
        { "no samples.wav", WavBytes { 1, 2, 44100.0, 16, {} }.build() },
        { "65535 channels of 64-bit float.wav", WavBytes { 3, 65535, 44100.0, 64, juce::MemoryBlock (1000, true) }.build() },
    };
}

// Four seconds of a known stereo signal in every format, cut short, overwritten in the middle
// and with sizes in their headers patched to the largest; made in `folder`.
inline Corpus damagedFiles (const Folder& folder)
{
    constexpr double rate = 44100.0;
    const auto audio = knownSignal (2, rate, 4.0);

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

    const auto ffff = std::initializer_list<juce::uint8> { 0xF0, 0xFF, 0xFF, 0xFF };

    return {
        { "zero-length.wav", {} },
        { "RIFF header alone.wav", cutTo (wav, 12.0 / (double) wav.getSize()) },
        { "WAV cut short.wav", cutTo (wav, 0.5) },
        { "WAV data chunk claiming 4 GB.wav", patched (wav, sizeFieldOf (wav, "data"), ffff) },
        { "WAV format chunk claiming 4 GB.wav", patched (wav, sizeFieldOf (wav, "fmt "), ffff) },
        { "WAV RIFF chunk claiming 4 GB.wav", patched (wav, 4, ffff) },
        { "AIFF sound chunk claiming 4 GB.aiff", patched (aiff, sizeFieldOf (aiff, "SSND"), ffff) },
        { "AIFF cut short.aiff", cutTo (aiff, 0.5) },
        { "AIFF with garbage in the middle.aiff", withGarbageInTheMiddle (aiff) },
        { "AIFF with a hundred comment chunks claiming 65535 notes.aiff", withChunks (aiff, emptyCommentChunk, 100, true) },
        { "AIFF header and a comment chunk claiming 65535 notes.aiff", withChunks (cutTo (aiff, 12.0 / (double) aiff.getSize()), emptyCommentChunk, 1, true) },
        { "WAV with two thousand empty chunks.wav", withChunks (wav, emptyJunkChunk, 2000, false) },
        { "8-bit WAV cut short.wav", cutTo (wav8, 0.5) },
        { "FLAC cut short.flac", cutTo (flac, 0.6) },
        { "FLAC with garbage in the middle.flac", withGarbageInTheMiddle (flac) },
        // The stream header's total, 36 bits from the low half of byte 21, set to its largest:
        // more than a day.
        { "FLAC claiming a day of audio.flac", patched (flac, 21, { (juce::uint8) (flac[21] | 0x0F), 0xFF, 0xFF, 0xFF, 0xFF }) },
        { "FLAC header and garbage.flac", withGarbageInTheMiddle (cutTo (flac, 0.02)) },
        { "random bytes named .flac.flac", withGarbageInTheMiddle (juce::MemoryBlock (4000, true)) },
        { "Ogg cut short.ogg", cutTo (ogg, 0.6) },
        { "Ogg with garbage in the middle.ogg", withGarbageInTheMiddle (ogg) },
        { "MP3 cut short.mp3", cutTo (mp3, 0.6) },
        { "MP3 with garbage in the middle.mp3", withGarbageInTheMiddle (mp3) },
        { "text named .mp3.mp3", juce::MemoryBlock ("ID3 is how it starts, but no audio follows", 42) },
    };
}

// Content that its name does not promise, and content that is no audio at all; made in `folder`.
inline Corpus filesOfOtherContent (const Folder& folder)
{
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
    const auto mp3 = bytesOf (folder / "tone.mp3");

    juce::MemoryBlock noise (200000);
    juce::Random (7).fillBitsRandomly (noise.getData(), noise.getSize());

    const auto picture = folder / "earlier.png";
    {
        juce::FileOutputStream out (picture);
        juce::PNGImageFormat().writeImageToStream (juce::Image (juce::Image::RGB, 200, 100, true), out);
    }
    const auto png = bytesOf (picture);

    return {
        { "64-bit doubles.wav", genuineDoubles },
        { "64-bit doubles named.mp3", genuineDoubles },
        { "an MP3 named.wav", mp3 },
        { "random bytes.wav", noise },
        { "random bytes.mp3", noise },
        { "random bytes.bin", noise },
        { "a picture of an earlier run.png", png },
    };
}
} // namespace rendertest
