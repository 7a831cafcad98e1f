#pragma once

#include <juce_core/juce_core.h>

#include <iosfwd>
#include <string>
#include <vector>

/** The whole command line of qvscope-render: parses `args` (without the program name), plays
    each input and writes its pictures and figures. Returns the exit code: 0 done, 3 a file
    outside a limit, 1 an input that could not be played or an output that could not be
    written, 2 a usage error; the first of 2, 1 and 3 where several apply.
    A progress bar goes to `err` when `showProgress` is set. The arguments are the bytes the
    system passed, which need not be UTF-8. */
int runRenderer (const std::vector<std::string>& args, std::ostream& out, std::ostream& err, bool showProgress);
int runRenderer (const juce::StringArray& args, std::ostream& out, std::ostream& err, bool showProgress);
