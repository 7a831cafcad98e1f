#pragma once

#include "PluginEditor.h"
#include "PluginProcessor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

// Reaches the step-by-step paint that the window uses when it cannot use its cached frame,
// the scene it draws over its static picture and the correlation readout's text.
class EditorPaintPaths
{
public:
    static void paintDirect (TessavikScopeEditor& editor, juce::Graphics& g) { editor.paintDirect (g); }

    static LiveScene scene (const TessavikScopeEditor& editor)
    {
        LiveScene scene;
        editor.describeScene (scene);
        return scene;
    }

    static juce::String correlationText (const TessavikScopeEditor& editor) { return editor.correlationPanel.readoutText(); }
};

namespace editortest
{
/** The window's design size, which the window opens at and its design units are scaled from. */
constexpr int designWidth = TessavikScopeEditor::designWidth;
constexpr int designHeight = TessavikScopeEditor::designHeight;

/** The window's palette, written here apart from the code that draws with it, for the tests
    that look for its colours in the picture. */
namespace palette
{
    const juce::Colour accent { 0xFF35CFE2 };
    const juce::Colour amber { 0xFF7B5D30 };
    const juce::Colour red { 0xFF5B2728 };
    const juce::Colour labelText { 0xFFCFD7E0 };
    const juce::Colour panelInner { 0xFF070D15 };
    const juce::Colour accentDim { 0xFF115B69 };
    const juce::Colour edge { 0xFF253546 };
    const juce::Colour backgroundTop { 0xFF0B1018 };
    const juce::Colour backgroundBottom { 0xFF060A10 };
    const juce::Colour panel { 0xFF101823 };
    const juce::Colour grid { 0xFF354658 };
    const juce::Colour muted { 0xFF7A8999 };
} // namespace palette

inline juce::File settingsFile()
{
    return juce::File (juce::SystemStats::getEnvironmentVariable ("XDG_CONFIG_HOME", {}))
        .getChildFile ("Tessavik")
        .getChildFile ("QV-Scope.settings");
}

inline void writeSettings (const juce::String& width, const juce::String& height = {})
{
    juce::String xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES>\n"
                       "  <VALUE name=\"editorWidth\" val=\""
                       + width + "\"/>\n";

    if (height.isNotEmpty())
        xml << "  <VALUE name=\"editorHeight\" val=\"" << height << "\"/>\n";

    xml << "</PROPERTIES>\n";
    settingsFile().getParentDirectory().createDirectory();
    ASSERT_TRUE (settingsFile().replaceWithText (xml));
}

// The stored text of a key, empty when the file or the key is missing.
inline juce::String storedText (const juce::String& key)
{
    if (auto xml = juce::XmlDocument::parse (settingsFile()))
        if (auto* value = xml->getChildByAttribute ("name", key))
            return value->getStringAttribute ("val");

    return {};
}

// The stored value of a key, or -1 when the file or the key is missing.
inline int storedValue (const juce::String& key)
{
    if (auto xml = juce::XmlDocument::parse (settingsFile()))
        if (auto* value = xml->getChildByAttribute ("name", key))
            return value->getIntAttribute ("val", -1);

    return -1;
}

// A processor and an editor whose timer is driven by the test, one tick per call.
struct Rig
{
    explicit Rig (bool prepare = true)
    {
        if (prepare)
            processor.prepareToPlay (48000.0, 512);
    }

    TessavikScopeEditor& open()
    {
        editor = std::make_unique<TessavikScopeEditor> (processor);
        editor->stopTimer();
        return *editor;
    }

    // Processes one block of `frames` frames whose samples are given by left (i) and right (i).
    template <typename Left, typename Right>
    void play (int frames, Left&& left, Right&& right)
    {
        juce::AudioBuffer<float> buffer (2, frames);

        for (int i = 0; i < frames; ++i)
        {
            buffer.setSample (0, i, left (i));
            buffer.setSample (1, i, right (i));
        }

        processor.processBlock (buffer, midi);
    }

    void playConstant (int frames, float left, float right)
    {
        play (
            frames, [left] (int)
            { return left; },
            [right] (int)
            { return right; });
    }

    void tick (int count = 1)
    {
        for (int i = 0; i < count; ++i)
            editor->timerCallback();
    }

    TessavikScopeProcessor processor;
    std::unique_ptr<TessavikScopeEditor> editor;
    juce::MidiBuffer midi;
};

// The largest difference between two colours in any one channel, alpha included.
inline int distance (juce::Colour a, juce::Colour b)
{
    return std::max ({ std::abs (a.getRed() - b.getRed()), std::abs (a.getGreen() - b.getGreen()), std::abs (a.getBlue() - b.getBlue()), std::abs (a.getAlpha() - b.getAlpha()) });
}

// Whether a pixel is the colour wanted within `tolerance`, and by how much it is off where not.
inline testing::AssertionResult isColour (juce::Colour actual, juce::Colour expected, int tolerance)
{
    const auto d = distance (actual, expected);

    if (d <= tolerance)
        return testing::AssertionSuccess();

    return testing::AssertionFailure() << actual.toDisplayString (true) << " vs " << expected.toDisplayString (true)
                                       << " (off by " << d << ")";
}

inline juce::Image snapshot (TessavikScopeEditor& editor)
{
    return editor.createComponentSnapshot (editor.getLocalBounds());
}

// The editor at one window size; pixels are looked up at design coordinates. Its tests run at
// the smallest, the default and the largest size (PictureTests.cpp instantiates them).
class Picture : public testing::TestWithParam<int>
{
protected:
    void SetUp() override
    {
        editor = &rig.open();
        editor->setSize (GetParam(), (int) std::nearbyint ((float) (GetParam() * designHeight) / (float) designWidth));
        scale = (float) GetParam() / (float) designWidth;
    }

    juce::Colour at (const juce::Image& image, float x, float y) const
    {
        return image.getPixelAt ((int) std::floor (x * scale), (int) std::floor (y * scale));
    }

    void fillHistory (float left, float right, int count = TessavikScopeEditor::historySize)
    {
        for (int i = 0; i < TessavikScopeEditor::historySize; ++i)
        {
            editor->scopePanel.historyLeft[i] = left;
            editor->scopePanel.historyRight[i] = right;
        }

        editor->scopePanel.historyCount = count;
    }

    Rig rig;
    TessavikScopeEditor* editor = nullptr;
    float scale = 1.0f;
};

// The mouse as a user moves it: events go to the window system's peer of the component
// that holds the editor, which finds the component under the pointer and tells a double-click
// from two clicks by their times and places. Positions are in the peer's pixels.
class Pointer
{
public:
    explicit Pointer (juce::Component& onDesktop)
        : peer (*onDesktop.getPeer())
    {
    }

    // A click, and a pause long enough that the next one starts afresh
    void click (juce::Point<float> at)
    {
        press (at);
        release (at);
        time += 1000;
    }

    void doubleClick (juce::Point<float> at)
    {
        press (at);
        release (at);
        press (at);
        release (at);
        time += 1000;
    }

private:
    void send (juce::Point<float> at, juce::ModifierKeys buttons)
    {
        time += 40;
        peer.handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, at, buttons, juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation, time);
    }

    void press (juce::Point<float> at) { send (at, juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier)); }
    void release (juce::Point<float> at) { send (at, juce::ModifierKeys()); }

    juce::ComponentPeer& peer;
    juce::int64 time = juce::Time::currentTimeMillis();
};

// Records what the host would see of a parameter: gestures and values, in order.
struct HostLog : juce::AudioProcessorParameter::Listener
{
    explicit HostLog (juce::AudioProcessorParameter& p)
        : parameter (p)
    {
        parameter.addListener (this);
    }
    ~HostLog() override { parameter.removeListener (this); }

    void parameterValueChanged (int, float value) override { events.push_back (value >= 0.5f ? "1" : "0"); }
    void parameterGestureChanged (int, bool starting) override { events.push_back (starting ? "begin" : "end"); }

    juce::AudioProcessorParameter& parameter;
    std::vector<std::string> events;
};
} // namespace editortest
