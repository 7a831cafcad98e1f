#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <cstdio>
#include <vector>

// Where FFmpeg's input-output layer gets its bytes: the file itself, a copy in memory, or a pipe
// read as it comes. FFmpeg is never given a name to open, so no protocol, pattern or other file
// can come into play. The errors are FFmpeg's, so that they pass through its layer as they are.
class ByteSource
{
public:
    virtual ~ByteSource() = default;

    /** Up to `size` bytes; AVERROR_EOF at the end. */
    virtual int read (uint8_t* to, int size) = 0;

    /** As fseek; with AVSEEK_SIZE, the size. The new position, or a negative error. */
    virtual int64_t seek (int64_t offset, int whence) = 0;

    /** Whether FFmpeg may seek: not in a stream, which it must read front to back. */
    virtual bool canSeek() const { return true; }

    static int read (void* source, uint8_t* to, int size) { return static_cast<ByteSource*> (source)->read (to, size); }
    static int64_t seek (void* source, int64_t offset, int whence) { return static_cast<ByteSource*> (source)->seek (offset, whence); }
};

class FileBytes final : public ByteSource
{
public:
    explicit FileBytes (FILE* f)
        : file (f)
    {
    }

    ~FileBytes() override;

    int read (uint8_t* to, int size) override;
    int64_t seek (int64_t offset, int whence) override;

private:
    FILE* file;
};

class MemoryBytes final : public ByteSource
{
public:
    MemoryBytes (const void* d, size_t s)
        : data (static_cast<const uint8_t*> (d))
        , size ((int64_t) s)
    {
    }

    int read (uint8_t* to, int wanted) override;
    int64_t seek (int64_t offset, int whence) override;

private:
    const uint8_t* data;
    int64_t size;
    int64_t position = 0;
};

// A pipe, a FIFO or a terminal: read once, front to back. FFmpeg is told it cannot seek; the
// checks of the reading's own that read a header again, or the last page of an Ogg stream, find
// those bytes kept: the first megabyte, and once the end is reached, the last 64 KB.
class StreamBytes final : public ByteSource
{
public:
    explicit StreamBytes (int descriptor)
        : fd (descriptor)
    {
    }

    ~StreamBytes() override;

    bool canSeek() const override { return false; }

    int read (uint8_t* to, int size) override;
    int64_t seek (int64_t offset, int whence) override;

private:
    static constexpr size_t headSize = 1 << 20;
    static constexpr size_t tailSize = 65536 + 27; // the largest Ogg page and the next header

    int copy (uint8_t* to, int size, const uint8_t* from, int64_t available);
    void keep (const uint8_t* bytes, size_t count);

    int fd;
    std::vector<uint8_t> head, tail;
    int64_t received = 0, position = 0;
    bool atEnd = false;
};

/** Reads from the start without disturbing FFmpeg, which has not yet been handed the source. */
juce::MemoryBlock firstBytes (ByteSource& source, int count);

/** Whether the last page of an Ogg stream carries the mark that closes it: a stream cut short
    ends without it, and the pages say nothing else of the length it had. Asked once the end has
    been read, when a stream has kept its last bytes; true for a stream not read to its end,
    which has no last page to judge by. */
bool oggStreamIsClosed (ByteSource& source);
