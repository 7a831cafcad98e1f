#pragma once

#include "../dsp/BandReading.h"
#include "Panel.h"

//==============================================================================
/** PHASE CORRELATION: the smoothed correlation on a scale from -1 (bottom) to +1 (top), as a
    bar from the zero line with a marker at its end and as a signed readout, positive values
    in the accent colour and negative ones in red. The MONO button sits below the readout.

    Its second view, BANDS, shows in place of the bar one bar per band on the same scale and
    in the same colours, laid across the panel, each with its name over it and what folding to
    mono costs it under it; the whole signal's readout stays. A toggle at the top of the panel
    switches between the two, and the user's settings keep the choice.

    The panel holds what it shows and which view shows it; the views draw it, the meter and
    the readout in CorrelationMeterView, the bands in BandsView.
*/
class CorrelationPanel : public Panel
{
public:
    explicit CorrelationPanel (layout::Box bounds);

    void update (const DisplayTick&) override;
    WindowRequest click (juce::Point<float> where) override;

    /** Freezing keeps the bands as they are now, under a FROZEN mark while they are shown;
        the readout runs on. */
    void setFrozen (bool shouldBeFrozen) noexcept override;

    void restoreView (const juce::PropertiesFile&) override;
    void saveView (juce::PropertiesFile&) const override;

    void paintStatic (juce::Graphics&, bool lit) const override;
    void describe (LiveScene&) const override;
    void paintParts (juce::Graphics&) const override;
    void paintContents (juce::Graphics&) const override;

    void setBandsShown (bool shouldShowBands) noexcept { bandsShown = shouldShowBands; }
    bool areBandsShown() const noexcept { return bandsShown; }

    /** Where the window places the MONO button, in design units of the window. */
    juce::Rectangle<float> monoButtonArea() const noexcept;

    /** The readout's text for the display state. */
    juce::String readoutText() const;

    // What the panel shows: whether audio flows (while it does not the meter reads 0), the
    // correlation smoothed tick by tick, and the last band reading taken, all inactive while
    // audio is stopped.
    bool audioActive = false;
    float correlationDisplay = 1.0f;
    BandReading bands;

private:
    float shownCorrelation() const;
    const BandReading& shownBands() const noexcept;

    bool bandsShown = false;
    bool frozen = false;
    BandReading frozenBands;
};
