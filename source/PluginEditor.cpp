#include "PluginEditor.h"

#include "MeterParameters.h"
#include "ui/UserSettings.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{
using look::accent, look::backgroundBottom, look::backgroundTop, look::condensed, look::edge, look::labelText, look::muted;

//==============================================================================
constexpr auto designWidthF = (float) layout::designSize.width;
constexpr auto designHeightF = (float) layout::designSize.height;

// Display update
constexpr int maxAreasAsked = 32;

// The bands are measured over about 300 ms: taken every third tick (about 21 times a second)
// their bars still move smoothly, their figures stay readable, and a tick costs less.
constexpr int ticksPerBandReading = 3;

// What the panels add to a scene, at most: kept so that describing one allocates nothing
constexpr size_t maxSceneParts = 32;
constexpr size_t maxLitAreas = 8;

// Ticks without a new block during which audio still counts as flowing after a block that
// lasts `seconds`. The 11 of a short block bridge the wait for the next one while it lasts
// up to 12 ticks; a longer one would leave the window empty before the next is due, so it
// counts for its own length, rounded up to whole ticks, and then the same 11.
int staleTicksFlowingAfter (double seconds)
{
    constexpr int longestBridged = TessavikScopeEditor::staleTicksWhileFlowing + 1;
    constexpr double longestCounted = 1.0e6; // ticks, about 4.5 hours
    const auto ticks = std::ceil (seconds * 1000.0 / TessavikScopeEditor::timerPeriodMs);

    // A length that is not a number counts as short.
    if (! (ticks > longestBridged))
        return TessavikScopeEditor::staleTicksWhileFlowing;

    return (int) std::min (ticks, longestCounted) + TessavikScopeEditor::staleTicksWhileFlowing;
}
} // namespace

//==============================================================================
TessavikScopeEditor::TessavikScopeEditor (TessavikScopeProcessor& p, SizeMemory sizeMemory)
    : AudioProcessorEditor (&p)
    , processorRef (p)
    , frameCache ({ { designWidth, designHeight },
                    ScopePanel::haloDiameter,
                    ScopePanel::coreDiameter,
                    accent,
                    [this] (juce::Graphics& g, bool lit)
                    { paintStatic (g, lit); },
                    [this] (juce::Graphics& g)
                    { paintParts (g); } })
    , repaintTracker (ScopePanel::haloDiameter)
{
    for (auto* scene : { &tickScene, &paintScene })
    {
        scene->litAreas.reserve (maxLitAreas);
        scene->parts.reserve (maxSceneParts);
        scene->dots.reserve ((size_t) historySize);
    }

    // Every pixel of the window is painted, so nothing needs clearing beneath it.
    setOpaque (true);

    if (sizeMemory == SizeMemory::settingsFile)
    {
        settings = userSettings::open();

        for (auto* panel : panels)
            panel->restoreView (*settings);
    }

    auto& monoParameter = *processorRef.mono;
    monoButton.setClickingTogglesState (true);
    monoButton.setTooltip ("Sum L/R to mono for mix checking");
    monoButton.setToggleState (monoParameter.get(), juce::dontSendNotification);
    monoButton.onClick = [this, &monoParameter]
    {
        monoParameter.beginChangeGesture();
        monoParameter.setValueNotifyingHost (monoButton.getToggleState() ? 1.0f : 0.0f);
        monoParameter.endChangeGesture();
    };
    monoButton.onDoubleClick = [this, &monoParameter]
    {
        monoParameter.beginChangeGesture();
        monoParameter.setValueNotifyingHost (0.0f);
        monoParameter.endChangeGesture();
        monoButton.setToggleState (monoParameter.get(), juce::dontSendNotification);
    };
    addAndMakeVisible (monoButton);

    setResizable (true, true);
    setResizeLimits (minimumWidth, minimumHeight, maximumWidth, maximumHeight);
    getConstrainer()->setFixedAspectRatio ((double) designWidth / (double) designHeight);

    const auto width = juce::jlimit (minimumWidth, maximumWidth, (settings != nullptr ? settings->getIntValue (userSettings::editorWidth, designWidth) : designWidth));
    const auto height = (int) std::nearbyint ((float) (width * designHeight) / (float) designWidth);
    setSize (width, height);

    sizeRestored = true;
    startTimer (timerPeriodMs);
}

TessavikScopeEditor::~TessavikScopeEditor()
{
    saveGuiSize();
}

//==============================================================================
void TessavikScopeEditor::saveGuiSize()
{
    if (settings == nullptr)
        return;

    settings->setValue (userSettings::editorWidth, getWidth());
    settings->setValue (userSettings::editorHeight, getHeight());
    settings->saveIfNeeded();
}

// A click acts on the panel it went down on, once the button comes up; a drag does nothing.
// The clicks of a double-click each act too, so that a double-click on a panel leaves it as
// it was and only returns the window to its default size.
void TessavikScopeEditor::mouseUp (const juce::MouseEvent& e)
{
    if (e.eventComponent != this || ! e.mouseWasClicked() || e.mods.isPopupMenu())
        return;

    const auto where = e.mouseDownPosition / ((float) getWidth() / designWidthF);

    for (auto* panel : panels)
    {
        if (! panel->bounds.contains (where))
            continue;

        switch (panel->click (where))
        {
            case Panel::WindowRequest::none:
                break;
            case Panel::WindowRequest::toggleFreeze:
                setFrozen (! isFrozen());
                break;
            case Panel::WindowRequest::redrawView:
                viewChanged (*panel);
                break;
        }

        return;
    }
}

void TessavikScopeEditor::setFrozen (bool shouldBeFrozen) noexcept
{
    frozen = shouldBeFrozen;

    for (auto* panel : panels)
        panel->setFrozen (shouldBeFrozen);
}

void TessavikScopeEditor::setBandsShown (bool shouldShowBands)
{
    if (shouldShowBands == areBandsShown())
        return;

    correlationPanel.setBandsShown (shouldShowBands);
    viewChanged (correlationPanel);
}

void TessavikScopeEditor::viewChanged (const Panel& panel)
{
    if (settings != nullptr)
    {
        panel.saveView (*settings);
        settings->saveIfNeeded();
    }

    // The panel's static picture is another: everything is drawn afresh.
    frameCache.forgetLayers();
    areasAsked.add (getLocalBounds());
    repaint();
}

void TessavikScopeEditor::mouseDoubleClick (const juce::MouseEvent& e)
{
    if (e.eventComponent != this)
        return;

    setSize (designWidth, designHeight);
    saveGuiSize();
}

void TessavikScopeEditor::resized()
{
    const auto sx = (float) getWidth() / designWidthF;
    const auto sy = (float) getHeight() / designHeightF;
    const auto scaled = [] (float value, float scale)
    { return (int) std::nearbyint (value * scale); };

    const auto mono = correlationPanel.monoButtonArea();
    monoButton.setBounds (scaled (mono.getX(), sx), scaled (mono.getY(), sy), scaled (mono.getWidth(), sx), scaled (mono.getHeight(), sy));

    if (sizeRestored)
        saveGuiSize();
}

//==============================================================================
// A tick reads the processor once, hands what it read to every panel, describes the scene
// the panels now show and paints what of it changed.
void TessavikScopeEditor::timerCallback()
{
    float left[TessavikScopeProcessor::maxDrainFrames];
    float right[TessavikScopeProcessor::maxDrainFrames];
    const auto tick = readProcessor (left, right);

    for (auto* panel : panels)
        panel->update (tick);

    // Only what looks different from the last tick is painted again; nothing when nothing changed.
    describeScene (tickScene);
    repaintTracker.update (tickScene, { getWidth(), getHeight() }, (float) getWidth() / designWidthF, [this] (juce::Rectangle<int> area)
                           {
                               areasAsked.add (area);
                               repaint (area); });

#if JUCE_LINUX || JUCE_BSD
    // Painted now, while what the tick touched is still in the processor's caches, rather
    // than on the window's next refresh, a wake-up later; a window system that is still busy
    // with the last frame leaves it for then. That paint shows the scene just described.
    if (! areasAsked.isEmpty())
    {
        if (auto* peer = getPeer())
        {
            const juce::ScopedValueSetter<bool> describedNow (tickSceneCurrent, true);
            peer->performAnyPendingRepaintsNow();
        }
    }
#endif

    // A window that is not painted (hidden, minimised) must not gather areas without end.
    if (areasAsked.getNumRectangles() > maxAreasAsked)
        areasAsked = areasAsked.getBounds();
}

// Mirrors the MONO switch, decides whether audio flows and takes in the new frames into
// `left` and `right`, then reads the meters while audio flows and the bands every few ticks.
DisplayTick TessavikScopeEditor::readProcessor (float* left, float* right)
{
    monoButton.setToggleState (processorRef.mono->get(), juce::dontSendNotification);

    const auto blocks = processorRef.blockCounter.load();

    if (blocks != lastBlockCount)
    {
        lastBlockCount = blocks;
        staleTicks = 0;
        audioActive = true;
        flowingStaleTicks = staleTicksFlowingAfter (processorRef.lastBlockSeconds.load());
    }
    else
    {
        audioActive = staleTicks < flowingStaleTicks;

        if (staleTicks < std::numeric_limits<int>::max())
            ++staleTicks;
    }

    DisplayTick tick;
    tick.audioActive = audioActive;
    tick.left = left;
    tick.right = right;
    tick.frames = processorRef.drainFifo (left, right);

    if (! audioActive)
        return tick; // the meters fall, or with nothing new everything clears

    if (tick.frames == 0)
    {
        // Audio still counts as flowing but nothing new arrived: repeat the last frame of
        // the latest block, rebuilt from the published stereo position.
        const auto side = meters::decodeBipolar (processorRef.vectorX->get());
        const auto mid = meters::decodeBipolar (processorRef.vectorY->get());
        left[0] = mid + side;
        right[0] = mid - side;
        tick.frames = 1;
    }

    tick.peakLeft = processorRef.inputLeft->get();
    tick.peakRight = processorRef.inputRight->get();
    tick.correlation = meters::decodeBipolar (processorRef.phase->get());

    if (++ticksSinceBandReading >= ticksPerBandReading)
    {
        if (processorRef.readBands (bandsRead))
            tick.bands = &bandsRead;

        ticksSinceBandReading = 0;
    }

    return tick;
}

//==============================================================================
void TessavikScopeEditor::paint (juce::Graphics& g)
{
    // The cached frame is in device pixels: one window unit is `pixelScale` of them (2 on a
    // display scaled to 200 %). A scale outside any display's range is drawn step by step.
    const auto pixelScale = g.getInternalContext().getPhysicalPixelScaleFactor();

    if (pixelScale >= 0.25f && pixelScale <= 8.0f)
    {
        if (! tickSceneCurrent)
            describeScene (paintScene);

        frameCache.paint (g, { getWidth(), getHeight() }, pixelScale, tickSceneCurrent ? tickScene : paintScene, areasAsked);
        areasAsked.clear();
    }
    else
    {
        paintDirect (g);
    }
}

void TessavikScopeEditor::paintOverChildren (juce::Graphics& g)
{
    g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x4C));
    g.setFont (juce::Font (juce::FontOptions (8.5f, juce::Font::plain)));

    const auto area = getLocalBounds().reduced (8, 5).removeFromBottom (14).removeFromRight (44);
    g.drawText ("v" JucePlugin_VersionString " QV", area, juce::Justification::centredRight, false);
}

// Background, scanlines, outer frame, header and the three panel frames.
void TessavikScopeEditor::drawFrames (juce::Graphics& g) const
{
    g.setGradientFill (juce::ColourGradient (backgroundTop, 0.0f, 0.0f, backgroundBottom, 0.0f, designHeightF, false));
    g.fillRect (0.0f, 0.0f, designWidthF, designHeightF);

    g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x05));

    for (int y = 2; y < designHeight; y += 4)
        g.fillRect (0.0f, (float) y, designWidthF, 1.0f);

    constexpr float frameInset = 4.5f;
    g.setColour (edge.withAlpha ((juce::uint8) 0xE6));
    g.drawRoundedRectangle (frameInset, frameInset, designWidthF - 2.0f * frameInset, designHeightF - 2.0f * frameInset, 7.0f, 1.0f);

    // The header, centred across the window: the title over a short rule, the subtitle
    constexpr float ruleWidth = 108.0f;
    g.setColour (labelText);
    g.setFont (condensed (22.0f, true));
    g.drawText ("QV-SCOPE", juce::Rectangle<float> (0.0f, 14.0f, designWidthF, 27.0f), juce::Justification::centred, true);
    g.setColour (accent);
    g.fillRect ((designWidthF - ruleWidth) / 2.0f, 47.0f, ruleWidth, 1.5f);
    g.setColour (muted);
    g.setFont (condensed (9.5f, true));
    g.drawText ("STEREO IMAGE ANALYSER", juce::Rectangle<float> (0.0f, 51.0f, designWidthF, 15.0f), juce::Justification::centred, true);

    for (const auto* section : panels)
        section->paintFrame (g);
}

// The whole window drawn step by step, straight into the context.
void TessavikScopeEditor::paintDirect (juce::Graphics& g)
{
    g.addTransform (juce::AffineTransform::scale ((float) getWidth() / designWidthF));

    drawFrames (g);

    for (const auto* section : panels)
        section->paintContents (g);
}

//==============================================================================
// What the display state shows over the static picture, in the order paintDirect draws it
void TessavikScopeEditor::describeScene (LiveScene& scene) const
{
    scene.litAreas.clear();
    scene.parts.clear();
    scene.dots.clear();

    for (const auto* section : panels)
        section->describe (scene);
}

// Everything that does not depend on the display state, with whatever the panels light
// either all dark or all lit.
void TessavikScopeEditor::paintStatic (juce::Graphics& g, bool lit) const
{
    drawFrames (g);

    for (const auto* section : panels)
        section->paintStatic (g, lit);
}

// The parts that describeScene lists, drawn as paintDirect draws them
void TessavikScopeEditor::paintParts (juce::Graphics& g) const
{
    for (const auto* section : panels)
        section->paintParts (g);
}
