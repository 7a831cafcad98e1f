#pragma once

#include "analysis/ChannelBalance.h"
#include "analysis/PhaseEvents.h"
#include "analysis/SampleStatistics.h"
#include "model/FileReport.h"

#include <juce_core/juce_core.h>

#include <optional>
#include <vector>

namespace findings
{
/** A row of the table of kinds, which the command line's --forbid, its help, the verdict and
    every report read: a kind is added here and nowhere else. */
struct Kind
{
    FindingKind kind;
    const char* word; // what --forbid, the JSON and the spreadsheet call it: "silent-channel"
    const char* name; // how the reasons and the page start it: "silent channel"
    const char* meaning; // one line of --help
    bool alwaysForbidden; // fails a file under any limit, not only under --forbid

    /** What the report model shows of it; none where the file does not have it. */
    std::optional<juce::String> (*whatOf) (const FileReport&);
};

/** Every kind, in the order the reports list them. */
const std::vector<Kind>& table();

const Kind& row (FindingKind);

/** The kind of that --forbid word; nullptr for none. */
const Kind* named (const juce::String& word);

/** The file's findings, in the table's order: read from the report model once its figures are
    in, and kept there. */
std::vector<Finding> find (const FileReport&);

/** The finding as a reason or a report says it: "silent channel: L is silent from 0:00.0 to
    0:10.0". */
juce::String text (const Finding&);

/** The finding of that kind among the file's; nullptr where it has none. */
const Finding* in (const FileReport&, FindingKind);

/** "L is silent from 0:00.0 to 0:10.0", "R is more than 20 dB under L from ...": a stretch
    as the findings and the text report's channel lines say it. */
juce::String stretchText (const ChannelBalance::Stretch&);

/** "below -0.30 for 0.5 s or more" */
juce::String ruleText (const PhaseEvents::Rule&);
} // namespace findings
