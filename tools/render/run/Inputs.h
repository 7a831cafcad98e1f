#pragma once

#include "run/CommandLine.h"

#include <juce_core/juce_core.h>

#include <filesystem>
#include <optional>
#include <vector>

/** The inputs of a run: the folders given walked for their audio files, and the plan of which
    pictures each input gives. */
namespace commandline
{
/** The audio files in a folder and in all folders under it, by their names' extensions, in the
    order of their paths; hidden ones left out. Links are followed, but each file is taken once
    however many paths lead to it, and a link back to a folder above it is not followed again:
    `warnings` names it, and says how many files were skipped as not audio by their names. A
    folder under it that cannot be read is taken as an input that is refused with the reason.
    None for anything that is not a folder. */
struct FolderScan
{
    struct Found
    {
        std::filesystem::path path;
        juce::String refusal; // empty for a file to play
        std::filesystem::path under; // the folder given that it was found in; empty for a file given on its own
    };

    std::vector<Found> found;
    juce::StringArray warnings;
    int skipped = 0; // files whose names are not audio's
};

FolderScan audioFilesIn (const std::filesystem::path& folder);

/** The inputs in their order, a folder's audio files in its place, each with its pictures: in a
    folder given for them, a folder's files' pictures lie in the folders its files lie in below it.
    Throws UsageError where two pictures would be one file, or a picture an input. What the
    folders' scans warn of goes to `warnings`. */
std::vector<Job> plan (const RunOptions&, juce::StringArray* warnings = nullptr);
} // namespace commandline
