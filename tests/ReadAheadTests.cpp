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

// One reader's whole read, in blocks of uneven sizes: "" where every frame arrived once, whole
// and in order, then the end; otherwise what went wrong.
std::string readToTheEnd (ReadAhead& ahead, int reader, int totalFrames, int stride)
{
    juce::AudioBuffer<float> block (2, 700);
    int last = 0;

    for (int round = 0;; ++round)
    {
        const auto asked = 1 + (round * stride) % 700;
        const auto count = ahead.read (block, asked, reader);

        if (count > asked)
            return "more frames than asked for";

        if (count == 0)
            break;

        for (int i = 0; i < count; ++i)
        {
            // Every number here is exact in float.
            if (! juce::exactlyEqual (block.getSample (1, i), -block.getSample (0, i)))
                return "a torn frame after " + std::to_string (last);

            if (! juce::exactlyEqual (block.getSample (0, i), (float) (last + 1)))
                return "a frame lost, repeated or out of order after " + std::to_string (last);

            ++last;
        }

        if (count < asked && last != totalFrames)
            return "fewer frames than asked for before the end";
    }

    if (last != totalFrames)
        return "ended at " + std::to_string (last);

    if (ahead.getPosition (reader) != totalFrames)
        return "its position is " + std::to_string (ahead.getPosition (reader));

    if (ahead.read (block, 700, reader) != 0)
        return "the end is not read again as the end";

    return {};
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

    // Every reader but the first on a thread of its own, each at its own pace.
    std::vector<std::string> failures ((size_t) c.readers);
    std::vector<std::thread> others;

    for (int reader = 1; reader < c.readers; ++reader)
        others.emplace_back ([&, reader]
                             { failures[(size_t) reader] = readToTheEnd (ahead, reader, c.totalFrames, 37 + 14 * reader); });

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
