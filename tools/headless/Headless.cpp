/*
 * Drives the scope editor with no real window or wall-clock timer. StereoTestMix synthesises a
 * continuous stereo test signal one buffer at a time. HeadlessEditor holds an editor whose timer
 * is stopped and fires its timer callback whenever the played audio frames cross a tick boundary.
 * HostScreen puts an editor on the desktop through a peer that only records repaint requests. It
 * paints those requests into an off-screen image when asked, and the constructor must add the host
 * to the desktop before anything paints, since painting goes through the peer it creates.
 */
#include "Headless.h"

#include <cmath>

namespace headless
{
// The width is scaled by the design aspect ratio and rounded to the nearest pixel, so a width of
// twice designWidth gives twice designHeight.
int heightFor (int width)
{
    return (int) std::nearbyint ((float) (width * TessavikScopeEditor::designHeight) / (float) TessavikScopeEditor::designWidth);
}

//==============================================================================
StereoTestMix::StereoTestMix (double rate, std::uint32_t seed)
    : sampleRate (rate)
    , random ((juce::int64) seed)
{
}

// The time comes from the running position rather than the buffer index, so successive buffers
// join with no jump in phase.
void StereoTestMix::fill (juce::AudioBuffer<float>& buffer)
{
    const auto twoPi = juce::MathConstants<double>::twoPi;

    for (int i = 0; i < buffer.getNumSamples(); ++i, ++position)
    {
        const auto t = (double) position / sampleRate;
        // The signal ramps up linearly over the first 50 ms, so at t = 0.025 s every component is
        // at half level.
        const auto fadeIn = std::min (1.0, t / 0.05);
        const auto bass = 0.42 * std::sin (twoPi * 110.0 * t);
        // The right bass is the same tone shifted by 0.5 rad, so the two channels are never
        // identical.
        const auto bassShifted = 0.42 * std::sin (twoPi * 110.0 * t + 0.5);
        const auto leftVoice = 0.22 * std::sin (twoPi * 330.0 * t + 0.3 * std::sin (twoPi * 5.0 * t));
        const auto rightVoice = 0.22 * std::sin (twoPi * 277.2 * t);
        // Both noise values are drawn for every sample, even for a mono buffer, so the random
        // sequence does not depend on the channel count.
        const auto noiseLeft = 0.04 * (random.nextDouble() * 2.0 - 1.0);
        const auto noiseRight = 0.04 * (random.nextDouble() * 2.0 - 1.0);

        buffer.setSample (0, i, (float) (fadeIn * (bass + leftVoice + noiseLeft)));

        if (buffer.getNumChannels() > 1)
            buffer.setSample (1, i, (float) (fadeIn * (bassShifted + rightVoice + noiseRight)));
    }
}

//==============================================================================
HeadlessEditor::HeadlessEditor (TessavikScopeProcessor& processor, double sampleRate, juce::Point<int> size)
    : editor (processor, TessavikScopeEditor::SizeMemory::none)
    , framesPerTick (TessavikScopeEditor::timerPeriodMs * 0.001 * sampleRate)
    , nextTick (framesPerTick)
{
    editor.stopTimer(); // ticks follow the audio clock, not the wall clock

    // The requested size is not applied as given; it is fitted to the design aspect ratio first.
    const auto snapped = snapSize (size);
    editor.setSize (snapped.x, snapped.y);
}

juce::Point<int> HeadlessEditor::snapSize (juce::Point<int> requested)
{
    using Editor = TessavikScopeEditor;
    const auto widthForHeight = (double) requested.y * Editor::designWidth / Editor::designHeight;
    // The width is the smaller of the one asked for and the one the asked-for height allows at the
    // design ratio. It is floored, then clamped to the editor's limits.
    const auto width = juce::jlimit (Editor::minimumWidth, Editor::maximumWidth, (int) std::floor (juce::jmin ((double) requested.x, widthForHeight)));

    // The height follows the width as when the editor restores a remembered size.
    return { width, heightFor (width) };
}

int HeadlessEditor::played (juce::int64 framesPlayed)
{
    int ticks = 0;

    // Ticks fire at every boundary at or before framesPlayed. With framesPerTick 960 and nextTick
    // 960, playing to frame 2000 fires at 960 and 1920, returns 2 and leaves nextTick at 2880. A
    // smaller framesPlayed fires nothing.
    for (; nextTick <= (double) framesPlayed; nextTick += framesPerTick, ++ticks)
        editor.timerCallback();

    return ticks;
}

// Moves the tick schedule forward without calling the editor.
void HeadlessEditor::skipTo (juce::int64 frame)
{
    // The same sums as played() makes, so that the ticks land on the same frames.
    while (nextTick <= (double) frame)
        nextTick += framesPerTick;
}

juce::Image HeadlessEditor::snapshot()
{
    // This paints the editor straight into an image, apart from any HostScreen.
    return editor.createComponentSnapshot (editor.getLocalBounds());
}

//==============================================================================
struct HostScreen::RecordingPeer : public juce::ComponentPeer
{
    using ComponentPeer::ComponentPeer;
    using ComponentPeer::globalToLocal;
    using ComponentPeer::localToGlobal;

    void* getNativeHandle() const override { return nullptr; }
    void setVisible (bool) override {}
    void setTitle (const juce::String&) override {}
    void setBounds (const juce::Rectangle<int>& newBounds, bool) override { bounds = newBounds; }
    juce::Rectangle<int> getBounds() const override { return bounds; }
    juce::Point<float> localToGlobal (juce::Point<float> p) override { return p + bounds.getPosition().toFloat(); }
    juce::Point<float> globalToLocal (juce::Point<float> p) override { return p - bounds.getPosition().toFloat(); }
    void setMinimised (bool) override {}
    bool isMinimised() const override { return false; }
    bool isShowing() const override { return true; }
    void setFullScreen (bool) override {}
    bool isFullScreen() const override { return false; }
    void setIcon (const juce::Image&) override {}
    bool contains (juce::Point<int> p, bool) const override { return bounds.withZeroOrigin().contains (p); }
    OptionalBorderSize getFrameSizeIfPresent() const override { return {}; }
    juce::BorderSize<int> getFrameSize() const override { return {}; }
    bool setAlwaysOnTop (bool) override { return false; }
    void toFront (bool) override {}
    void toBehind (ComponentPeer*) override {}
    bool isFocused() const override { return false; }
    void grabFocus() override {}
    void textInputRequired (juce::Point<int>, juce::TextInputTarget&) override {}
    // Repaint requests are only collected here; paintNow later paints and clears them.
    void repaint (const juce::Rectangle<int>& area) override { pending.add (area); }
    void performAnyPendingRepaintsNow() override
    {
        // The peer is created only by HostScreen::createNewPeer, so its component is always a
        // HostScreen.
        auto& host = static_cast<HostScreen&> (getComponent());

        if (host.paintsWhenAsked)
            host.paintNow();
    }

    void setAlpha (float) override {}
    juce::StringArray getAvailableRenderingEngines() override { return {}; }

    juce::Rectangle<int> bounds;
    juce::RectangleList<int> pending;
};

HostScreen::HostScreen (juce::AudioProcessorEditor& editorToHold, float contentScale)
    : editor (editorToHold)
{
    setOpaque (true);
    editor.setScaleFactor (contentScale);
    addAndMakeVisible (editor);
    // This is called by hand so that the host takes the editor's scaled size before the peer
    // exists.
    childBoundsChanged (&editor);
    setVisible (true);
    addToDesktop (0);
    // The screen image is still empty at this point, so this first paint covers the whole window.
    paintPending();
}

HostScreen::~HostScreen()
{
    removeFromDesktop();
    removeChildComponent (&editor);
}

juce::ComponentPeer* HostScreen::createNewPeer (int styleFlags, void*)
{
    peer = new RecordingPeer (*this, styleFlags);
    return peer;
}

void HostScreen::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colours::black);
}

void HostScreen::childBoundsChanged (juce::Component*)
{
    // The editor's bounds are converted into host coordinates, scale included. The host then
    // reaches the editor's right and bottom edges from an origin at zero.
    const auto held = getLocalArea (&editor, editor.getLocalBounds());
    setSize (held.getRight(), held.getBottom());
}

// Returns every area painted since the previous call and clears the record.
juce::RectangleList<int> HostScreen::paintPending()
{
    paintNow();
    auto result = painted;
    painted.clear();
    return result;
}

void HostScreen::paintNow()
{
    // The pending list is taken and emptied before painting, so repaints requested during the
    // paint wait for the next round.
    auto region = peer->pending;
    peer->pending.clear();
    region.clipTo (getLocalBounds());

    // A window that changed size is exposed, and so painted, whole.
    if (screen.getWidth() != getWidth() || screen.getHeight() != getHeight())
    {
        screen = juce::Image (juce::Image::ARGB, getWidth(), getHeight(), true, juce::SoftwareImageType());
        region = getLocalBounds();
    }

    if (region.isEmpty())
        return;

    // Only the painted areas are cleared to transparent, so pixels outside them keep what earlier
    // paints left.
    for (const auto& area : region)
        screen.clear (area);

    // The renderer is clipped to the region, so only the requested areas are drawn again.
    juce::LowLevelGraphicsSoftwareRenderer context (screen, {}, region);
    peer->handlePaint (context);
    // If nothing has accumulated yet, the region is swapped in instead of being merged.
    if (painted.isEmpty())
        painted.swapWith (region);
    else
        painted.add (region);
}

// Paints a fresh full image, leaving the screen image and the pending areas untouched.
juce::Image HostScreen::paintWhole()
{
    juce::Image whole (juce::Image::ARGB, getWidth(), getHeight(), true, juce::SoftwareImageType());
    juce::LowLevelGraphicsSoftwareRenderer context (whole);
    peer->handlePaint (context);
    return whole;
}
} // namespace headless
