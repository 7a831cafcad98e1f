#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

/** Reads a source on a thread of its own, a few chunks ahead of its readers, so that decoding
    a file runs on another core beside its analysis, and parts of the analysis beside each
    other.

    Each of the readers, one thread each, gets every frame of the source from read(), in order,
    exactly as reading the source itself would; a chunk is read again from the source once
    every reader is done with it. Until a reader's read() has returned 0 the source belongs to
    the thread; after that the source has been read for the last time and may be asked what it
    read. Destroying a ReadAhead earlier stops the thread once the chunk it is reading is
    complete.
*/
class ReadAhead
{
public:
    /** Reads up to `maxFrames` frames into the start of the buffer; 0 at the end. */
    using Source = std::function<int (juce::AudioBuffer<float>&, int maxFrames)>;

    ReadAhead (int numChannels, Source sourceToRead, int numReaders = 1, int chunkFrames = 16384, int numChunks = 4)
        : source (std::move (sourceToRead))
        , chunks ((size_t) juce::jmax (2, numChunks))
        , readers ((size_t) juce::jmax (1, numReaders))
    {
        for (auto& chunk : chunks)
            chunk.frames.setSize (numChannels, juce::jmax (1, chunkFrames));

        for (auto& reader : readers)
            reader.pointers.resize ((size_t) numChannels);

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

    /** Reader `reader` (from 0), on its own thread: reads up to `maxFrames` frames into the
        start of `buffer`, which has the source's channels. Returns the number read, fewer than
        asked only at the end; 0 at the end. */
    int read (juce::AudioBuffer<float>& buffer, int maxFrames, int reader = 0)
    {
        auto& pointers = readers[(size_t) reader].pointers;
        auto done = 0;

        while (done < maxFrames)
        {
            const auto n = view (pointers.data(), maxFrames - done, reader);

            if (n == 0)
                break;

            for (int c = 0; c < buffer.getNumChannels(); ++c)
                buffer.copyFrom (c, done, pointers[(size_t) c], n);

            done += n;
        }

        return done;
    }

    /** Reader `reader`, on its own thread, instead of copying them out: the next frames, up to
        `maxFrames`, where they lie in the read-ahead's chunk. Sets `channels[c]` to each
        channel's first and returns the count, which is fewer than asked where a chunk ends; 0
        at the end. They stay valid until the reader's next call. */
    int view (const float** channels, int maxFrames, int reader)
    {
        auto& r = readers[(size_t) reader];

        if (r.holding) // the chunk the last view ended
        {
            r.holding = false;

            {
                const std::scoped_lock hold (lock);
                ++r.emptied;
            }

            changed.notify_all();
        }

        if (r.ended)
            return 0;

        Chunk* chunk = nullptr;

        {
            std::unique_lock hold (lock);
            changed.wait (hold, [this, &r]
                          { return filled > r.emptied; });
            chunk = &chunks[(size_t) (r.emptied % chunks.size())];
        }

        if (chunk->count == 0)
        {
            r.ended = true;
            return 0;
        }

        const auto n = juce::jmin (maxFrames, chunk->count - r.readInChunk);

        for (int c = 0; c < chunk->frames.getNumChannels(); ++c)
            channels[c] = chunk->frames.getReadPointer (c, r.readInChunk);

        r.readInChunk += n;
        r.position += n;

        if (r.readInChunk == chunk->count)
        {
            r.readInChunk = 0;
            r.holding = true;
        }

        return n;
    }

    /** Frames handed out to a reader so far. */
    juce::int64 getPosition (int reader = 0) const noexcept { return readers[(size_t) reader].position; }

private:
    struct Chunk
    {
        juce::AudioBuffer<float> frames;
        int count = 0; // 0: the end of the source
    };

    // The chunks every reader is done with, under the lock.
    std::uint64_t emptiedByAll() const noexcept
    {
        auto all = filled;

        for (const auto& r : readers)
            all = std::min (all, r.emptied);

        return all;
    }

    // The thread: fills the chunks the readers have emptied, in turn, until the source ends.
    void fill()
    {
        for (;;)
        {
            Chunk* chunk = nullptr;

            {
                std::unique_lock hold (lock);
                changed.wait (hold, [this]
                              { return stopping || filled - emptiedByAll() < chunks.size(); });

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

    struct Reader
    {
        std::uint64_t emptied = 0; // chunks since the start, under the lock
        // The reader's own
        bool ended = false;
        bool holding = false; // its last view ended a chunk, which it may still be reading
        int readInChunk = 0;
        juce::int64 position = 0;
        std::vector<const float*> pointers; // read()'s view
    };

    std::vector<Reader> readers;

    std::mutex lock;
    std::condition_variable changed;
    std::uint64_t filled = 0; // chunks since the start, under the lock
    bool stopping = false; // under the lock

    std::thread thread;
};
