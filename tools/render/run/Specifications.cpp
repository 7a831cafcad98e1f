/*
 * Keeps a fixed table of delivery specifications, finds one by its exact name, and formats the
 * whole table as text in columns. Both find and list read the table through all(), which builds it
 * once.
 */
#include "run/Specifications.h"

#include <algorithm>
#include <iomanip>
#include <sstream>

namespace specifications
{
const std::vector<Specification>& all()
{
    // A function-local static is built on the first call and lives until the program ends, so the
    // pointers find returns stay valid.
    static const std::vector<Specification> table {
        { "ebu-r128", "-23+-0.5", "-1", "EBU R 128, programmes" },
        { "ebu-r128-live", "-23+-1", "-1", "EBU R 128, live programmes" },
        { "atsc-a85", "-24+-2", "-2", "ATSC A/85 (United States)" },
        { "arib-tr-b32", "-24+-1", "-1", "ARIB TR-B32 (Japan)" },
        { "op-59", "-24+-1", "-2", "Free TV Australia OP-59" },
        { "streaming", "-14+-1", "-1", "the common target of music streaming services" },
        { "aes-td1004", "-18+-2", "-1", "AES TD1004, streaming and network delivery" },
    };

    return table;
}

const Specification* find (const std::string& name)
{
    const auto& table = all();
    // The search is linear and case-sensitive, and it compares a std::string with a const char*.
    // The first exact match wins.
    const auto found = std::find_if (table.begin(), table.end(), [&] (const Specification& s)
                                     { return name == s.name; });
    return found != table.end() ? &*found : nullptr;
}

std::string list()
{
    std::ostringstream text;
    // std::left stays set for every later setw. A value wider than its column is not cut short but
    // pushes the next column along.
    text << std::left << std::setw (16) << "name" << std::setw (14) << "loudness" << std::setw (12) << "true peak"
         << "source\n";

    for (const auto& s : all())
        text << std::setw (16) << s.name << std::setw (14) << (std::string (s.loudness) + " LUFS") << std::setw (12)
             << (std::string (s.maxTruePeak) + " dBTP") << s.source << "\n";

    text << "\n--spec NAME sets these limits; a limit given on the command line as well takes its place.\n";
    return text.str();
}
} // namespace specifications
