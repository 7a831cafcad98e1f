#pragma once

#include "Panel.h"

//==============================================================================
/** VECTOR SCOPE: the most recent sample pairs as dots in the mid/side plane, mid upwards and
    side to the right, newer dots brighter than older ones.
*/
class ScopePanel : public Panel
{
public:
    /** Frames of the history the scope draws, oldest first, the newest at the end. */
    static constexpr int historySize = 4096;

    /** The display state the panel shows: the history's last `historyCount` frames. */
    struct History
    {
        const float* historyLeft;
        const float* historyRight;
        const int& historyCount;
    };

    explicit ScopePanel (History);

    void paintStatic (juce::Graphics&, bool segmentsLit) const override;
    void describe (LiveScene&) const override;
    void paintParts (juce::Graphics&) const override;
    void paintContents (juce::Graphics&) const override;

    /** Each dot is a faint halo with a bright core at its centre, in the accent colour. */
    static constexpr float haloDiameter = 6.0f;
    static constexpr float coreDiameter = 1.5f;

private:
    const History history;
};
