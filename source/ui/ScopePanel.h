#pragma once

#include "Panel.h"

#include <array>

//==============================================================================
/** VECTOR SCOPE: the most recent sample pairs as dots in the mid/side plane, mid upwards and
    side to the right, newer dots brighter than older ones. Frozen, it keeps showing the dots
    of the moment it froze, under a FROZEN mark, while the history moves on.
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

    /** Freezing keeps a copy of the history as it is now and shows that until released. */
    void setFrozen (bool shouldBeFrozen) noexcept;
    bool isFrozen() const noexcept { return frozen; }

    /** Each dot is a faint halo with a bright core at its centre, in the accent colour. */
    static constexpr float haloDiameter = 6.0f;
    static constexpr float coreDiameter = 1.5f;

private:
    template <typename Visitor>
    void forEachDot (Visitor&&) const;

    const History history;

    bool frozen = false;
    std::array<float, historySize> frozenLeft {}, frozenRight {};
    int frozenCount = 0;
};
