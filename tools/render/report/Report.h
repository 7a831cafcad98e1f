#pragma once

#include "model/FileReport.h"

/** The reports of one input, read from its FileReport alone: the text summary and one line of
    JSON. */
namespace report
{
juce::String text (const FileReport&);
juce::String jsonLine (const FileReport&);

/** The line's figures, with the paths as the text shows them; the line has their bytes. */
juce::var json (const FileReport&);

/** The JSON line of an input that gave no report: its path, why, under "error", and the limits
    it would have been judged by. */
juce::String errorLine (const std::filesystem::path&, const juce::String& error, const Limits&);
} // namespace report
