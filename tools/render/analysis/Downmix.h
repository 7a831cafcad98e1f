#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <vector>

/** A programme's stereo downmix, Lo and Ro, with each channel's gains from the table of
    positions (model/Channels.h): what the engine plays of a surround file, and what its
    downmix's loudness and true peak are measured on. */
class Downmix
{
public:
    /** The channels as the reading names them, in their order. */
    explicit Downmix (const std::vector<juce::String>& channelNames);

    /** Lo and Ro of `frames` frames of the programme, into the first two channels of `out`,
        which holds at least that many frames. Samples that are not numbers pass on as they are. */
    void apply (const float* const* programme, int frames, juce::AudioBuffer<float>& out) const noexcept;

    /** The channels the downmix leaves out, other than an LFE: heights, and positions it does
        not know. */
    const juce::StringArray& getLeftOut() const noexcept { return leftOut; }

private:
    std::vector<float> toLeft, toRight;
    juce::StringArray leftOut;
};
