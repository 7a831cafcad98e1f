#pragma once

/** What the meters show of a block: the peak of each channel, the stereo position of its last
    frame, and the phase correlation of the two channels over roughly the last 2000 samples.

    The correlation runs on from block to block in three sums that forget at 0.9995 a sample,
    whatever the sample rate; they are cleared by reset() and by any block whose louder peak
    stays under the silence gate, which then reads as no correlation at all (0).
*/
class StereoMeasurement
{
public:
    struct Reading
    {
        float peakLeft = 0.0f, peakRight = 0.0f; // largest magnitudes, not clipped
        float mid = 0.0f, side = 0.0f; // of the last frame, (l + r) / 2 and (l - r) / 2
        float correlation = 0.0f; // -1 to +1
        bool gated = false; // the block was silence and the sums are cleared
    };

    struct Sums
    {
        double ll = 0.0, rr = 0.0, lr = 0.0;
    };

    /** -90 dBFS: below this a block's louder peak counts as silence, and the measurement says
        nothing about the stereo image. */
    static constexpr float silenceGate = 3.16228e-5f;

    /** The correlation sums' time constant, in samples: a reading says what it should once
        the sums have seen this many since they were cleared. */
    static constexpr int timeConstantFrames = 2000;

    void reset() noexcept { sums = {}; }

    /** Measures a block of at least one frame. With `foldToMono` both channels are first
        replaced, in place, by (l + r) / 2; `left` and `right` may be the same channel. */
    Reading process (float* left, float* right, int numFrames, bool foldToMono) noexcept;

    const Sums& getSums() const noexcept { return sums; }

private:
    Sums sums;
};
