#pragma once

#include <juce_core/juce_core.h>

#include <vector>

/** The samples of a WAV file as floats, one vector per channel. */
struct WavAudio
{
    double sampleRate = 0.0;
    std::vector<std::vector<float>> channels;

    int getNumFrames() const noexcept { return channels.empty() ? 0 : (int) channels.front().size(); }
};

/** Reads a RIFF WAVE file with PCM samples of 16, 24 or 32 bits or 32-bit float samples,
    in one or two channels. Returns false and describes the problem in `error` for
    anything else.
*/
bool readWav (const juce::MemoryBlock& fileData, WavAudio& audio, juce::String& error);
