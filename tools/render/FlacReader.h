#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>
#include <optional>

/** FLAC read from the start to the end, through libFLAC. The framework's FLAC reader fills
    whatever its decoder could not deliver with silence up to the length that the stream header
    announces, so a file cut short would play on in silence; this one says where the audio
    really ended, and whether damaged frames had to be left out on the way.
*/
class FlacReader final : public juce::AudioFormatReader
{
public:
    /** Takes the stream; check isValid() before use. */
    explicit FlacReader (juce::InputStream*);
    ~FlacReader() override;

    /** Whether the stream header was read and announces a length. */
    bool isValid() const noexcept { return valid; }

    /** Reads only forwards, from where the last read ended: what a player needs. */
    bool readSamples (int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer, juce::int64 startSampleInFile, int numSamples) override;

    /** Set once the decoder has run out of data: the frames it delivered. */
    std::optional<juce::int64> getEndOfAudio() const noexcept { return endOfAudio; }

    /** The first frame after which the decoder had to skip damaged data, if it had to. */
    std::optional<juce::int64> getFirstDamage() const noexcept { return firstDamage; }

private:
    struct Decoder;
    std::unique_ptr<Decoder> decoder;
    bool valid = false;
    juce::int64 delivered = 0; // frames handed out so far
    std::optional<juce::int64> endOfAudio, firstDamage;
};
