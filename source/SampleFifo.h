#pragma once

#include <juce_core/juce_core.h>

/** A lock-free ring of stereo frames from one producer (the audio thread) to one consumer
    (the window's timer). The storage is embedded, so neither side allocates; a producer that
    finds too little room drops the frames that do not fit instead of waiting, and what is in
    the ring is never overwritten before it is read.
*/
class SampleFifo
{
public:
    static constexpr int capacity = 16384; // one slot always stays empty
    static constexpr int maxDrainFrames = 1024;

    /** Producer: stores the block's first frames, as many as fit, and publishes them at once. */
    void push (const float* left, const float* right, int numFrames) noexcept;

    /** Consumer: discards all but the newest maxDrainFrames ready frames, then copies those,
        oldest first, into the two arrays (each at least maxDrainFrames long). Returns the
        number of frames copied. */
    int drain (float* left, float* right) noexcept;

    /** Empties the ring; the storage keeps its old, now unreadable contents. Only safe while
        neither side is running. */
    void reset() noexcept { fifo.reset(); }

    int getNumReady() const noexcept { return fifo.getNumReady(); }

    /** What a slot of the storage holds, read or not. */
    float leftSlot (int slot) const noexcept { return left[slot]; }

private:
    float left[capacity] {};
    float right[capacity] {};
    juce::AbstractFifo fifo { capacity };
};
