#include "analysis/Verdict.h"

#include "analysis/Findings.h"

#include <cmath>

namespace
{
// The value with as many decimals as it takes to show on which side of the limit it lies: two
// at least, up to six.
juce::String against (double value, double limit)
{
    for (int decimals = 2;; ++decimals)
    {
        const auto scale = std::pow (10.0, decimals);
        const auto shown = std::round (value * scale) / scale;

        if (decimals == 6 || (value > limit ? shown > limit : shown < limit))
            return juce::String (shown, decimals);
    }
}

// Why the file is outside the limit, or none where it is within it. A figure the limit needs
// and the file does not have fails it, saying which figure is missing and why: a limit that
// cannot be judged never passes.
std::optional<juce::String> outside (const limits::Limit& limit, const limits::Setting& setting, const FileReport& file)
{
    if (limit.judge != nullptr)
        return limit.judge (file, setting);

    const auto reading = limit.read (file);
    const auto given = limits::written (limit, setting);

    if (! reading.value)
        return reading.missing + ", " + (reading.beyondAny ? limit.beyond + juce::String (" ") + given : limits::wanted (limit, setting) + " wanted");

    const auto value = *reading.value;
    auto edge = setting.value;

    switch (limit.bound)
    {
        case limits::Bound::atMost:
            if (value <= setting.value)
                return std::nullopt;
            break;

        case limits::Bound::atLeast:
            if (value >= setting.value)
                return std::nullopt;
            break;

        case limits::Bound::within:
            if (std::abs (value - setting.value) <= setting.tolerance)
                return std::nullopt;
            edge += value > setting.value ? setting.tolerance : -setting.tolerance;
            break;

        case limits::Bound::equal:
            if (! (value < setting.value) && ! (value > setting.value))
                return std::nullopt;
            break;
    }

    return juce::String (limit.measured) + " " + limits::withUnit (limit, against (value, edge)) + ", " + limit.beyond + " " + given;
}
} // namespace

std::optional<Verdict> judge (const FileReport& file, const Limits& limits)
{
    if (! limits.any())
        return std::nullopt;

    Verdict verdict;
    const auto fail = [&verdict] (const juce::String& reason)
    {
        verdict.pass = false;
        verdict.reasons.add (reason);
    };

    // A finding fails with what was found: those forbidden, and those no delivery takes.
    for (const auto& finding : file.findings)
        if (findings::row (finding.kind).alwaysForbidden || limits.forbidden.count (finding.kind) > 0)
            fail (findings::text (finding));

    for (const auto& limit : limits::table())
        if (const auto* setting = limits.of (limit))
            if (const auto reason = outside (limit, *setting, file))
                fail (*reason);

    return verdict;
}
