#pragma once

#include <juce_graphics/juce_graphics.h>

#include <array>
#include <cstdint>

#if defined(__SSE2__) || defined(_M_X64)
    #define QVSCOPE_DOT_BLEND_SSE2 1
    #include <emmintrin.h>
#else
    #define QVSCOPE_DOT_BLEND_SSE2 0
#endif

// Blending one premultiplied colour into rows of RGB pixels through a coverage mask, with
// the framework's own arithmetic for a filled shape (PixelRGB::blend with an extra alpha).
// For a given mask the result is exactly what the renderer gives. The masks themselves are
// the renderer's coverage of a dot at the nearest sixteenth of a pixel, so a picture of
// dots differs from one drawn shape by shape only where a dot's position was rounded, and
// where blending many dots in bands instead of one after another rounds differently.
//
// Masks are kept per channel byte: three equal levels for each pixel, in the pixel's memory
// layout, 0 = not covered and 255 = fully covered (the renderer's full coverage, which it
// blends as 256/256). Laid out like that, a row of pixels is a plain row of bytes that can
// be blended sixteen at a time.
namespace DotBlend
{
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

#if QVSCOPE_DOT_BLEND_SSE2
        // Eight bytes of a row as 16-bit lanes, the first of them being byte p of a pixel
        for (size_t p = 0; p < 3; ++p)
        {
            const auto v = [this, p] (size_t lane)
            { return (short) byteValue[(p + lane) % 3]; };
            lanesFrom[p] = _mm_setr_epi16 (v (0), v (1), v (2), v (3), v (4), v (5), v (6), v (7));
        }

        alphaLanes = _mm_set1_epi16 ((short) alpha);
#endif
    }

    juce::uint32 alpha;
    juce::uint32 byteValue[3] {}; // the colour's channels in a pixel's byte order

#if QVSCOPE_DOT_BLEND_SSE2
    __m128i lanesFrom[3];
    __m128i alphaLanes;
#endif
};

// One byte of a pixel; the mask level 255 stands for full coverage.
forcedinline juce::uint8 blendByte (juce::uint32 destination, juce::uint32 value, juce::uint32 alpha, juce::uint32 mask) noexcept
{
    const auto level = mask == 255 ? 256u : mask;
    const auto inverse = 256 - ((level * alpha) >> 8);

    // Never above 255 for a premultiplied colour (value <= alpha), so no clamping is needed.
    return (juce::uint8) (((level * value) >> 8) + ((destination * inverse) >> 8));
}

// Blends `pixels` pixels, touching no byte outside them.
inline void blendRowExact (juce::uint8* line, const juce::uint8* mask, int pixels, const Colour& colour) noexcept
{
    for (int i = 0; i < pixels; ++i, line += 3, mask += 3)
        for (size_t c = 0; c < 3; ++c)
            line[c] = blendByte (line[c], colour.byteValue[c], colour.alpha, mask[c]);
}

// Blends `pixels` pixels in whole groups of 16 bytes: the bytes after the last pixel, up to
// the end of its group, must belong to the image, and their mask must be readable and 0
// (a level of 0 leaves a byte exactly as it was).
inline void blendRowWide (juce::uint8* line, const juce::uint8* mask, int pixels, const Colour& colour) noexcept
{
#if QVSCOPE_DOT_BLEND_SSE2
    const auto zero = _mm_setzero_si128();
    const auto full = _mm_set1_epi16 (255);
    const auto one = _mm_set1_epi16 (256);

    const auto half = [&] (__m128i destination, __m128i maskBytes, __m128i value)
    {
        // mask 255 -> 256: subtracting the all-ones compare result adds 1
        const auto level = _mm_sub_epi16 (maskBytes, _mm_cmpeq_epi16 (maskBytes, full));
        const auto inverse = _mm_sub_epi16 (one, _mm_srli_epi16 (_mm_mullo_epi16 (level, colour.alphaLanes), 8));
        return _mm_add_epi16 (_mm_srli_epi16 (_mm_mullo_epi16 (level, value), 8),
                              _mm_srli_epi16 (_mm_mullo_epi16 (destination, inverse), 8));
    };

    const auto bytes = 3 * pixels;

    // A group of 16 bytes starts at byte `phase` of a pixel, and its second half 8 bytes on.
    for (int offset = 0, phase = 0; offset < bytes; offset += 16, phase = phase == 2 ? 0 : phase + 1)
    {
        // A last group of at most 8 bytes is blended as a half group.
        if (bytes - offset <= 8)
        {
            const auto destination = _mm_loadl_epi64 (reinterpret_cast<const __m128i*> (line + offset));
            const auto maskBytes = _mm_loadl_epi64 (reinterpret_cast<const __m128i*> (mask + offset));
            const auto low = half (_mm_unpacklo_epi8 (destination, zero), _mm_unpacklo_epi8 (maskBytes, zero), colour.lanesFrom[(size_t) phase]);
            _mm_storel_epi64 (reinterpret_cast<__m128i*> (line + offset), _mm_packus_epi16 (low, zero));
            break;
        }

        const auto destination = _mm_loadu_si128 (reinterpret_cast<const __m128i*> (line + offset));
        const auto maskBytes = _mm_loadu_si128 (reinterpret_cast<const __m128i*> (mask + offset));

        const auto low = half (_mm_unpacklo_epi8 (destination, zero), _mm_unpacklo_epi8 (maskBytes, zero), colour.lanesFrom[(size_t) phase]);
        const auto high = half (_mm_unpackhi_epi8 (destination, zero), _mm_unpackhi_epi8 (maskBytes, zero), colour.lanesFrom[(size_t) (phase == 0 ? 2 : phase - 1)]);

        _mm_storeu_si128 (reinterpret_cast<__m128i*> (line + offset), _mm_packus_epi16 (low, high));
    }
#else
    blendRowExact (line, mask, pixels, colour);
#endif
}
} // namespace DotBlend
