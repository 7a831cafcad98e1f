#pragma once

#include "Panel.h"

//==============================================================================
/** INPUT: the peak level of each channel on a meter of 30 segments with a hold line, beside a
    scale from 0 down to -60 dBFS. A click resets both holds.
*/
class InputPanel : public Panel
{
public:
    explicit InputPanel (layout::Box bounds);

    void update (const DisplayTick&) override;
    WindowRequest click (juce::Point<float> where) override;

    void paintStatic (juce::Graphics&, bool lit) const override;
    void describe (LiveScene&) const override;
    void paintParts (juce::Graphics&) const override;
    void paintContents (juce::Graphics&) const override;

    /** Both peak holds start again from the next peak. */
    void resetHolds() noexcept;

    static constexpr int segmentCount = 30;

    /** How many segments a gain lights. */
    static int litSegments (float gain);

    // What the panel shows, linear gains with 1 at full scale: the levels fall by a factor
    // each tick and rise at once, the holds stay a while after their last peak, then fall.
    float levelLeft = 0.0f;
    float levelRight = 0.0f;
    float holdLeft = 0.0f;
    float holdRight = 0.0f;
    int holdTicksLeft = 0; // since the hold was last raised or refreshed
    int holdTicksRight = 0;

private:
    void drawMeterColumns (juce::Graphics&, int litLeft, int litRight, bool withHolds) const;
};
