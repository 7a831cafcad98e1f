#include "BandSnapshot.h"

#include <cstddef>

namespace
{
template <typename Reading, typename Visit>
void forEachFigures (Reading& reading, Visit&& visit)
{
    for (std::size_t band = 0; band < reading.bands.size(); ++band)
        visit (band, reading.bands[band]);

    visit (reading.bands.size(), reading.whole);
}
} // namespace

void BandSnapshot::publish (const BandReading& reading) noexcept
{
    const auto start = sequence.load (std::memory_order_relaxed);
    sequence.store (start + 1, std::memory_order_relaxed);

    // Each field is stored with release: a reader that sees any new value also sees the odd
    // count stored before it, and so knows its copy is not whole. (Fences would do the same,
    // but ThreadSanitizer does not follow them.)
    forEachFigures (reading, [this] (std::size_t index, const BandFigures& from)
                    {
        auto& to = figures[index];
        to.correlation.store (from.correlation, std::memory_order_release);
        to.monoLossDb.store (from.monoLossDb, std::memory_order_release);
        to.active.store (from.active, std::memory_order_release); });

    sequence.store (start + 2, std::memory_order_release);
}

bool BandSnapshot::read (BandReading& reading) const noexcept
{
    for (int attempt = 0; attempt < maxReadAttempts; ++attempt)
    {
        const auto before = sequence.load (std::memory_order_acquire);

        if ((before & 1u) != 0)
            continue;

        BandReading copy;

        // Acquire pairs with the fields' release: a value from a later reading brings that
        // reading's odd count with it, which the second look at the count then sees.
        forEachFigures (copy, [this] (std::size_t index, BandFigures& to)
                        {
            const auto& from = figures[index];
            to.correlation = from.correlation.load (std::memory_order_acquire);
            to.monoLossDb = from.monoLossDb.load (std::memory_order_acquire);
            to.active = from.active.load (std::memory_order_acquire); });

        if (sequence.load (std::memory_order_relaxed) == before)
        {
            reading = copy;
            return true;
        }
    }

    return false;
}
