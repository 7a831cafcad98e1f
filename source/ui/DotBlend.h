#pragma once

#include <juce_graphics/juce_graphics.h>

#include <array>
#include <cstdint>

// Blending one premultiplied colour into rows of RGB pixels through coverage levels, with
// the framework's own arithmetic for a filled shape (PixelRGB::blend with an extra alpha).
// For given levels the result is exactly what the renderer gives. The levels themselves are
// the renderer's coverage of a dot at the nearest sixteenth of a pixel, so a picture of
// dots differs from one drawn shape by shape only where a dot's position was rounded, and
// where blending many dots in strips of rows instead of one after another rounds differently.
//
// Levels are kept per channel byte: three equal levels for each pixel, in the pixel's memory
// layout, from 0 (not covered) to 256 (fully covered: the renderer blends its full coverage,
// 255, as 256/256). Laid out like that, a row of pixels is a plain row of bytes that can be
// blended eight or sixteen at a time. A level is stored times 128 (up to 32768), so that a
// 16-bit high multiply by twice a byte's value gives (level x value) >> 8 in one instruction.
namespace DotBlend
{
using Level = std::uint16_t;

constexpr int levelScale = 128;

/** The stored level for a coverage of 0 to 255, as the renderer blends it. */
constexpr Level levelFor (juce::uint8 coverage) noexcept { return Level ((coverage == 255 ? 256 : coverage) * levelScale); }

// The byte of a PixelRGB that holds red, green and blue, in memory order (0 red, 1 green, 2 blue)
inline const std::array<int, 3>& channelOrder() noexcept
{
    static const auto order = []
    {
        juce::PixelRGB pixel;
        pixel.setARGB (0xff, 0, 1, 2);
        const auto* bytes = reinterpret_cast<const juce::uint8*> (&pixel);
        return std::array<int, 3> { bytes[0], bytes[1], bytes[2] };
    }();

    return order;
}

struct Colour
{
    explicit Colour (juce::PixelARGB premultiplied) noexcept
        : alpha (premultiplied.getAlpha())
    {
        const juce::uint32 channels[] { premultiplied.getRed(), premultiplied.getGreen(), premultiplied.getBlue() };
        const auto& order = channelOrder();

        for (size_t i = 0; i < 3; ++i)
            byteValue[i] = channels[order[i]];

        for (size_t phase = 0; phase < 3; ++phase)
            for (size_t lane = 0; lane < 16; ++lane)
                doubledValueLanes[phase][lane] = (std::uint16_t) (2 * byteValue[(phase + lane) % 3]);
    }

    juce::uint32 alpha;
    juce::uint32 byteValue[3] {}; // the colour's channels in a pixel's byte order

    // Sixteen bytes of a row from byte `phase` of a pixel on, twice the channel value per byte
    alignas (32) std::uint16_t doubledValueLanes[3][16] {};
};

// One byte of a pixel.
forcedinline juce::uint8 blendByte (juce::uint32 destination, juce::uint32 value, juce::uint32 alpha, juce::uint32 storedLevel) noexcept
{
    const auto level = storedLevel / levelScale;
    const auto inverse = 256 - ((level * alpha) >> 8);

    // Never above 255 for a premultiplied colour (value <= alpha), so no clamping is needed.
    return (juce::uint8) (((level * value) >> 8) + ((destination * inverse) >> 8));
}

// Blends `pixels` pixels, touching no byte outside them.
inline void blendRowExact (juce::uint8* line, const Level* levels, int pixels, const Colour& colour) noexcept
{
    for (int i = 0; i < pixels; ++i, line += 3, levels += 3)
        for (size_t c = 0; c < 3; ++c)
            line[c] = blendByte (line[c], colour.byteValue[c], colour.alpha, levels[c]);
}

/** The rows of one sprite placed in an image. Each row is blended from its first to its
    last covered pixel in whole groups of 16 bytes: the bytes after the last pixel, up to the
    end of its group, must belong to the image, and their levels must be readable and 0 (a
    level of 0 leaves a byte exactly as it was).
*/
struct SpriteRows
{
    juce::uint8* line = nullptr; // the sprite's top-left pixel
    int lineStride = 0; // bytes from one image line to the next
    const Level* levels = nullptr; // the levels of the sprite's first row, from its left column
    int levelStride = 0; // levels from one sprite row to the next
    const std::uint8_t* spans = nullptr; // per row: first and one past the last covered column
    int firstRow = 0, endRow = 0;
};

/** Blends the rows with the widest instructions this processor has; every way gives the
    same bytes.
*/
void blendRows (const SpriteRows&, const Colour&) noexcept;

/** One way to blend the rows, for the tests that compare every way; null if this processor
    lacks its instructions.
*/
using RowsBlender = void (*) (const SpriteRows&, const Colour&) noexcept;
enum class Way
{
    portable,
    sse2,
    avx2
};
RowsBlender rowsBlender (Way) noexcept;
} // namespace DotBlend
