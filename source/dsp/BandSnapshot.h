#pragma once

#include "BandReading.h"

#include <array>
#include <atomic>
#include <cstdint>

/** The latest band reading, handed from the audio thread to any other without a lock: a
    sequence counter that is odd while a reading is being written (a sequence lock). The
    writer never waits; a reader that sees the counter move while it copies tries again.
    Every field is an atomic of its own, so that the copy a reader throws away is not a data
    race either; on x86 its stores and loads are plain moves all the same.
*/
class BandSnapshot
{
public:
    /** One writer only: the audio thread, or whoever prepares it while it is not running. */
    void publish (const BandReading& reading) noexcept;

    /** Copies the latest whole reading into `reading`; false, leaving it as it was, when the
        writer kept changing it through every attempt. */
    bool read (BandReading& reading) const noexcept;

    static constexpr int maxReadAttempts = 64;

private:
    struct Figures
    {
        std::atomic<float> correlation { 0.0f };
        std::atomic<float> monoLossDb { 0.0f };
        std::atomic<bool> active { false };
    };

    static_assert (std::atomic<float>::is_always_lock_free && std::atomic<bool>::is_always_lock_free);

    std::atomic<std::uint32_t> sequence { 0 };
    std::array<Figures, BandReading::numBands + 1> figures; // the bands, then the whole signal
};
