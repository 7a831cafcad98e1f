#pragma once

#include "PluginEditor.h"
#include "PluginProcessor.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <cstdint>

// QV-Scope without a host: what the renderer, the editor benchmark and the editor tests
// share to play audio through the real processor and window.
//
// The window's height for a width, the built-in test mix, the editor ticked by the audio
// clock, and a stand-in for the host's window that records what is repainted.
namespace headless
{
/** The window's height for a width, at its fixed aspect ratio. */
int heightFor (int width);

//==============================================================================
/** The built-in stereo test mix: a bass tone the channels share with a small phase offset,
    a voice on each side at different pitches and a little uncorrelated noise, faded in over
    50 ms. The scope shows a broad, leaning ellipse and the correlation settles around +0.6.
*/
class StereoTestMix
{
public:
    explicit StereoTestMix (double sampleRate, std::uint32_t seed = 20240611);

    /** Writes the next frames of the mix into both channels of the buffer. */
    void fill (juce::AudioBuffer<float>&);

private:
    double sampleRate;
    juce::int64 position = 0;
    juce::Random random;
};

//==============================================================================
/** The plug-in's own editor without a window on screen: its timer is stopped and its display
    update is ticked by the audio clock instead, once per 16 ms of audio played, as a host's
    message thread would while playing in real time. It neither reads nor writes the user's
    settings file; it opens at the size asked for, snapped by snapSize.
*/
class HeadlessEditor
{
public:
    HeadlessEditor (TessavikScopeProcessor&, double sampleRate, juce::Point<int> size);

    /** The window size the editor takes for a requested one: the largest at the window's
        aspect ratio that fits in it, within the window's limits. */
    static juce::Point<int> snapSize (juce::Point<int> requested);

    /** Ticks the display update for the audio played up to `framesPlayed`; returns the ticks. */
    int played (juce::int64 framesPlayed);

    /** Moves the audio clock to `frame` without ticking, as if the audio before it had played
        with the window closed: the ticks after it fall where they would have. */
    void skipTo (juce::int64 frame);

    /** The window as it looks now. */
    juce::Image snapshot();

    TessavikScopeEditor& getEditor() noexcept { return editor; }

private:
    TessavikScopeEditor editor;
    double framesPerTick;
    double nextTick;
};

//==============================================================================
/** Stands in for a host's window and the framework's window system: holds the editor as
    the plug-in wrappers do (in an opaque black component, scaled by the host's content
    scale), collects the areas that the component tree asks to repaint and paints them as
    the framework's Linux peer does (clear the areas, paint the tree clipped to them) into
    an image: what the screen shows. Like that peer, it paints what is pending as soon as a
    component asks it to (performAnyPendingRepaintsNow), unless told to wait for
    paintPending, as a window that is not being painted would.
*/
class HostScreen : public juce::Component
{
public:
    HostScreen (juce::AudioProcessorEditor&, float contentScale);
    ~HostScreen() override;

    void paint (juce::Graphics&) override;
    void childBoundsChanged (juce::Component*) override;

    /** Paints what is still pending; returns all the areas painted since the last call, in
        screen pixels.
    */
    juce::RectangleList<int> paintPending();

    /** Whether a component's request to paint now is served at once (true) or left pending. */
    bool paintsWhenAsked = true;

    /** The same tree repainted whole, into a new image */
    juce::Image paintWhole();

    juce::Image screen;

private:
    struct RecordingPeer;

    juce::ComponentPeer* createNewPeer (int styleFlags, void*) override;

    void paintNow();

    juce::AudioProcessorEditor& editor;
    RecordingPeer* peer = nullptr; // owned by the component while it is on the desktop
    juce::RectangleList<int> painted; // since the last call of paintPending
};
} // namespace headless
