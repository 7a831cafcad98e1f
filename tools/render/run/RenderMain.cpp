// qvscope-render: plays audio files through the QV-Scope processor with its window open, and
// writes the window, the figures its meters measured and a timeline of them.
// qvscope-render --help tells how.

#include "run/Render.h"

#include <juce_events/juce_events.h>

#include <iostream>
#include <unistd.h>

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;

    // As bytes: a file's name need not be UTF-8.
    const std::vector<std::string> args (argv + 1, argv + argc);

    return runRenderer (args, std::cout, std::cerr, isatty (STDERR_FILENO) != 0);
}
