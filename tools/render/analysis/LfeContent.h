#pragma once

#include <optional>

/** How much of an LFE channel's energy lies above 120 Hz, where an LFE should carry next to
    nothing: a large share is a full-range signal routed to it. Measured through a fourth-order
    Butterworth high-pass at 120 Hz; samples that are not numbers count as silence. */
class LfeContent
{
public:
    static constexpr double cutoffHz = 120.0;

    /** A share above this is said in a warning. */
    static constexpr double largeShare = 0.2;

    explicit LfeContent (double sampleRate);

    void add (const float* samples, int frames) noexcept;

    /** The share of the channel's energy above the cut-off, 0 to 1; none for a silent channel. */
    std::optional<double> shareAbove() const noexcept;

private:
    struct Section
    {
        double b0, b1, b2, a1, a2;
        double z1 = 0.0, z2 = 0.0;

        double process (double x) noexcept;
    };

    Section first, second;
    double all = 0.0, above = 0.0;
};
