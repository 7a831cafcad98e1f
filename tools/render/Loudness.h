#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <memory>
#include <optional>

/** Loudness and true peak after ITU-R BS.1770-4 and EBU R128, through libebur128: of the file
    as it is, and of its fold to mono as the MONO button plays it ((L + R) / 2 on both channels,
    measured as a stereo signal). A mono file is measured as its one channel, and its fold is the
    same signal. Samples that are not numbers are measured as silence. Memory does not grow with
    the file's length: the loudness blocks are kept in a histogram.
*/
class Loudness
{
public:
    Loudness (double sampleRate, int numChannels);
    ~Loudness();

    /** The next frames of the file, as played (not folded). */
    void add (const juce::AudioBuffer<float>& block, int frames);

    struct Figures
    {
        std::optional<double> integrated; // LUFS; none where nothing passes the gates
        std::optional<double> monoFoldIntegrated; // LUFS
        double range = 0.0; // LU
        std::optional<double> highestMomentary, highestShortTerm; // LUFS
        double truePeak[2] {}; // dBTP per channel; -inf for digital silence
    };

    /** The figures for everything added so far; adding more afterwards goes on from there. */
    Figures measure();

private:
    struct State;
    void feed (int frames);

    std::unique_ptr<State> file, fold;
    int numChannels;
    int framesPerStep; // 100 ms, the step of the momentary and short-term meters
    int pending = 0; // frames in the interleaved buffers not yet handed over
    std::vector<float> interleaved, folded;
    std::optional<double> highestMomentary, highestShortTerm;
};
