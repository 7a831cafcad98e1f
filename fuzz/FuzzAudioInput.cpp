// The renderer's file reading fed any bytes, from memory through the same stream source that a
// file is opened with: opened as a file of unknown name and, where that matters, as one named
// .mp3, then read to the end in the renderer's blocks. Nothing may crash, read out of bounds,
// leak, hang, or allocate for what a header announces rather than for what the bytes hold.

#include "AudioInput.h"
#include "FileHeaders.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace
{
constexpr int block = 512; // the renderer's default block

[[noreturn]] void fail (const char* what, juce::int64 a, juce::int64 b)
{
    std::fprintf (stderr, "audio input: %s (%lld, %lld)\n", what, (long long) a, (long long) b);
    std::abort();
}

void readToTheEnd (const std::uint8_t* data, std::size_t size, bool namedMp3)
{
    juce::String error;
    auto input = AudioInput::open ([data, size]
                                   { return std::make_unique<juce::MemoryInputStream> (data, size, false); },
                                   error,
                                   namedMp3);

    if (input == nullptr)
    {
        if (error.isEmpty())
            fail ("refused without a reason", 0, 0);

        return;
    }

    juce::AudioBuffer<float> buffer (input->getNumChannels(), block);
    juce::int64 frames = 0;

    for (;;)
    {
        const auto count = input->read (buffer, block);

        if (count < 0 || count > block)
            fail ("a read of more than was asked for", count, block);

        if (count == 0)
            break;

        frames += count;

        if (input->getPosition() != frames || frames > input->getLength())
            fail ("the position runs past what was read or announced", input->getPosition(), input->getLength());
    }

    // What the renderer prints for the file.
    juce::ignoreUnused (input->getFormatName(), input->getWarnings().joinIntoString ("; "));
}
} // namespace

// libFuzzer's entry point, declared as its header would.
extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size);

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    readToTheEnd (data, size, false);

    // A name ending in .mp3 changes only how MP3 is looked for in content of no other kind:
    // whatever else is recognised is read the same way, and read once.
    juce::MemoryInputStream start (data, size, false);

    if (fileheaders::read (start, false).container == fileheaders::Container::unknown)
        readToTheEnd (data, size, true);

    return 0;
}
