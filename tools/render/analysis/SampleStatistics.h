#pragma once

#include "model/Figures.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <vector>

/** What a delivery check reads from the samples of a file as it is (before any fold): the DC
    offset and the sample peak of each channel, clipping, counted as runs of consecutive
    samples at full scale, and the silence at the head and the tail, under -60 dBFS on every
    channel. */
class SampleStatistics
{
public:
    /** Full scale as integer formats reach it: the largest positive 16-bit sample and above. */
    static constexpr float fullScale = 32767.0f / 32768.0f;

    /** A run of at least this many samples at full scale on one channel counts as a clip: a
        single one is a peak that happens to reach the top. */
    static constexpr int shortestClip = 2;

    /** The clips whose times are listed; the rest are counted. */
    static constexpr size_t listedClips = 10;

    /** -60 dBFS: a frame whose samples all stay under it is silence at the head or the tail. */
    static constexpr float silenceLevel = 0.001f;

    SampleStatistics (double sampleRate, int numChannels);

    void add (const juce::AudioBuffer<float>& block, int frames);

    using Clip = SampleFigures::Clip;
    using Figures = SampleFigures;

    Figures summarise() const;

private:
    void endRun (int channel);
    bool addPlain (const juce::AudioBuffer<float>& block, int blockFrames) noexcept;
    void findSound (const juce::AudioBuffer<float>& block, int blockFrames) noexcept;

    double sampleRate;
    int numChannels;
    juce::int64 frames = 0;
    std::vector<double> sum;
    std::vector<juce::int64> counted;
    std::vector<double> peak;
    std::vector<juce::int64> run; // samples at full scale so far in the current run
    juce::int64 clips = 0;
    std::vector<Clip> firstClips;
    juce::int64 firstSound = -1, lastSound = -1; // frames at or above silenceLevel, -1 before any
};
