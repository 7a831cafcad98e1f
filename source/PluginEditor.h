#pragma once

#include "PluginProcessor.h"
#include "ui/CorrelationPanel.h"
#include "ui/FrameCache.h"
#include "ui/InputPanel.h"
#include "ui/Look.h"
#include "ui/ScopeButton.h"
#include "ui/ScopePanel.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <cstdint>
#include <memory>

//==============================================================================
/** The QV-Scope window: INPUT meters, VECTOR SCOPE and PHASE CORRELATION panels
    and the MONO switch, all drawn in a fixed 1180 x 760 design space scaled to the
    window. A 16 ms timer turns the processor's output into the display state below;
    painting only reads it.
*/
class TessavikScopeEditor : public juce::AudioProcessorEditor
    , public juce::Timer
{
public:
    static constexpr int designWidth = 1180;
    static constexpr int designHeight = 760;
    static constexpr int minimumWidth = 708;
    static constexpr int minimumHeight = 456;
    static constexpr int maximumWidth = 1888;
    static constexpr int maximumHeight = 1216;
    static constexpr int historySize = ScopePanel::historySize;
    static constexpr int timerPeriodMs = 16;
    static constexpr int staleTicksWhileFlowing = 11; // quiet ticks after a block of up to 12 ticks

    /** Where the window's size is remembered: the user's settings file, or nowhere (for
        tools and tests that must leave the user's settings alone).
    */
    enum class SizeMemory
    {
        settingsFile,
        none
    };

    explicit TessavikScopeEditor (TessavikScopeProcessor&, SizeMemory = SizeMemory::settingsFile);
    ~TessavikScopeEditor() override;

    //==============================================================================
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void paintOverChildren (juce::Graphics&) override;
    void resized() override;
    void timerCallback() override;

    /** Stores the current window size in the settings file (written only when it changed). */
    void saveGuiSize();

    /** Both peak holds start again from the next peak (a click on the INPUT meters). */
    void resetHolds() noexcept;

    /** Keeps the scope's dots as they are now, under a FROZEN mark, while the meters and the
        correlation run on; false shows the live dots again (a click on the scope). */
    void setFrozen (bool shouldBeFrozen) noexcept;
    bool isFrozen() const noexcept { return scopePanel.isFrozen(); }

    /** The PHASE CORRELATION panel's BANDS view instead of the design's meter (the panel's
        toggle); the choice is remembered in the settings file. */
    void setBandsShown (bool shouldShowBands);
    bool areBandsShown() const noexcept { return correlationPanel.areBandsShown(); }

    //==============================================================================
    TessavikScopeProcessor& processorRef;

    // Display state: written by timerCallback only, read by painting.
    float historyLeft[historySize] {};
    float historyRight[historySize] {};
    float levelLeft = 0.0f;
    float levelRight = 0.0f;
    float holdLeft = 0.0f;
    float holdRight = 0.0f;
    int holdTicksLeft = 0;
    int holdTicksRight = 0;
    float correlationDisplay = 1.0f;
    int historyCount = 0;
    BandReading bands; // the processor's band reading, all inactive while audio is idle

    std::unique_ptr<juce::PropertiesFile> settings;
    ScopeButton monoButton { "MONO" };

    std::uint64_t lastBlockCount = 0;
    int staleTicks = 0;
    bool audioActive = false;
    int flowingStaleTicks = staleTicksWhileFlowing; // for the block last seen, by its length
    int ticksSinceBandReading = 0;

private:
    bool sizeRestored = false;

    //==============================================================================
    InputPanel inputPanel { { levelLeft, levelRight, holdLeft, holdRight } };
    ScopePanel scopePanel { { historyLeft, historyRight, historyCount } };
    CorrelationPanel correlationPanel { { audioActive, correlationDisplay, bands } };
    const std::array<const Panel*, 3> panels { &inputPanel, &scopePanel, &correlationPanel }; // left to right

    FrameCache frameCache;
    RepaintTracker repaintTracker;
    LiveScene tickScene, paintScene; // kept so that describing a scene allocates nothing
    bool tickSceneCurrent = false; // while the tick paints: tickScene shows the display state
    juce::RectangleList<int> areasAsked; // repaints asked for since the last paint

    void describeScene (LiveScene&) const;
    void paintStatic (juce::Graphics&, bool segmentsLit) const;
    void paintParts (juce::Graphics&) const;
    void drawFrames (juce::Graphics&) const;
    void paintDirect (juce::Graphics&);

    void updateMeters (float peakLeft, float peakRight);
    void appendFrames (const float* left, const float* right, int count) noexcept;
    void clearDisplay() noexcept;
    juce::String correlationText() const; // the readout's text, for tests that cannot read glyphs

    friend class EditorPaintPaths;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TessavikScopeEditor)
};
