#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

/** Which audio of a file to analyse: the stream among its audio streams, and for a file of more
    than two channels the two to take as left and right. Both count from 1, as the command
    line's --stream and --channels do. */
struct InputChoice
{
    int stream = 1;
    std::optional<std::array<int, 2>> channels;
};

/** Where a stream changes its sample rate or channels part-way (chained Ogg streams, an MP3 or
    ADTS stream whose frames change): what follows is converted to the first part's rate and
    channels, so that the whole file is measured as one signal. */
struct FormatChange
{
    double atSeconds = 0.0; // in the audio handed out
    double sampleRate = 0.0; // from there on, as the file holds it
    int channels = 0;
};

/** Audio the file should hold and does not: packets that could not be decoded, holes where its
    timestamps jump, or an end before the length it announces. */
struct Damage
{
    std::optional<double> seconds; // how much audio is lost, where that is known
    juce::String what; // "3.26 s of audio could not be decoded", as a reason a file fails
};

/** 64-bit float samples beyond the range of 32-bit floats, handed out as its largest value. */
struct BeyondFloatRange
{
    juce::int64 samples = 0;
    double firstAtSeconds = 0.0;
};

/** An audio file in any container and codec that FFmpeg's libraries read (WAV, RF64, W64, AIFF,
    CAF, FLAC, Ogg Vorbis and Opus, MP3, AAC, ALAC, WavPack, and the sound of MP4, MOV, Matroska
    and MXF files), decoded block by block from the start. What the content is, not the name,
    decides how it is read, and only the containers listed are tried: a file that is not one of
    them, or whose first packets do not decode, is refused with the reason. A damaged file
    yields what decodes, with warnings that say what was missing; nothing is made up to fill a
    hole. The encoder's delay and padding are left out where the file records them.
*/
class AudioInput
{
public:
    /** Opens a file; returns nullptr and says why in `error` when it cannot be played. The path
        is taken as the bytes it holds, which need not be UTF-8, and only ever as a file's path.
        A pipe or a FIFO is read as a stream, front to back; `standardInputPath` reads standard
        input. */
    static std::unique_ptr<AudioInput> open (const std::filesystem::path& file, const InputChoice&, juce::String& error);

    /** Opens the bytes of a file held in memory, which must outlive the input. */
    static std::unique_ptr<AudioInput> open (const void* data, size_t size, const InputChoice&, juce::String& error);

    ~AudioInput();

    /** The path that stands for standard input, as "-" on the command line. */
    static const std::filesystem::path standardInputPath;

    /** How the report names what was read: "WAV", "FLAC", "MP3", "Ogg Vorbis", "M4A AAC", ...:
        the container, followed by the codec where the container's name does not say it. */
    juce::String getFormatName() const;
    juce::String getContainerName() const;
    juce::String getCodecName() const;

    /** The stream read, from 1, among the file's `getNumAudioStreams()`. */
    int getStreamNumber() const noexcept;
    int getNumAudioStreams() const noexcept;

    /** The channels handed out: 1 or 2. */
    int getNumChannels() const noexcept;
    /** The stream's channels, of which the chosen two are handed out. */
    int getNumChannelsInStream() const noexcept;
    /** The channels chosen, from 1; none where the stream's own are handed out. */
    std::optional<std::array<int, 2>> getChosenChannels() const noexcept;

    double getSampleRate() const noexcept;
    /** The stored word length of a lossless codec; 0 for the lossy ones, which have none. */
    int getBitsPerSample() const noexcept;
    bool isFloatingPoint() const noexcept;

    /** Frames the file announces, an estimate where it records none (such as a plain MP3 from
        its bit rate); 0 where nothing is known. The audio may end before or after it. */
    juce::int64 getLength() const noexcept;

    /** Frames read so far. */
    juce::int64 getPosition() const noexcept;

    /** Reads up to `maxFrames` frames into the start of `buffer`, which has getNumChannels()
        channels. Returns the number read: 0 at the end of the audio. */
    int read (juce::AudioBuffer<float>& buffer, int maxFrames);

    /** What was wrong with the data read so far: where the audio ended before the length the file
        announced, where it could not be decoded, or where its timestamps jump over a hole. */
    juce::StringArray getWarnings() const;

    /** What was lost, once the end has been read; none for a whole file. */
    std::optional<Damage> getDamage() const;

    /** Where the stream changed its rate or channels, in the order met. */
    std::vector<FormatChange> getFormatChanges() const;

    /** The samples beyond 32-bit float's range read so far; none where there are none. */
    std::optional<BeyondFloatRange> getBeyondFloatRange() const;

    /** Where the audio stream starts after the file's start (a stream that starts later than
        the video beside it, say), in seconds; 0 for most files. */
    double getStartSeconds() const noexcept;

private:
    struct Decoding;
    explicit AudioInput (std::unique_ptr<Decoding>);

    std::unique_ptr<Decoding> decoding;
};
