#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

/** Which audio of a file to read: the stream among its audio streams, and for a stream of more
    than two channels the two to take as left and right, or all of them as one programme; or
    several mono streams, each a channel of one programme. Streams and channels count from 1, as
    the command line's --stream, --channels and --streams do. */
struct InputChoice
{
    int stream = 1;
    std::optional<std::array<int, 2>> channels;

    /** A stream of more than two channels is read whole, up to AudioInput::largestProgramme of
        them, where `channels` picks none; otherwise it is refused. */
    bool wholeProgramme = false;

    /** Mono streams read side by side in this order, each a channel of the programme, in place
        of `stream`; none for one stream. Not with `channels`. */
    std::vector<int> streams;

    /** The channels' positions, as FFmpeg names layouts ("5.1", "7.1", "quad", "FL+FR+LFE"), in
        place of those the file names; it must have as many channels as the stream, or as
        `streams` takes. */
    std::optional<juce::String> layout;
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

    One stream is read, with one or two of its channels, or all of them as a programme of up to
    16 (InputChoice::wholeProgramme); or several mono streams of the file side by side, each a
    channel of one programme (a MOV or MXF master with a track per channel), through one pass
    over the file. Each channel is named by its position.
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

    /** The most channels a programme is read with, from one stream or from several. */
    static constexpr int largestProgramme = 16;

    /** The stream read, from 1, among the file's `getNumAudioStreams()`: the first, where
        several are read side by side. */
    int getStreamNumber() const noexcept;
    int getNumAudioStreams() const noexcept;

    /** The channels handed out: 1 or 2, or with InputChoice::wholeProgramme or `streams`, up to
        largestProgramme. */
    int getNumChannels() const noexcept;
    /** The stream's channels, of which the chosen two are handed out; of several streams read
        side by side, the programme's. */
    int getNumChannelsInStream() const noexcept;
    /** The channels chosen, from 1; none where the stream's own are handed out. */
    std::optional<std::array<int, 2>> getChosenChannels() const noexcept;

    /** The position of each channel handed out, by its short name: "M" for mono; "L", "R",
        "C", "LFE", "Ls", "Rs", ... (reading/ChannelNames.cpp lists them). Where nothing names
        the positions, FFmpeg's usual layout for the count is taken, and a warning says so for
        more than two channels. */
    std::vector<juce::String> getChannelNames() const;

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
    struct Demuxer;
    struct Decoding;
    struct Programme;
    explicit AudioInput (std::unique_ptr<Programme>);

    std::unique_ptr<Programme> programme;
};
