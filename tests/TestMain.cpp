#include <juce_events/juce_events.h>

#include <gtest/gtest.h>

// Every test binary holds the framework's GUI initialiser, so processor, timer and editor
// tests run with a message manager as they would inside a host.
int main (int argc, char** argv)
{
    testing::InitGoogleTest (&argc, argv);
    juce::ScopedJuceInitialiser_GUI juce;
    return RUN_ALL_TESTS();
}
