#pragma once

#include <juce_core/juce_core.h>
#include <juce_graphics/juce_graphics.h>

#include "analysis/Findings.h"
#include "analysis/PhaseEvents.h"
#include "reading/AudioInput.h"
#include "run/Specifications.h"

#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

/** qvscope-render's command line: its usage text and its options. What the inputs are, and the
    pictures each gives, is planned in run/Inputs.h. */
namespace commandline
{
/** What --help prints: the options listed from the table the parser reads them by. */
std::string usage();

/** What --version prints: the program's name and the version the whole build carries. */
extern const char* const versionLine;

/** A command line that cannot be carried out: exit status 2, nothing written. */
struct UsageError
{
    juce::String message;
};

/** What a delivery asks of each file; a file outside any of them fails. */
struct Limits
{
    std::optional<double> maxTruePeak; // dBTP, on every channel
    std::optional<double> loudness, loudnessTolerance; // integrated LUFS, and how far off it may be
    std::optional<double> maxMonoLoss; // LU the fold to mono may lose
    std::optional<double> minCorrelation; // the lowest correlation any block may show
    std::optional<double> maxMomentary, maxShortTerm; // LUFS the loudest 400 ms and 3 s may reach
    std::optional<double> maxRange; // LU of loudness range
    std::optional<double> maxHeadSilence, maxTailSilence; // seconds under -60 dBFS at either end

    // The file's format
    struct WordLength
    {
        int count = 0; // bits
        bool isFloat = false;
    };

    std::optional<int> rate; // Hz
    std::optional<WordLength> bits;
    std::optional<int> channelCount; // of the stream, before --channels picks two

    // What a file may not have; findings that are always forbidden fail it under any limit.
    std::set<FindingKind> forbidden;

    // Each limit as it was written, for the reasons a file fails: "-14+-0.25", not "-14.0 +- 0.2".
    juce::String maxTruePeakText, loudnessText, maxMonoLossText, minCorrelationText;
    juce::String maxMomentaryText, maxShortTermText, maxRangeText, maxHeadSilenceText, maxTailSilenceText;

    bool any() const
    {
        return maxTruePeak || loudness || maxMonoLoss || minCorrelation || maxMomentary || maxShortTerm || maxRange || maxHeadSilence || maxTailSilence
               || rate || bits || channelCount || ! forbidden.empty();
    }
};

struct Options
{
    std::vector<std::filesystem::path> inputs; // absolute, as the bytes they were given in
    bool testSignal = false;
    std::optional<std::filesystem::path> output, timeline;
    std::optional<std::filesystem::path> csv; // the run as a spreadsheet
    std::optional<std::filesystem::path> html; // the run as a page
    juce::Point<int> size;
    std::optional<double> at;
    InputChoice choice; // the stream and channels of each input
    bool mono = false;
    int block = 512;
    bool json = false;
    bool help = false;
    bool version = false;
    int jobs = 0; // files analysed at once; 0 for as many as the machine has cores
    PhaseEvents::Rule outOfPhase;
    Limits limits;
    const specifications::Specification* specification = nullptr; // whose limits fill the ones not given
    bool listSpecifications = false; // --spec list

    /** How much of the input before its moment the window is drawn from: more than it can
        remember. Not an option of the command line; the tests ask for all of it. */
    double windowSeconds = 8.0;

    int countInputs() const { return (int) inputs.size() + (testSignal ? 1 : 0); }
};

/** One option of the command line. The parser takes the options by this table and --help lists
    them from it, so the two cannot disagree. */
struct OptionSpec
{
    enum class Section
    {
        general,
        limits // a file outside any of them fails
    };

    const char* name; // "--output"
    const char* shortName; // "-o"; nullptr for none
    const char* valueName; // "PATH"; nullptr for a switch, which takes no value
    const char* example; // a value it takes; nullptr for a switch
    Section section; // the part of --help that lists it
    std::string help; // one paragraph, which --help wraps

    /** Sets in `options` what the option asks for, from the bytes of its value (none for a
        switch); throws UsageError, naming the option as `given`. */
    void (*apply) (Options& options, const juce::String& given, const std::string& value);
};

/** Every option, in the order --help lists them. */
const std::vector<OptionSpec>& optionTable();

/** Arguments given as text, as the bytes the parser reads: UTF-8. */
std::vector<std::string> bytesOf (const juce::StringArray& args);

/** The options of `args` (without the program name), as the bytes the system passed them in;
    throws UsageError. */
Options parse (const std::vector<std::string>& args);
Options parse (const juce::StringArray& args);

/** What the test signal is called in messages and picture names. */
extern const juce::String testSignalName;
} // namespace commandline
