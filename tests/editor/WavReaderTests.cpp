// The renderer's WAV reader: the sample formats it accepts and the files it refuses.

#include "WavReader.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

// GCC 12 reports a use after free inside the standard library when the case tables below
// are destroyed; it is a known false positive of that compiler.
#if defined(__GNUC__) && ! defined(__clang__) && __GNUC__ == 12
 #pragma GCC diagnostic ignored "-Wuse-after-free"
#endif

namespace
{
// One test file for makeWav: formatTag, channels and bits fill the fmt chunk, samples are the data
// chunk's bytes as given, extensible writes the 40-byte extensible fmt form, and oddChunkFirst
// puts an odd-sized chunk before fmt. The cases fill this by aggregate order, so reordering the
// fields changes every case.
struct WavLayout
{
    int formatTag = 1;
    int channels = 2;
    int bits = 16;
    std::vector<std::uint8_t> samples;
    bool extensible = false;
    bool oddChunkFirst = false;
};

// JUCE's output streams write these little-endian, as RIFF wants; 0xFFFE gives the same two bytes
// after the cast to short.
void put16 (juce::MemoryOutputStream& out, int value) { out.writeShort ((short) value); }
void put32 (juce::MemoryOutputStream& out, int value) { out.writeInt (value); }

// The body after the RIFF header is written first so that its size is known, then the RIFF tag and
// that size are put in front of it.
juce::MemoryBlock makeWav (const WavLayout& layout)
{
    juce::MemoryOutputStream body;
    body.write ("WAVE", 4);

    if (layout.oddChunkFirst)
    {
        body.write ("LIST", 4);
        // A size of 3 leaves a pad byte that a reader must skip to reach the fmt chunk at an even
        // offset.
        put32 (body, 3);
        body.write ("abc\0", 4); // three bytes and the pad byte
    }

    // Bytes per frame: 2 channels of 16 bits give 4, and a byte rate of 44100 x 4 = 176400.
    const auto blockAlign = layout.channels * layout.bits / 8;
    body.write ("fmt ", 4);
    put32 (body, layout.extensible ? 40 : 16);
    put16 (body, layout.extensible ? 0xFFFE : layout.formatTag);
    put16 (body, layout.channels);
    put32 (body, 44100);
    put32 (body, 44100 * blockAlign);
    put16 (body, blockAlign);
    put16 (body, layout.bits);

    if (layout.extensible)
    {
        // Count of extension bytes that follow, then valid bits per sample, the channel mask and
        // the sub-format.
        put16 (body, 22);
        put16 (body, layout.bits);
        put32 (body, 3);
        put16 (body, layout.formatTag); // the sub-format GUID starts with the format tag
        body.write ("\x00\x00\x00\x00\x10\x00\x80\x00\x00\xAA\x00\x38\x9B\x71", 14);
    }

    body.write ("data", 4);
    put32 (body, (int) layout.samples.size());
    body.write (layout.samples.data(), layout.samples.size());

    juce::MemoryOutputStream file;
    file.write ("RIFF", 4);
    put32 (file, (int) body.getDataSize());
    file << body.getMemoryBlock();
    return file.getMemoryBlock();
}

// Each float's four bytes in the machine's own order.
std::vector<std::uint8_t> floats (std::initializer_list<float> values)
{
    std::vector<std::uint8_t> bytes;

    for (auto value : values)
    {
        std::uint8_t raw[4];
        std::memcpy (raw, &value, 4);
        bytes.insert (bytes.end(), raw, raw + 4);
    }

    return bytes;
}
} // namespace

TEST (WavReader, ReadsEachSupportedSampleFormat)
{
    struct Case
    {
        const char* name;
        WavLayout layout;
        std::vector<std::vector<float>> expected;
    };

    // Each expected entry holds one list per channel, so the reader must split interleaved frames;
    // every file states 44100 Hz.
    const std::vector<Case> cases {
        { "PCM 16 stereo", { 1, 2, 16, { 0x00, 0x80, 0xFF, 0x7F, 0x00, 0x00, 0x00, 0x40 } }, { { -1.0f, 0.0f }, { 32767.0f / 32768.0f, 0.5f } } },
        { "PCM 24 mono", { 1, 1, 24, { 0x00, 0x00, 0x80, 0x00, 0x00, 0x40, 0xFF, 0xFF, 0xFF } }, { { -1.0f, 0.5f, -1.0f / 8388608.0f } } },
        { "PCM 32 mono", { 1, 1, 32, { 0x00, 0x00, 0x00, 0x40, 0x00, 0x00, 0x00, 0xC0 } }, { { 0.5f, -0.5f } } },
        { "float 32 stereo", { 3, 2, 32, floats ({ 0.25f, -0.75f, 1.5f, 0.0f }) }, { { 0.25f, 1.5f }, { -0.75f, 0.0f } } },
        { "extensible float", { 3, 1, 32, floats ({ 0.125f }), true }, { { 0.125f } } },
        { "extensible PCM 16 after an odd chunk", { 1, 1, 16, { 0x00, 0x20 }, true, true }, { { 0.25f } } },
    };

    for (const auto& c : cases)
    {
        WavAudio audio;
        juce::String error;
        ASSERT_TRUE (readWav (makeWav (c.layout), audio, error)) << c.name << ": " << error;
        EXPECT_EQ (audio.sampleRate, 44100.0) << c.name;
        EXPECT_EQ (audio.channels, c.expected) << c.name;
    }
}

TEST (WavReader, RefusesWhatItCannotPlayWithAReason)
{
    struct Case
    {
        const char* name;
        juce::MemoryBlock file;
        const char* reason;
    };

    // With no samples, makeWav ends in the 8-byte data chunk header, so cutting 8 bytes leaves no
    // data chunk at all.
    auto noData = makeWav ({ 1, 2, 16, {} });
    noData.setSize (noData.getSize() - 8); // drop the data chunk header

    const std::vector<Case> cases {
        { "8-bit PCM", makeWav ({ 1, 1, 8, { 0x80 } }), "unsupported sample format" },
        { "64-bit float", makeWav ({ 3, 1, 64, std::vector<std::uint8_t> (8) }), "unsupported sample format" },
        { "ADPCM", makeWav ({ 2, 1, 16, { 0, 0 } }), "unsupported sample format" },
        { "three channels", makeWav ({ 1, 3, 16, std::vector<std::uint8_t> (6) }), "channel count" },
        { "not a WAV", juce::MemoryBlock ("OggS and more bytes", 19), "not a RIFF WAVE file" },
        { "no data chunk", noData, "no data chunk" },
    };

    for (const auto& c : cases)
    {
        WavAudio audio;
        juce::String error;
        EXPECT_FALSE (readWav (c.file, audio, error)) << c.name;
        // Each refusal must also name its cause in error, matched as a substring.
        EXPECT_TRUE (error.contains (c.reason)) << c.name << ": " << error;
    }
}
