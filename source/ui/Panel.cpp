#include "Panel.h"

Panel::Panel (juce::Rectangle<float> panelBounds, const char* panelTitle)
    : bounds (panelBounds)
    , title (panelTitle)
{
}

Panel::~Panel() = default;

void Panel::paintFrame (juce::Graphics& g) const
{
    look::drawPanel (g, bounds, title);
}
