/*
 * Builds the --csv spreadsheet rows from the report JSON. The column list is made once from the
 * fields table: fields with a place above zero, sorted by place, with each name holding "{c}"
 * split into an "l" column at element 0 and an "r" column at element 1. Each row looks up every
 * column's path with fields::at, turns the value into text with cell, then quotes each cell with
 * field and joins the row with line. An error row builds a small object with only file.path and
 * error and sends it down that same path, so its other cells come out empty.
 */
#include "report/Spreadsheet.h"

#include "report/Fields.h"

#include <algorithm>
#include <vector>

namespace
{
// A cell with no comma, quote, CR or LF goes out unchanged. Any other cell is wrapped in quotes
// with each quote doubled, so 5"1 becomes "5""1".
std::string field (const juce::String& text)
{
    const auto bytes = text.toStdString();

    if (bytes.find_first_of (",\"\r\n") == std::string::npos)
        return bytes;

    std::string quoted = "\"";

    for (const auto c : bytes)
        quoted += c == '"' ? std::string ("\"\"") : std::string (1, c);

    return quoted + "\"";
}

// A list joined by "; ", text as it is, and a number or a truth as the JSON line writes it.
juce::String cell (const juce::var& value)
{
    // A value that is void or undefined, such as a figure an error row does not have, gives an
    // empty cell rather than the text JSON would write.
    if (value.isVoid() || value.isUndefined())
        return {};

    if (value.isArray())
    {
        juce::StringArray parts;

        // Nested arrays are flattened by recursion, so [[1,2],3] gives "1; 2; 3".
        for (const auto& element : *value.getArray())
            parts.add (cell (element));

        return parts.joinIntoString ("; ");
    }

    if (value.isString())
        return value.toString();

    // Numbers and truths are written with no spacing and at most six decimal places, so true gives
    // "true" and 0.1234567 gives 0.123457.
    return juce::JSON::toString (value, juce::JSON::FormatOptions {}.withSpacing (juce::JSON::Spacing::none).withMaxDecimalPlaces (6));
}

std::string line (const std::vector<juce::String>& cells)
{
    std::string out;

    // The comma goes only between cells, so an empty list still gives a line of just CRLF.
    for (size_t i = 0; i < cells.size(); ++i)
        out += (i > 0 ? "," : "") + field (cells[i]);

    return out + "\r\n";
}
} // namespace

namespace spreadsheet
{
// The figures a desk sorts by, in their places; the JSON has everything else. A field of a
// channel each is a column per channel.
const std::vector<Column>& columns()
{
    // The static is built on the first call and kept, so the header and every row share one column
    // order.
    static const auto table = []
    {
        std::vector<std::pair<int, const fields::Field*>> placed;

        for (const auto& field : fields::table())
            if (field.column.place > 0)
                placed.push_back ({ field.column.place, &field });

        std::sort (placed.begin(), placed.end(), [] (const auto& a, const auto& b)
                   { return a.first < b.first; });

        std::vector<Column> list;

        for (const auto& [place, field] : placed)
        {
            const juce::String name (field->column.name);

            // For example, a name "peak {c}" with path p gives "peak l" at "p.0" and "peak r" at
            // "p.1".
            if (! name.contains ("{c}"))
                list.push_back ({ name, field->path });
            else
                for (const auto* channel : { "l", "r" })
                    list.push_back ({ name.replace ("{c}", channel), juce::String (field->path) + "." + juce::String (*channel == 'l' ? 0 : 1) });
        }

        return list;
    }();

    return table;
}

std::string header()
{
    std::vector<juce::String> names;

    for (const auto& column : columns())
        names.push_back (column.name);

    return line (names);
}

std::string row (const juce::var& json)
{
    std::vector<juce::String> cells;

    for (const auto& column : columns())
        cells.push_back (cell (fields::at (json, column.path)));

    return line (cells);
}

std::string errorRow (const juce::String& path, const juce::String& error)
{
    // Both objects are reference-counted and owned by the vars that wrap them; the row is read
    // from them before they are released.
    auto* object = new juce::DynamicObject();
    auto* file = new juce::DynamicObject();
    file->setProperty ("path", path);
    object->setProperty ("file", juce::var (file));
    object->setProperty ("error", error);
    return row (juce::var (object));
}

} // namespace spreadsheet
