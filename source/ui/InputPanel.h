#pragma once

#include "Panel.h"

//==============================================================================
/** INPUT: the peak level of each channel on a meter of 30 segments with a hold line, beside a
    scale from 0 down to -60 dBFS.
*/
class InputPanel : public Panel
{
public:
    /** The display state the panel shows: linear gains, 1 at full scale. */
    struct Levels
    {
        const float& levelLeft;
        const float& levelRight;
        const float& holdLeft;
        const float& holdRight;
    };

    explicit InputPanel (Levels);

    void paintStatic (juce::Graphics&, bool segmentsLit) const override;
    void describe (LiveScene&) const override;
    void paintParts (juce::Graphics&) const override;
    void paintContents (juce::Graphics&) const override;

    static constexpr int segmentCount = 30;

    /** How many segments a gain lights. */
    static int litSegments (float gain);

private:
    void drawMeterColumns (juce::Graphics&, int litLeft, int litRight, bool withHolds) const;

    const Levels levels;
};
