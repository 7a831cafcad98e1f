#include "BandMeter.h"

#include <algorithm>
#include <cmath>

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

        // Every frame is written, and only the finite ones are kept: no branch to mispredict.
        for (int i = start; i < end; ++i)
        {
            input[kept] = StereoFrame { left[i], right[i] };
            kept += std::isfinite (left[i]) && std::isfinite (right[i]) ? 1 : 0;
        }

        splitter.process (input, bands, kept);
        statistics.add (input, bands, kept);
    }
}
