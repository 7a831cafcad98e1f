#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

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

    static constexpr float fontHeight = 13.0f;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ScopeButton)
};
