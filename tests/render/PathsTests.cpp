// File names as bytes: how one that is not UTF-8 is shown in the text and written in the JSON,
// checked against Python's own decoding of such names.

#include "RenderTestSupport.h"
#include "common/Paths.h"

using namespace rendertest;

namespace
{
// Names a file system may hold, and the ways bytes fail to be UTF-8.
const std::vector<std::string> awkwardNames {
    "plain.wav",
    "Bj\xc3\xb6rk \xe2\x80\x94 \xf0\x9f\x8e\xb5.flac", // two-, three- and four-byte characters
    "caf\xe9.wav", // Latin-1
    "\x80lone continuation",
    "cut short \xe2\x80",
    "overlong \xc0\xaf and \xe0\x80\xaf",
    "surrogate \xed\xa0\x80",
    "past U+10FFFF \xf4\x90\x80\x80",
    "\xff\xfe",
    "quote \" backslash \\ tab \t newline \n",
    "\xed\xb3\xa9 the bytes of the escape's own surrogate",
};

std::string hexOf (const std::string& bytes)
{
    return juce::String::toHexString (bytes.data(), (int) bytes.size(), 0).toStdString();
}
} // namespace

TEST (RenderPaths, InJsonEachByteThatIsNotUtf8IsTheEscapePythonsSurrogateescapeDecodesItTo)
{
    Folder folder;
    juce::String lines;

    for (const auto& name : awkwardNames)
        lines << hexOf (name) << " " << juce::String::fromUTF8 (paths::json (name).c_str()) << "\n";

    // The line must be UTF-8 itself and decode to what Python makes of the bytes.
    const auto check = runPython ("import json, sys\n"
                                  "for line in open(sys.argv[1], encoding='utf-8'):\n"
                                  "    hex, text = line.rstrip('\\n').split(' ', 1)\n"
                                  "    name = bytes.fromhex(hex)\n"
                                  "    decoded = json.loads(text)\n"
                                  "    if decoded != name.decode('utf-8', 'surrogateescape') or decoded.encode('utf-8', 'surrogateescape') != name:\n"
                                  "        print('differs:', hex, text)\n",
                                  lines,
                                  folder);
    ASSERT_EQ (check.status, 0) << check.err;
    EXPECT_EQ (check.out, "");
}

TEST (RenderPaths, TheTextShowsWhatIsNotUtf8AndControlCharactersAsHexEscapes)
{
    struct Case
    {
        std::string name;
        const char* shown;
    };

    for (const auto& c : std::vector<Case> { { "plain.wav", "plain.wav" },
                                             { "Bj\xc3\xb6rk.flac", "Bj\xc3\xb6rk.flac" },
                                             { "caf\xe9.wav", "caf\\xe9.wav" },
                                             { "surrogate \xed\xa0\x80", "surrogate \\xed\\xa0\\x80" },
                                             { "one\nline\t", "one\\x0aline\\x09" } })
        EXPECT_EQ (paths::readable (c.name), juce::String::fromUTF8 (c.shown)) << c.shown;
}

TEST (RenderPaths, AnArgumentBecomesAnAbsolutePathWithoutDotsOrATrailingSeparator)
{
    const auto here = std::filesystem::current_path();

    EXPECT_EQ (paths::fromArgument ("masters/"), here / "masters");
    EXPECT_EQ (paths::fromArgument ("./masters/../mix.wav"), here / "mix.wav");
    EXPECT_EQ (paths::fromArgument ("."), here);
    EXPECT_EQ (paths::fromArgument ("/"), "/");
    EXPECT_EQ (paths::fromArgument ("/tmp/caf\xe9.wav").native(), "/tmp/caf\xe9.wav");
}
