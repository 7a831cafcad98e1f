#pragma once

#include <string>
#include <vector>

/** Published delivery specifications, by the names --spec takes: the integrated loudness, its
    tolerance and the highest true peak each asks of a programme, written as the command line's
    own limits would be. */
namespace specifications
{
struct Specification
{
    const char* name; // "ebu-r128"
    const char* loudness; // LUFS and its tolerance in LU, as --loudness takes them: "-23+-0.5"
    const char* maxTruePeak; // dBTP, as --max-true-peak takes it: "-1"
    const char* source; // the publication the values come from
};

/** Every specification, in the order --spec list shows them. */
const std::vector<Specification>& all();

/** The one of that name; nullptr where there is none. */
const Specification* find (const std::string& name);

/** What --spec list prints: a line per specification with its values and source. */
std::string list();
} // namespace specifications
