/*
 * Blends one premultiplied colour into rows of RGB bytes through stored coverage levels, with
 * three implementations that must give the same bytes. The portable one goes pixel by pixel
 * through blendRowExact. The SSE2 and AVX2 ones walk each row's covered span in 16-byte groups
 * through forEachGroup, which picks the colour's lane pattern for the pixel phase at which each
 * group starts and finishes a short tail as an eight-byte half group. rowsBlender hands out the
 * implementation for a Way, or null where it cannot run, and blendRows picks the widest available
 * once and reuses it.
 */
#include "DotBlend.h"

#if defined(__x86_64__) && defined(__GNUC__)
    // Only x86-64 with GCC-style builtins, where SSE2 is always present and AVX2 can be enabled
    // per function and tested at run time.
    #define QVSCOPE_DOT_BLEND_X86 1
    #include <immintrin.h>
#else
    #define QVSCOPE_DOT_BLEND_X86 0
#endif

namespace DotBlend
{
namespace
{
    void blendRowsPortable (const SpriteRows& rows, const Colour& colour) noexcept
    {
        for (int row = rows.firstRow; row < rows.endRow; ++row)
        {
            // Spans are in pixels, and each pixel is three bytes of both the line and its levels.
            const int start = rows.spans[2 * row], end = rows.spans[2 * row + 1];
            blendRowExact (rows.line + row * rows.lineStride + 3 * start, rows.levels + row * rows.levelStride + 3 * start, end - start, colour);
        }
    }

#if QVSCOPE_DOT_BLEND_X86
    forcedinline __m128i load16 (const void* source) noexcept
    {
        return _mm_loadu_si128 (static_cast<const __m128i*> (source));
    }

    // Eight bytes of a row as 16-bit lanes, each byte in the lane's high half. With levels
    // times 128 and doubled values, each high multiply is a product shifted right by 8.
    forcedinline __m128i blendEight (__m128i destinationHigh, __m128i levels, __m128i doubledValues, __m128i doubledAlpha) noexcept
    {
        // With a stored level of 256 x 128 = 32768 and alpha 255, the high multiply by 510 gives
        // 255, so inverse is 1, matching blendByte's 256 - ((256 x 255) >> 8).
        const auto inverse = _mm_sub_epi16 (_mm_set1_epi16 (256), _mm_mulhi_epu16 (levels, doubledAlpha));
        // The same numbers with value 255 over a byte of 200 give 255 + ((200 x 1) >> 8) = 255, as
        // blendByte does.
        return _mm_add_epi16 (_mm_mulhi_epu16 (levels, doubledValues), _mm_mulhi_epu16 (destinationHigh, inverse));
    }

    // The last group of a row when it holds at most 8 bytes
    forcedinline void blendHalfGroup (juce::uint8* line, const Level* levels, const std::uint16_t* doubledValues, __m128i doubledAlpha) noexcept
    {
        const auto zero = _mm_setzero_si128();
        // Only eight bytes are read and written, so a tail group touches no byte past its own
        // eight.
        const auto destination = _mm_unpacklo_epi8 (zero, _mm_loadl_epi64 (reinterpret_cast<const __m128i*> (line)));
        const auto blended = blendEight (destination, load16 (levels), load16 (doubledValues), doubledAlpha);
        _mm_storel_epi64 (reinterpret_cast<__m128i*> (line), _mm_packus_epi16 (blended, zero));
    }

    // Calls blendGroup (line, levels, doubledValues) for each whole group of 16 bytes of each row, and
    // blends a last group of at most 8 bytes as a half group.
    template <typename BlendGroup>
    forcedinline void forEachGroup (const SpriteRows& rows, const Colour& colour, BlendGroup&& blendGroup) noexcept
    {
        const auto doubledAlpha = _mm_set1_epi16 ((short) (2 * colour.alpha));

        for (int row = rows.firstRow; row < rows.endRow; ++row)
        {
            const int start = rows.spans[2 * row];
            const int bytes = 3 * (rows.spans[2 * row + 1] - start);
            auto* line = rows.line + row * rows.lineStride + 3 * start;
            const auto* levels = rows.levels + row * rows.levelStride + 3 * start;

            // A group of 16 bytes starts at byte `phase` of a pixel.
            for (int offset = 0, phase = 0; offset < bytes; offset += 16, phase = phase == 2 ? 0 : phase + 1)
            {
                // A tail of 1 to 8 bytes goes to the half group; one of 9 to 15 bytes is blended
                // as a full group, whose extra bytes rely on the level-0 padding that SpriteRows
                // requires.
                if (bytes - offset <= 8)
                {
                    // Sixteen bytes are five pixels and one byte, so each group starts one channel
                    // later than the last: phase runs 0, 1, 2, 0.
                    blendHalfGroup (line + offset, levels + offset, colour.doubledValueLanes[phase], doubledAlpha);
                    break;
                }

                blendGroup (line + offset, levels + offset, colour.doubledValueLanes[phase]);
            }
        }
    }

    void blendRowsSse2 (const SpriteRows& rows, const Colour& colour) noexcept
    {
        const auto zero = _mm_setzero_si128();
        const auto doubledAlpha = _mm_set1_epi16 ((short) (2 * colour.alpha));

        forEachGroup (rows, colour, [&] (juce::uint8* line, const Level* levels, const std::uint16_t* doubledValues)
                      {
                          // SSE2 widens the group into two halves of eight lanes and packs them
                          // back into 16 bytes.
                          const auto destination = load16 (line);
                          const auto low = blendEight (_mm_unpacklo_epi8 (zero, destination), load16 (levels), load16 (doubledValues), doubledAlpha);
                          const auto high = blendEight (_mm_unpackhi_epi8 (zero, destination), load16 (levels + 8), load16 (doubledValues + 8), doubledAlpha);
                          _mm_storeu_si128 (reinterpret_cast<__m128i*> (line), _mm_packus_epi16 (low, high)); });
    }

    // Only this function is compiled for AVX2, so it may run only after the processor check in
    // rowsBlender.
    __attribute__ ((target ("avx2"))) void blendRowsAvx2 (const SpriteRows& rows, const Colour& colour) noexcept
    {
        const auto doubledAlpha = _mm256_set1_epi16 ((short) (2 * colour.alpha));
        const auto full = _mm256_set1_epi16 (256);

        forEachGroup (
            rows, colour, [&](juce::uint8 * line, const Level* levels, const std::uint16_t* doubledValues) __attribute__ ((target ("avx2"))) {
                          // Widening and then shifting left by 8 puts each byte in its lane's high
                          // half, as the zero unpack does in the SSE2 path.
                          const auto destinationHigh = _mm256_slli_epi16 (_mm256_cvtepu8_epi16 (load16 (line)), 8);
                          const auto level = _mm256_loadu_si256 (reinterpret_cast<const __m256i*> (levels));
                          const auto inverse = _mm256_sub_epi16 (full, _mm256_mulhi_epu16 (level, doubledAlpha));
                          const auto blended = _mm256_add_epi16 (_mm256_mulhi_epu16 (level, _mm256_loadu_si256 (reinterpret_cast<const __m256i*> (doubledValues))),
                                                                 _mm256_mulhi_epu16 (destinationHigh, inverse));

                          // Packing works within each 128-bit half: bytes 0-7 land in the first
                          // quarter, bytes 8-15 in the third.
                          const auto packed = _mm256_packus_epi16 (blended, blended);
                          // Control 0x08 moves 64-bit quarters 0 and 2 into the low half, so the
                          // 16 blended bytes are stored in order.
                          _mm_storeu_si128 (reinterpret_cast<__m128i*> (line), _mm256_castsi256_si128 (_mm256_permute4x64_epi64 (packed, 0x08))); });
    }
#endif
} // namespace

RowsBlender rowsBlender (Way way) noexcept
{
    switch (way)
    {
        case Way::portable:
            return blendRowsPortable;

#if QVSCOPE_DOT_BLEND_X86
        case Way::sse2:
            return blendRowsSse2;

        case Way::avx2:
            __builtin_cpu_init(); // in case this runs before the library's constructors have
            // Without AVX2 this gives null, and blendRows moves on to SSE2.
            return __builtin_cpu_supports ("avx2") ? blendRowsAvx2 : nullptr;
#else
        case Way::sse2:
        case Way::avx2:
            // Elsewhere both wide ways report null, leaving only the portable one.
            break;
#endif
    }

    return nullptr;
}

void blendRows (const SpriteRows& rows, const Colour& colour) noexcept
{
    // A static local is initialised once, in a thread-safe way, so the processor is probed only on
    // the first call.
    static const auto fastest = []
    {
        for (const auto way : { Way::avx2, Way::sse2 })
            if (auto* blender = rowsBlender (way))
                return blender;

        return rowsBlender (Way::portable);
    }();

    fastest (rows, colour);
}
} // namespace DotBlend
