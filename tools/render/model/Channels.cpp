/*
 * Holds one table of known channel positions, each with its angles, an LFE flag and its two
 * downmix gains, and answers lookups by name from it. The loudness weight and the LFE test both go
 * through named(), so a name missing from the table is treated as a plain channel: weight 1.0 and
 * not an LFE.
 */
#include "model/Channels.h"

#include <algorithm>
#include <cmath>

namespace
{
// A gain of -3 dB, 1/sqrt(2), which C gives both sides and each surround and back channel gives
// its own side in the table below.
constexpr double minus3dB = 0.7071067811865476;

// clang-format off
const std::vector<channels::Position> positions {
    //  name    azimuth elevation lfe    Lo        Ro
    { "M",      0.0,    0.0,      false, 1.0,      1.0 },
    { "L",      30.0,   0.0,      false, 1.0,      0.0 },
    { "R",      -30.0,  0.0,      false, 0.0,      1.0 },
    { "C",      0.0,    0.0,      false, minus3dB, minus3dB },
    { "LFE",    0.0,    -30.0,    true,  0.0,      0.0 },
    { "Ls",     110.0,  0.0,      false, minus3dB, 0.0 },
    { "Rs",     -110.0, 0.0,      false, 0.0,      minus3dB },
    { "Lb",     150.0,  0.0,      false, minus3dB, 0.0 },
    { "Rb",     -150.0, 0.0,      false, 0.0,      minus3dB },
    { "Ltf",    45.0,   30.0,     false, 0.0,      0.0 },
    { "Rtf",    -45.0,  30.0,     false, 0.0,      0.0 },
    { "Ltb",    135.0,  30.0,     false, 0.0,      0.0 },
    { "Rtb",    -135.0, 30.0,     false, 0.0,      0.0 },
    { "Cs",     180.0,  0.0,      false, 0.5,      0.5 },
    { "Lc",     15.0,   0.0,      false, 1.0,      0.0 },
    { "Rc",     -15.0,  0.0,      false, 0.0,      1.0 },
    { "Lw",     60.0,   0.0,      false, 1.0,      0.0 },
    { "Rw",     -60.0,  0.0,      false, 0.0,      1.0 },
    { "Ctf",    0.0,    30.0,     false, 0.0,      0.0 },
    { "Ctb",    180.0,  30.0,     false, 0.0,      0.0 },
    { "Ctop",   0.0,    90.0,     false, 0.0,      0.0 },
    { "LFE2",   0.0,    -30.0,    true,  0.0,      0.0 },
};
// clang-format on
} // namespace

namespace channels
{
const Position* named (const juce::String& name)
{
    // A linear search that compares the juce::String against each row's C string. The comparison
    // is case-sensitive, so "ls" finds nothing where "Ls" finds its row.
    const auto found = std::find_if (positions.begin(), positions.end(), [&] (const Position& p)
                                     { return name == p.name; });
    return found != positions.end() ? &*found : nullptr;
}

bool isLfe (const juce::String& name)
{
    const auto* position = named (name);
    return position != nullptr && position->lfe;
}

double loudnessWeight (const juce::String& name)
{
    const auto* position = named (name);

    if (position == nullptr)
        return 1.0;

    if (position->lfe)
        return 0.0;

    const auto side = std::abs (position->azimuth);
    // Only channels at the sides and below 30 degrees of elevation get 1.41. Lw at 60 and Ls at
    // 110 degrees qualify. Lb at 150 does not, and neither does Ltf, whose 30 degrees of elevation
    // is not below 30.
    return side >= 60.0 && side <= 120.0 && std::abs (position->elevation) < 30.0 ? 1.41 : 1.0;
}

const char* const downmixLaw = "Lo = L + 0.707 C + 0.707 Ls, Ro = R + 0.707 C + 0.707 Rs (ITU-R BS.775); the LFE and the heights left out, a back channel folded into its side's surround";
} // namespace channels
