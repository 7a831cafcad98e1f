#pragma once

#include <string>
#include <utility>
#include <vector>

/** Published delivery specifications, by the names --spec takes: the limits each asks of a
    programme, written as the command line's own options would be. */
namespace specifications
{
struct Specification
{
    const char* name; // "ebu-r128"
    std::vector<std::pair<const char*, const char*>> limits; // option and value: { "--loudness", "-23+-0.5" }
    const char* source; // the publication the values come from

    /** The value it gives that option; nullptr for none. */
    const char* valueOf (const std::string& option) const;
};

/** Every specification, in the order --spec list shows them. */
const std::vector<Specification>& all();

/** The one of that name; nullptr where there is none. */
const Specification* find (const std::string& name);
} // namespace specifications
