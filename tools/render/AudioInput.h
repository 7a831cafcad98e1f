#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <filesystem>
#include <functional>
#include <memory>

class FlacReader;

/** An audio file (WAV, AIFF, FLAC, Ogg Vorbis, MP3), read block by block from the start by the
    reader that its content, not its name, is for. Damaged files either fail to open with a
    reason or yield what could be read, with warnings that say what was missing.
*/
class AudioInput
{
public:
    using StreamSource = std::function<std::unique_ptr<juce::InputStream>()>;

    /** Opens a file; returns nullptr and says why in `error` when it cannot be played. The path
        is taken as the bytes it holds, which need not be UTF-8. */
    static std::unique_ptr<AudioInput> open (const std::filesystem::path& file, juce::String& error);
    static std::unique_ptr<AudioInput> open (const juce::File& file, juce::String& error);

    /** Opens whatever `source` streams; it is called once or twice, each time from the start.
        `namedMp3` lets MP3 frames start after other data, as the name promises MP3. */
    static std::unique_ptr<AudioInput> open (const StreamSource& source, juce::String& error, bool namedMp3 = false);

    ~AudioInput();

    /** "WAV", "AIFF", "FLAC", "Ogg Vorbis" or "MP3". */
    juce::String getFormatName() const;
    double getSampleRate() const noexcept { return reader->sampleRate; }
    int getNumChannels() const noexcept { return (int) reader->numChannels; }
    /** The stored word length; 0 for the lossy formats, which have none. */
    int getBitsPerSample() const noexcept { return bitsPerSample; }
    bool isFloatingPoint() const noexcept { return reader->usesFloatingPointData; }

    /** Frames the file's header announces. */
    juce::int64 getLength() const noexcept { return reader->lengthInSamples; }

    /** Frames read so far. */
    juce::int64 getPosition() const noexcept { return position; }

    /** Reads up to `maxFrames` frames into the start of `buffer`, which has one channel per
        channel of the file. Returns the number read: 0 at the end of the audio. */
    int read (juce::AudioBuffer<float>& buffer, int maxFrames);

    /** What was wrong with the data read so far: where it ended before the announced length,
        or what had to be left out. */
    const juce::StringArray& getWarnings() const noexcept { return warnings; }

private:
    AudioInput (std::unique_ptr<juce::AudioFormatReader>, int bitsPerSample, juce::int64 framesInFile, bool endMarkMissing);

    int readMp3 (juce::AudioBuffer<float>& buffer, int count);
    void stopEarly (juce::int64 endOfData);

    std::unique_ptr<juce::AudioFormatReader> reader;
    FlacReader* flac = nullptr; // the reader, when it is one
    int bitsPerSample = 0;
    juce::int64 framesInFile; // what the bytes present can hold, if that is known
    bool endMarkMissing; // an Ogg stream whose last page does not close it: cut short
    juce::int64 position = 0;
    bool finished = false;
    juce::StringArray warnings;

    // MP3 is decoded ahead of what is handed out, by at least one MP3 frame.
    juce::AudioBuffer<float> mp3Ahead;
    int mp3AheadFrames = 0;
    juce::int64 mp3Decoded = 0;
    bool mp3Ended = false;
};
