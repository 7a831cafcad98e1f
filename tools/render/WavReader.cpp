/*
 * Decodes a RIFF WAVE file held in memory into one float vector per channel. readWav walks the
 * chunks to find the format and data chunks. It accepts 16, 24 or 32-bit PCM or 32-bit float, in
 * mono or stereo. Each interleaved sample is then converted to a float scaled to about -1 to +1.
 * Reader supplies the bounds test the chunk walk relies on and reads little-endian integers.
 */
#include "WavReader.h"

#include <cstring>

namespace
{
constexpr int formatPcm = 1;
constexpr int formatFloat = 3;
// The standard tag for WAVE_FORMAT_EXTENSIBLE, whose real format is stored in the sub-format GUID.
constexpr int formatExtensible = 0xFFFE;

struct Reader
{
    const std::uint8_t* data;
    size_t size;

    // Written as a subtraction after offset is checked, so offset + count cannot overflow.
    bool has (size_t offset, size_t count) const noexcept { return offset <= size && count <= size - offset; }
    std::uint32_t u16 (size_t offset) const noexcept { return (std::uint32_t) data[offset] | ((std::uint32_t) data[offset + 1] << 8); }
    std::uint32_t u32 (size_t offset) const noexcept { return u16 (offset) | (u16 (offset + 2) << 16); }
    bool tag (size_t offset, const char* name) const noexcept { return std::memcmp (data + offset, name, 4) == 0; }
};

float pcmSample (const std::uint8_t* p, int bytes) noexcept
{
    switch (bytes)
    {
        case 2:
            return (float) (std::int16_t) (std::uint16_t) (p[0] | (p[1] << 8)) / 32768.0f;

        case 3:
        {
            const auto u = (std::uint32_t) p[0] | ((std::uint32_t) p[1] << 8) | ((std::uint32_t) p[2] << 16);
            // Shifting the 24 bits to the top and back sign-extends them: bytes 00 00 80 give
            // -8388608, which scales to -1.0.
            return (float) ((std::int32_t) (u << 8) >> 8) / 8388608.0f;
        }

        default:
        {
            const auto u = (std::uint32_t) p[0] | ((std::uint32_t) p[1] << 8) | ((std::uint32_t) p[2] << 16) | ((std::uint32_t) p[3] << 24);
            // Scaled in double, so the only rounding is the final one to float.
            return (float) ((double) (std::int32_t) u / 2147483648.0);
        }
    }
}

float floatSample (const std::uint8_t* p) noexcept
{
    // Assembled little-endian and copied bit for bit, so the value reads the same whatever the
    // host's byte order.
    const auto u = (std::uint32_t) p[0] | ((std::uint32_t) p[1] << 8) | ((std::uint32_t) p[2] << 16) | ((std::uint32_t) p[3] << 24);
    float value;
    std::memcpy (&value, &u, sizeof (value));
    return value;
}
} // namespace

bool readWav (const juce::MemoryBlock& fileData, WavAudio& audio, juce::String& error)
{
    const Reader in { static_cast<const std::uint8_t*> (fileData.getData()), fileData.getSize() };

    if (! in.has (0, 12) || ! in.tag (0, "RIFF") || ! in.tag (8, "WAVE"))
    {
        error = "not a RIFF WAVE file";
        return false;
    }

    int format = 0, channels = 0, bits = 0, blockAlign = 0;
    double sampleRate = 0.0;
    bool haveFormat = false;
    size_t dataOffset = 0, dataSize = 0;
    bool haveData = false;

    for (size_t offset = 12; in.has (offset, 8);)
    {
        const auto chunkSize = (size_t) in.u32 (offset + 4);
        const auto body = offset + 8;

        if (in.tag (offset, "fmt "))
        {
            if (chunkSize < 16 || ! in.has (body, 16))
            {
                error = "the format chunk is too short";
                return false;
            }

            format = (int) in.u16 (body);
            channels = (int) in.u16 (body + 2);
            sampleRate = (double) in.u32 (body + 4);
            blockAlign = (int) in.u16 (body + 12);
            bits = (int) in.u16 (body + 14);

            if (format == formatExtensible)
            {
                if (chunkSize < 40 || ! in.has (body, 40))
                {
                    error = "the extensible format chunk is too short";
                    return false;
                }

                format = (int) in.u16 (body + 24); // first two bytes of the sub-format GUID
            }

            haveFormat = true;
        }
        else if (in.tag (offset, "data"))
        {
            dataOffset = body;
            dataSize = std::min (chunkSize, in.size - std::min (body, in.size)); // tolerate a truncated file
            haveData = true;
            // The walk stops at the data chunk, so a format chunk placed after it is never seen
            // and the file is rejected.
            break;
        }

        // RIFF chunks are padded to an even length, so an odd size skips one more byte.
        offset = body + chunkSize + (chunkSize & 1);
    }

    if (! haveFormat || ! haveData)
    {
        error = haveFormat ? "no data chunk" : "no format chunk";
        return false;
    }

    const auto supported = (format == formatPcm && (bits == 16 || bits == 24 || bits == 32))
                           || (format == formatFloat && bits == 32);

    if (! supported)
    {
        error = "unsupported sample format (format tag " + juce::String (format) + ", " + juce::String (bits)
                + " bits); supported are PCM with 16, 24 or 32 bits and 32-bit float";
        return false;
    }

    if (channels != 1 && channels != 2)
    {
        error = "unsupported channel count " + juce::String (channels) + "; supported are mono and stereo";
        return false;
    }

    if (sampleRate <= 0.0)
    {
        error = "the sample rate is 0";
        return false;
    }

    const auto bytesPerSample = bits / 8;

    // This match also keeps blockAlign at least 2, so the frame count below never divides by zero.
    if (blockAlign != bytesPerSample * channels)
    {
        error = "inconsistent block alignment " + juce::String (blockAlign);
        return false;
    }

    // A trailing partial frame is dropped: 1001 bytes of 16-bit stereo give 250 frames.
    const auto frames = dataSize / (size_t) blockAlign;
    audio.sampleRate = sampleRate;
    audio.channels.assign ((size_t) channels, std::vector<float> (frames));

    for (size_t frame = 0; frame < frames; ++frame)
    {
        for (int channel = 0; channel < channels; ++channel)
        {
            // Samples are interleaved; in 24-bit stereo, frame 10 of the right channel starts 10 *
            // 6 + 3 = 63 bytes into the data.
            const auto* p = in.data + dataOffset + frame * (size_t) blockAlign + (size_t) (channel * bytesPerSample);
            audio.channels[(size_t) channel][frame] = format == formatFloat ? floatSample (p) : pcmSample (p, bytesPerSample);
        }
    }

    return true;
}
