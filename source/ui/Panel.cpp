/*
 * Keeps a panel's layout box as float bounds together with its title; the virtual defaults do
 * nothing, so a click asks nothing of the window.
 */
#include "Panel.h"

Panel::Panel (layout::Box box, const char* panelTitle)
    : bounds (box.x, box.y, box.width, box.height)
    , title (panelTitle)
{
}

Panel::~Panel() = default;

Panel::WindowRequest Panel::click (juce::Point<float>) { return WindowRequest::none; }

void Panel::setFrozen (bool) noexcept {}

void Panel::restoreView (const juce::PropertiesFile&) {}

void Panel::saveView (juce::PropertiesFile&) const {}

void Panel::paintFrame (juce::Graphics& g) const
{
    look::drawPanel (g, bounds, title);
}
