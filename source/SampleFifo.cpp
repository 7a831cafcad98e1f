/*
 * Moves stereo frames through two embedded float arrays, with juce::AbstractFifo tracking the read
 * and write positions. Each transfer asks for a region that may wrap, so it comes back as two
 * spans copied in turn.
 */
#include "SampleFifo.h"

#include <algorithm>

void SampleFifo::push (const float* sourceLeft, const float* sourceRight, int numFrames) noexcept
{
    int start1, size1, start2, size2;
    // The two spans together may be shorter than numFrames when the ring is nearly full; the
    // frames beyond them are dropped.
    fifo.prepareToWrite (numFrames, start1, size1, start2, size2);

    if (size1 > 0)
    {
        std::copy_n (sourceLeft, size1, left + start1);
        std::copy_n (sourceRight, size1, right + start1);
    }

    if (size2 > 0)
    {
        std::copy_n (sourceLeft + size1, size2, left + start2);
        std::copy_n (sourceRight + size1, size2, right + start2);
    }

    // Frames become visible to drain only here, after both copies are done.
    fifo.finishedWrite (size1 + size2);
}

int SampleFifo::drain (float* destLeft, float* destRight) noexcept
{
    int start1, size1, start2, size2;

    // Only the newest frames matter to the display: drop the backlog first.
    if (const int ready = fifo.getNumReady(); ready > maxDrainFrames)
    {
        // With 3000 frames ready, this skips the oldest 1976 and leaves the newest 1024 to copy.
        fifo.prepareToRead (ready - maxDrainFrames, start1, size1, start2, size2);
        fifo.finishedRead (size1 + size2);
    }

    fifo.prepareToRead (maxDrainFrames, start1, size1, start2, size2);

    if (size1 > 0)
    {
        std::copy_n (left + start1, size1, destLeft);
        std::copy_n (right + start1, size1, destRight);
    }

    if (size2 > 0)
    {
        // The wrapped part continues in the destination right after the first span's frames.
        std::copy_n (left + start2, size2, destLeft + size1);
        std::copy_n (right + start2, size2, destRight + size1);
    }

    fifo.finishedRead (size1 + size2);
    return size1 + size2;
}
