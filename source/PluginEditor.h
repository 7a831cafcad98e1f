#pragma once

#include "PluginProcessor.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

//==============================================================================
/** The window's own toggle button: draws itself entirely in the window's palette,
    whatever the look-and-feel says, and offers a double-click hook.
*/
class ScopeButton : public juce::TextButton
{
public:
    explicit ScopeButton (const juce::String& buttonText);
    ~ScopeButton() override;

    void mouseDoubleClick (const juce::MouseEvent&) override;
    void paintButton (juce::Graphics&, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

    /** Called on a double-click when set; the owner assigns it. */
    std::function<void()> onDoubleClick;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ScopeButton)
};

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
    static constexpr int historySize = 4096;
    static constexpr int timerPeriodMs = 16;

    explicit TessavikScopeEditor (TessavikScopeProcessor&);
    ~TessavikScopeEditor() override;

    //==============================================================================
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void paintOverChildren (juce::Graphics&) override;
    void resized() override;
    void timerCallback() override;

    /** Stores the current window size in the settings file (written only when it changed). */
    void saveGuiSize();

    /** Draws one titled panel frame. */
    void drawPanel (juce::Graphics& g, juce::Rectangle<float> bounds, const juce::String& title) const;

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

    std::unique_ptr<juce::PropertiesFile> settings;
    ScopeButton monoButton { "MONO" };

    std::uint64_t lastBlockCount = 0;
    int staleTicks = 0;
    bool audioActive = false;

private:
    bool sizeRestored = false;

    //==============================================================================
    // What never changes at a given window size is rendered once into images and
    // reused; each paint then only adds the live parts on top.
    struct DotSprites
    {
        static constexpr int steps = 16; // sub-pixel positions per axis

        int size = 0; // each sprite covers size x size pixels
        int rowBytes = 0; // a sprite row's mask: 3 equal levels per pixel, then zeros for a wide blend
        std::vector<std::uint8_t> mask; // coverage per channel byte, 255 meaning fully covered
        std::vector<std::uint8_t> rowSpans; // per sprite row: first and one past the last covered column

        void build (float diameterInPixels);
        int index (int stepX, int stepY) const noexcept { return stepY * steps + stepX; }
    };

    // One dot placed in the frame: its sprite's top-left pixel, the sprite and its opacity.
    struct PlacedDot
    {
        int x = 0, y = 0, sprite = 0;
        bool core = false;
        juce::uint8 alpha = 0;
    };

    struct PaintCache
    {
        int width = 0;
        int height = 0;
        juce::Image unlitLayer; // everything static, all segments unlit
        juce::Image litLayer; // the same with all segments lit
        juce::Image frame; // the picture, kept between paints
        int litInFrame[2] {}; // lit segments of each meter in the frame
        std::vector<juce::Rectangle<int>> liveAreas; // what the last paint drew over the layers, in pixels
        juce::Rectangle<int> dotArea; // rows where the last paint drew dots
        std::vector<juce::Range<int>> dotColumns; // per row: the columns the last paint's dots touched
        DotSprites halo, core;
        std::vector<PlacedDot> halos, cores, sorted; // sized once: no allocation while painting
        std::vector<int> bandStarts, bandEnds;
    };

    PaintCache cache;

    void drawFrames (juce::Graphics&) const;
    void paintDirect (juce::Graphics&);
    void paintCached (juce::Graphics&, float pixelScale);
    void updateCache (int pixelWidth, int pixelHeight);
    void paintStaticLayer (juce::Graphics&, float scale, bool segmentsLit) const;
    void drawDots (juce::Image::BitmapData& frame, const juce::Image::BitmapData& unlit, float scale);

    void updateMeters (float peakLeft, float peakRight);
    void appendFrames (const float* left, const float* right, int count) noexcept;
    void clearDisplay() noexcept;

    friend class EditorPaintPaths;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TessavikScopeEditor)
};
