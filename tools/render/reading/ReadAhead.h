#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

/** Reads a source on a thread of its own, a few chunks ahead of whoever reads from it, so that
    decoding a file runs on another core beside its analysis.

    read() hands out the source's frames in order, exactly as reading the source itself would.
    Until read() has returned 0 the source belongs to the thread; after that the thread has
    ended, and the source may be asked what it read. Destroying a ReadAhead earlier stops the
    thread once the chunk it is reading is complete.
*/
class ReadAhead
{
public:
    /** Reads up to `maxFrames` frames into the start of the buffer; 0 at the end. */
    using Source = std::function<int (juce::AudioBuffer<float>&, int maxFrames)>;

    ReadAhead (int numChannels, Source sourceToRead, int chunkFrames = 16384, int numChunks = 4)
        : source (std::move (sourceToRead))
        , chunks ((size_t) juce::jmax (2, numChunks))
    {
        for (auto& chunk : chunks)
            chunk.frames.setSize (numChannels, juce::jmax (1, chunkFrames));

        thread = std::thread ([this]
                              { fill(); });
    }

    ~ReadAhead()
    {
        {
            const std::scoped_lock hold (lock);
            stopping = true;
        }

        changed.notify_all();

        if (thread.joinable())
            thread.join();
    }

    /** Reads up to `maxFrames` frames into the start of `buffer`, which has the source's
        channels. Returns the number read, fewer than asked only at the end; 0 at the end. */
    int read (juce::AudioBuffer<float>& buffer, int maxFrames)
    {
        auto done = 0;

        while (done < maxFrames && ! ended)
        {
            Chunk* chunk = nullptr;

            {
                std::unique_lock hold (lock);
                changed.wait (hold, [this]
                              { return filled > emptied; });
                chunk = &chunks[(size_t) (emptied % chunks.size())];
            }

            if (chunk->count == 0)
            {
                ended = true;
                thread.join(); // it stopped after handing over the end
                break;
            }

            const auto n = juce::jmin (maxFrames - done, chunk->count - readInChunk);

            for (int c = 0; c < buffer.getNumChannels(); ++c)
                buffer.copyFrom (c, done, chunk->frames, c, readInChunk, n);

            readInChunk += n;
            done += n;

            if (readInChunk == chunk->count)
            {
                readInChunk = 0;

                {
                    const std::scoped_lock hold (lock);
                    ++emptied;
                }

                changed.notify_all();
            }
        }

        position += done;
        return done;
    }

    /** Frames handed out so far. */
    juce::int64 getPosition() const noexcept { return position; }

private:
    struct Chunk
    {
        juce::AudioBuffer<float> frames;
        int count = 0; // 0: the end of the source
    };

    // The thread: fills the chunks the reader has emptied, in turn, until the source ends.
    void fill()
    {
        for (;;)
        {
            Chunk* chunk = nullptr;

            {
                std::unique_lock hold (lock);
                changed.wait (hold, [this]
                              { return stopping || filled - emptied < chunks.size(); });

                if (stopping)
                    return;

                chunk = &chunks[(size_t) (filled % chunks.size())];
            }

            const auto count = juce::jmax (0, source (chunk->frames, chunk->frames.getNumSamples()));

            {
                const std::scoped_lock hold (lock);
                chunk->count = count;
                ++filled;
            }

            changed.notify_all();

            if (count == 0)
                return;
        }
    }

    Source source;
    std::vector<Chunk> chunks;

    std::mutex lock;
    std::condition_variable changed;
    std::uint64_t filled = 0, emptied = 0; // chunks since the start, under the lock
    bool stopping = false; // under the lock

    // The reader's own
    bool ended = false;
    int readInChunk = 0;
    juce::int64 position = 0;

    std::thread thread;
};
