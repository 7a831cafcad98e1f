#include "TemporaryFolder.h"

#include <juce_events/juce_events.h>

#include <gtest/gtest.h>

#include <cstdlib>

// Every test binary holds the framework's GUI initialiser, so processor, timer and editor
// tests run with a message manager as they would inside a host. The window keeps its settings
// in $XDG_CONFIG_HOME/Tessavik: that points at a fresh temporary folder for the whole run, so
// that no test reads or writes a real settings file.
int main (int argc, char** argv)
{
    testing::InitGoogleTest (&argc, argv);

    const auto configHome = makeTemporaryFolder ("qvscope-tests");
    setenv ("XDG_CONFIG_HOME", configHome.getFullPathName().toRawUTF8(), 1);

    int result = 0;

    {
        juce::ScopedJuceInitialiser_GUI juce;
        result = RUN_ALL_TESTS();
    }

    configHome.deleteRecursively();
    return result;
}
