#pragma once

#include <juce_core/juce_core.h>

#include <stdlib.h>
#include <string>

/** A new, empty folder in the system's temporary folder, named and made in one step (mkdtemp), so
    that test programs run side by side never share one: looking for a free name first and
    making it after would let two of them take the same. An invalid File where none could be
    made. */
inline juce::File makeTemporaryFolder (const char* prefix)
{
    auto pattern = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile (juce::String (prefix) + "-XXXXXX").getFullPathName().toStdString();
    return ::mkdtemp (pattern.data()) != nullptr ? juce::File (pattern) : juce::File();
}
