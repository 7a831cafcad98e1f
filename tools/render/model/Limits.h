#pragma once

#include "model/Figures.h"
#include "model/Specifications.h"

#include <juce_core/juce_core.h>

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

struct FileReport;

/** What a delivery asks of each file: a file outside any limit fails. Each limit is one row of
    the table below, which the command line's parser and --help, the verdict's reasons, the
    page's list of limits, the specifications and the JSON report's "limits" all read: a new
    limit is one row. */
namespace limits
{
/** Which side of its value a file's figure must stay on. */
enum class Bound
{
    atMost,
    atLeast,
    within, // TARGET+-TOLERANCE
    equal // the file's format: the row judges it itself
};

/** How the option's value is written. */
enum class Value
{
    number, // a decimal number from `lowest` to `highest`
    target, // TARGET+-TOLERANCE, the target from `lowest` to `highest`
    whole, // a whole number from `lowest` to `highest`
    wordLength // 16, 24, 32f, ...
};

/** A limit as it was given. */
struct Setting
{
    double value = 0.0; // the limit, the target, or the bits of a word length
    double tolerance = 0.0; // the target's
    bool isFloat = false; // a word length's
    juce::String written; // as it was given: "-14+-0.25", not "-14.0 +- 0.2"
};

/** A file's figure as a limit reads it. */
struct Reading
{
    std::optional<double> value; // none where the file does not have the figure
    juce::String missing; // then, what the reason starts with: "no correlation (the file is silent throughout)"
    bool beyondAny = false; // a missing figure beyond any limit, such as a fold that cancels everything
};

struct Limit
{
    const char* option; // "--max-true-peak"
    const char* valueName; // "DBTP"
    Value value;
    double lowest, highest; // the values the option takes
    const char* example; // "-1"
    const char* help; // one paragraph of --help
    const char* figure; // what the page lists it as: "true peak"
    const char* measured; // how a reason names the file's figure: "correlation down to"
    const char* beyond; // how a reason says a figure lies beyond it: "above", "outside"
    const char* unit; // "dBTP"; empty for a ratio
    Bound bound;

    /** The figure the limit judges, from the report. */
    Reading (*read) (const FileReport&);

    /** For a limit on the file's format, which reads no figure: why the file is not what it asks
        for, or none. */
    std::optional<juce::String> (*judge) (const FileReport&, const Setting&) = nullptr;

    /** How the page shows what it asks for; nullptr for its bound, value and unit. */
    juce::String (*show) (const Setting&) = nullptr;
};

/** Every limit, in the order --help, the reasons and the page list them. */
const std::vector<Limit>& table();

/** A value of the limit's figure with its unit: "-1.23 dBTP"; a ratio has none. */
juce::String withUnit (const Limit&, const juce::String& value);

/** The limit as written with its unit: "-1 dBTP", "-14+-1 LUFS", "-0.5". */
juce::String written (const Limit&, const Setting&);

/** What the limit asks for, as the page and a reason for a missing figure say it: "at most -1
    dBTP", "at least -0.5", "-14+-1 LUFS". */
juce::String wanted (const Limit&, const Setting&);
} // namespace limits

/** The limits each file of a run is judged by. */
struct Limits
{
    std::map<std::string, limits::Setting> settings; // by option
    std::set<FindingKind> forbidden; // what a file may not have; some findings fail it under any limit
    const specifications::Specification* specification = nullptr; // whose limits fill those not given

    /** The limit's setting; nullptr where it was not given. */
    const limits::Setting* of (const limits::Limit& limit) const;
    const limits::Setting* of (const std::string& option) const;

    bool any() const { return ! settings.empty() || ! forbidden.empty(); }
};
