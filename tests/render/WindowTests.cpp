// The window drawn from the last seconds before its moment is the window ticked through the
// whole file, pixel for pixel: whatever came before has settled.

#include "RenderTestSupport.h"
#include "analysis/Analysis.h"
#include "run/Inputs.h"

#include <limits>

using namespace rendertest;

namespace
{
// The picture of a file's window as the renderer draws it, from the seconds it keeps or (with
// `seconds` infinite) from the whole file.
juce::Image windowOf (const juce::File& file, std::vector<juce::String> args, double seconds)
{
    args.insert (args.begin(), file.getFullPathName());
    juce::StringArray list;

    for (const auto& arg : args)
        list.add (arg);

    auto options = commandline::parse (list);
    options.windowSeconds = seconds;
    juce::String error;
    auto analysis = analyse (commandline::plan (options).front(), options, {}, error);
    EXPECT_TRUE (analysis) << error;
    return analysis ? drawWindow (analysis->window, options) : juce::Image();
}

int differingPixels (const juce::Image& a, const juce::Image& b)
{
    if (a.getBounds() != b.getBounds())
        return -1;

    int differing = 0;

    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            differing += a.getPixelAt (x, y) != b.getPixelAt (x, y) ? 1 : 0;

    return differing;
}

juce::File write (const juce::File& file, double rate, double seconds, const std::function<std::pair<double, double> (double)>& frame)
{
    return writeFloatWav (file, stereo (seconds, frame, rate), rate);
}
} // namespace

TEST (RenderWindow, DrawnFromItsLastSecondsItIsTheWindowTickedThroughTheWholeFile)
{
    Folder folder;
    juce::Random random (9);
    const auto noise = [&random]
    { return random.nextDouble() * 2.0 - 1.0; };

    // A full-scale burst whose hold falls through the last seconds, over a quieter wide mix.
    const auto burst = write (folder / "burst.wav", 48000.0, 14.0, [&] (double t)
                              {
                                  const auto gain = t >= 8.5 && t < 8.6 ? 0.99 : 0.05;
                                  return std::pair { gain * noise(), gain * (0.6 * noise() + 0.4 * std::sin (t * 700.0)) }; });
    // Ends in three seconds of silence, when the window empties itself.
    const auto fading = write (folder / "fading.wav", 44100.0, 12.0, [&] (double t)
                               {
                                   const auto s = t < 9.0 ? 0.5 * std::sin (t * 2000.0) : 0.0;
                                   return std::pair { s, t < 9.0 ? -0.7 * s + 0.1 * noise() : 0.0 }; });
    // Blocks of half a second, longer than the window's quiet ticks.
    const auto slow = write (folder / "slow.wav", 1000.0, 30.0, [] (double t)
                             { return std::pair { 0.5 * std::sin (t * 300.0), 0.25 * std::sin (t * 310.0) }; });

    struct Case
    {
        const char* name;
        juce::File file;
        std::vector<juce::String> args;
    };

    const std::vector<Case> cases {
        { "a burst, at the end", burst, {} },
        { "a burst, at 11.3 s", burst, { "--at", "11.3" } },
        { "a burst, with MONO on, at 708 x 456", burst, { "--mono", "--size", "708x456" } },
        { "a burst, in blocks of 1000", burst, { "--block", "1000" } },
        { "silence at the end", fading, {} },
        { "just after the silence began", fading, { "--at", "9.05" } },
        { "long blocks", slow, {} },
    };

    for (const auto& c : cases)
    {
        const auto kept = windowOf (c.file, c.args, 8.0);
        const auto whole = windowOf (c.file, c.args, std::numeric_limits<double>::infinity());
        ASSERT_TRUE (kept.isValid() && whole.isValid()) << c.name;
        EXPECT_EQ (differingPixels (kept, whole), 0) << c.name;
    }

    // The burst is still held in the window at the end: two seconds are not enough.
    EXPECT_GT (differingPixels (windowOf (burst, {}, 2.0), windowOf (burst, {}, std::numeric_limits<double>::infinity())), 0);
}
