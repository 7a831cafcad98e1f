/*
 * Measures how much of a channel's energy the high-pass passes, by running each sample through two
 * cascaded biquad sections and keeping two sums of squares: the input's and the filtered output's.
 * Construction sets both sections' coefficients, add feeds samples in order through the filters'
 * running state, and shareAbove divides the sums.
 */
#include "analysis/LfeContent.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <cmath>

namespace
{
// A high-pass section of the bilinear transform, prewarped at the cut-off.
void highPass (double sampleRate, double hz, double q, double& b0, double& b1, double& b2, double& a1, double& a2)
{
    // Prewarped bilinear term; the constructor caps hz at 0.45 of the rate, keeping tan finite and
    // positive: 120 Hz at 48000 Hz gives k ≈ 0.00785.
    const auto k = std::tan (juce::MathConstants<double>::pi * hz / sampleRate);
    const auto a0 = 1.0 + k / q + k * k;
    b0 = 1.0 / a0;
    b1 = -2.0 / a0;
    b2 = 1.0 / a0;
    a1 = 2.0 * (k * k - 1.0) / a0;
    a2 = (1.0 - k / q + k * k) / a0;
}
} // namespace

double LfeContent::Section::process (double x) noexcept
{
    // Transposed direct form II: z1 and z2 carry the state between samples, so a and b signs match
    // the subtraction here.
    const auto y = b0 * x + z1;
    z1 = b1 * x - a1 * y + z2;
    z2 = b2 * x - a2 * y;
    return y;
}

LfeContent::LfeContent (double sampleRate)
{
    // A fourth-order Butterworth: two sections, Q 1 / (2 cos (pi/8)) and 1 / (2 cos (3 pi/8)).
    const auto hz = std::min (cutoffHz, sampleRate * 0.45);
    highPass (sampleRate, hz, 0.5411961001461969, first.b0, first.b1, first.b2, first.a1, first.a2);
    highPass (sampleRate, hz, 1.3065629648763766, second.b0, second.b1, second.b2, second.a1, second.a2);
}

void LfeContent::add (const float* samples, int frames) noexcept
{
    juce::ScopedNoDenormals noDenormals;

    for (int i = 0; i < frames; ++i)
    {
        // A non-finite sample enters both filter and sums as zero, so neither state nor total can
        // become NaN.
        const auto x = std::isfinite (samples[i]) ? (double) samples[i] : 0.0;
        const auto y = second.process (first.process (x));
        all += x * x;
        above += y * y;
    }
}

std::optional<double> LfeContent::shareAbove() const noexcept
{
    if (all <= 0.0)
        return std::nullopt;

    // Clamped so the share stays within 0 to 1.
    return juce::jlimit (0.0, 1.0, above / all);
}
