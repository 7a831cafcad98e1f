#pragma once

#include "Panel.h"

//==============================================================================
/** PHASE CORRELATION: the smoothed correlation on a scale from -1 (bottom) to +1 (top), as a
    bar from the zero line with a marker at its end and as a signed readout, positive values
    in the accent colour and negative ones in red. The MONO button sits below the readout.
*/
class CorrelationPanel : public Panel
{
public:
    /** The display state the panel shows. */
    struct Correlation
    {
        const bool& audioActive;
        const float& correlationDisplay;
    };

    explicit CorrelationPanel (Correlation);

    void paintStatic (juce::Graphics&, bool segmentsLit) const override;
    void describe (LiveScene&) const override;
    void paintParts (juce::Graphics&) const override;
    void paintContents (juce::Graphics&) const override;

    /** Where the editor places the MONO button, in design units. */
    static inline const juce::Rectangle<float> monoButtonArea { 958.0f, 655.0f, 172.0f, 44.0f };

    /** The readout's text for the display state. */
    juce::String readoutText() const;

private:
    float shownCorrelation() const;

    const Correlation correlation;
};
