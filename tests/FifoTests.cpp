/*
 * Tests the processor's FIFO from the outside. pushToFifo and processBlock write stereo frames
 * into a ring of fifoCapacity slots, and drainFifo hands out at most maxDrainFrames of the newest
 * frames while discarding anything older. The fixture stamps each frame with its place in one
 * running sequence, so a drained buffer shows exactly which frames were kept, dropped or
 * reordered. prepareToPlay empties the ring between cases without clearing its storage. The last
 * test runs a producer thread and a draining thread at the same time.
 */
#include "PluginProcessor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

namespace
{
// The ring holds at most capacity - 1 frames. The hand-worked numbers below, such as 2383 free
// slots after 14000 frames, hold only for a capacity of 16384.
constexpr int capacity = TessavikScopeProcessor::fifoCapacity;
// The drain never returns more than this many frames, so the fixture's output vectors are sized to
// match.
constexpr int drainMax = TessavikScopeProcessor::maxDrainFrames;

/** A fixture whose frames carry their own sequence number: left = n, right = -n. */
class FifoTest : public ::testing::Test
{
protected:
    void push (int numFrames, int numChannels = 2)
    {
        juce::AudioBuffer<float> block (numChannels, numFrames);
        for (int i = 0; i < numFrames; ++i)
        {
            // Only channel 0 is written for a one-channel block; the drain has to supply the right
            // side itself.
            block.setSample (0, i, static_cast<float> (next + i));
            if (numChannels > 1)
                block.setSample (1, i, -static_cast<float> (next + i));
        }
        // next advances by every frame offered, including frames the ring drops, so dropped frames
        // leave a gap in the sequence rather than shifting later numbers.
        next += numFrames;
        processor.pushToFifo (block);
    }

    int drain()
    {
        return processor.drainFifo (left.data(), right.data());
    }

    /** Checks that the first m drained frames are first, first + 1, ... */
    void expectDrained (int m, int first)
    {
        for (int i = 0; i < m; ++i)
        {
            ASSERT_EQ (left[static_cast<size_t> (i)], static_cast<float> (first + i)) << i;
            ASSERT_EQ (right[static_cast<size_t> (i)], -static_cast<float> (first + i)) << i;
        }
    }

    TessavikScopeProcessor processor;
    std::vector<float> left = std::vector<float> (drainMax), right = std::vector<float> (drainMax);
    int next = 0;
};

TEST_F (FifoTest, PushStoresWhatFitsAndDropsTheRest)
{
    push (512);
    EXPECT_EQ (processor.fifo.getNumReady(), 512);

    push (14000 - 512);
    ASSERT_EQ (processor.fifo.getNumReady(), 14000);

    // 2383 free slots: the block keeps its first 2383 frames and loses its last 1713.
    push (4096);
    EXPECT_EQ (processor.fifo.getNumReady(), capacity - 1);
    // Slots fill from 0, so the last frame that fitted, number 16382, sits in slot capacity - 2.
    EXPECT_EQ (processor.fifo.leftSlot (capacity - 2), 16382.0f);

    // Full: a push stores nothing and moves nothing.
    const auto before = std::make_pair (processor.fifo.leftSlot (0), processor.fifo.leftSlot (capacity - 1));
    push (100);
    EXPECT_EQ (processor.fifo.getNumReady(), capacity - 1);
    EXPECT_EQ (std::make_pair (processor.fifo.leftSlot (0), processor.fifo.leftSlot (capacity - 1)), before);

    // The drain sees the newest 1024 frames that fitted, not the dropped ones.
    EXPECT_EQ (drain(), drainMax);
    // The stored frames are 0 to 16382, so the newest 1024 start at 16383 - 1024 = 15359.
    expectDrained (drainMax, capacity - 1 - drainMax);
    EXPECT_EQ (processor.fifo.getNumReady(), 0);
}

TEST_F (FifoTest, APushAcrossTheEndKeepsItsOrder)
{
    push (16000);
    // After 16000 frames the read and write positions both sit at slot 16000, which leaves 384
    // slots before the wrap.
    drain(); // discards all but the newest 1024 and reads those: the ring is empty at 16000
    ASSERT_EQ (processor.fifo.getNumReady(), 0);

    // first is 16000, the number of the first frame written across the wrap.
    const int first = next;
    push (1000); // 384 slots at the end, 616 from slot 0
    EXPECT_EQ (processor.fifo.leftSlot (capacity - 1), static_cast<float> (first + 383));
    EXPECT_EQ (processor.fifo.leftSlot (0), static_cast<float> (first + 384));

    EXPECT_EQ (drain(), 1000);
    expectDrained (1000, first);
}

// Each case gives frames ready, frames returned and the number of the first frame returned. For
// 5000 ready the drain skips 5000 - 1024 = 3976 frames and returns 3976 to 4999.
TEST_F (FifoTest, DrainReturnsAtMostTheNewest1024)
{
    struct Case
    {
        int ready, returned, firstReturned;
    };
    const Case cases[] = {
        { 0, 0, 0 },
        { 1, 1, 0 },
        { 1024, 1024, 0 },
        { 1025, 1024, 1 },
        { 5000, 1024, 3976 },
    };

    for (auto c : cases)
    {
        SCOPED_TRACE (c.ready);
        // Resetting the ring and the numbering makes each case start from an empty ring at frame
        // 0.
        processor.prepareToPlay (48000.0, 512);
        next = 0;
        if (c.ready > 0)
            push (c.ready);

        EXPECT_EQ (drain(), c.returned);
        expectDrained (c.returned, c.firstReturned);
        EXPECT_EQ (processor.fifo.getNumReady(), 0);
    }
}

TEST_F (FifoTest, OneChannelFillsBothSides)
{
    // Right is negated in every stereo frame, so equal sides show that the drain copied channel 0
    // to both.
    push (300, 1);
    ASSERT_EQ (drain(), 300);

    for (int i = 0; i < 300; ++i)
        ASSERT_EQ (left[static_cast<size_t> (i)], right[static_cast<size_t> (i)]);
}

TEST_F (FifoTest, ResetEmptiesTheRingButKeepsTheStorage)
{
    push (700);
    processor.prepareToPlay (44100.0, 512);

    EXPECT_EQ (processor.fifo.getNumReady(), 0);
    EXPECT_EQ (drain(), 0);
    // The reset moves only the ring's positions. Frame 699 is still in its slot but no longer
    // counts as ready.
    EXPECT_EQ (processor.fifo.leftSlot (699), 699.0f) << "old contents stay, unreadable";

    push (10);
    EXPECT_EQ (drain(), 10);
    // Numbering continues at 700 because next was not reset.
    expectDrained (10, 700);
}

TEST_F (FifoTest, CarriesTheFramesAfterTheMonoFold)
{
    *processor.mono = true;
    juce::AudioBuffer<float> block (2, 256);
    for (int i = 0; i < 256; ++i)
    {
        block.setSample (0, i, 0.5f * std::sin (0.05f * static_cast<float> (i)));
        block.setSample (1, i, 0.25f * std::cos (0.13f * static_cast<float> (i)));
    }
    // The copy keeps the unfolded input, because processBlock rewrites block in place when mono is
    // on.
    const auto input = block;
    juce::MidiBuffer midi;
    processor.processBlock (block, midi);

    ASSERT_EQ (drain(), 256);
    for (int i = 0; i < 256; ++i)
    {
        // The same float expression is computed here, so exact equality is expected.
        const float folded = (input.getSample (0, i) + input.getSample (1, i)) * 0.5f;
        ASSERT_EQ (left[static_cast<size_t> (i)], folded) << i;
        ASSERT_EQ (right[static_cast<size_t> (i)], folded) << i;
    }
}

//==============================================================================
// The audio thread pushes sequence-numbered frames through processBlock while the message
// thread drains. Every frame must arrive whole (right = -left) and in order, or not at all.
TEST (FifoThreads, FramesArriveWholeAndInOrderOrAreDropped)
{
    TessavikScopeProcessor processor;
    processor.prepareToPlay (48000.0, 512);

    // 2^21 is below 2^24, so every frame number is an exact integer in float and can be compared
    // with ==.
    constexpr int totalFrames = 1 << 21; // exact in float
    std::atomic<bool> producerDone { false };

    std::thread audio ([&]
                       {
        juce::AudioBuffer<float> block (2, 700);
        juce::MidiBuffer midi;
        // Numbering starts at 1, so the first frame received is always greater than the drainer's
        // initial last value of 0.
        int sequence = 1;

        for (int round = 0; sequence < totalFrames; ++round)
        {
            // Block sizes cycle through 1 to 700 in steps of 37 and are cut short at the end.
            // Frames 1 to totalFrames - 1 are sent, which is the upper bound checked after the
            // join.
            const int n = std::min (1 + (round * 37) % 700, totalFrames - sequence);
            // avoidReallocating keeps the buffer's storage, so resizing for each block does not
            // allocate on the producer thread.
            block.setSize (2, n, false, false, true);

            for (int i = 0; i < n; ++i)
            {
                block.setSample (0, i, static_cast<float> (sequence + i));
                block.setSample (1, i, -static_cast<float> (sequence + i));
            }

            processor.processBlock (block, midi);
            sequence += n;
        }

        producerDone = true; });

    std::vector<float> left (drainMax), right (drainMax);
    float last = 0.0f;
    long received = 0, drains = 0;

    for (;;)
    {
        // The flag is read before draining. An empty drain after the producer has finished then
        // means that nothing more can arrive.
        const bool wasDone = producerDone.load();
        const int m = processor.drainFifo (left.data(), right.data());
        ++drains;

        for (int i = 0; i < m; ++i)
        {
            const auto l = left[static_cast<size_t> (i)], r = right[static_cast<size_t> (i)];
            // A frame whose right side is not -left was read while it was still half written.
            ASSERT_EQ (r, -l) << "torn frame after " << received << " frames";
            // Strictly increasing numbers forbid repeats and reordering but allow gaps, which come
            // from drops when the ring is full and from the drain discarding older frames.
            ASSERT_GT (l, last) << "reordered or repeated frame";
            ASSERT_EQ (l, std::floor (l));
            last = l;
        }

        received += m;

        if (wasDone && m == 0)
            break;
    }

    audio.join();

    EXPECT_GT (received, 0);
    // At least one frame must get through, and no more than were sent.
    EXPECT_LE (received, totalFrames - 1);

    // Once the producer has stopped and the ring is empty, a new block arrives whole.
    juce::AudioBuffer<float> tail (2, 10);
    for (int i = 0; i < 10; ++i)
    {
        tail.setSample (0, i, static_cast<float> (totalFrames + i));
        tail.setSample (1, i, -static_cast<float> (totalFrames + i));
    }
    juce::MidiBuffer midi;
    // The ring was emptied by the last loop iteration, so all ten frames fit and come back
    // unchanged.
    processor.processBlock (tail, midi);
    ASSERT_EQ (processor.drainFifo (left.data(), right.data()), 10);
    EXPECT_EQ (left[0], static_cast<float> (totalFrames));
    EXPECT_EQ (right[9], -static_cast<float> (totalFrames + 9));
    // Records how many drains the run took, as a property of the test result.
    RecordProperty ("drains", static_cast<int> (drains));
}

} // namespace
