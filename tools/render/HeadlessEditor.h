#pragma once

#include "PluginEditor.h"
#include "PluginProcessor.h"

#include <memory>

/** The plug-in's own editor without a window on screen: its timer is stopped and its display
    update is ticked by the audio clock instead, once per 16 ms of audio played, as a host's
    message thread would while playing in real time. The size the user last left the window at
    is replaced by the one asked for, and the settings file is never written.
*/
class HeadlessEditor
{
public:
    /** Opens the editor on a prepared processor at the given size, snapped by snapSize. */
    HeadlessEditor (TessavikScopeProcessor& processor, double sampleRate, juce::Point<int> size);
    ~HeadlessEditor();

    /** The window size the editor takes for a requested one: the largest at the window's
        aspect ratio that fits in it, within the window's limits. */
    static juce::Point<int> snapSize (juce::Point<int> requested);

    /** Ticks the display update for the audio played up to `framesPlayed`. */
    void played (juce::int64 framesPlayed);

    /** The window as it looks now. */
    juce::Image snapshot();

    juce::Point<int> getSize() const;

private:
    std::unique_ptr<TessavikScopeEditor> editor;
    double framesPerTick;
    double nextTick;
};
