#pragma once

// The processor's state blocks: what the state tests restore and what seeds the fuzzer of the
// state restore, made in one place.

#include <juce_core/juce_core.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <vector>

namespace statetest
{
using Bytes = std::vector<unsigned char>;

/** A state block written by hand: the magic, a count and the values, little-endian. */
inline Bytes makeBlock (std::int32_t count, const std::vector<float>& values, std::uint32_t magic = 0x564B5331)
{
    juce::MemoryOutputStream out;
    out.writeInt (static_cast<int> (magic));
    out.writeInt (count);
    for (float v : values)
        out.writeFloat (v);
    auto* data = static_cast<const unsigned char*> (out.getData());
    return Bytes (data, data + out.getDataSize());
}

inline const std::vector<float> distinct { 0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 0.7f, 0.8f, 0.9f, 1.0f };

struct RestoreCase
{
    const char* name;
    Bytes block;
    int restoredCount; // values 0 .. restoredCount - 1 come from `distinct`
    std::vector<std::pair<int, float>> exceptions {}; // indices with another expected value (0.05 = kept)
    std::optional<int> announcedSize {}; // the size handed over, where it is not the block's own
};

inline Bytes cut (Bytes b, size_t size)
{
    b.resize (size);
    return b;
}

inline Bytes withValue (Bytes b, int index, float value)
{
    std::memcpy (b.data() + 8 + 4 * index, &value, 4); // the test machine is little-endian
    return b;
}

inline const auto full = makeBlock (10, distinct);

// Every kind of short, foreign or damaged block, beside whole ones.
inline std::vector<RestoreCase> restoreCases()
{
    return {
        RestoreCase { "null", {}, 0 },
        RestoreCase { "null announced as 48 bytes", {}, 0, {}, 48 },
        RestoreCase { "full block announced as 7 bytes", full, 0, {}, 7 },
        RestoreCase { "full block announced as minus 1 byte", full, 0, {}, -1 },
        RestoreCase { "seven bytes", cut (full, 7), 0 },
        RestoreCase { "header only", cut (full, 8), 0 },
        RestoreCase { "foreign magic", makeBlock (10, distinct, 0x31534B56), 0 },
        RestoreCase { "zero count", makeBlock (0, distinct), 0 },
        RestoreCase { "negative count", makeBlock (-3, distinct), 0 },
        RestoreCase { "count three", makeBlock (3, distinct), 3 },
        RestoreCase { "count twelve", makeBlock (12, { 0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 0.7f, 0.8f, 0.9f, 1.0f, 0.5f, 0.5f }), 10 },
        RestoreCase { "cut to 28 bytes", cut (full, 28), 5 },
        RestoreCase { "cut to 30 bytes", cut (full, 30), 5, { { 5, 0.0f } } },
        RestoreCase { "full", full, 10 },
        RestoreCase { "not a number", withValue (full, 9, std::numeric_limits<float>::quiet_NaN()), 9 },
        RestoreCase { "infinite", withValue (full, 2, std::numeric_limits<float>::infinity()), 10, { { 2, 0.05f } } },
        RestoreCase { "mono above its range", withValue (full, 9, 7.0f), 9, { { 9, 1.0f } } },
        RestoreCase { "mono below its range", withValue (full, 9, -3.0f), 9, { { 9, 0.0f } } },
    };
}
} // namespace statetest
