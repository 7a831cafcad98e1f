// The renderer's read-ahead: a thread decodes the file while the analysis reads it. A source
// whose frames carry their own sequence number (left = n, right = -n) and hands out uneven
// counts is read back in uneven blocks: every frame must arrive once, whole and in order, and
// the end must be the source's end. Run under ThreadSanitizer with the FIFO's thread tests.

#include "reading/ReadAhead.h"

#include <gtest/gtest.h>

#include <atomic>

namespace
{
// Hands out the sequence 1 to `total` in counts that vary from call to call, at most what is
// asked.
struct SequenceSource
{
    int total = 1 << 20; // exact in float
    int next = 1;
    int calls = 0;
    std::atomic<int> framesRead { 0 };

    int read (juce::AudioBuffer<float>& into, int maxFrames)
    {
        const auto n = std::min ({ maxFrames, 1 + (++calls * 7919) % maxFrames, total + 1 - next });

        for (int i = 0; i < n; ++i)
        {
            into.setSample (0, i, (float) (next + i));
            into.setSample (1, i, -(float) (next + i));
        }

        next += n;
        framesRead += n;
        return n;
    }
};

struct Case
{
    const char* name;
    int chunkFrames, chunks, totalFrames;
};

class ReadAheadThreads : public ::testing::TestWithParam<Case>
{
};

TEST_P (ReadAheadThreads, HandsOutEveryFrameOnceWholeAndInOrderThenTheEnd)
{
    const auto totalFrames = GetParam().totalFrames;
    SequenceSource source;
    source.total = totalFrames;
    ReadAhead ahead (
        2, [&source] (juce::AudioBuffer<float>& into, int frames)
        { return source.read (into, frames); },
        GetParam().chunkFrames,
        GetParam().chunks);

    juce::AudioBuffer<float> block (2, 700);
    float last = 0.0f;

    for (int round = 0;; ++round)
    {
        const auto asked = 1 + (round * 37) % 700;
        const auto count = ahead.read (block, asked);
        ASSERT_LE (count, asked);

        if (count == 0)
            break;

        for (int i = 0; i < count; ++i)
        {
            const auto l = block.getSample (0, i);
            ASSERT_EQ (block.getSample (1, i), -l) << "torn frame after " << last;
            ASSERT_EQ (l, last + 1.0f) << "a frame lost, repeated or out of order";
            last = l;
        }

        // Short only at the end.
        if (count < asked)
        {
            EXPECT_EQ (last, (float) totalFrames);
        }
    }

    EXPECT_EQ (last, (float) totalFrames);
    EXPECT_EQ (ahead.getPosition(), totalFrames);
    EXPECT_EQ (ahead.read (block, 700), 0) << "the end is read again as the end";
    // The thread has ended: the source is the reader's to ask again.
    EXPECT_EQ (source.read (block, 700), 0);
}

INSTANTIATE_TEST_SUITE_P (Chunks, ReadAheadThreads, testing::Values (Case { "OneFrameTwoChunks", 1, 2, 20000 }, Case { "SmallerThanTheBlocks", 100, 3, 1 << 18 }, Case { "TheRenderersOwn", 16384, 4, 1 << 20 }), [] (const auto& test)
                          { return std::string (test.param.name); });

// Dropped half-way, or before reading anything, it stops its thread without reading the rest.
TEST (ReadAheadThreadsStop, WhenDroppedBeforeTheEnd)
{
    for (const auto framesToRead : { 0, 5000 })
    {
        SequenceSource source;

        {
            ReadAhead ahead (
                2, [&source] (juce::AudioBuffer<float>& into, int frames)
                { return source.read (into, frames); },
                1024,
                4);
            juce::AudioBuffer<float> block (2, 500);

            for (auto read = 0; read < framesToRead;)
                read += ahead.read (block, 500);
        }

        EXPECT_LE (source.framesRead.load(), framesToRead + 5 * 1024) << "read far past what was asked for";
    }
}
} // namespace
