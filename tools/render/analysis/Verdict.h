#pragma once

#include "report/FileReport.h"
#include "run/CommandLine.h"

#include <optional>

/** Whether the file is within the limits: its format, as read, and its figures, as measured.
    None where no limit was given. */
std::optional<Verdict> judge (const FileReport&, const commandline::Limits&);
