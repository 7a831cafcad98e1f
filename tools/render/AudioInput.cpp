/*
 * Opens a mono or stereo audio input from a path or a stream source and hands its audio out block
 * by block. open() stats the path, reads the header through fileheaders and chooses a reader: its
 * own 64-bit float WAV reader, the framework's WAV or AIFF reader behind a stream that hides
 * metadata chunk names, or the FLAC, Ogg Vorbis or MP3 readers. It then checks the channel count,
 * the sample rate and the length. read() hands out frames up to the smaller of the announced
 * length and the frames the file can hold. MP3 is decoded ahead in small steps, and a FLAC end of
 * audio is honoured. stopEarly() records once why the audio ended early.
 */
#include "AudioInput.h"

#include "FileHeaders.h"
#include "FlacReader.h"
#include "Notation.h"
#include "Paths.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <vector>

#include <sys/stat.h>

namespace
{
// open() refuses rates outside 1 kHz to 1 MHz.
constexpr double lowestSampleRate = 1000.0;
constexpr double highestSampleRate = 1000000.0;

//==============================================================================
// The framework's WAV reader plays any format tag as if it were PCM and refuses 64-bit float
// samples, so the tool reads the format chunk itself: compressed WAV is refused and 64-bit
// float is read below.
using fileheaders::Layout;
using fileheaders::wavFloat;
using fileheaders::wavPcm;

// 64-bit float WAV samples, handed on as 32-bit floats.
class Float64WavReader : public juce::AudioFormatReader
{
public:
    // The stream passes to the AudioFormatReader base, which owns it; raw holds one read of
    // framesPerRead frames for all channels.
    Float64WavReader (juce::InputStream* stream, const Layout& layout)
        : AudioFormatReader (stream, "WAV file")
        , dataStart (layout.dataStart)
        , raw ((size_t) (framesPerRead * layout.channels))
    {
        sampleRate = layout.sampleRate;
        numChannels = (unsigned int) layout.channels;
        // A stereo file has 16 bytes per frame, so 1,600,000 data bytes make 100,000 frames; a
        // trailing partial frame is dropped.
        lengthInSamples = layout.dataSize / (juce::int64) (sizeof (double) * (size_t) layout.channels);
        // Samples are handed out as 32-bit floats; the 64-bit word length is reported separately
        // through Opened::bits.
        bitsPerSample = 32;
        usesFloatingPointData = true;
    }

    // Only the float format tag at 64 bits, with a known data start, at least one channel and a
    // positive rate, is read here.
    static bool canRead (const Layout& layout)
    {
        return layout.formatTag == wavFloat && layout.bits == 64 && layout.dataStart >= 0 && layout.channels >= 1
               && layout.sampleRate > 0.0;
    }

    bool readSamples (int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer, juce::int64 startSampleInFile, int numSamples) override
    {
        // This zeroes the part of the request that lies past the data and shortens numSamples to
        // what remains.
        clearSamplesBeyondAvailableLength (destChannels, numDestChannels, startOffsetInDestBuffer, startSampleInFile, numSamples, lengthInSamples);

        const auto channels = (int) numChannels;
        const auto frameBytes = (int) sizeof (double) * channels;
        input->setPosition (dataStart + startSampleInFile * frameBytes);

        while (numSamples > 0)
        {
            const auto count = juce::jmin (numSamples, framesPerRead);
            const auto wanted = count * frameBytes;
            // A short read leaves the rest of raw zeroed, so missing bytes play as silence; jmax
            // keeps a negative return from counting.
            const auto got = juce::jmax (0, input->read (raw.data(), wanted));
            std::memset (reinterpret_cast<char*> (raw.data()) + got, 0, (size_t) (wanted - got));

            // Null destination channels are skipped, and destination channels past the file's
            // channels get zeros.
            for (int channel = 0; channel < numDestChannels; ++channel)
            {
                if (destChannels[channel] == nullptr)
                    continue;

                // With floating-point data the int pointers carry floats, so each one is
                // reinterpreted.
                auto* out = reinterpret_cast<float*> (destChannels[channel]) + startOffsetInDestBuffer;

                for (int i = 0; i < count; ++i)
                    out[i] = channel < channels ? (float) littleEndianDouble (raw[(size_t) (i * channels + channel)]) : 0.0f;
            }

            startOffsetInDestBuffer += count;
            numSamples -= count;
        }

        // A stream that ran short still reports success, with the gap filled with zeros.
        return true;
    }

private:
    // The stored bytes are little-endian; they are swapped only on a big-endian host before being
    // read as a double.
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

// The framework's WAV and AIFF readers parse every chunk of metadata: they allocate what its
// size claims and loop over what its counts claim, a minute and more for a kilobyte of comment
// chunks that each announce 65535 notes. The renderer plays none of it, so these readers see
// each such chunk under a name they skip; positions, sizes and samples stay as they are.
class MetadataHidingStream : public juce::InputStream
{
public:
    MetadataHidingStream (std::unique_ptr<juce::InputStream> s, std::vector<juce::int64> chunkStarts)
        : source (std::move (s))
        , hidden (std::move (chunkStarts))
    {
    }

    juce::int64 getTotalLength() override { return source->getTotalLength(); }
    bool isExhausted() override { return source->isExhausted(); }
    juce::int64 getPosition() override { return source->getPosition(); }
    bool setPosition (juce::int64 position) override { return source->setPosition (position); }

    // A chunk starting at 97 with a read of 10 bytes from 98: upper_bound on 94 finds it, offset
    // -1 is skipped and bytes 98 to 100 become "UNK". Only name bytes inside the read are changed,
    // so a name split across two reads is still hidden whole.
    int read (void* destination, int bytes) override
    {
        // The position before the read maps file offsets to indexes in the destination.
        const auto start = source->getPosition();
        const auto got = source->read (destination, bytes);
        auto* out = static_cast<char*> (destination);

        // The chunk names that end inside what was read, in the order of the file.
        for (auto chunk = std::upper_bound (hidden.begin(), hidden.end(), start - 4); chunk != hidden.end() && *chunk < start + got; ++chunk)
            for (juce::int64 i = 0; i < 4; ++i)
                if (const auto at = *chunk + i - start; at >= 0 && at < got)
                    out[at] = "JUNK"[i];

        // The byte count is returned unchanged, so positions and lengths match the file.
        return got;
    }

private:
    std::unique_ptr<juce::InputStream> source;
    std::vector<juce::int64> hidden; // where each hidden chunk starts, in increasing order
};

juce::String unsupportedEncoding (int formatTag)
{
    return "holds WAV data in an unsupported encoding (format tag " + juce::String (formatTag) + ")";
}

// This is true only when every channel is exactly zero at that frame; it is used to trim the
// silence after an MP3 stream.
bool isZeroFrame (const juce::AudioBuffer<float>& buffer, int frame)
{
    for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
        if (! juce::exactlyEqual (buffer.getSample (channel, frame), 0.0f))
            return false;

    return true;
}

bool isReadablePcmWidth (int bits)
{
    return bits == 8 || bits == 16 || bits == 24 || bits == 32;
}

juce::String unsupportedChannels (int channels)
{
    return "has " + juce::String (channels) + " channels; only mono and stereo files can be played";
}

// This is the error open() falls back to when no reader was made and no more specific error was
// set.
const juce::String notAudio = "not a WAV, AIFF, FLAC, Ogg Vorbis or MP3 file, or its header is damaged";

// bits is the word length for the report: 64 for 64-bit float WAV and 0 for the lossy formats.
// framesInFile stays at its maximum, meaning no limit beyond the header, except for WAV and AIFF.
struct Opened
{
    std::unique_ptr<juce::AudioFormatReader> reader;
    int bits = 0;
    juce::int64 framesInFile = std::numeric_limits<juce::int64>::max();
};

// The frames that the bytes after the start of the sample data can hold: a header may announce
// more than a damaged file has.
juce::int64 framesPresent (const Layout& layout, juce::int64 fileSize, int bits)
{
    const auto frameBytes = (juce::int64) layout.channels * (bits / 8);

    // When the data start, the file size or the frame size is unknown, nothing limits the frames.
    if (layout.dataStart < 0 || fileSize < 0 || frameBytes <= 0)
        return std::numeric_limits<juce::int64>::max();

    // For stereo 16-bit, 4 bytes per frame and a 1044-byte file with data at 44 give 250 frames; a
    // data start past the end gives 0.
    return juce::jmax ((juce::int64) 0, fileSize - layout.dataStart) / frameBytes;
}

// WAV and AIFF: what the header announces is checked before a reader allocates for it.
Opened openUncompressed (const AudioInput::StreamSource& source, const fileheaders::Header& header, juce::int64 fileSize, juce::String& error)
{
    const auto& layout = header.layout;

    // Channels are checked before any reader is made, so no reader allocates for a larger count.
    if (layout.channels > 2)
    {
        error = unsupportedChannels (layout.channels);
        return {};
    }

    Opened opened;
    const auto wav = header.container == fileheaders::Container::wav;

    // Tag 0, PCM and float pass this check; any other tag is refused here because the framework's
    // reader would play it as PCM.
    if (wav && layout.formatTag != 0 && layout.formatTag != wavPcm && layout.formatTag != wavFloat)
    {
        error = unsupportedEncoding (layout.formatTag);
        return {};
    }

    if (wav && Float64WavReader::canRead (layout))
    {
        // source() opens a fresh stream for the reader, which takes it over.
        opened.reader = std::make_unique<Float64WavReader> (source().release(), layout);
        opened.bits = 64;
    }
    else if (wav)
        opened.reader.reset (juce::WavAudioFormat().createReaderFor (new MetadataHidingStream (source(), header.metadataChunks), true));
    else
        opened.reader.reset (juce::AiffAudioFormat().createReaderFor (new MetadataHidingStream (source(), header.metadataChunks), true));

    // An empty error here makes open() report notAudio.
    if (opened.reader == nullptr)
        return {};

    if (opened.bits == 0)
        opened.bits = (int) opened.reader->bitsPerSample;

    // A float WAV that is neither 32 nor 64 bits is refused here, before the width check.
    if (wav && layout.formatTag == wavFloat && opened.bits != 32 && opened.bits != 64)
    {
        error = "holds " + juce::String (opened.bits) + "-bit float samples; 32 and 64 bits can be read";
        return {};
    }

    if (opened.bits != 64 && ! isReadablePcmWidth (opened.bits))
    {
        error = "holds " + juce::String (opened.bits) + "-bit samples; 8, 16, 24 and 32 bits can be read";
        return {};
    }

    // The width decides the frame size: a 64-bit stereo file has 16 bytes per frame.
    opened.framesInFile = framesPresent (layout, fileSize, opened.bits);
    return opened;
}

// No error text is set here; a missing reader becomes notAudio in open().
Opened openCompressed (const AudioInput::StreamSource& source, fileheaders::Container container)
{
    Opened opened;

    switch (container)
    {
        case fileheaders::Container::flac:
            // The FLAC reader takes the stream and is kept only if it reports valid; otherwise the
            // unique_ptr destroys it.
            if (auto flac = std::make_unique<FlacReader> (source().release()); flac->isValid())
            {
                opened.bits = (int) flac->bitsPerSample;
                opened.reader = std::move (flac);
            }
            break;

        // The lossy decoders hand out floats whatever the source was: there is no word length.
        case fileheaders::Container::oggVorbis:
            // The Ogg Vorbis and MP3 readers leave bits at 0.
            opened.reader.reset (juce::OggVorbisAudioFormat().createReaderFor (source().release(), true));
            break;

        case fileheaders::Container::mp3:
            opened.reader.reset (juce::MP3AudioFormat().createReaderFor (source().release(), true));
            break;

        case fileheaders::Container::wav:
        case fileheaders::Container::aiff:
        // open() sends WAV and AIFF to openUncompressed, and an unknown container leaves the
        // reader null.
        case fileheaders::Container::unknown:
            break;
    }

    return opened;
}

// A file read by the bytes of its path, which juce::File cannot hold where they are not UTF-8.
class PathInputStream : public juce::InputStream
{
public:
    /** None, with errno set, where the file cannot be opened. */
    static std::unique_ptr<juce::InputStream> open (const std::filesystem::path& path)
    {
        // c_str() passes the path's bytes to fopen as they are; errno is left from the failed
        // fopen.
        auto* file = std::fopen (path.c_str(), "rb");
        return file != nullptr ? std::unique_ptr<juce::InputStream> (new PathInputStream (file)) : nullptr;
    }

    ~PathInputStream() override { std::fclose (file); }

    juce::int64 getTotalLength() override { return length; }
    bool isExhausted() override { return getPosition() >= length; }
    juce::int64 getPosition() override { return (juce::int64)::ftello (file); }
    bool setPosition (juce::int64 position) override { return ::fseeko (file, (off_t) position, SEEK_SET) == 0; }

    int read (void* destination, int bytes) override
    {
        // fread returns fewer bytes at the end of the file; a request of zero or fewer bytes reads
        // nothing.
        return bytes > 0 ? (int) std::fread (destination, 1, (size_t) bytes, file) : 0;
    }

private:
    // The length is measured once, by seeking to the end and back to the start.
    explicit PathInputStream (FILE* f)
        : file (f)
    {
        ::fseeko (file, 0, SEEK_END);
        length = (juce::int64)::ftello (file);
        ::fseeko (file, 0, SEEK_SET);
    }

    FILE* file;
    juce::int64 length = 0;
};

juce::String seconds (juce::int64 frames, double sampleRate)
{
    // For example, 96000 frames at 48 kHz reads "2.00 s".
    return juce::String ((double) frames / sampleRate, 2) + " s";
}
} // namespace

//==============================================================================
std::unique_ptr<AudioInput> AudioInput::open (const juce::File& file, juce::String& error)
{
    return open (std::filesystem::path (file.getFullPathName().toStdString()), error);
}

std::unique_ptr<AudioInput> AudioInput::open (const std::filesystem::path& file, juce::String& error)
{
    struct stat status;

    // Any stat failure is reported as a missing file.
    if (::stat (file.c_str(), &status) != 0)
    {
        error = "no such file";
        return {};
    }

    if (S_ISDIR (status.st_mode))
    {
        error = "is a folder with no audio files in it";
        return {};
    }

    if (status.st_size == 0)
    {
        error = "the file is empty";
        return {};
    }

    // This stream is opened only to report why opening fails, and it is closed at the end of the
    // if.
    if (auto probe = PathInputStream::open (file); probe == nullptr)
    {
        error = "cannot be opened: " + juce::String (std::strerror (errno));
        return {};
    }

    // Each call of the source opens the path again; an .mp3 extension is passed on to the header
    // reading.
    return open ([file]
                 { return PathInputStream::open (file); },
                 error,
                 paths::extensionOf (file) == ".mp3");
}

std::unique_ptr<AudioInput> AudioInput::open (const StreamSource& source, juce::String& error, bool namedMp3)
{
    fileheaders::Header header;
    juce::int64 fileSize = -1;
    auto endMarkMissing = false;

    // A source that yields no stream leaves the header default-constructed and the size at -1.
    if (auto stream = source(); stream != nullptr)
    {
        fileSize = stream->getTotalLength();
        header = fileheaders::read (*stream, namedMp3);
        // Only an Ogg stream is checked for the mark that closes it; the warning is raised later,
        // when reading ends.
        endMarkMissing = header.container == fileheaders::Container::oggVorbis && ! fileheaders::oggStreamIsClosed (*stream);
    }

    const auto uncompressed = header.container == fileheaders::Container::wav || header.container == fileheaders::Container::aiff;
    // The compressed path sets no error of its own.
    auto opened = uncompressed ? openUncompressed (source, header, fileSize, error) : openCompressed (source, header.container);

    if (opened.reader == nullptr)
    {
        if (error.isEmpty())
            error = notAudio;

        return {};
    }

    const auto channels = (int) opened.reader->numChannels;
    const auto rate = opened.reader->sampleRate;

    // This checks channels again because the compressed readers were not checked before being
    // made.
    if (channels < 1 || channels > 2)
    {
        error = unsupportedChannels (channels);
        return {};
    }

    // The negated range test also refuses a NaN rate.
    if (! (rate >= lowestSampleRate && rate <= highestSampleRate))
    {
        error = "has an unsupported sample rate of " + formatSampleRate (rate);
        return {};
    }

    // Either an announced length of zero or data that holds no whole frame counts as no audio.
    if (opened.reader->lengthInSamples <= 0 || opened.framesInFile <= 0)
    {
        error = "contains no audio";
        return {};
    }

    return std::unique_ptr<AudioInput> (new AudioInput (std::move (opened.reader), opened.bits, opened.framesInFile, endMarkMissing));
}

// flac is non-null only when the reader is a FlacReader; read() and stopEarly() use it for the end
// of audio and for damage.
AudioInput::AudioInput (std::unique_ptr<juce::AudioFormatReader> r, int bits, juce::int64 frames, bool noEndMark)
    : reader (std::move (r))
    , flac (dynamic_cast<FlacReader*> (reader.get()))
    , bitsPerSample (bits)
    , framesInFile (frames)
    , endMarkMissing (noEndMark)
{
}

AudioInput::~AudioInput() = default;

juce::String AudioInput::getFormatName() const
{
    // The " file" suffix is stripped: "WAV file" becomes "WAV", and "Ogg-Vorbis file" becomes "Ogg
    // Vorbis".
    auto name = reader->getFormatName().upToLastOccurrenceOf (" file", false, false);
    return name == "Ogg-Vorbis" ? juce::String ("Ogg Vorbis") : name;
}

//==============================================================================
int AudioInput::read (juce::AudioBuffer<float>& buffer, int maxFrames)
{
    // After stopEarly every read returns 0.
    if (finished)
        return 0;

    // A damaged file can hold fewer frames than its header announces; the smaller of the two ends
    // the reading.
    const auto end = juce::jmin (getLength(), framesInFile);

    // Reaching the end calls stopEarly with that end, which warns if it falls before the announced
    // length.
    if (position >= end)
    {
        stopEarly (end);
        return 0;
    }

    const auto wanted = (int) juce::jmin ((juce::int64) maxFrames, end - position);
    auto count = wanted;

    // MP3 is recognised by the reader's format name.
    if (reader->getFormatName() == "MP3 file")
        count = readMp3 (buffer, count);
    else if (! reader->read (buffer.getArrayOfWritePointers(), getNumChannels(), position, count))
        count = 0;

    // The FLAC decoder says where its data ran out; the rest of the block is not audio.
    if (flac != nullptr && flac->getEndOfAudio())
        count = (int) juce::jlimit ((juce::int64) 0, (juce::int64) count, *flac->getEndOfAudio() - position);

    // Example: FLAC audio ending at 1000 with position 800 and 512 frames read cuts count to 200,
    // so position becomes 1000.
    position += count;

    // A short block or a known FLAC end finishes the input here, so the next call returns 0.
    if (count < wanted || (flac != nullptr && flac->getEndOfAudio()))
        stopEarly (position);

    return count;
}

// The framework's MP3 reader fails a read that reaches the end of the data and answers the
// last, incomplete frame of a cut stream with a frame of silence first. Decoding in small steps
// and at least one MP3 frame ahead of what is handed out keeps what came before the failing
// step, and leaves that frame of silence out.
int AudioInput::readMp3 (juce::AudioBuffer<float>& buffer, int count)
{
    constexpr int step = 64;
    constexpr int framesInAnMp3Frame = 1152;

    // The lookahead grows to hold count, one MP3 frame and one step, and keeps what it holds.
    if (mp3Ahead.getNumSamples() < count + framesInAnMp3Frame + step)
        mp3Ahead.setSize (getNumChannels(), count + framesInAnMp3Frame + step, true, false, true);

    // Decoding continues until at least one MP3 frame more than count is ahead, or until the
    // stream ends.
    while (! mp3Ended && mp3AheadFrames < count + framesInAnMp3Frame && mp3Decoded < getLength())
    {
        const auto frames = (int) juce::jmin ((juce::int64) step, getLength() - mp3Decoded);
        // For mono both pointers point at channel 0, but the reader is asked for one channel only.
        float* channels[2] { mp3Ahead.getWritePointer (0, mp3AheadFrames), mp3Ahead.getWritePointer (getNumChannels() - 1, mp3AheadFrames) };

        if (reader->read (channels, getNumChannels(), mp3Decoded, frames))
        {
            mp3AheadFrames += frames;
            mp3Decoded += frames;
            continue;
        }

        // After a failed step no more decoding is tried; the frames already ahead are kept.
        mp3Ended = true;
        // Only the last 1152 frames ahead are trimmed: with 2000 ahead, exact-zero frames are
        // removed back to frame 848 at most.
        const auto lastFrame = juce::jmax (0, mp3AheadFrames - framesInAnMp3Frame);

        while (mp3AheadFrames > lastFrame && isZeroFrame (mp3Ahead, mp3AheadFrames - 1))
            --mp3AheadFrames;
    }

    // This can be fewer than count once the stream has ended, which makes read() call stopEarly.
    const auto handed = juce::jmin (count, mp3AheadFrames);

    for (int channel = 0; channel < getNumChannels(); ++channel)
    {
        auto* ahead = mp3Ahead.getWritePointer (channel);
        std::copy_n (ahead, handed, buffer.getWritePointer (channel));
        // What was not handed out moves to the front of the lookahead for the next call.
        std::copy (ahead + handed, ahead + mp3AheadFrames, ahead);
    }

    mp3AheadFrames -= handed;
    return handed;
}

void AudioInput::stopEarly (juce::int64 endOfData)
{
    // The damage warning is added only once, and only when the damage falls before the end of the
    // data.
    if (flac != nullptr && flac->getFirstDamage() && *flac->getFirstDamage() < endOfData)
        warnings.addIfNotAlreadyThere ("the FLAC data is damaged after " + seconds (*flac->getFirstDamage(), getSampleRate())
                                       + "; the frames that could not be decoded are left out");

    // The end warnings are added only on the first call; a short end takes precedence over a
    // missing Ogg end mark.
    if (! finished && endOfData < getLength())
        warnings.add ("the audio ends at " + seconds (endOfData, getSampleRate()) + " although the header announces "
                      + seconds (getLength(), getSampleRate()) + "; the rest is missing");
    else if (! finished && endMarkMissing)
        warnings.add ("the audio ends at " + seconds (endOfData, getSampleRate()) + " without the mark that closes an Ogg stream; the rest is missing");

    finished = true;
}
