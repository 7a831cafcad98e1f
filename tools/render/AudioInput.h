#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <functional>
#include <memory>

/** An audio file opened through the framework's format readers (WAV, AIFF, FLAC, Ogg Vorbis,
    MP3), read block by block from the start. Damaged files either fail to open with a reason
    or yield what could be read, with a warning that says what was missing.
*/
class AudioInput
{
public:
    using StreamSource = std::function<std::unique_ptr<juce::InputStream>()>;

    /** Opens a file; returns nullptr and says why in `error` when it cannot be played. */
    static std::unique_ptr<AudioInput> open (const juce::File& file, juce::String& error);

    /** Opens whatever `source` streams; it is called once or twice, each time from the start. */
    static std::unique_ptr<AudioInput> open (const StreamSource& source, juce::String& error);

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

    /** Set when reading ended before the announced length: what happened. */
    const juce::String& getWarning() const noexcept { return warning; }

private:
    AudioInput (std::unique_ptr<juce::AudioFormatReader>, int bitsPerSample);

    void stopEarly (juce::int64 endOfData);

    std::unique_ptr<juce::AudioFormatReader> reader;
    int bitsPerSample = 0;
    bool compressed = false;
    juce::int64 position = 0;
    juce::int64 silentSinceInputEnded = 0;
    bool finished = false;
    juce::String warning;
};
