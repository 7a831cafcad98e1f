#pragma once

#include "PluginProcessor.h"
#include "ui/CorrelationPanel.h"
#include "ui/FrameCache.h"
#include "ui/InputPanel.h"
#include "ui/Layout.h"
#include "ui/Look.h"
#include "ui/RepaintTracker.h"
#include "ui/ScopeButton.h"
#include "ui/ScopePanel.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <cstdint>
#include <memory>

//==============================================================================
/** The QV-Scope window: INPUT meters, VECTOR SCOPE and PHASE CORRELATION panels
    and the MONO switch, all drawn in the layout table's fixed design space scaled to the
    window. Each panel holds what it shows; a 16 ms timer reads the processor once and hands
    what it read to every panel, and painting only reads the panels.
*/
class TessavikScopeEditor : public juce::AudioProcessorEditor
    , public juce::Timer
{
public:
    static constexpr int designWidth = layout::designSize.width;
    static constexpr int designHeight = layout::designSize.height;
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
    void resetHolds() noexcept { inputPanel.resetHolds(); }

    /** Keeps the scope's dots as they are now, under a FROZEN mark, while the meters and the
        correlation run on; false shows the live dots again (a click on the scope). */
    void setFrozen (bool shouldBeFrozen) noexcept;
    bool isFrozen() const noexcept { return frozen; }

    /** The PHASE CORRELATION panel's BANDS view instead of its meter (the panel's
        toggle); the choice is remembered in the settings file. */
    void setBandsShown (bool shouldShowBands);
    bool areBandsShown() const noexcept { return correlationPanel.areBandsShown(); }

    //==============================================================================
    TessavikScopeProcessor& processorRef;

    // The panels, each with what it shows: written by the tick and by clicks, read by painting.
    InputPanel inputPanel { layout::inputPanel };
    ScopePanel scopePanel { layout::scopePanel };
    CorrelationPanel correlationPanel { layout::correlationPanel };

    std::unique_ptr<juce::PropertiesFile> settings;
    ScopeButton monoButton { "MONO" };

    // Whether audio flows, from the processor's block counter
    std::uint64_t lastBlockCount = 0;
    int staleTicks = 0;
    bool audioActive = false;

private:
    bool sizeRestored = false;
    bool frozen = false;

    //==============================================================================
    const std::array<Panel*, 3> panels { &inputPanel, &scopePanel, &correlationPanel }; // left to right

    int flowingStaleTicks = staleTicksWhileFlowing; // for the block last seen, by its length
    int ticksSinceBandReading = 0;
    BandReading bandsRead; // the latest reading, handed to the panels in the tick it was taken

    FrameCache frameCache;
    RepaintTracker repaintTracker;
    LiveScene tickScene, paintScene; // kept so that describing a scene allocates nothing
    bool tickSceneCurrent = false; // while the tick paints: tickScene shows the display state
    juce::RectangleList<int> areasAsked; // repaints asked for since the last paint

    DisplayTick readProcessor (float* left, float* right);
    void viewChanged (const Panel&);

    void describeScene (LiveScene&) const;
    void paintStatic (juce::Graphics&, bool lit) const;
    void paintParts (juce::Graphics&) const;
    void drawFrames (juce::Graphics&) const;
    void paintDirect (juce::Graphics&);

    friend class EditorPaintPaths;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TessavikScopeEditor)
};
