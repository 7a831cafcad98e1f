/*
 * Paints a toggle button with look::drawButton, lit by its toggle state, shows a pointing hand
 * over it, and forwards double-clicks to the optional callback.
 */
#include "ScopeButton.h"

#include "Look.h"

ScopeButton::ScopeButton (const juce::String& buttonText)
    : juce::TextButton (buttonText)
{
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
}

ScopeButton::~ScopeButton() = default;

void ScopeButton::mouseDoubleClick (const juce::MouseEvent&)
{
    // An unset std::function would throw when called, so it is checked first.
    if (onDoubleClick)
        onDoubleClick();
}

void ScopeButton::paintButton (juce::Graphics& g, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown)
{
    look::drawButton (g, getLocalBounds(), getButtonText(), fontHeight, getToggleState(), shouldDrawButtonAsHighlighted, shouldDrawButtonAsDown);
}
