#include "FileHeaders.h"

#include <cmath>
#include <cstring>
#include <functional>
#include <optional>
#include <vector>

namespace fileheaders
{
namespace
{
    int chunkId (const char* name)
    {
        return (int) juce::ByteOrder::littleEndianInt (name);
    }

    constexpr int wavExtensible = 0xFFFE;

    // RIFF and IFF files are both a run of chunks: a four-byte name, a 32-bit size (little- or
    // big-endian) and the body, padded to an even length. Each chunk goes to `visit` with the
    // stream at its body, until `visit` has what it wanted or the chunks run out.
    void walkChunks (juce::InputStream& in, bool bigEndianSizes, const std::function<bool (int id, juce::int64 size, juce::int64 body)>& visit)
    {
        while (! in.isExhausted())
        {
            const auto id = in.readInt();
            const auto size = (juce::int64) (juce::uint32) (bigEndianSizes ? in.readIntBigEndian() : in.readInt());
            const auto body = in.getPosition();

            if (visit (id, size, body) || ! in.setPosition (body + size + (size & 1)))
                return;
        }
    }

    // The chunks of a RIFF/RF64 WAVE file up to its data chunk.
    Layout readWavLayout (juce::InputStream& in)
    {
        Layout layout;

        walkChunks (in, false, [&] (int id, juce::int64 size, juce::int64 body)
                    {
                        if (id == chunkId ("fmt "))
                        {
                            layout.formatTag = (juce::uint16) in.readShort();
                            layout.channels = (juce::uint16) in.readShort();
                            layout.sampleRate = (double) (juce::uint32) in.readInt();
                            in.skipNextBytes (6);
                            layout.bits = (juce::uint16) in.readShort();

                            if (layout.formatTag == wavExtensible && size >= 40 && in.setPosition (body + 24))
                                layout.formatTag = (juce::uint16) in.readShort(); // the sub-format GUID starts with the tag
                        }
                        else if (id == chunkId ("data"))
                        {
                            layout.dataStart = body;
                            layout.dataSize = size;
                            return true;
                        }

                        return false; });

        return layout;
    }

    // The 80-bit IEEE extended float in which AIFF stores its sample rate.
    double readExtended (juce::InputStream& in)
    {
        const auto exponent = (int) (juce::uint16) in.readShortBigEndian() & 0x7FFF;
        const auto mantissa = (juce::uint64) in.readInt64BigEndian();

        if (exponent == 0 && mantissa == 0)
            return 0.0;

        return std::ldexp ((double) mantissa, exponent - 16383 - 63);
    }

    // The common and sound data chunks of a FORM AIFF/AIFC file.
    Layout readAiffLayout (juce::InputStream& in)
    {
        Layout layout;

        walkChunks (in, true, [&] (int id, juce::int64 size, juce::int64 body)
                    {
                        if (id == chunkId ("COMM"))
                        {
                            layout.channels = (juce::uint16) in.readShortBigEndian();
                            in.readIntBigEndian(); // frame count, which the data chunk's size bounds anyway
                            layout.bits = (juce::uint16) in.readShortBigEndian();
                            layout.sampleRate = readExtended (in);
                        }
                        else if (id == chunkId ("SSND"))
                        {
                            const auto offset = (juce::int64) (juce::uint32) in.readIntBigEndian();
                            layout.dataStart = body + 8 + offset;
                            layout.dataSize = juce::jmax ((juce::int64) 0, size - 8 - offset);
                        }

                        return layout.dataStart >= 0 && layout.channels > 0; });

        return layout;
    }

    // Every chunk after the header but those that hold the samples and their layout.
    std::optional<std::vector<juce::int64>> findMetadataChunks (juce::InputStream& in, juce::int64 start, Container container)
    {
        const auto wav = container == Container::wav;
        std::vector<juce::int64> found;

        if (! in.setPosition (start + 12))
            return found;

        walkChunks (in, ! wav, [&] (int id, juce::int64, juce::int64 body)
                    {
                        const auto kept = wav ? id == chunkId ("fmt ") || id == chunkId ("data") || id == chunkId ("ds64")
                                              : id == chunkId ("COMM") || id == chunkId ("SSND") || id == chunkId ("FVER");

                        if (! kept)
                            found.push_back (body - 8);

                        return found.size() > mostMetadataChunks; });

        if (found.size() > mostMetadataChunks)
            return std::nullopt;

        return found;
    }

    //==============================================================================
    // MP3: a frame header, and whether frames follow each other from a place in the data.
    struct FrameHeader
    {
        int version; // 3 MPEG-1, 2 MPEG-2, 0 MPEG-2.5
        int layer; // 1, 2 or 3
        int sampleRate;
        int bytes; // the whole frame, header included
    };

    std::optional<FrameHeader> frameAt (const juce::uint8* p)
    {
        if (p[0] != 0xFF || (p[1] & 0xE0) != 0xE0)
            return std::nullopt;

        const auto version = (p[1] >> 3) & 3;
        const auto layerBits = (p[1] >> 1) & 3;
        const auto bitrateIndex = p[2] >> 4;
        const auto rateIndex = (p[2] >> 2) & 3;
        const auto padding = (p[2] >> 1) & 1;

        // Reserved values, and the free bit rate, whose frames have no length of their own.
        if (version == 1 || layerBits == 0 || bitrateIndex == 0 || bitrateIndex == 15 || rateIndex == 3)
            return std::nullopt;

        static constexpr int kbps[5][16] {
            { 0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448, 0 }, // MPEG-1 layer I
            { 0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, 0 }, // MPEG-1 layer II
            { 0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0 }, // MPEG-1 layer III
            { 0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256, 0 }, // MPEG-2 layer I
            { 0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0 }, // MPEG-2 layers II, III
        };
        static constexpr int rates[3] { 44100, 48000, 32000 };

        const auto layer = 4 - layerBits;
        const auto mpeg1 = version == 3;
        const auto row = mpeg1 ? layer - 1 : (layer == 1 ? 3 : 4);
        const auto bitRate = kbps[row][bitrateIndex] * 1000;
        const auto sampleRate = rates[rateIndex] >> (mpeg1 ? 0 : (version == 2 ? 1 : 2));

        int bytes = 0;

        if (layer == 1)
            bytes = (12 * bitRate / sampleRate + padding) * 4;
        else if (layer == 3 && ! mpeg1)
            bytes = 72 * bitRate / sampleRate + padding;
        else
            bytes = 144 * bitRate / sampleRate + padding;

        return FrameHeader { version, layer, sampleRate, bytes };
    }

    // A decoder that has found one frame header by chance in other data would find the next one
    // where that frame ends only by a much greater chance: four in a row are taken as MP3.
    constexpr int framesInARun = 4;

    bool runOfFramesAt (const std::vector<juce::uint8>& data, size_t start, bool dataEndsTheFile)
    {
        std::optional<FrameHeader> first;
        auto at = start;

        for (int frame = 0; frame < framesInARun; ++frame)
        {
            if (dataEndsTheFile && at == data.size() && frame > 0)
                return true; // a short file whose frames fill it exactly

            if (at + 4 > data.size())
                return false;

            const auto header = frameAt (data.data() + at);

            if (! header || (first && (header->version != first->version || header->layer != first->layer || header->sampleRate != first->sampleRate)))
                return false;

            first = first ? first : header;
            at += (size_t) header->bytes;
        }

        return true;
    }

    // ID3v2 tags before the audio: "ID3", version, flags and a size in four 7-bit bytes.
    void skipId3Tags (juce::InputStream& in)
    {
        for (;;)
        {
            const auto start = in.getPosition();
            juce::uint8 tag[10] {};

            if (in.read (tag, 10) != 10 || tag[0] != 'I' || tag[1] != 'D' || tag[2] != '3' || ((tag[6] | tag[7] | tag[8] | tag[9]) & 0x80) != 0)
            {
                in.setPosition (start);
                return;
            }

            const auto size = ((juce::int64) tag[6] << 21) | ((juce::int64) tag[7] << 14) | ((juce::int64) tag[8] << 7) | (juce::int64) tag[9];
            const auto footer = (tag[5] & 0x10) != 0 ? 10 : 0;

            if (! in.setPosition (start + 10 + size + footer))
                return;
        }
    }

    // Some taggers put an ID3 tag before FLAC's own header too.
    bool startsWithFlac (juce::InputStream& in)
    {
        skipId3Tags (in);
        char magic[4] {};
        return in.read (magic, 4) == 4 && std::memcmp (magic, "fLaC", 4) == 0;
    }

    bool looksLikeMp3 (juce::InputStream& in, bool namedMp3)
    {
        constexpr size_t searchedBytes = 65536;
        constexpr size_t longestFrames = framesInARun * 2881; // MPEG-2.5 layer II at 160 kbit/s, 8 kHz

        skipId3Tags (in);
        std::vector<juce::uint8> data (searchedBytes + longestFrames);
        const auto got = in.read (data.data(), (int) data.size());
        data.resize ((size_t) juce::jmax (0, got));
        const auto endsTheFile = in.isExhausted();

        const auto lastStart = namedMp3 ? juce::jmin (searchedBytes, data.size()) : juce::jmin ((size_t) 1, data.size());

        for (size_t start = 0; start < lastStart; ++start)
            if (runOfFramesAt (data, start, endsTheFile))
                return true;

        return false;
    }
} // namespace

//==============================================================================
bool oggStreamIsClosed (juce::InputStream& in)
{
    constexpr juce::int64 tail = 65536 + 65307; // the longest page and the search for it
    constexpr int endOfStream = 0x04;

    const auto size = in.getTotalLength();
    const auto start = juce::jmax ((juce::int64) 0, size - tail);

    if (size <= 0 || ! in.setPosition (start))
        return false;

    std::vector<juce::uint8> data ((size_t) (size - start));
    data.resize ((size_t) juce::jmax (0, in.read (data.data(), (int) data.size())));

    for (auto at = (juce::int64) data.size() - 27; at >= 0; --at)
    {
        const auto* page = data.data() + at;

        if (std::memcmp (page, "OggS", 4) != 0 || page[4] != 0)
            continue;

        const auto segments = (size_t) page[26];
        auto end = (size_t) at + 27 + segments;

        if (end > data.size())
            continue;

        for (size_t i = 0; i < segments; ++i)
            end += page[27 + i];

        if (end <= data.size())
            return (page[5] & endOfStream) != 0;
    }

    return false;
}

Header read (juce::InputStream& in, bool namedMp3)
{
    const auto start = in.getPosition();
    char magic[12] {};
    const auto got = in.read (magic, (int) sizeof (magic));
    const auto is = [&] (int offset, const char* text)
    { return got >= offset + 4 && std::memcmp (magic + offset, text, 4) == 0; };

    Header header;

    if ((is (0, "RIFF") || is (0, "RF64")) && is (8, "WAVE"))
    {
        header.container = Container::wav;
        header.layout = readWavLayout (in);
    }
    else if (is (0, "FORM") && (is (8, "AIFF") || is (8, "AIFC")))
    {
        header.container = Container::aiff;
        header.layout = readAiffLayout (in);
    }
    else if (is (0, "OggS"))
    {
        header.container = Container::oggVorbis;
    }
    else if (in.setPosition (start) && startsWithFlac (in))
    {
        header.container = Container::flac;
    }
    else if (in.setPosition (start) && looksLikeMp3 (in, namedMp3))
    {
        header.container = Container::mp3;
    }

    if (header.container == Container::wav || header.container == Container::aiff)
    {
        if (auto chunks = findMetadataChunks (in, start, header.container))
            header.metadataChunks = std::move (*chunks);
        else
            header = {};
    }

    return header;
}
} // namespace fileheaders
