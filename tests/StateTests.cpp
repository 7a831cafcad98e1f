#include "PluginProcessor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <optional>

namespace
{
using Bytes = std::vector<unsigned char>;

Bytes stateOf (TessavikScopeProcessor& p)
{
    juce::MemoryBlock block;
    p.getStateInformation (block);
    auto* data = static_cast<const unsigned char*> (block.getData());
    return Bytes (data, data + block.getSize());
}

/** A state block written by hand: the magic, a count and the values, little-endian. */
Bytes makeBlock (std::int32_t count, const std::vector<float>& values, std::uint32_t magic = 0x564B5331)
{
    juce::MemoryOutputStream out;
    out.writeInt (static_cast<int> (magic));
    out.writeInt (count);
    for (float v : values)
        out.writeFloat (v);
    auto* data = static_cast<const unsigned char*> (out.getData());
    return Bytes (data, data + out.getDataSize());
}

std::vector<float> valuesOf (TessavikScopeProcessor& p)
{
    std::vector<float> values;
    for (auto* param : p.getParameters())
        values.push_back (param->getValue());
    return values;
}

const std::vector<float> distinct { 0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 0.7f, 0.8f, 0.9f, 1.0f };

TEST (StateBlock, FreshProcessorWritesFortyEightBytes)
{
    TessavikScopeProcessor p;
    Bytes expected { 0x31, 0x53, 0x4B, 0x56, 0x0A, 0x00, 0x00, 0x00 };
    expected.resize (48, 0x00);
    EXPECT_EQ (stateOf (p), expected);
}

TEST (StateBlock, ValuesSitAtTheirIndexLittleEndian)
{
    TessavikScopeProcessor p;
    *p.mono = true;
    p.prepareToPlay (48000.0, 512);

    const auto s = stateOf (p);
    ASSERT_EQ (s.size(), 48u);
    EXPECT_EQ (Bytes (s.begin() + 16, s.begin() + 20), (Bytes { 0x00, 0x00, 0x00, 0x3F }));
    EXPECT_EQ (Bytes (s.begin() + 20, s.begin() + 24), (Bytes { 0x00, 0x00, 0x00, 0x3F }));
    EXPECT_EQ (Bytes (s.begin() + 24, s.begin() + 28), (Bytes { 0x00, 0x00, 0x80, 0x3F }));
    EXPECT_EQ (Bytes (s.begin() + 44, s.begin() + 48), (Bytes { 0x00, 0x00, 0x80, 0x3F }));
}

TEST (StateBlock, SavingReplacesTheDestination)
{
    TessavikScopeProcessor p;
    juce::MemoryBlock block (500, true);
    block.fillWith (0xAB);
    p.getStateInformation (block);
    EXPECT_EQ (block.getSize(), 48u);
}

TEST (StateBlock, RoundTripKeepsEveryValue)
{
    TessavikScopeProcessor source;
    source.setStateInformation (makeBlock (10, distinct).data(), 48);
    ASSERT_EQ (valuesOf (source), distinct);

    const auto saved = stateOf (source);
    TessavikScopeProcessor restored;
    restored.setStateInformation (saved.data(), static_cast<int> (saved.size()));
    EXPECT_EQ (valuesOf (restored), distinct);
    EXPECT_TRUE (restored.mono->get());
}

struct RestoreCase
{
    const char* name;
    Bytes block;
    int restoredCount; // values 0 .. restoredCount - 1 come from `distinct`
    std::vector<std::pair<int, float>> exceptions {}; // indices with another expected value (0.05 = kept)
    std::optional<int> announcedSize {}; // the size handed over, where it is not the block's own
};

class Restoring : public ::testing::TestWithParam<RestoreCase>
{
};

TEST_P (Restoring, ChangesOnlyWhatTheBlockHolds)
{
    const auto& c = GetParam();
    TessavikScopeProcessor p;
    for (auto* param : p.getParameters())
        param->setValue (0.05f); // so that a value restored as 0.0 shows
    const auto before = valuesOf (p);

    const auto size = c.announcedSize.value_or (static_cast<int> (c.block.size()));
    p.setStateInformation (c.block.empty() ? nullptr : c.block.data(), size);

    auto expected = before;
    for (int i = 0; i < c.restoredCount; ++i)
        expected[static_cast<size_t> (i)] = distinct[static_cast<size_t> (i)];
    for (auto [index, value] : c.exceptions)
        expected[static_cast<size_t> (index)] = value;

    EXPECT_EQ (valuesOf (p), expected);
}

Bytes cut (Bytes b, size_t size)
{
    b.resize (size);
    return b;
}

Bytes withValue (Bytes b, int index, float value)
{
    std::memcpy (b.data() + 8 + 4 * index, &value, 4); // the test machine is little-endian
    return b;
}

const auto full = makeBlock (10, distinct);

INSTANTIATE_TEST_SUITE_P (
    StateBlock,
    Restoring,
    ::testing::Values (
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
        RestoreCase { "infinite", withValue (full, 2, std::numeric_limits<float>::infinity()), 10, { { 2, 0.05f } } }),
    [] (const auto& testInfo)
    { return juce::String (testInfo.param.name).replaceCharacter (' ', '_').toStdString(); });

TEST (StateBlock, RestoringNotifiesTheHostOfEachValue)
{
    struct Recorder : juce::AudioProcessorListener
    {
        void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float value) override { changes.emplace_back (index, value); }
        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
        std::vector<std::pair<int, float>> changes;
    } recorder;

    TessavikScopeProcessor p;
    p.addListener (&recorder);
    const auto block = makeBlock (2, { 0.25f, 0.75f });
    p.setStateInformation (block.data(), static_cast<int> (block.size()));
    p.removeListener (&recorder);

    EXPECT_EQ (recorder.changes, (std::vector<std::pair<int, float>> { { 0, 0.25f }, { 1, 0.75f } }));
}

} // namespace
