#pragma once

#include "TruePeak.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <memory>
#include <optional>

/** Loudness after ITU-R BS.1770-4 and EBU R128, through libebur128, and the true peak: of the
    file as it is, and of its fold to mono as the MONO button plays it ((L + R) / 2 on both
    channels, weighed as the two channels it is). A mono file is measured as its one channel, and its
    fold is the same signal. Samples that are not numbers are measured as silence. Memory does
    not grow with the file's length: the loudness blocks are kept in a histogram.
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
    void collect (const juce::AudioBuffer<float>& block, int start, int frames);
    void feed (int frames);
    void readWindows (int frames);

    std::unique_ptr<State> file, fold;
    TruePeak truePeak;
    int numChannels;
    int framesPerStep; // 100 ms, the step of the momentary and short-term meters
    int pending = 0; // frames in the interleaved buffers not yet handed over
    std::vector<float> interleaved, folded;
    std::optional<double> highestMomentary, highestShortTerm;

    // The energies of the last 30 whole steps, oldest first from `nextStep`, and how many of
    // them follow each other without a part step between them.
    static constexpr int stepsPerShortTerm = 30, stepsPerMomentary = 4;
    std::array<double, stepsPerShortTerm> stepEnergies {};
    int nextStep = 0;
    int wholeSteps = stepsPerShortTerm; // before the file, the library's windows hold silence
    bool stepsReadable; // the library's 100 ms window is exactly one step
};
