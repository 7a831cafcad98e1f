#pragma once

#include <juce_core/juce_core.h>

#include <array>
#include <vector>

/** The channels of a programme by their positions, as the reading names them (L, R, C, LFE, Ls,
    Rs, Lb, Rb, ...): where each stands, how BS.1770 weighs it in the loudness, and what it gives
    the stereo downmix. One table, which the loudness, the downmix, the findings and the
    reports read. */
namespace channels
{
struct Position
{
    const char* name; // "Ls"
    double azimuth; // degrees, positive to the left, 0 ahead
    double elevation; // degrees above the listener's ears
    bool lfe; // a low-frequency effects channel, which the loudness leaves out
    double toLeft, toRight; // its gain in the stereo downmix, Lo and Ro
};

/** The position of that name; nullptr for a name it does not know. */
const Position* named (const juce::String& name);

/** BS.1770-4's weight: 1.41 (+1.5 dB) at 60 to 120 degrees to either side and below 30 degrees
    of elevation, 0 for an LFE, which is left out, and 1.0 for the rest, heights included and a
    position it does not know. */
double loudnessWeight (const juce::String& name);

/** Whether the channel of that name is a low-frequency effects channel. */
bool isLfe (const juce::String& name);

/** The stereo downmix after ITU-R BS.775: Lo = L + 0.707 C + 0.707 Ls, Ro = R + 0.707 C + 0.707
    Rs, the LFE left out and a back channel folded into its side's surround first. What the
    formula does not name (the heights) is left out of it. */
extern const char* const downmixLaw;
} // namespace channels
