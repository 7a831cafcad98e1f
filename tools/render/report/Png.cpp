/*
 * Encodes a juce::Image as a PNG file in memory. rowsOf lays the pixels out as unfiltered rows,
 * and encode deflates those rows in a single zlib call. encode then writes the signature and the
 * IHDR, IDAT and IEND chunks, in that order, through putChunk, which gives each chunk its length
 * and CRC.
 */
#include "report/Png.h"

#include <zlib.h>

namespace
{
// PNG stores its integers most significant byte first: 300, for example, is written as 00 00 01
// 2C.
void putBigEndian (juce::MemoryOutputStream& out, std::uint32_t value)
{
    const unsigned char bytes[] { (unsigned char) (value >> 24), (unsigned char) (value >> 16), (unsigned char) (value >> 8), (unsigned char) value };
    out.write (bytes, sizeof (bytes));
}

// A chunk: its length, its type, its data and the CRC of the type and data.
void putChunk (juce::MemoryOutputStream& out, const char* type, const void* data, size_t size)
{
    putBigEndian (out, (std::uint32_t) size);
    out.write (type, 4);
    out.write (data, size);

    // The CRC covers the four type bytes and then the data, but not the length in front of them.
    auto crc = crc32 (0, reinterpret_cast<const Bytef*> (type), 4);

    // zlib takes no data at all as a request for the CRC's starting value
    if (size > 0)
        crc = crc32 (crc, static_cast<const Bytef*> (data), (uInt) size);

    putBigEndian (out, (std::uint32_t) crc);
}

// The rows as PNG stores them: a filter byte (0, none), then each pixel's R, G, B (and A).
juce::MemoryBlock rowsOf (const juce::Image& image)
{
    const auto alpha = image.hasAlphaChannel();
    const auto width = image.getWidth(), height = image.getHeight();
    // Each row is one filter byte plus 3 or 4 bytes a pixel, so a 100-pixel-wide image with alpha
    // needs 401 bytes a row.
    const auto rowBytes = 1 + (size_t) width * (alpha ? 4 : 3);
    // The block is zeroed, so the first byte of each row stays 0, meaning no filter; the writes
    // below start one byte past it.
    juce::MemoryBlock rows (rowBytes * (size_t) height, true);
    const juce::Image::BitmapData pixels (image, juce::Image::BitmapData::readOnly);

    for (int y = 0; y < height; ++y)
    {
        auto* out = static_cast<std::uint8_t*> (rows.getData()) + rowBytes * (size_t) y + 1;
        const auto* in = pixels.getLinePointer (y);

        for (int x = 0; x < width; ++x, in += pixels.pixelStride)
        {
            if (alpha)
            {
                // The framework keeps ARGB pixels premultiplied, while PNG expects straight alpha.
                const auto pixel = reinterpret_cast<const juce::PixelARGB*> (in)->getUnpremultiplied();
                *out++ = pixel.getRed();
                *out++ = pixel.getGreen();
                *out++ = pixel.getBlue();
                *out++ = pixel.getAlpha();
            }
            else
            {
                const auto* pixel = reinterpret_cast<const juce::PixelRGB*> (in);
                *out++ = pixel->getRed();
                *out++ = pixel->getGreen();
                *out++ = pixel->getBlue();
            }
        }
    }

    return rows;
}
} // namespace

juce::MemoryBlock png::encode (const juce::Image& image)
{
    if (! image.isValid())
        return {};

    const auto rows = rowsOf (image);
    // compressBound gives zlib's worst-case output size; compress2 then lowers packedSize to the
    // bytes it actually wrote, and only that many go into IDAT.
    auto packedSize = compressBound ((uLong) rows.getSize());
    juce::MemoryBlock packed (packedSize);

    // compress2 writes a zlib stream, header and checksum included, which is the form an IDAT
    // chunk holds; 6 is the compression level.
    if (compress2 (static_cast<Bytef*> (packed.getData()), &packedSize, static_cast<const Bytef*> (rows.getData()), (uLong) rows.getSize(), 6) != Z_OK)
        return {};

    juce::MemoryOutputStream out;
    const unsigned char signature[] { 0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n' };
    out.write (signature, sizeof (signature));

    juce::MemoryOutputStream header;
    putBigEndian (header, (std::uint32_t) image.getWidth());
    putBigEndian (header, (std::uint32_t) image.getHeight());
    const unsigned char format[] { 8, (unsigned char) (image.hasAlphaChannel() ? 6 : 2), 0, 0, 0 }; // 8 bits, RGB(A), deflate, no filter, not interlaced
    header.write (format, sizeof (format));

    putChunk (out, "IHDR", header.getData(), header.getDataSize());
    putChunk (out, "IDAT", packed.getData(), packedSize);
    putChunk (out, "IEND", nullptr, 0);
    return out.getMemoryBlock();
}
