#pragma once

#include "model/FileReport.h"

#include <juce_core/juce_core.h>

#include <vector>

/** The fields of the JSON report, one row a figure: where it lies in the line, its unit, how many
    decimals it keeps, what it means, and whether the spreadsheet has it as a column and the page
    as a figure. The JSON writer, the spreadsheet's columns, the page's figures and the manual's
    tables all read this table: a new figure is one row. */
namespace fields
{
/** Its place among the spreadsheet's columns, from 1; 0 for none. A name with "{c}" is a column
    per channel, "l" and "r": true_peak_{c}_dbtp. */
struct Column
{
    int place = 0;
    const char* name = nullptr;
};

/** Its place among the page's figures, from 1; 0 for none. */
struct Figure
{
    int place = 0;
    const char* name = nullptr; // "integrated loudness"
};

struct Field
{
    /** Where it lies in the JSON line: keys by '.', each element of a list (or each value of an
        object) by '*', and a list's length by '#', which only the spreadsheet reads. */
    const char* path;
    const char* unit; // "LUFS", "s", "Hz"; empty for a ratio, a count, a text or a truth
    int decimals; // those a number keeps; -1 for one written as it is
    const char* meaning;

    /** Its value from the report, its numbers unrounded; null where the file has none (an object
        that is null leaves out the fields under it). nullptr for a field of a list's elements,
        which the list writes, and for one the JSON line does not hold itself. */
    juce::var (*value) (const FileReport&);

    Column column {};
    Figure figure {};
};

/** Every field, in the order the JSON line has them. */
const std::vector<Field>& table();

/** The value at a field's path in a JSON line: void where the line has none; for '*' a list of
    the elements' values, or of an object's as "name=value"; and a list's length for '#'. */
juce::var at (const juce::var& line, const juce::String& path);

/** The JSON line's object, written by the table from the report. */
juce::var write (const FileReport&);

/** A number as the field keeps it: rounded to its decimals, in lists too. */
juce::var rounded (const juce::var& value, int decimals);
} // namespace fields

/** The same figures as the text report writes them. */
namespace fields
{
/** A gain in dB to hundredths, never "-0.00"; none for silence. */
std::optional<double> decibels (double gain);

/** The fold the mono figures are of, said in every report. */
extern const juce::String foldLaw;

/** How much louder the fold is than the file, in LU (negative where it is quieter). */
std::optional<double> foldDifference (const LoudnessFigures&);
} // namespace fields
