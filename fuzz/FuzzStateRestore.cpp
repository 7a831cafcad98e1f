// The processor's state restore fed any bytes: it must not crash or read past them, and every
// value it leaves behind must be a normalised value, 0 to 1, which the next save hands to the
// host as it is.

#include "PluginProcessor.h"

#include <juce_events/juce_events.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>

namespace
{
// One processor for the whole run, as a host keeps one across many restores: values that an
// input leaves behind meet the next input.
TessavikScopeProcessor& processor()
{
    static juce::ScopedJuceInitialiser_GUI juce;
    static TessavikScopeProcessor p;
    return p;
}

[[noreturn]] void fail (const char* what, int index, float value)
{
    std::fprintf (stderr, "state restore: %s (parameter %d, value %g)\n", what, index, (double) value);
    std::abort();
}
} // namespace

// libFuzzer's entry points, declared as its header would.
extern "C" int LLVMFuzzerInitialize (int*, char***);
extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size);

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    processor();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    auto& p = processor();
    const auto sizeInBytes = (int) std::min (size, (std::size_t) std::numeric_limits<int>::max());
    p.setStateInformation (size == 0 ? nullptr : data, sizeInBytes);

    juce::MemoryBlock saved;
    p.getStateInformation (saved);
    juce::MemoryInputStream stream (saved, false);
    const auto& parameters = p.getParameters();

    if (saved.getSize() != 8 + 4 * (size_t) parameters.size())
        fail ("the saved block has the wrong size", -1, (float) saved.getSize());

    stream.skipNextBytes (8);

    for (int i = 0; i < parameters.size(); ++i)
    {
        const auto value = parameters[i]->getValue();

        if (! (value >= 0.0f && value <= 1.0f))
            fail ("a value restored outside 0 to 1", i, value);

        if (! juce::exactlyEqual (stream.readFloat(), value))
            fail ("the saved block differs from the parameter", i, value);
    }

    return 0;
}
