#pragma once

#include <juce_core/juce_core.h>

#include <filesystem>
#include <string>

/** File names as the system has them: bytes, which need not be UTF-8. A juce::String cannot
    hold what is not, so paths are carried as std::filesystem::path and only shown as text. */
namespace paths
{
/** `argument` from the command line as an absolute path, without "." and ".." and without a
    trailing separator. */
std::filesystem::path fromArgument (const std::string& argument);

/** The name's extension with its dot, its ASCII letters in lower case: ".wav" for "Mix.WAV". */
std::string extensionOf (const std::filesystem::path&);

/** A path as a message or the text report shows it: what is UTF-8 as it is, and each other byte
    and each control character as \xHH, so that one name stays on one line. */
juce::String readable (const std::filesystem::path&);

/** A path as a quoted JSON string: what is UTF-8 as it is, and each byte that is not as the
    escape \udc80 to \udcff of its value, as Python's "surrogateescape" decodes it, so that
    os.fsencode() gives the bytes back. */
std::string json (const std::filesystem::path&);
} // namespace paths
