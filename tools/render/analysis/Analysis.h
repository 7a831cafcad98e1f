#pragma once

#include "analysis/MeterLog.h"
#include "model/FileReport.h"
#include "model/Options.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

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
std::optional<Analysis> analyse (const Job&, const RunOptions&, const ProgressCallback&, juce::String& error);

/** The plug-in's window at the source's moment, as it looks after the input played up to it:
    the kept seconds played again through a new processor with the window open. On the message
    thread. */
juce::Image drawWindow (const WindowSource&, const RunOptions&);
