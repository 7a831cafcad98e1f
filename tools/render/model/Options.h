#pragma once

#include "model/Figures.h"
#include "model/Limits.h"
#include "reading/AudioInput.h"

#include <juce_core/juce_core.h>
#include <juce_graphics/juce_graphics.h>

#include <filesystem>
#include <optional>
#include <vector>

/** A file of more than two channels is read whole, as a programme, unless two are chosen. */
inline InputChoice wholeProgrammes()
{
    InputChoice choice;
    choice.wholeProgramme = true;
    return choice;
}

/** What a run of the renderer was asked for: the command line's options, as the analysis, the
    reports and the run read them. */
struct RunOptions
{
    std::vector<std::filesystem::path> inputs; // absolute, as the bytes they were given in
    bool testSignal = false;
    std::optional<std::filesystem::path> output, timeline;
    std::optional<std::filesystem::path> csv; // the run as a spreadsheet
    std::optional<std::filesystem::path> html; // the run as a page
    juce::Point<int> size;
    std::optional<double> at;
    InputChoice choice = wholeProgrammes(); // the stream and channels of each input
    bool mono = false;
    int block = 512;
    bool json = false;
    bool help = false;
    bool version = false;
    int jobs = 0; // files analysed at once; 0 for as many as the machine has cores
    OutOfPhase::Rule outOfPhase;
    Limits limits;
    bool listSpecifications = false; // --spec list

    /** How much of the input before its moment the window is drawn from: more than it can
        remember. Not an option of the command line; the tests ask for all of it. */
    double windowSeconds = 8.0;

    int countInputs() const { return (int) inputs.size() + (testSignal ? 1 : 0); }
};

/** One input of a run and where its pictures go. */
struct Job
{
    juce::String name; // as the messages show it
    std::optional<std::filesystem::path> file; // none for the test signal
    std::filesystem::path window;
    std::optional<std::filesystem::path> timeline;
    juce::String refusal; // why the input is not played, where that is known before opening it
};
