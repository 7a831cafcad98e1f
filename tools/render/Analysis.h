#pragma once

#include "CommandLine.h"
#include "Loudness.h"
#include "MeterLog.h"
#include "SampleStatistics.h"
#include "Verdict.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

/** Everything measured for one input, built once by analyse(): all that the text and JSON
    reports read. */
struct FileReport
{
    juce::String name; // as messages show it
    std::filesystem::path path; // the input's full path; empty for the test signal
    juce::String format; // "WAV", "FLAC", "MP3", "Ogg Vorbis", "M4A AAC", ...: AudioInput::getFormatName()
    juce::String container, codec; // "M4A" and "AAC"
    int stream = 1, audioStreams = 1; // the audio stream analysed, from 1, of how many
    int channelsInStream = 0;
    std::optional<std::array<int, 2>> chosenChannels; // from 1, where --channels chose them
    double sampleRate = 0.0;
    int channels = 0; // analysed: 1 or 2
    int bitsPerSample = 0; // 0 for the lossy formats, which have no word length
    bool isFloat = false;
    juce::int64 frames = 0;
    bool mono = false; // the window drawn with MONO on
    int block = 0;

    Figures figures;
    Loudness::Figures loudness;
    SampleStatistics::Figures samples; // of the file as it is, before any fold
    std::optional<Verdict> verdict; // none without limits

    juce::Image window;
    double windowAtSeconds = 0.0;
    std::optional<std::filesystem::path> windowPath, timelinePath; // once written

    juce::StringArray warnings; // what was wrong with the input, or with what was asked of it
};

/** The input's last seconds before the window's moment, in the blocks they were played in:
    all that the window at that moment depends on. */
struct WindowSource
{
    double sampleRate = 0.0;
    juce::int64 startFrame = 0; // where the kept frames start in the input, on a block's start
    juce::int64 endFrame = 0; // the window's moment
    juce::AudioBuffer<float> frames; // from startFrame to the end of the block holding endFrame
};

struct Analysis
{
    FileReport report; // its window still to be drawn, by drawWindow()
    std::unique_ptr<MeterLog> log; // what the timeline draws
    WindowSource window;
};

/** Called as the input plays, with the frames played and the frames announced. */
using ProgressCallback = std::function<void (juce::int64 done, juce::int64 total)>;

/** Opens one input and plays it through the processor, block by block as a host would,
    measuring to its end and keeping what the window needs. None, with `error` set, when the
    input cannot be played or no audio could be read from it. Needs no message thread: several
    inputs can be analysed at once. */
std::optional<Analysis> analyse (const commandline::Job&, const commandline::Options&, const ProgressCallback&, juce::String& error);

/** The plug-in's window at the source's moment, as it looks after the input played up to it:
    the kept seconds played again through a new processor with the window open. On the message
    thread. */
juce::Image drawWindow (const WindowSource&, const commandline::Options&);
