#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <cmath>

/** The parameters as the host sees them, and how the meters' values travel through them.

    Every meter holds a value from 0 to 1: a peak as linear gain clipped at full scale, a
    stereo position or a correlation (-1 to +1) as x * 0.5 + 0.5, so that 0.5 is the centre.
    Whoever publishes or reads a meter goes through the helpers here, so that the mapping and
    the silence gate exist once.
*/
namespace meters
{
using Category = juce::AudioProcessorParameter::Category;

struct Info
{
    const char* id;
    const char* name;
    Category category;
};

// In index order: the state block stores the values by these indices, so the order never changes.
inline constexpr Info inputLeft { "inputLeft", "Input L", Category::inputMeter };
inline constexpr Info inputRight { "inputRight", "Input R", Category::inputMeter };
inline constexpr Info vectorX { "vectorX", "Vector X", Category::analysisMeter };
inline constexpr Info vectorY { "vectorY", "Vector Y", Category::analysisMeter };
inline constexpr Info phase { "phase", "Phase", Category::analysisMeter };
inline constexpr Info vectorXNegative { "vectorXNegative", "Vector X Negative", Category::analysisMeter };
inline constexpr Info vectorYNegative { "vectorYNegative", "Vector Y Negative", Category::analysisMeter };
inline constexpr Info phaseNegative { "phaseNegative", "Phase Negative", Category::analysisMeter };
inline constexpr Info dspMeterMarker { "dspMeterMarker", "DSP Meter Marker", Category::analysisMeter };

inline constexpr const char* monoId = "mono";
inline constexpr const char* monoName = "Mono";

/** Every parameter's ID carries this version hint. */
inline constexpr int versionHint = 1;

/** A meter's range, continuous and linear from 0 to 1, and its value before anything is measured. */
inline juce::NormalisableRange<float> range() { return { 0.0f, 1.0f }; }
inline constexpr float defaultValue = 0.0f;

/** A value from -1 to +1 (a correlation) as a meter value, and back. */
constexpr float encodeBipolar (float value) noexcept { return value * 0.5f + 0.5f; }
constexpr float decodeBipolar (float meterValue) noexcept { return 2.0f * meterValue - 1.0f; }

/** A stereo position as a meter value, clamped to the meter; a position that is not finite
    (a NaN or an infinite last frame) reads as the centre. */
inline float encodePosition (float position) noexcept
{
    if (! std::isfinite (position))
        return 0.5f;

    return juce::jlimit (0.0f, 1.0f, encodeBipolar (position));
}

/** A linear gain in decibels; `silence` for a gain of zero or less, which has none. */
inline float gainToDecibels (float gain, float silence) noexcept
{
    return gain > 0.0f ? 20.0f * std::log10 (gain) : silence;
}
} // namespace meters
