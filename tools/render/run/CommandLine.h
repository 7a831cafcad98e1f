#pragma once

#include "model/Options.h"

#include <juce_core/juce_core.h>

#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

/** qvscope-render's command line: its options, as one table that the parser reads and
    run/Help.cpp lists in --help. What the inputs are, and the pictures each gives, is planned in
    run/Inputs.h. */
namespace commandline
{
/** What --help prints: the options listed from the table the parser reads them by. */
std::string usage();

/** What --spec list prints: a line per specification with its limits and its source. */
std::string specificationList();

/** What --version prints: the program's name and the version the whole build carries. */
extern const char* const versionLine;

/** A command line that cannot be carried out: exit status 2, nothing written. */
struct UsageError
{
    juce::String message;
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
    void (*apply) (RunOptions& options, const juce::String& given, const std::string& value);

    /** For a limit, its row, which sets it in place of `apply`. */
    const limits::Limit* limit = nullptr;

    void set (RunOptions& options, const juce::String& given, const std::string& value) const;
};

/** Every option, in the order --help lists them. */
const std::vector<OptionSpec>& optionTable();

/** Arguments given as text, as the bytes the parser reads: UTF-8. */
std::vector<std::string> bytesOf (const juce::StringArray& args);

/** The options of `args` (without the program name), as the bytes the system passed them in;
    throws UsageError. */
RunOptions parse (const std::vector<std::string>& args);
RunOptions parse (const juce::StringArray& args);

/** What the test signal is called in messages and picture names. */
extern const juce::String testSignalName;
} // namespace commandline
