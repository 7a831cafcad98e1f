#pragma once

#include "report/FileReport.h"
#include "run/CommandLine.h"

#include <optional>

/** None where no limit was given. */
std::optional<Verdict> judge (const Figures&, const Loudness::Figures&, const SampleStatistics::Figures&, int numChannels, const commandline::Limits&);
