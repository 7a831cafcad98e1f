#include "AudioInput.h"

#include <cmath>
#include <cstring>
#include <vector>

namespace
{
constexpr double lowestSampleRate = 1000.0;
constexpr double highestSampleRate = 1000000.0;

// A decoder may still hold decoded audio when its stream has run out, so only this much
// silence after that point makes a compressed file count as cut short.
constexpr double silenceAfterCompressedInputEnds = 60.0;

juce::String seconds (juce::int64 frames, double sampleRate)
{
    return juce::String ((double) frames / sampleRate, 2) + " s";
}

bool isUncompressed (const juce::AudioFormatReader& reader)
{
    return reader.getFormatName() == "WAV file" || reader.getFormatName() == "AIFF file";
}

//==============================================================================
// The framework's WAV reader plays any format tag as if it were PCM and refuses 64-bit float
// samples. One walk over the chunks tells which sample format a WAV file holds and where its
// data starts, so that compressed WAV is refused and 64-bit float is read below.
struct WavLayout
{
    int formatTag = 0;
    int channels = 0;
    double sampleRate = 0.0;
    int bits = 0;
    juce::int64 dataStart = -1;
    juce::int64 dataSize = 0;
};

constexpr int wavPcm = 1;
constexpr int wavFloat = 3;
constexpr int wavExtensible = 0xFFFE;

int chunkId (const char* name)
{
    return (int) juce::ByteOrder::littleEndianInt (name);
}

WavLayout readWavLayout (juce::InputStream& in)
{
    WavLayout layout;
    const auto riff = in.readInt();
    in.readInt();

    if ((riff != chunkId ("RIFF") && riff != chunkId ("RF64")) || in.readInt() != chunkId ("WAVE"))
        return layout;

    while (! in.isExhausted())
    {
        const auto id = in.readInt();
        const auto size = (juce::int64) (juce::uint32) in.readInt();
        const auto body = in.getPosition();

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
            break;
        }

        if (! in.setPosition (body + size + (size & 1)))
            break;
    }

    return layout;
}

// 64-bit float WAV samples, handed on as 32-bit floats.
class Float64WavReader : public juce::AudioFormatReader
{
public:
    Float64WavReader (juce::InputStream* stream, const WavLayout& layout)
        : AudioFormatReader (stream, "WAV file")
        , dataStart (layout.dataStart)
        , raw ((size_t) (framesPerRead * layout.channels))
    {
        sampleRate = layout.sampleRate;
        numChannels = (unsigned int) layout.channels;
        lengthInSamples = layout.dataSize / (juce::int64) (sizeof (double) * (size_t) layout.channels);
        bitsPerSample = 32;
        usesFloatingPointData = true;
    }

    static bool canRead (const WavLayout& layout)
    {
        return layout.formatTag == wavFloat && layout.bits == 64 && layout.dataStart >= 0 && layout.channels >= 1
               && layout.sampleRate > 0.0;
    }

    bool readSamples (int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer, juce::int64 startSampleInFile, int numSamples) override
    {
        clearSamplesBeyondAvailableLength (destChannels, numDestChannels, startOffsetInDestBuffer, startSampleInFile, numSamples, lengthInSamples);

        const auto channels = (int) numChannels;
        const auto frameBytes = (int) sizeof (double) * channels;
        input->setPosition (dataStart + startSampleInFile * frameBytes);

        while (numSamples > 0)
        {
            const auto count = juce::jmin (numSamples, framesPerRead);
            const auto wanted = count * frameBytes;
            const auto got = juce::jmax (0, input->read (raw.data(), wanted));
            std::memset (reinterpret_cast<char*> (raw.data()) + got, 0, (size_t) (wanted - got));

            for (int channel = 0; channel < numDestChannels; ++channel)
            {
                if (destChannels[channel] == nullptr)
                    continue;

                auto* out = reinterpret_cast<float*> (destChannels[channel]) + startOffsetInDestBuffer;

                for (int i = 0; i < count; ++i)
                    out[i] = channel < channels ? (float) littleEndianDouble (raw[(size_t) (i * channels + channel)]) : 0.0f;
            }

            startOffsetInDestBuffer += count;
            numSamples -= count;
        }

        return true;
    }

private:
    static double littleEndianDouble (double stored) noexcept
    {
        juce::uint64 bits;
        std::memcpy (&bits, &stored, sizeof (bits));
        bits = juce::ByteOrder::swapIfBigEndian (bits);
        double value;
        std::memcpy (&value, &bits, sizeof (value));
        return value;
    }

    static constexpr int framesPerRead = 512;
    juce::int64 dataStart;
    std::vector<double> raw;
};

juce::String unsupportedEncoding (int formatTag)
{
    return "holds WAV data in an unsupported encoding (format tag " + juce::String (formatTag) + ")";
}

bool isSilentFrame (const juce::AudioBuffer<float>& buffer, int frame)
{
    for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
        if (! (std::abs (buffer.getSample (channel, frame)) <= 0.0f)) // a NaN is not silence
            return false;

    return true;
}

bool isReadablePcmWidth (int bits)
{
    return bits == 8 || bits == 16 || bits == 24 || bits == 32;
}
} // namespace

//==============================================================================
std::unique_ptr<AudioInput> AudioInput::open (const juce::File& file, juce::String& error)
{
    if (file.isDirectory())
    {
        error = "is a folder, not an audio file";
        return {};
    }

    if (! file.existsAsFile())
    {
        error = "no such file";
        return {};
    }

    if (file.getSize() == 0)
    {
        error = "the file is empty";
        return {};
    }

    juce::FileInputStream probe (file);

    if (! probe.openedOk())
    {
        error = "cannot be opened: " + probe.getStatus().getErrorMessage();
        return {};
    }

    return open ([file]
                 { return std::unique_ptr<juce::InputStream> (file.createInputStream()); },
                 error);
}

std::unique_ptr<AudioInput> AudioInput::open (const StreamSource& source, juce::String& error)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();

    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (source()));
    auto bits = reader != nullptr ? (int) reader->bitsPerSample : 0;

    if (reader == nullptr)
    {
        if (auto stream = source(); stream != nullptr)
        {
            const auto layout = readWavLayout (*stream);

            if (Float64WavReader::canRead (layout))
            {
                reader = std::make_unique<Float64WavReader> (stream.release(), layout);
                bits = 64;
            }
            else if (layout.formatTag != 0 && layout.formatTag != wavPcm && layout.formatTag != wavFloat)
            {
                error = unsupportedEncoding (layout.formatTag);
                return {};
            }
        }
    }

    if (reader == nullptr)
    {
        error = "not a WAV, AIFF, FLAC, Ogg Vorbis or MP3 file, or its header is damaged";
        return {};
    }

    const auto channels = (int) reader->numChannels;
    const auto rate = reader->sampleRate;

    if (channels < 1 || channels > 2)
    {
        error = "has " + juce::String (channels) + " channels; only mono and stereo files can be played";
        return {};
    }

    if (! (rate >= lowestSampleRate && rate <= highestSampleRate))
    {
        error = "has an unsupported sample rate of " + juce::String (rate) + " Hz";
        return {};
    }

    if (reader->lengthInSamples <= 0)
    {
        error = "contains no audio";
        return {};
    }

    if (reader->getFormatName() == "WAV file" && bits != 64)
    {
        auto stream = source();
        const auto layout = stream != nullptr ? readWavLayout (*stream) : WavLayout {};

        if (layout.formatTag != wavPcm && layout.formatTag != wavFloat)
        {
            error = unsupportedEncoding (layout.formatTag);
            return {};
        }

        if (layout.formatTag == wavFloat && bits != 32)
        {
            error = "holds " + juce::String (bits) + "-bit float samples; 32 and 64 bits can be read";
            return {};
        }
    }

    if (isUncompressed (*reader) && bits != 64 && ! isReadablePcmWidth (bits))
    {
        error = "holds " + juce::String (bits) + "-bit samples; 8, 16, 24 and 32 bits can be read";
        return {};
    }

    // The lossy decoders hand out floats whatever the source was: there is no word length.
    if (reader->getFormatName() == "Ogg-Vorbis file" || reader->getFormatName() == "MP3 file")
        bits = 0;

    return std::unique_ptr<AudioInput> (new AudioInput (std::move (reader), bits));
}

AudioInput::AudioInput (std::unique_ptr<juce::AudioFormatReader> r, int bits)
    : reader (std::move (r))
    , bitsPerSample (bits)
    , compressed (! isUncompressed (*reader))
{
}

AudioInput::~AudioInput() = default;

juce::String AudioInput::getFormatName() const
{
    auto name = reader->getFormatName().upToLastOccurrenceOf (" file", false, false);
    return name == "Ogg-Vorbis" ? juce::String ("Ogg Vorbis") : name;
}

//==============================================================================
int AudioInput::read (juce::AudioBuffer<float>& buffer, int maxFrames)
{
    const auto remaining = getLength() - position;

    if (finished || remaining <= 0)
        return 0;

    const auto count = (int) juce::jmin ((juce::int64) maxFrames, remaining);

    if (! reader->read (buffer.getArrayOfWritePointers(), getNumChannels(), position, count))
    {
        stopEarly (position);
        return 0;
    }

    position += count;

    // Past the end of their data the readers hand out silence up to the length the header
    // announces, which in a damaged file may be hours. An uncompressed file has run out when
    // its stream has; a decoder reads ahead, so there only a long silence after the end of the
    // stream counts.
    if (reader->input == nullptr || ! reader->input->isExhausted())
        return count;

    if (! compressed)
    {
        if (position >= getLength())
            return count;

        // The block ran past the data: leave out the silence the reader padded it with.
        auto kept = count;

        while (kept > 0 && isSilentFrame (buffer, kept - 1))
            --kept;

        position -= count - kept;
        stopEarly (position);
        return kept;
    }

    auto silent = true;

    for (int channel = 0; channel < getNumChannels() && silent; ++channel)
        silent = buffer.getMagnitude (channel, 0, count) <= 0.0f;

    silentSinceInputEnded = silent ? silentSinceInputEnded + count : 0;

    if ((double) silentSinceInputEnded >= silenceAfterCompressedInputEnds * getSampleRate())
        stopEarly (position - silentSinceInputEnded);

    return count;
}

void AudioInput::stopEarly (juce::int64 endOfData)
{
    finished = true;

    if (endOfData < getLength())
        warning = "the audio ends at " + seconds (endOfData, getSampleRate()) + " although the header announces "
                  + seconds (getLength(), getSampleRate()) + "; the rest is missing";
}
