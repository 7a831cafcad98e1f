#pragma once

#include "model/Options.h"

#include <juce_core/juce_core.h>

#include <string>
#include <vector>

/** The run as one HTML page (--html): the specification and limits the files were judged by,
    how many passed, failed and could not be read, then a card per input, failed ones first,
    with its verdict, reasons, findings, warnings, main figures and timeline. The page holds all it shows,
    its pictures as data: URIs, and has no script: it reads the same offline, sent on or
    printed. Its figures are read from the JSON report, as the spreadsheet's are, so that the
    three always agree. UTF-8; every text from a file name, a reason or a warning is escaped. */
namespace page
{
/** One input as the page shows it. */
struct Entry
{
    juce::String name; // as messages show it
    juce::var json; // report::json; void where the input gave no report
    juce::String error; // why it gave none
    juce::MemoryBlock timeline; // the timeline as PNG; empty where there is none
};

/** The page, from what the run was asked to judge and its inputs in their order. */
std::string html (const RunOptions&, const std::vector<Entry>&);
} // namespace page
