#pragma once

// What the band measurement's four-lane code shares. Its functions are compiled for AVX2 and
// FMA one by one, and called only once BandSplitter::widestLanes() has found them: the rest of
// the plug-in runs on any x86-64 processor.

#if defined(__x86_64__)

    #include "BandSplitter.h"

    #include <immintrin.h>

    #define QVSCOPE_FOUR_LANES __attribute__ ((target ("avx2,fma")))

namespace fourlanes
{
/** Two stereo frames in one register: `lower` in lanes 0 and 1, `upper` in lanes 2 and 3. */
QVSCOPE_FOUR_LANES static inline __m256d join (StereoFrame lower, StereoFrame upper) noexcept
{
    return _mm256_set_m128d ((__m128d) upper, (__m128d) lower);
}

QVSCOPE_FOUR_LANES static inline StereoFrame lowerOf (__m256d x) noexcept { return (StereoFrame) _mm256_castpd256_pd128 (x); }
QVSCOPE_FOUR_LANES static inline StereoFrame upperOf (__m256d x) noexcept { return (StereoFrame) _mm256_extractf128_pd (x, 1); }
} // namespace fourlanes

#endif
