// The renderer's file reading fed any bytes, from memory as a file's bytes are read: opened and
// read to the end in the renderer's blocks, as the stream's own channels, with two chosen from
// it, or as a whole programme of up to 16 channels. Nothing may crash, read out of bounds, leak, hang, or allocate for what a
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

    const auto most = choice.wholeProgramme ? AudioInput::largestProgramme : 2;

    if (input->getNumChannels() < 1 || input->getNumChannels() > most)
        fail ("channels handed out", input->getNumChannels(), most);

    if ((int) input->getChannelNames().size() != input->getNumChannels())
        fail ("a name for every channel", (juce::int64) input->getChannelNames().size(), input->getNumChannels());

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
    // Every other input, by its last bit, asks for two channels, swapped; of the others, every
    // other, by the bit before it, for the whole programme.
    InputChoice choice;
    const auto last = size > 0 ? data[size - 1] : 0;

    if ((last & 1) != 0)
        choice.channels = std::array<int, 2> { 2, 1 };
    else if ((last & 2) != 0)
        choice.wholeProgramme = true;

    readToTheEnd (data, size, choice);
    return 0;
}
