#include "common/Paths.h"

#include <algorithm>

namespace
{
// How many bytes from `at` form one valid UTF-8 character; 0 for a byte that starts none.
size_t utf8Length (const std::string& bytes, size_t at)
{
    const auto byte = [&bytes] (size_t i)
    { return i < bytes.size() ? (unsigned char) bytes[i] : 0u; };
    const auto lead = byte (at);

    if (lead < 0x80)
        return 1;

    // The range of the second byte excludes overlong forms, surrogates and what lies past U+10FFFF.
    size_t length = 0;
    unsigned int low = 0x80, high = 0xbf;

    if (lead >= 0xc2 && lead <= 0xdf)
        length = 2;
    else if (lead >= 0xe0 && lead <= 0xef)
    {
        length = 3;
        low = lead == 0xe0 ? 0xa0 : 0x80;
        high = lead == 0xed ? 0x9f : 0xbf;
    }
    else if (lead >= 0xf0 && lead <= 0xf4)
    {
        length = 4;
        low = lead == 0xf0 ? 0x90 : 0x80;
        high = lead == 0xf4 ? 0x8f : 0xbf;
    }
    else
        return 0;

    if (byte (at + 1) < low || byte (at + 1) > high)
        return 0;

    for (size_t i = 2; i < length; ++i)
        if (byte (at + i) < 0x80 || byte (at + i) > 0xbf)
            return 0;

    return length;
}

// Walks `bytes`, handing each valid character to `character` and each other byte to `stray`.
template <typename Character, typename Stray>
void decode (const std::string& bytes, Character&& character, Stray&& stray)
{
    for (size_t at = 0; at < bytes.size();)
    {
        if (const auto length = utf8Length (bytes, at); length > 0)
        {
            character (bytes.substr (at, length));
            at += length;
        }
        else
        {
            stray ((unsigned char) bytes[at++]);
        }
    }
}

std::string hex (unsigned int value, int digits)
{
    return juce::String::toHexString ((int) value).paddedLeft ('0', digits).toStdString();
}
} // namespace

namespace paths
{
std::filesystem::path fromArgument (const std::string& argument)
{
    auto path = std::filesystem::absolute (argument).lexically_normal();

    if (! path.has_filename() && path.has_relative_path())
        path = path.parent_path();

    return path;
}

// Bytes that are not ASCII stay as they are: such an extension matches none of the formats' anyway.
std::string extensionOf (const std::filesystem::path& path)
{
    auto extension = path.extension().native();
    std::transform (extension.begin(), extension.end(), extension.begin(), [] (char c)
                    { return c >= 'A' && c <= 'Z' ? (char) (c - 'A' + 'a') : c; });
    return extension;
}

juce::String readable (const std::filesystem::path& path)
{
    std::string text;
    decode (
        path.native(), [&text] (const std::string& character)
        { text += (unsigned char) character[0] < 0x20 || character == "\x7f" ? "\\x" + hex ((unsigned char) character[0], 2) : character; },
        [&text] (unsigned int byte)
        { text += "\\x" + hex (byte, 2); });
    return juce::String::fromUTF8 (text.data(), (int) text.size());
}

std::string json (const std::filesystem::path& path)
{
    std::string text = "\"";
    decode (
        path.native(), [&text] (const std::string& character)
        {
            const auto c = (unsigned char) character[0];

            if (c == '"' || c == '\\')
                text += "\\" + character;
            else if (c < 0x20 || c == 0x7f)
                text += "\\u" + hex (c, 4);
            else
                text += character; },
        [&text] (unsigned int byte)
        { text += "\\udc" + hex (byte, 2); });
    return text + "\"";
}
} // namespace paths
