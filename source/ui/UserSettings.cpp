/*
 * Opens the per-user settings file that every plug-in instance shares, stored as XML under the
 * folder and application names set in the options. On Linux and BSD the full path is built by hand
 * inside the XDG configuration folder. Elsewhere the framework picks the location from the same
 * options.
 */
#include "UserSettings.h"

std::unique_ptr<juce::PropertiesFile> userSettings::open()
{
    juce::PropertiesFile::Options options;
    options.applicationName = "QV-Scope";
    options.filenameSuffix = "settings";
    options.folderName = "Tessavik";
    options.osxLibrarySubFolder = "Application Support";
    options.storageFormat = juce::PropertiesFile::storeAsXML;

#if JUCE_LINUX || JUCE_BSD
    // The framework would put the file in ~/Tessavik; Linux programs keep theirs in the XDG
    // configuration folder.
    auto configHome = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (".config");
    const auto xdgConfigHome = juce::SystemStats::getEnvironmentVariable ("XDG_CONFIG_HOME", {});

    // An empty or relative XDG_CONFIG_HOME is ignored, so the default ~/.config stays in use.
    if (juce::File::isAbsolutePath (xdgConfigHome))
        configHome = juce::File (xdgConfigHome);

    // The file name reuses the option fields, so the file is Tessavik/QV-Scope.settings under the
    // chosen folder.
    return std::make_unique<juce::PropertiesFile> (configHome.getChildFile (options.folderName)
                                                       .getChildFile (options.applicationName + "." + options.filenameSuffix),
                                                   options);
#else
    return std::make_unique<juce::PropertiesFile> (options);
#endif
}
