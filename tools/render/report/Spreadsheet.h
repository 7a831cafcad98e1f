#pragma once

#include <juce_core/juce_core.h>

#include <filesystem>
#include <string>
#include <vector>

/** The run as a spreadsheet (--csv): a header row, then a row per input in the inputs' order,
    failed inputs too, with their error. Each column is a figure of the JSON report in its base
    unit (seconds, Hz, dB, LUFS, LU, a ratio), taken from the same object the JSON line is
    written from, so the two always agree; which figures are columns, and in what order, the
    fields table (report/Fields.h) says. RFC 4180: comma-separated, fields with a comma,
    quote or line break quoted, lines ending in CRLF; UTF-8. */
namespace spreadsheet
{
/** A column: its name and where its figure lies in the JSON line (fields::at). */
struct Column
{
    juce::String name;
    juce::String path;
};

/** The columns in their order, from the fields table. */
const std::vector<Column>& columns();

/** The header row, the columns' names. */
std::string header();

/** The row of an input's report, from report::json. */
std::string row (const juce::var& json);

/** The row of an input that gave no report: its path and why, the figures left empty. */
std::string errorRow (const juce::String& path, const juce::String& error);
} // namespace spreadsheet
