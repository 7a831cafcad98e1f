/*
 * Supplies three byte sources in the shape of FFmpeg's custom I/O callbacks. `read` returns the
 * number of bytes read or an AVERROR code, and `seek` follows `whence`, stripping the
 * `AVSEEK_FORCE` flag and answering `AVSEEK_SIZE` with the total size. `FileBytes` wraps stdio and
 * `MemoryBytes` reads from a caller's buffer. `StreamBytes` reads a descriptor once, front to
 * back, keeping a head and a tail of what it has read. With those it can serve seeks back to the
 * start or, once the end is met, into the last bytes. `firstBytes` and `oggStreamIsClosed` read
 * through any source and then put its position back.
 */
#include "reading/ByteSource.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <sys/stat.h>
#include <unistd.h>

extern "C"
{
#include <libavformat/avio.h>
#include <libavutil/error.h>
}

FileBytes::~FileBytes()
{
    std::fclose (file);
}

int FileBytes::read (uint8_t* to, int size)
{
    const auto got = std::fread (to, 1, (size_t) size, file);
    // A read that returns nothing is split by `ferror` into an I/O error or the end of the file.
    return got > 0 ? (int) got : std::ferror (file) ? AVERROR (EIO)
                                                    : AVERROR_EOF;
}

int64_t FileBytes::seek (int64_t offset, int whence)
{
    if (whence & AVSEEK_SIZE)
    {
        struct stat status;
        return ::fstat (fileno (file), &status) == 0 ? (int64_t) status.st_size : AVERROR (errno);
    }

    // `AVSEEK_FORCE` is cleared before `fseeko`. The new offset is reported through `ftello`.
    return ::fseeko (file, (off_t) offset, whence & ~AVSEEK_FORCE) == 0 ? (int64_t)::ftello (file) : AVERROR (errno);
}

//==============================================================================
int MemoryBytes::read (uint8_t* to, int wanted)
{
    // The clamp also covers a position past the end, which `seek` allows. For example, with size
    // 100, position 90 and 32 wanted, it copies 10; at position 120 it copies 0 and returns EOF.
    const auto count = (int) std::clamp (size - position, (int64_t) 0, (int64_t) wanted);

    if (count == 0)
        return AVERROR_EOF;

    std::memcpy (to, data + position, (size_t) count);
    position += count;
    return count;
}

int64_t MemoryBytes::seek (int64_t offset, int whence)
{
    if (whence & AVSEEK_SIZE)
        return size;

    const auto base = (whence & ~AVSEEK_FORCE) == SEEK_CUR ? position : (whence & ~AVSEEK_FORCE) == SEEK_END ? size
                                                                                                             : 0;

    // Only positions before the start are refused; a position past the end just reads as EOF.
    if (offset < -base)
        return AVERROR (EINVAL);

    position = base + offset;
    return position;
}

//==============================================================================
StreamBytes::~StreamBytes()
{
    ::close (fd);
}

int StreamBytes::read (uint8_t* to, int size)
{
    // Requests are served in order: from the kept head, then from the kept tail once the end is
    // met, otherwise only at the live edge of the stream.
    if (position < (int64_t) head.size())
        return copy (to, size, head.data() + position, (int64_t) head.size() - position);

    // Example: with 1000 bytes received and 300 kept in the tail, positions 700 to 999 read from
    // tail index `position - 700`.
    if (atEnd && position >= received - (int64_t) tail.size() && position < received)
        return copy (to, size, tail.data() + (position - (received - (int64_t) tail.size())), received - position);

    // Bytes between the head and the tail were dropped, so a position there cannot be read.
    if (position != received)
        return AVERROR (ESPIPE);

    if (atEnd)
        return AVERROR_EOF;

    ssize_t got;

    // The read is retried when a signal interrupts it before any data arrives.
    while ((got = ::read (fd, to, (size_t) size)) < 0 && errno == EINTR)
    {
    }

    if (got < 0)
        return AVERROR (errno);

    if (got == 0)
    {
        atEnd = true;
        return AVERROR_EOF;
    }

    // `keep` must run before `received` grows, because it compares the head's size with
    // `received`.
    keep (to, (size_t) got);
    received += got;
    position = received;
    return (int) got;
}

int64_t StreamBytes::seek (int64_t offset, int whence)
{
    const auto how = whence & ~AVSEEK_FORCE;

    // A stream's size is known only after its end has been read.
    if (whence & AVSEEK_SIZE)
        return atEnd ? received : AVERROR (ESPIPE);

    // With `SEEK_END` before the end, the base is -1; the check below refuses that case whatever
    // the offset. A target inside the dropped middle is accepted here, and the next `read` then
    // fails with `ESPIPE`.
    const auto target = offset + (how == SEEK_CUR ? position : how == SEEK_END ? (atEnd ? received : -1)
                                                                               : 0);

    // Back to what is kept, or on to where the stream is: nothing else can be reached.
    if (target < 0 || target > received || (how == SEEK_END && ! atEnd))
        return AVERROR (ESPIPE);

    position = target;
    return position;
}

int StreamBytes::copy (uint8_t* to, int size, const uint8_t* from, int64_t available)
{
    // Both callers pass `available` greater than 0, so at least one byte is copied.
    const auto count = (int) std::min ((int64_t) size, available);
    std::memcpy (to, from, (size_t) count);
    position += count;
    return count;
}

void StreamBytes::keep (const uint8_t* bytes, size_t count)
{
    // The head grows only while it holds every byte received so far, so what is appended always
    // follows on without a gap.
    if (head.size() == (size_t) received && head.size() < headSize)
        head.insert (head.end(), bytes, bytes + std::min (count, headSize - head.size()));

    tail.insert (tail.end(), bytes, bytes + count);

    // Trimming from the front keeps only the last `tailSize` bytes.
    if (tail.size() > tailSize)
        tail.erase (tail.begin(), tail.end() - (std::ptrdiff_t) tailSize);
}

//==============================================================================
juce::MemoryBlock firstBytes (ByteSource& source, int count)
{
    // The block is zero-filled, and one `read` may return fewer than `count` bytes. The block is
    // then shrunk to what arrived, or to 0 on EOF or an error.
    juce::MemoryBlock bytes ((size_t) count, true);
    const auto got = source.read (static_cast<uint8_t*> (bytes.getData()), count);
    bytes.setSize ((size_t) juce::jmax (0, got), true);
    source.seek (0, SEEK_SET);
    return bytes;
}

bool oggStreamIsClosed (ByteSource& source)
{
    // 27 + 255 + 255 × 255 = 65307, so this window always holds a whole last page and its header.
    constexpr int64_t tail = 65536 + 27; // a page is at most 65307 bytes
    const auto resumeAt = source.seek (0, SEEK_CUR); // where FFmpeg reads on
    const auto size = source.seek (0, AVSEEK_SIZE);

    // A stream not read to its end has no last page to judge by.
    if (size < 0)
        return true;

    const auto start = juce::jmax ((int64_t) 0, size - tail);
    std::vector<uint8_t> bytes ((size_t) (size - start));
    auto closed = false;

    // The read is looped, because a single call may return only part of the window.
    if (size > 0 && source.seek (start, SEEK_SET) == start)
    {
        size_t got = 0;

        for (int n; got < bytes.size() && (n = source.read (bytes.data() + got, (int) (bytes.size() - got))) > 0;)
            got += (size_t) n;

        // The last page header: "OggS", version 0, then the header type, whose bit 2 ends the
        // stream, and from byte 26 the segment table, whose sizes add up to the page's body. A
        // page whose body is cut off closes nothing.
        for (auto at = (int64_t) got - 27; at >= 0; --at)
        {
            // The scan goes backwards, so the first match found is the last page header. It starts
            // 27 bytes before the end, so the fixed header fits.
            if (std::memcmp (bytes.data() + at, "OggS\0", 5) == 0)
            {
                const auto segments = (int64_t) bytes[(size_t) at + 26];
                // Example: a header at 1000 with 2 segments of 255 and 10 ends at 1000 + 27 + 2 +
                // 265 = 1294.
                auto end = at + 27 + segments;

                for (int64_t i = 0; i < segments && at + 27 + i < (int64_t) got; ++i)
                    end += bytes[(size_t) (at + 27 + i)];

                closed = (bytes[(size_t) at + 5] & 4) != 0 && end <= (int64_t) got;
                break;
            }
        }
    }

    // The position is restored, so FFmpeg resumes reading where it left off.
    source.seek (resumeAt, SEEK_SET);
    return closed;
}
