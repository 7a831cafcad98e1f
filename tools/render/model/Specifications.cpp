/*
 * Holds the fixed table of named delivery specifications and looks one up by name, or one of its
 * values by option. The table is a function-local static, so it is built on the first call and
 * lives for the rest of the run. That is why `find` can hand back a plain pointer into it.
 */
#include "model/Specifications.h"

#include <algorithm>

namespace specifications
{
const std::vector<Specification>& all()
{
    // Each value is a string in the same form the matching option takes, such as TARGET+-TOLERANCE
    // for loudness.
    static const std::vector<Specification> table {
        { "ebu-r128", { { "--loudness", "-23+-0.5" }, { "--max-true-peak", "-1" } }, "EBU R 128, programmes" },
        { "ebu-r128-live", { { "--loudness", "-23+-1" }, { "--max-true-peak", "-1" } }, "EBU R 128, live programmes" },
        { "atsc-a85", { { "--loudness", "-24+-2" }, { "--max-true-peak", "-2" } }, "ATSC A/85 (United States)" },
        { "arib-tr-b32", { { "--loudness", "-24+-1" }, { "--max-true-peak", "-1" } }, "ARIB TR-B32 (Japan)" },
        { "op-59", { { "--loudness", "-24+-1" }, { "--max-true-peak", "-2" } }, "Free TV Australia OP-59" },
        { "streaming", { { "--loudness", "-14+-1" }, { "--max-true-peak", "-1" } }, "the common target of music streaming services" },
        { "aes-td1004", { { "--loudness", "-18+-2" }, { "--max-true-peak", "-1" } }, "AES TD1004, streaming and network delivery" },
    };

    return table;
}

const char* Specification::valueOf (const std::string& option) const
{
    // This is a linear scan, and the first pair whose option matches wins.
    for (const auto& [name, value] : limits)
        if (option == name)
            return value;

    return nullptr;
}

const Specification* find (const std::string& name)
{
    const auto& table = all();
    const auto found = std::find_if (table.begin(), table.end(), [&] (const Specification& s)
                                     { return name == s.name; });
    // The name must match exactly, case included; an unknown name gives nullptr, not an error.
    return found != table.end() ? &*found : nullptr;
}
} // namespace specifications
