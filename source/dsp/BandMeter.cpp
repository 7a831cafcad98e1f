#include "BandMeter.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

// 1 for an infinity or a NaN, whose exponent bits are all set; 0 for a number. In bits, so
// that a loop of it vectorises.
static std::uint32_t isNotANumber (float sample) noexcept
{
    std::uint32_t bits;
    std::memcpy (&bits, &sample, sizeof (bits));
    return (bits & 0x7f800000u) == 0x7f800000u ? 1u : 0u;
}

void BandMeter::prepare (double sampleRate) noexcept
{
    prepared = sampleRate > 0.0 && std::isfinite (sampleRate);
    splitter.prepare (prepared ? sampleRate : 0.0);
    statistics.prepare (prepared ? sampleRate : 0.0, splitter.getNumBandsInRange());
}

void BandMeter::process (const float* left, const float* right, int numFrames) noexcept
{
    if (! prepared)
        return;

    for (int start = 0; start < numFrames; start += chunkFrames)
    {
        const auto end = std::min (numFrames, start + chunkFrames);
        int kept = 0;

        // Nearly every chunk holds only numbers, and is taken whole by loops the compiler
        // vectorises; one with a sample that is not a number is gone through frame by frame.
        std::uint32_t notNumbers = 0;

        for (int i = start; i < end; ++i)
            notNumbers |= isNotANumber (left[i]) | isNotANumber (right[i]);

        if (notNumbers == 0)
        {
            for (int i = start; i < end; ++i)
                input[i - start] = StereoFrame { left[i], right[i] };

            kept = end - start;
        }
        else
        {
            // Every frame is written, and only the finite ones are kept: no branch to mispredict.
            for (int i = start; i < end; ++i)
            {
                input[kept] = StereoFrame { left[i], right[i] };
                kept += std::isfinite (left[i]) && std::isfinite (right[i]) ? 1 : 0;
            }
        }

        splitter.process (input, bands, kept);
        statistics.add (input, bands, kept);
    }
}
