// The renderer's file reading fed any bytes, from memory as a file's bytes are read: opened and
// read to the end in the renderer's blocks, as the stream's own channels or with two chosen from
// it. Nothing may crash, read out of bounds, leak, hang, or allocate for what a
// header announces rather than for what the bytes hold.

#include "reading/AudioInput.h"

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

void readToTheEnd (const std::uint8_t* data, std::size_t size, const InputChoice& choice)
{
    juce::String error;
    auto input = AudioInput::open (data, size, choice, error);

    if (input == nullptr)
    {
        if (error.isEmpty())
            fail ("refused without a reason", 0, 0);

        return;
    }

    if (input->getNumChannels() < 1 || input->getNumChannels() > 2)
        fail ("channels handed out", input->getNumChannels(), 2);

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

        if (input->getPosition() != frames)
            fail ("the position is not what was read", input->getPosition(), frames);
    }

    // What the renderer prints for the file.
    juce::ignoreUnused (input->getFormatName(), input->getWarnings().joinIntoString ("; "));
}
} // namespace

// libFuzzer's entry point, declared as its header would.
extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size);

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    // Every other input, by its last bit, asks for two channels, swapped: one reading each.
    const auto swapped = size > 0 && (data[size - 1] & 1) != 0;
    readToTheEnd (data, size, swapped ? InputChoice { 1, std::array<int, 2> { 2, 1 } } : InputChoice {});
    return 0;
}
