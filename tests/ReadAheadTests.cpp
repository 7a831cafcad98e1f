// The renderer's read-ahead: a thread decodes the file while the analysis, on one thread or
// more, reads it. A source whose frames carry their own sequence number (left = n, right = -n)
// and hands out uneven counts is read back in uneven blocks by each reader: every frame must
// reach every reader once, whole and in order, and the end must be the source's end. Run under ThreadSanitizer with the FIFO's thread tests.

#include "reading/ReadAhead.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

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
    int chunkFrames, chunks, totalFrames, readers;
};

// One reader's whole read, in blocks of uneven sizes, copied out or viewed where they lie: ""
// where every frame arrived once, whole and in order, then the end; otherwise what went wrong
// first. A reader that went wrong still reads to the end, so that the others are not held up.
std::string readToTheEnd (ReadAhead& ahead, int reader, int totalFrames, int stride, bool byView = false)
{
    juce::AudioBuffer<float> block (2, 700);
    const float* viewed[2] {};
    std::string failure;
    int last = 0;

    const auto fail = [&failure] (const std::string& what)
    {
        if (failure.empty())
            failure = what;
    };

    for (int round = 0;; ++round)
    {
        const auto asked = 1 + (round * stride) % 700;
        const auto count = byView ? ahead.view (viewed, asked, reader) : ahead.read (block, asked, reader);
        const float* left = byView ? viewed[0] : block.getReadPointer (0);
        const float* right = byView ? viewed[1] : block.getReadPointer (1);

        if (count > asked)
            fail ("more frames than asked for");

        if (count <= 0)
            break;

        for (int i = 0; i < count; ++i, ++last)
        {
            // Every number here is exact in float.
            if (! juce::exactlyEqual (right[i], -left[i]))
                fail ("a torn frame after " + std::to_string (last));

            if (! juce::exactlyEqual (left[i], (float) (last + 1)))
                fail ("a frame lost, repeated or out of order after " + std::to_string (last));
        }

        // A read is short only at the end; a view may end where a chunk does.
        if (! byView && count < asked && last != totalFrames)
            fail ("fewer frames than asked for before the end");
    }

    if (last != totalFrames)
        fail ("ended after " + std::to_string (last) + " frames");

    if (ahead.getPosition (reader) != totalFrames)
        fail ("its position is " + std::to_string (ahead.getPosition (reader)));

    if ((byView ? ahead.view (viewed, 700, reader) : ahead.read (block, 700, reader)) != 0)
        fail ("the end is not read again as the end");

    return failure;
}

class ReadAheadThreads : public ::testing::TestWithParam<Case>
{
};

TEST_P (ReadAheadThreads, HandsEveryReaderEveryFrameOnceWholeAndInOrderThenTheEnd)
{
    const auto& c = GetParam();
    SequenceSource source;
    source.total = c.totalFrames;
    ReadAhead ahead (
        2, [&source] (juce::AudioBuffer<float>& into, int frames)
        { return source.read (into, frames); },
        c.readers,
        c.chunkFrames,
        c.chunks);

    // Every reader but the first on a thread of its own, each at its own pace; the second views
    // the frames where they lie instead of copying them.
    std::vector<std::string> failures ((size_t) c.readers);
    std::vector<std::thread> others;

    for (int reader = 1; reader < c.readers; ++reader)
        others.emplace_back ([&, reader]
                             { failures[(size_t) reader] = readToTheEnd (ahead, reader, c.totalFrames, 37 + 14 * reader, reader == 1); });

    failures[0] = readToTheEnd (ahead, 0, c.totalFrames, 37);

    for (auto& thread : others)
        thread.join();

    for (int reader = 0; reader < c.readers; ++reader)
        EXPECT_EQ (failures[(size_t) reader], "") << "reader " << reader;

    // The source has been read for the last time: it is the readers' to ask again.
    juce::AudioBuffer<float> block (2, 700);
    EXPECT_EQ (source.read (block, 700), 0);
}

INSTANTIATE_TEST_SUITE_P (Chunks,
                          ReadAheadThreads,
                          testing::Values (Case { "OneFrameTwoChunks", 1, 2, 20000, 1 },
                                           Case { "SmallerThanTheBlocks", 100, 3, 1 << 18, 1 },
                                           Case { "TheRenderersOwn", 16384, 4, 1 << 20, 1 },
                                           Case { "TwoReadersOneFrameTwoChunks", 1, 2, 20000, 2 },
                                           Case { "TwoReadersTheRenderersOwn", 16384, 4, 1 << 20, 2 },
                                           Case { "ThreeReadersSmallChunks", 100, 3, 1 << 18, 3 }),
                          [] (const auto& test)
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
                1,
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
