#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <memory>

/** The file in which the window remembers its size and its views for the user, for every
    instance of the plug-in: ~/Library/Application Support/Tessavik/QV-Scope.settings on macOS, and on Linux
    $XDG_CONFIG_HOME/Tessavik/QV-Scope.settings (~/.config by default).
*/
namespace userSettings
{
/** The window's width and height in pixels; only the width is read back, the height
    follows from it. */
inline constexpr const char* editorWidth = "editorWidth";
inline constexpr const char* editorHeight = "editorHeight";

/** Which view the PHASE CORRELATION panel shows: "bands" for BANDS; anything else, or
    nothing, for the meter view. */
inline constexpr const char* correlationView = "correlationView";
inline constexpr const char* bandsView = "bands";
inline constexpr const char* meterView = "meter";

std::unique_ptr<juce::PropertiesFile> open();
} // namespace userSettings
