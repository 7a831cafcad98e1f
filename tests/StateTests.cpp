/*
 * These tests check the processor's saved state and how it is restored. stateOf copies what
 * getStateInformation writes into a byte vector, and valuesOf reads each parameter's normalised
 * value in getParameters order. Both are compared against blocks built with makeBlock and with the
 * shared restoreCases table. The parameterised suite first sets every parameter to 0.05. It then
 * restores a case's block with that case's announced size and expects the first restoredCount
 * values from distinct, plus any listed exceptions, with all other values unchanged. A final test
 * checks that each restored value is reported to listeners under its own index.
 */
#include "PluginProcessor.h"
#include "StateBlocks.h"

#include <gtest/gtest.h>

namespace
{
using namespace statetest;

Bytes stateOf (TessavikScopeProcessor& p)
{
    juce::MemoryBlock block;
    p.getStateInformation (block);
    auto* data = static_cast<const unsigned char*> (block.getData());
    return Bytes (data, data + block.getSize());
}

std::vector<float> valuesOf (TessavikScopeProcessor& p)
{
    std::vector<float> values;
    for (auto* param : p.getParameters())
        values.push_back (param->getValue());
    return values;
}

// 48 bytes is an 8-byte header plus ten 4-byte values.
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
    // A value at index k starts at byte 8 + 4 × k, so these ranges hold indices 2, 3, 4 and 9.
    EXPECT_EQ (Bytes (s.begin() + 16, s.begin() + 20), (Bytes { 0x00, 0x00, 0x00, 0x3F }));
    EXPECT_EQ (Bytes (s.begin() + 20, s.begin() + 24), (Bytes { 0x00, 0x00, 0x00, 0x3F }));
    EXPECT_EQ (Bytes (s.begin() + 24, s.begin() + 28), (Bytes { 0x00, 0x00, 0x80, 0x3F }));
    EXPECT_EQ (Bytes (s.begin() + 44, s.begin() + 48), (Bytes { 0x00, 0x00, 0x80, 0x3F }));
}

TEST (StateBlock, SavingReplacesTheDestination)
{
    TessavikScopeProcessor p;
    // Starting from 500 filled bytes, a size of 48 shows that the old contents are replaced, not
    // appended to.
    juce::MemoryBlock block (500, true);
    block.fillWith (0xAB);
    p.getStateInformation (block);
    EXPECT_EQ (block.getSize(), 48u);
}

TEST (StateBlock, RoundTripKeepsEveryValue)
{
    TessavikScopeProcessor source;
    // 48 is the full size of a 10-value block from makeBlock.
    source.setStateInformation (makeBlock (10, distinct).data(), 48);
    ASSERT_EQ (valuesOf (source), distinct);

    const auto saved = stateOf (source);
    TessavikScopeProcessor restored;
    restored.setStateInformation (saved.data(), static_cast<int> (saved.size()));
    EXPECT_EQ (valuesOf (restored), distinct);
    EXPECT_TRUE (restored.mono->get());
}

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

    // For example, "full block announced as 7 bytes" passes all 48 bytes but a size of 7. Cases
    // without an announced size pass the block's own length.
    const auto size = c.announcedSize.value_or (static_cast<int> (c.block.size()));
    // The "null" cases hand the processor a null pointer, once with a size of 48.
    p.setStateInformation (c.block.empty() ? nullptr : c.block.data(), size);

    // For example, "cut to 30 bytes" takes indices 0 to 4 from distinct, and its exception sets
    // index 5 to 0.0.
    auto expected = before;
    for (int i = 0; i < c.restoredCount; ++i)
        expected[static_cast<size_t> (i)] = distinct[static_cast<size_t> (i)];
    for (auto [index, value] : c.exceptions)
        expected[static_cast<size_t> (index)] = value;

    EXPECT_EQ (valuesOf (p), expected);
}

INSTANTIATE_TEST_SUITE_P (
    StateBlock,
    Restoring,
    ::testing::ValuesIn (restoreCases()),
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

    // A 2-value block must give exactly two notifications, in index order, and none for the
    // parameters it does not hold.
    EXPECT_EQ (recorder.changes, (std::vector<std::pair<int, float>> { { 0, 0.25f }, { 1, 0.75f } }));
}

} // namespace
