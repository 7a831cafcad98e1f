// Counts every heap allocation made while the processor handles a block. The allocator is
// replaced for this whole binary, which is why these tests live in a binary of their own.

#include "PluginProcessor.h"
#include "SanitizerBuild.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace
{
// Allocations are counted only while this is set, so those made by the test framework and during
// setup go uncounted.
std::atomic<bool> counting { false };
std::atomic<long> allocations { 0 };

// Called from every allocation entry point below. It touches only atomics, so it never allocates
// and never re-enters itself.
void noteAllocation()
{
    if (counting.load (std::memory_order_relaxed))
        allocations.fetch_add (1, std::memory_order_relaxed);
}
} // namespace

#ifdef QVSCOPE_SANITIZER_BUILD
// Under a sanitizer the runtime owns malloc; it calls these hooks for every allocation.
extern "C" int __sanitizer_install_malloc_and_free_hooks (void (*) (const volatile void*, size_t),
                                                          void (*) (const volatile void*));

namespace
{
// This initialiser runs once when the binary loads, so the hooks are in place before any test
// runs. The free hook does nothing, so frees are never counted.
const bool hooksInstalled = []
{
    __sanitizer_install_malloc_and_free_hooks ([] (const volatile void*, size_t)
                                               { noteAllocation(); },
                                               [] (const volatile void*) {});
    return true;
}();
} // namespace
#else
// Without one, the C allocator is interposed here; operator new goes through malloc.
extern "C"
{
    // These are the C library's own allocator entry points. The replacements forward to them, so
    // they count each call and never call themselves.
    void* __libc_malloc (size_t);
    void* __libc_calloc (size_t, size_t);
    void* __libc_realloc (void*, size_t);
    void* __libc_memalign (size_t, size_t);

    void* malloc (size_t size)
    {
        noteAllocation();
        return __libc_malloc (size);
    }

    void* calloc (size_t n, size_t size)
    {
        noteAllocation();
        return __libc_calloc (n, size);
    }

    // Every call counts, whether it grows, shrinks, moves or is given a null pointer.
    void* realloc (void* p, size_t size)
    {
        noteAllocation();
        return __libc_realloc (p, size);
    }

    void* memalign (size_t alignment, size_t size)
    {
        noteAllocation();
        return __libc_memalign (alignment, size);
    }

    // Goes through memalign, so each call counts exactly once.
    void* aligned_alloc (size_t alignment, size_t size)
    {
        return memalign (alignment, size);
    }

    int posix_memalign (void** out, size_t alignment, size_t size)
    {
        *out = memalign (alignment, size);
        // Returns 0 when memalign returns memory and ENOMEM when it returns null.
        return *out != nullptr ? 0 : ENOMEM;
    }
}
#endif

namespace
{
// A scope for counting. The constructor resets the shared counter before enabling counting, and
// the destructor disables it. Any other scope alive at the same time would have its count reset.
class AllocationCount
{
public:
    AllocationCount()
    {
        allocations = 0;
        counting = true;
    }

    ~AllocationCount() { counting = false; }

    long count() const { return allocations.load(); }
};

// Shows that the counter does see allocations, so the zero counts below mean something. The
// volatile sink keeps the new and delete pair from being optimised away.
TEST (Realtime, CountingSeesAnAllocation)
{
    static void* volatile sink = nullptr;
    AllocationCount scope;
    sink = ::operator new (16);
    ::operator delete (sink);
    EXPECT_GE (scope.count(), 1);
}

// When special is not finite, it replaces the middle frame of every channel. A finite value such
// as 0.0 leaves the sine wave untouched.
struct BlockCase
{
    const char* name;
    int channels, frames;
    bool mono;
    float special;
    double rate = 48000.0;
    float amplitude = 0.3f;
};

TEST (Realtime, ProcessBlockNeverAllocates)
{
    // The cases reach the edges: 20000 frames against a prepared size of 512, zero frames, one
    // frame, a rate of 8000, and a rate of 1000000.
    const BlockCase cases[] = {
        { "stereo", 2, 512, false, 0.0f },
        { "stereo mono", 2, 512, true, 0.0f },
        { "one channel", 1, 64, true, 0.0f },
        { "single frame", 2, 1, false, 0.0f },
        { "larger than the ring", 2, 20000, false, 0.0f },
        { "empty", 2, 0, false, 0.0f },
        { "not a number", 2, 256, false, std::numeric_limits<float>::quiet_NaN() },
        { "infinite", 2, 256, true, std::numeric_limits<float>::infinity() },
        { "bands above Nyquist", 2, 512, false, 0.0f, 8000.0 },
        { "a megahertz", 2, 4096, false, 0.0f, 1000000.0 },
        { "silence", 2, 512, false, 0.0f, 44100.0, 0.0f },
    };

    TessavikScopeProcessor processor;
    juce::MidiBuffer midi;
    midi.ensureSize (256);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        processor.setRateAndBufferSizeDetails (c.rate, 512); // as hosts do: each block's length is published
        processor.prepareToPlay (c.rate, 512);
        juce::AudioBuffer<float> buffer (c.channels, c.frames);
        // For example, with 256 frames and a NaN, frame 128 of each channel is NaN. Every other
        // sample is the amplitude times a sine whose step grows with the channel number.
        for (int ch = 0; ch < c.channels; ++ch)
            for (int i = 0; i < c.frames; ++i)
                buffer.setSample (ch, i, i == c.frames / 2 && std::isfinite (c.special) == false ? c.special : c.amplitude * std::sin (0.01f * static_cast<float> (i * (ch + 1))));

        *processor.mono = c.mono;
        // The note-on is added outside the counted scope, so its allocation is not counted. The
        // MIDI buffer keeps its events from one case to the next.
        midi.addEvent (juce::MidiMessage::noteOn (1, 64, 0.5f), 0);

        // Opened after preparing, filling and adding MIDI, so only processBlock is counted.
        AllocationCount scope;
        for (int repeat = 0; repeat < 40; ++repeat) // fills the ring, then drops
            processor.processBlock (buffer, midi);

        EXPECT_EQ (scope.count(), 0);
    }
}

TEST (Realtime, DrainingAndReadingTheBandsNeverAllocate)
{
    TessavikScopeProcessor processor;
    // Prepared for the same 3000-frame block that is processed below.
    processor.prepareToPlay (48000.0, 3000);
    juce::AudioBuffer<float> buffer (2, 3000);
    buffer.clear();
    // Even frames go to the left channel and odd frames to the right, so each channel holds 0.25
    // on every other frame and zero on the rest.
    for (int i = 0; i < 3000; ++i)
        buffer.setSample (i % 2, i, 0.25f); // loud enough for the bands to read
    juce::MidiBuffer midi;
    // These stack arrays exist before the scope opens, so drainFifo writes into memory already
    // there.
    float left[TessavikScopeProcessor::maxDrainFrames], right[TessavikScopeProcessor::maxDrainFrames];
    BandReading bands;
    auto allRead = true;

    AllocationCount scope;
    for (int i = 0; i < 10; ++i)
    {
        processor.processBlock (buffer, midi);
        processor.drainFifo (left, right);
        // readBands sits to the left of the &&, so it runs on every pass even after an earlier
        // pass returned false.
        allRead = processor.readBands (bands) && allRead;
    }
    EXPECT_EQ (scope.count(), 0);
    EXPECT_TRUE (allRead);
    EXPECT_TRUE (bands.whole.active);
}

} // namespace
