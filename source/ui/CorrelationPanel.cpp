/*
 * Keeps the panel's display state and routes each drawing pass to the view that is shown. update
 * folds each tick into a smoothed correlation and the latest band reading, and shownCorrelation
 * and shownBands turn that state into what is drawn: idle audio reads 0, and a frozen panel holds
 * its bands. paintStatic, paintContents, paintParts and describe each pick the meter or BANDS view
 * by bandsShown, and all of them also draw or describe the readout that both views share.
 */
#include "CorrelationPanel.h"

#include "BandsView.h"
#include "CorrelationMeterView.h"
#include "UserSettings.h"

#include <cmath>

namespace
{
using namespace look;

// Every position is from the panel's top left corner, `o` in the window.

// The toggle between the views, and the MONO button below the readout
const juce::Rectangle<int> bandsToggleArea { 28, 44, 84, 24 };
const juce::Rectangle<float> monoButtonPlace { 28.0f, 577.0f, 172.0f, 44.0f };

// The display update
constexpr float correlationSmoothing = 0.2f;

juce::Rectangle<int> toggleArea (juce::Point<float> o)
{
    // The panel's origin is cut to whole units, and click tests this same box, so what is drawn
    // and what is hit agree.
    return bandsToggleArea + o.toInt();
}

void drawBandsToggle (juce::Graphics& g, juce::Point<float> o, bool bandsShown)
{
    drawButton (g, toggleArea (o), "BANDS", bandsView::textHeight, bandsShown, false, false);
}
} // namespace

//==============================================================================
CorrelationPanel::CorrelationPanel (layout::Box box)
    : Panel (box, "PHASE CORRELATION")
{
}

void CorrelationPanel::update (const DisplayTick& tick)
{
    audioActive = tick.audioActive;

    if (tick.clears())
    {
        // A clearing tick resets to 0, so the next audio eases up from 0 rather than from the last
        // value shown.
        correlationDisplay = 0.0f;
        bands = {};
        return;
    }

    // Each active tick moves a fifth of the way to the new value: from 0 toward a steady 1 the
    // display reads 0.2, then 0.36, then 0.488.
    if (tick.audioActive)
        correlationDisplay += (tick.correlation - correlationDisplay) * correlationSmoothing;

    // Band readings come only on some ticks; in between, the last one stays.
    if (tick.bands != nullptr)
        bands = *tick.bands;
}

Panel::WindowRequest CorrelationPanel::click (juce::Point<float> where)
{
    if (! toggleArea (bounds.getPosition()).toFloat().contains (where))
        return WindowRequest::none;

    // A click on the toggle only flips the view; any other click leaves the panel unchanged.
    bandsShown = ! bandsShown;
    return WindowRequest::redrawView;
}

void CorrelationPanel::restoreView (const juce::PropertiesFile& settings)
{
    // A missing or unknown stored value compares unequal and falls back to the meter view.
    bandsShown = settings.getValue (userSettings::correlationView) == userSettings::bandsView;
}

void CorrelationPanel::saveView (juce::PropertiesFile& settings) const
{
    settings.setValue (userSettings::correlationView, bandsShown ? userSettings::bandsView : userSettings::meterView);
}

juce::Rectangle<float> CorrelationPanel::monoButtonArea() const noexcept
{
    return monoButtonPlace + bounds.getPosition();
}

// While audio is idle the meter reads 0, whatever it last showed.
float CorrelationPanel::shownCorrelation() const
{
    const auto c = audioActive ? correlationDisplay : 0.0f;
    // A NaN would persist in the running average until a clearing tick, so it shows as 0. Clamping
    // keeps the readout within the -1 to +1 that readoutOf asserts.
    return std::isfinite (c) ? juce::jlimit (-1.0f, 1.0f, c) : 0.0f;
}

juce::String CorrelationPanel::readoutText() const
{
    return correlationMeterView::readoutText (shownCorrelation());
}

void CorrelationPanel::setFrozen (bool shouldBeFrozen) noexcept
{
    // Only the step into frozen takes the copy, so setting frozen again keeps the first snapshot.
    if (shouldBeFrozen && ! frozen)
        frozenBands = bands;

    frozen = shouldBeFrozen;
}

const BandReading& CorrelationPanel::shownBands() const noexcept
{
    return frozen ? frozenBands : bands;
}

void CorrelationPanel::paintStatic (juce::Graphics& g, bool) const
{
    const auto o = bounds.getPosition();
    drawBandsToggle (g, o, bandsShown);

    if (bandsShown)
        bandsView::paintStatic (g, o);
    else
        correlationMeterView::paintStatic (g, o);

    correlationMeterView::paintReadoutWell (g, o);
}

void CorrelationPanel::paintContents (juce::Graphics& g) const
{
    const auto o = bounds.getPosition();
    const auto c = shownCorrelation();
    drawBandsToggle (g, o, bandsShown);

    if (bandsShown)
        bandsView::paintContents (g, o, shownBands(), frozen);
    else
        correlationMeterView::paintContents (g, o, c);

    // The readout's well and text are drawn in both views, after the view's own contents.
    correlationMeterView::paintReadoutWell (g, o);
    correlationMeterView::paintReadout (g, o, c);
}

void CorrelationPanel::describe (LiveScene& scene) const
{
    const auto o = bounds.getPosition();
    const auto c = shownCorrelation();

    if (bandsShown)
        bandsView::describe (scene, o, shownBands(), frozen);
    else
        correlationMeterView::describe (scene, o, c);

    correlationMeterView::describeReadout (scene, o, c);
}

void CorrelationPanel::paintParts (juce::Graphics& g) const
{
    const auto o = bounds.getPosition();
    const auto c = shownCorrelation();

    if (bandsShown)
        bandsView::paintParts (g, o, shownBands(), frozen);
    else
        correlationMeterView::paintParts (g, o, c);

    correlationMeterView::paintReadout (g, o, c);
}
