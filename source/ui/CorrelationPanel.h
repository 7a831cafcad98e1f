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
    switches between the two.
*/
class CorrelationPanel : public Panel
{
public:
    /** The display state the panel shows. */
    struct Correlation
    {
        const bool& audioActive;
        const float& correlationDisplay;
        const BandReading& bands;
    };

    explicit CorrelationPanel (Correlation);

    void paintStatic (juce::Graphics&, bool segmentsLit) const override;
    void describe (LiveScene&) const override;
    void paintParts (juce::Graphics&) const override;
    void paintContents (juce::Graphics&) const override;

    void setBandsShown (bool shouldShowBands) noexcept { bandsShown = shouldShowBands; }
    bool areBandsShown() const noexcept { return bandsShown; }

    /** Freezing keeps the bands as they are now, under a FROZEN mark while they are shown;
        the readout runs on. */
    void setFrozen (bool shouldBeFrozen) noexcept;

    /** Where the editor places the MONO button, in design units. */
    static inline const juce::Rectangle<float> monoButtonArea { 958.0f, 655.0f, 172.0f, 44.0f };

    /** The toggle between the views, in design units. */
    static inline const juce::Rectangle<int> bandsToggleArea { 958, 122, 84, 24 };

    /** The readout's text for the display state. */
    juce::String readoutText() const;

private:
    float shownCorrelation() const;
    const BandReading& shownBands() const noexcept;

    void paintDesignStatic (juce::Graphics&) const;
    void paintBandsStatic (juce::Graphics&) const;
    void paintBandParts (juce::Graphics&) const;

    const Correlation correlation;
    bool bandsShown = false;
    bool frozen = false;
    BandReading frozenBands;
};
