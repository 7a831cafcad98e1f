// The manual's tables of the JSON line's fields, the spreadsheet's columns and the limits are
// the tables the tool reads: written from them, and checked against them here. After changing a
// table, QVSCOPE_WRITE_MANUAL=1 qvscope_render_tests --gtest_filter='RenderManual.*' writes
// them into docs/qvscope-render.md.

#include "RenderTestSupport.h"
#include "model/Limits.h"
#include "report/Fields.h"
#include "report/Spreadsheet.h"

#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>

namespace
{
// The path is built from QVSCOPE_SOURCE_DIR, so the test reads and rewrites the manual in the
// source tree rather than a copy beside the build.
const std::filesystem::path manual = std::filesystem::path (QVSCOPE_SOURCE_DIR) / "docs" / "qvscope-render.md";

std::string code (const std::string& text)
{
    return "`" + text + "`";
}

std::string fieldsTable()
{
    std::string out = "| Key | Unit | Decimals | What it holds |\n|---|---|---|---|\n";

    // Fields whose path holds "#" get no row here. A negative decimals value leaves that cell
    // empty, so a field with decimals -1 shows a blank Decimals column.
    for (const auto& field : fields::table())
        if (! juce::String (field.path).contains ("#"))
            out += "| " + code (field.path) + " | " + field.unit + " | " + (field.decimals >= 0 ? std::to_string (field.decimals) : std::string()) + " | " + field.meaning + " |\n";

    return out;
}

// This is a linear search by path. It throws when no field matches, so a spreadsheet column naming
// an unknown path stops the test instead of writing a row with no meaning.
const fields::Field& fieldAt (const juce::String& path)
{
    for (const auto& field : fields::table())
        if (path == field.path)
            return field;

    throw std::runtime_error ("no field " + path.toStdString());
}

std::string columnsTable()
{
    std::string out = "| Column | JSON | What it holds |\n|---|---|---|\n";

    for (const auto& column : spreadsheet::columns())
    {
        // A column per channel reads one element of its field's list.
        const auto channel = column.path.fromLastOccurrenceOf (".", false, false);
        const auto perChannel = channel.containsOnly ("01");
        const auto& field = fieldAt (perChannel ? column.path.upToLastOccurrenceOf (".", false, false) : column.path);
        // A path ending in ".#" is a count. For example, "x.#" is written as "the length of `x`".
        const auto where = column.path.endsWith (".#") ? "the length of " + code (column.path.dropLastCharacters (2).toStdString()) : code (column.path.toStdString());

        // The unit is added only when its first character is not the terminator, so fields without
        // a unit get no ", in" clause.
        out += "| " + code (column.name.toStdString()) + " | " + where + " | " + field.meaning + (perChannel ? (channel == "0" ? " (L)" : " (R)") : "") + (*field.unit != 0 ? std::string (", in ") + field.unit : std::string()) + " |\n";
    }

    return out;
}

std::string limitsTable()
{
    std::string out = "| Option | Figure | The file's figure must be | Values | What it asks |\n|---|---|---|---|---|\n";

    for (const auto& limit : limits::table())
    {
        // Any bound other than the three named ones reads as "the value".
        const auto* bound = limit.bound == limits::Bound::atMost    ? "at most the value"
                            : limit.bound == limits::Bound::atLeast ? "at least the value"
                            : limit.bound == limits::Bound::within  ? "within the tolerance of the target"
                                                                    : "the value";
        const auto range = juce::String (limit.lowest) + " to " + juce::String (limit.highest) + (*limit.unit != 0 ? " " + juce::String (limit.unit) : juce::String());
        out += "| " + code (std::string (limit.option) + " " + limit.valueName) + " | " + limit.figure + " | " + bound + " | " + range.toStdString() + " | " + limit.help + " |\n";
    }

    return out;
}

struct Table
{
    const char* name;
    std::function<std::string()> write;
};

// Each name must match the name in the manual's markers, "<!-- generated: NAME -->" and "<!-- end
// of NAME -->".
const Table tables[] { { "json-fields", fieldsTable }, { "csv-columns", columnsTable }, { "limits", limitsTable } };
} // namespace

TEST (RenderManual, ItsTablesAreTheTablesTheToolReads)
{
    std::ifstream in (manual);
    ASSERT_TRUE (in) << manual;
    std::stringstream read;
    read << in.rdbuf();
    auto text = read.str();
    // Only the variable's presence matters, so any value, even empty, switches the test to
    // writing.
    const auto writing = std::getenv ("QVSCOPE_WRITE_MANUAL") != nullptr;

    for (const auto& table : tables)
    {
        const auto start = "<!-- generated: " + std::string (table.name) + " -->\n";
        const auto end = "<!-- end of " + std::string (table.name) + " -->";
        // Both markers are searched again in the current text on each pass, since an earlier
        // replace shifts every later position. Only the first occurrence of each marker counts.
        const auto from = text.find (start);
        const auto to = text.find (end);
        ASSERT_TRUE (from != std::string::npos && to != std::string::npos && from < to) << manual << " has no " << start << "..." << end;

        const auto at = from + start.size();
        const auto wanted = table.write();

        // While writing, nothing is compared, and the test passes with the new tables in place.
        if (writing)
            text.replace (at, to - at, wanted);
        else
            EXPECT_EQ (text.substr (at, to - at), wanted) << "the manual's " << table.name << " differ from the tool's; QVSCOPE_WRITE_MANUAL=1 writes them";
    }

    // The file is rewritten once, after every table is found. A missing marker ends the test at
    // its ASSERT before any write, leaving the manual untouched.
    if (writing)
        std::ofstream (manual) << text;
}
