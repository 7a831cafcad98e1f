#pragma once

#include "Panel.h"

#include <array>

//==============================================================================
/** VECTOR SCOPE: the most recent sample pairs as dots in the mid/side plane, mid upwards and
    side to the right, newer dots brighter than older ones. Frozen, it keeps showing the dots
    of the moment it froze, under a FROZEN mark, while the history moves on. A click freezes
    the window, or lets it run again.
*/
class ScopePanel : public Panel
{
public:
    /** Frames of the history the scope draws, oldest first, the newest at the end. */
    static constexpr int historySize = 4096;

    explicit ScopePanel (layout::Box bounds);

    void update (const DisplayTick&) override;
    WindowRequest click (juce::Point<float> where) override;

    /** Freezing keeps a copy of the history as it is now and shows that until released. */
    void setFrozen (bool shouldBeFrozen) noexcept override;
    bool isFrozen() const noexcept { return frozen; }

    void paintStatic (juce::Graphics&, bool lit) const override;
    void describe (LiveScene&) const override;
    void paintParts (juce::Graphics&) const override;
    void paintContents (juce::Graphics&) const override;

    /** Each dot is a faint halo with a bright core at its centre, in the accent colour. */
    static constexpr float haloDiameter = 6.0f;
    static constexpr float coreDiameter = 1.5f;

    // What the panel shows: the frames of the history's last `historyCount` entries, the
    // entries before them 0.
    float historyLeft[historySize] {};
    float historyRight[historySize] {};
    int historyCount = 0;

private:
    template <typename Visitor>
    void forEachDot (Visitor&&) const;

    void append (const float* left, const float* right, int count) noexcept;

    bool frozen = false;
    std::array<float, historySize> frozenLeft {}, frozenRight {};
    int frozenCount = 0;
};
