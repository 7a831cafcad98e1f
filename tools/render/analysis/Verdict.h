#pragma once

#include "model/FileReport.h"
#include "model/Limits.h"

#include <optional>

/** Whether the file is within the limits: its format, as read, and its figures, as measured.
    None where no limit was given. */
std::optional<Verdict> judge (const FileReport&, const Limits&);
