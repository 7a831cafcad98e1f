// qvscope-render: plays audio files through the QV-Scope processor with its window open, and
// writes the window, the figures its meters measured and a timeline of them.
// qvscope-render --help tells how.

#include "Render.h"

#include <juce_events/juce_events.h>

#include <iostream>
#include <unistd.h>

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;

    juce::StringArray args;

    for (int i = 1; i < argc; ++i)
        args.add (juce::String::fromUTF8 (argv[i]));

    return runRenderer (args, std::cout, std::cerr, isatty (STDERR_FILENO) != 0);
}
