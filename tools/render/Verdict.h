#pragma once

#include "CommandLine.h"
#include "Loudness.h"
#include "MeterLog.h"

#include <optional>

/** Whether a file is within the limits of a delivery, and if not, why. */
struct Verdict
{
    bool pass = true;
    juce::StringArray reasons; // one per limit the file is outside of
};

/** None where no limit was given. */
std::optional<Verdict> judge (const Figures&, const Loudness::Figures&, int numChannels, const commandline::Limits&);
