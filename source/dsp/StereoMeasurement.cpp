#include "StereoMeasurement.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr double sumDecay = 0.9995; // time constant of about 2000 samples
constexpr double productFloor = 1e-20;
} // namespace

StereoMeasurement::Reading StereoMeasurement::process (float* left, float* right, int numFrames, bool foldToMono) noexcept
{
    Reading reading;
    double ll = sums.ll, rr = sums.rr, lr = sums.lr;

    // One pass: the fold, the peaks and the sums in the same loop.
    for (int i = 0; i < numFrames; ++i)
    {
        float l = left[i], r = right[i];

        if (foldToMono)
        {
            const float sum = (l + r) * 0.5f;
            right[i] = left[i] = l = r = sum;
        }

        // NaN never compares greater, so it never raises a peak.
        if (std::abs (l) > reading.peakLeft)
            reading.peakLeft = std::abs (l);
        if (std::abs (r) > reading.peakRight)
            reading.peakRight = std::abs (r);

        // A non-finite frame would poison the running sums for good; skip it.
        if (std::isfinite (l) && std::isfinite (r))
        {
            const auto dl = static_cast<double> (l), dr = static_cast<double> (r);
            ll = ll * sumDecay + dl * dl;
            rr = rr * sumDecay + dr * dr;
            lr = lr * sumDecay + dl * dr;
        }
    }

    const float lastLeft = left[numFrames - 1], lastRight = right[numFrames - 1];
    reading.mid = (lastLeft + lastRight) * 0.5f;
    reading.side = (lastLeft - lastRight) * 0.5f;

    if (std::max (reading.peakLeft, reading.peakRight) < StereoMeasurement::silenceGate)
    {
        reading.gated = true;
        ll = rr = lr = 0.0;
    }
    else
    {
        double product = ll * rr;
        if (! (product > productFloor))
            product = productFloor;

        reading.correlation = static_cast<float> (std::clamp (lr / std::sqrt (product), -1.0, 1.0));
    }

    sums = { ll, rr, lr };
    return reading;
}
