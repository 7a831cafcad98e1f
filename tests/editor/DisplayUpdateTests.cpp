// The 16 ms display update, driven tick by tick against a processor fed with blocks.

#include "EditorTestSupport.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <ostream>

using editortest::HostLog;
using editortest::Rig;

namespace
{
constexpr int history = TessavikScopeEditor::historySize;
}

//==============================================================================
TEST (DisplayUpdate, TimerRunsEverySixteenMillisecondsFromConstruction)
{
    TessavikScopeProcessor processor;
    const TessavikScopeEditor editor (processor, TessavikScopeEditor::SizeMemory::none);
    EXPECT_TRUE (editor.isTimerRunning());
    EXPECT_EQ (editor.getTimerInterval(), 16);
}

//==============================================================================
struct StartCase
{
    int blocksBeforeOpening;
    int lastFlowingTick;
};

class FlowingAndIdle : public testing::TestWithParam<StartCase>
{
};

// A new editor starts out Flowing whether or not audio runs; without blocks it turns Idle
// after 11 quiet ticks: on tick 12 for a processor that never ran, on tick 13 for one that
// has processed blocks before (its first tick sees the counter change).
TEST_P (FlowingAndIdle, IdleFollowsElevenQuietTicks)
{
    Rig rig (false);

    for (int i = 0; i < GetParam().blocksBeforeOpening; ++i)
        rig.playConstant (64, 0.25f, 0.25f);

    auto& editor = rig.open();

    for (int tick = 1; tick <= GetParam().lastFlowingTick; ++tick)
    {
        rig.tick();
        EXPECT_TRUE (editor.audioActive) << "tick " << tick;
    }

    rig.tick();
    EXPECT_FALSE (editor.audioActive);
    EXPECT_EQ (editor.scopePanel.historyCount, 0); // the Idle tick without frames clears everything
    EXPECT_EQ (editor.inputPanel.levelLeft, 0.0f);
    EXPECT_EQ (editor.correlationPanel.correlationDisplay, 0.0f);

    // A new block makes it Flowing again at once.
    rig.playConstant (64, 0.25f, 0.25f);
    rig.tick();
    EXPECT_TRUE (editor.audioActive);
    EXPECT_EQ (editor.scopePanel.historyCount, 64);
}

INSTANTIATE_TEST_SUITE_P (StartCases, FlowingAndIdle, testing::Values (StartCase { 0, 11 }, StartCase { 1, 12 }));

//==============================================================================
struct BlockCase
{
    double sampleRate; // 0: the host never said
    int frames;
    int quietFlowingTicks;
};

static void PrintTo (const BlockCase& c, std::ostream* out) { *out << c.frames << " frames at " << c.sampleRate << " Hz"; }

class FlowingAfterABlock : public testing::TestWithParam<BlockCase>
{
};

// The next block of a host comes one block's length later. Up to 12 ticks (192 ms) the 11
// quiet ticks bridge that wait as they are; a longer block counts as flowing for its own
// length in whole ticks and then the same 11, so the window does not empty between blocks.
TEST_P (FlowingAfterABlock, AudioFlowsForTheBlockLengthPlusElevenTicksThenClears)
{
    const auto [sampleRate, frames, quietFlowingTicks] = GetParam();
    Rig rig (false);
    rig.processor.setRateAndBufferSizeDetails (sampleRate, frames);
    rig.processor.prepareToPlay (sampleRate, frames);
    auto& editor = rig.open();

    rig.playConstant (frames, 0.5f, -0.5f);
    rig.tick();
    ASSERT_TRUE (editor.audioActive);
    const auto drained = std::min (frames, TessavikScopeProcessor::maxDrainFrames);

    for (int tick = 1; tick <= quietFlowingTicks; ++tick)
    {
        rig.tick();
        ASSERT_TRUE (editor.audioActive) << "quiet tick " << tick;
        ASSERT_EQ (editor.scopePanel.historyCount, drained + tick); // the last frame held
        ASSERT_FLOAT_EQ (editor.inputPanel.levelLeft, 0.5f);
    }

    rig.tick();
    EXPECT_FALSE (editor.audioActive);
    EXPECT_EQ (editor.scopePanel.historyCount, 0);
    EXPECT_EQ (editor.inputPanel.levelLeft, 0.0f);
    EXPECT_EQ (editor.correlationPanel.correlationDisplay, 0.0f);
}

INSTANTIATE_TEST_SUITE_P (BlockLengths,
                          FlowingAfterABlock,
                          testing::Values (BlockCase { 48000.0, 64, 11 }, // 1.3 ms
                                           BlockCase { 48000.0, 8192, 11 }, // 170.7 ms: 11 ticks
                                           BlockCase { 44100.0, 8192, 11 }, // 185.8 ms: 12 ticks
                                           BlockCase { 48000.0, 9216, 11 }, // 192 ms: 12 ticks exactly
                                           BlockCase { 48000.0, 9217, 24 }, // a frame more: 13 ticks
                                           BlockCase { 32000.0, 8192, 27 }, // 256 ms: 16 ticks
                                           BlockCase { 1000.0, 512, 43 }, // 512 ms: 32 ticks
                                           BlockCase { 1000.0, 8192, 523 }, // 8.192 s: 512 ticks
                                           BlockCase { 0.0, 8192, 11 })); // no rate, no length

//==============================================================================
TEST (DisplayUpdate, LevelRisesAtOnceAndReleasesByPointEightyEightPerTick)
{
    Rig rig;
    auto& editor = rig.open();

    rig.playConstant (512, 0.5f, -0.25f);
    rig.tick();
    EXPECT_FLOAT_EQ (editor.inputPanel.levelLeft, 0.5f);
    EXPECT_FLOAT_EQ (editor.inputPanel.levelRight, 0.25f);

    auto expected = 0.5f;

    for (int tick = 1; tick <= 20; ++tick)
    {
        rig.playConstant (512, 0.0f, 0.0f);
        rig.tick();
        expected *= 0.88f;
        ASSERT_NEAR (editor.inputPanel.levelLeft, expected, 1.0e-6f) << "tick " << tick;
    }

    // While audio flows the level never falls below the current peak.
    for (int tick = 0; tick < 30; ++tick)
    {
        rig.playConstant (512, 0.1f, 0.1f);
        rig.tick();
    }

    EXPECT_FLOAT_EQ (editor.inputPanel.levelLeft, 0.1f);
}

TEST (DisplayUpdate, HoldStaysNinetyTicksThenFallsThreePercentPerTick)
{
    Rig rig;
    auto& editor = rig.open();

    // A constant peak refreshes the hold on every tick.
    for (int tick = 0; tick < 120; ++tick)
    {
        rig.playConstant (512, 0.8f, 0.8f);
        rig.tick();
    }

    EXPECT_FLOAT_EQ (editor.inputPanel.holdLeft, 0.8f);
    EXPECT_EQ (editor.inputPanel.holdTicksLeft, 0);

    for (int tick = 1; tick <= 90; ++tick)
    {
        rig.playConstant (512, 0.1f, 0.1f);
        rig.tick();
        ASSERT_FLOAT_EQ (editor.inputPanel.holdLeft, 0.8f) << "tick " << tick;
    }

    rig.playConstant (512, 0.1f, 0.1f);
    rig.tick(); // the 91st tick after the last refresh
    EXPECT_FLOAT_EQ (editor.inputPanel.holdLeft, 0.8f * 0.97f);

    rig.playConstant (512, 0.1f, 0.1f);
    rig.tick();
    EXPECT_FLOAT_EQ (editor.inputPanel.holdLeft, 0.8f * 0.97f * 0.97f);
    EXPECT_FLOAT_EQ (editor.inputPanel.holdRight, editor.inputPanel.holdLeft);

    // The signal reaching the hold again refreshes it.
    rig.playConstant (512, 0.9f, 0.9f);
    rig.tick();
    EXPECT_FLOAT_EQ (editor.inputPanel.holdLeft, 0.9f);
    EXPECT_EQ (editor.inputPanel.holdTicksLeft, 0);
}

TEST (DisplayUpdate, CorrelationMovesAFifthOfTheWayPerTick)
{
    Rig rig;
    auto& editor = rig.open();
    EXPECT_EQ (editor.correlationPanel.correlationDisplay, 1.0f);

    // Opposite channels: the engine measures -1.
    auto expected = 1.0f;

    for (int tick = 1; tick <= 8; ++tick)
    {
        rig.play (
            512, [] (int i)
            { return std::sin ((float) i * 0.05f); },
            [] (int i)
            { return -std::sin ((float) i * 0.05f); });
        rig.tick();
        expected += (-1.0f - expected) * 0.2f;
        ASSERT_NEAR (editor.correlationPanel.correlationDisplay, expected, 1.0e-5f) << "tick " << tick;
    }
}

TEST (DisplayUpdate, FramesAppendOldestFirstAndOnlyTheNewest1024OfATickArrive)
{
    Rig rig;
    auto& editor = rig.open();

    rig.play (
        100, [] (int i)
        { return (float) i / 1000.0f; },
        [] (int i)
        { return -(float) i / 1000.0f; });
    rig.tick();
    ASSERT_EQ (editor.scopePanel.historyCount, 100);

    for (int i = 0; i < 100; ++i)
    {
        ASSERT_FLOAT_EQ (editor.scopePanel.historyLeft[history - 100 + i], (float) i / 1000.0f);
        ASSERT_FLOAT_EQ (editor.scopePanel.historyRight[history - 100 + i], -(float) i / 1000.0f);
    }

    EXPECT_EQ (editor.scopePanel.historyLeft[history - 101], 0.0f);

    // 1536 frames between two ticks (96 kHz): the oldest 512 are dropped.
    rig.play (
        1536, [] (int i)
        { return (float) i; },
        [] (int)
        { return 0.5f; });
    rig.tick();
    ASSERT_EQ (editor.scopePanel.historyCount, 1124);
    EXPECT_FLOAT_EQ (editor.scopePanel.historyLeft[history - 1024], 512.0f);
    EXPECT_FLOAT_EQ (editor.scopePanel.historyLeft[history - 1], 1535.0f);
    EXPECT_FLOAT_EQ (editor.scopePanel.historyLeft[history - 1025], 99.0f / 1000.0f);

    // The count stops at the history length.
    for (int tick = 0; tick < 5; ++tick)
    {
        rig.playConstant (1024, 0.1f, 0.2f);
        rig.tick();
    }

    EXPECT_EQ (editor.scopePanel.historyCount, history);
}

TEST (DisplayUpdate, QuietFlowingTicksRepeatTheLastFrameThenClear)
{
    Rig rig;
    auto& editor = rig.open();

    // The last frame (0.8, -0.8) is published as vectorX 0.9 and vectorY 0.5.
    rig.play (
        512, [] (int i)
        { return i == 511 ? 0.8f : 0.1f; },
        [] (int i)
        { return i == 511 ? -0.8f : 0.1f; });
    rig.tick();
    ASSERT_EQ (editor.scopePanel.historyCount, 512);
    const auto level = editor.inputPanel.levelLeft;

    for (int tick = 1; tick <= 11; ++tick)
    {
        rig.tick();
        ASSERT_TRUE (editor.audioActive);
        ASSERT_EQ (editor.scopePanel.historyCount, 512 + tick);
        ASSERT_NEAR (editor.scopePanel.historyLeft[history - 1], 0.8f, 1.0e-6f);
        ASSERT_NEAR (editor.scopePanel.historyRight[history - 1], -0.8f, 1.0e-6f);
        ASSERT_NEAR (editor.scopePanel.historyLeft[history - 2], 0.8f, 1.0e-6f);
        ASSERT_FLOAT_EQ (editor.inputPanel.levelLeft, level); // held by the last block's peak
    }

    rig.tick(); // 12th quiet tick: Idle, everything cleared at once
    EXPECT_FALSE (editor.audioActive);
    EXPECT_EQ (editor.scopePanel.historyCount, 0);
    EXPECT_EQ (editor.scopePanel.historyLeft[history - 1], 0.0f);
    EXPECT_EQ (editor.inputPanel.levelLeft, 0.0f);
    EXPECT_EQ (editor.inputPanel.holdLeft, 0.0f);
    EXPECT_EQ (editor.inputPanel.holdTicksLeft, 0);
    EXPECT_EQ (editor.correlationPanel.correlationDisplay, 0.0f);
    EXPECT_EQ (editor.lastBlockCount, rig.processor.blockCounter.load());
    EXPECT_EQ (editor.staleTicks, 12);
}

// The meter parameters stay at their defaults (all 0) until the processor runs: the held
// frame is (-2, 0) and the correlation heads for -1, until the 12th tick turns it Idle.
TEST (DisplayUpdate, UnpreparedProcessorHoldsFramesAtItsDefaultMeterValues)
{
    Rig rig (false);
    auto& editor = rig.open();
    auto correlation = 1.0f;

    for (int tick = 1; tick <= 11; ++tick)
    {
        rig.tick();
        correlation += (-1.0f - correlation) * 0.2f;
        ASSERT_TRUE (editor.audioActive) << "tick " << tick;
        ASSERT_EQ (editor.scopePanel.historyCount, tick);

        for (int i = history - tick; i < history; ++i)
        {
            ASSERT_FLOAT_EQ (editor.scopePanel.historyLeft[i], -2.0f) << "tick " << tick << ", frame " << i;
            ASSERT_FLOAT_EQ (editor.scopePanel.historyRight[i], 0.0f) << "tick " << tick << ", frame " << i;
        }

        ASSERT_NEAR (editor.correlationPanel.correlationDisplay, correlation, 1.0e-6f) << "tick " << tick;
    }

    rig.tick();
    EXPECT_FALSE (editor.audioActive);
    EXPECT_EQ (editor.scopePanel.historyCount, 0);
    EXPECT_EQ (editor.correlationPanel.correlationDisplay, 0.0f);
}

TEST (DisplayUpdate, FramesArrivingWhileIdleAreAppendedButTheMetersOnlyRelease)
{
    Rig rig;
    auto& editor = rig.open();

    rig.playConstant (512, 0.5f, 0.5f);
    rig.tick();
    rig.tick (10); // quiet but still Flowing
    ASSERT_FLOAT_EQ (editor.inputPanel.levelLeft, 0.5f);
    const auto correlation = editor.correlationPanel.correlationDisplay;

    // Frames without a new block count (as when a tick reads the FIFO before it sees the
    // counter move): appended, but the meters only release.
    juce::AudioBuffer<float> frames (2, 32);
    frames.clear();
    rig.processor.pushToFifo (frames);
    rig.tick();
    ASSERT_TRUE (editor.audioActive); // 11th quiet tick
    rig.processor.pushToFifo (frames);
    rig.tick();

    EXPECT_FALSE (editor.audioActive);
    EXPECT_EQ (editor.scopePanel.historyCount, 512 + 10 + 32 + 32);
    EXPECT_FLOAT_EQ (editor.inputPanel.levelLeft, 0.5f * 0.88f);
    EXPECT_FLOAT_EQ (editor.inputPanel.holdLeft, 0.5f);
    EXPECT_EQ (editor.correlationPanel.correlationDisplay, correlation);
}

// Frames arriving while Idle release the meters tick after tick: the level falls by 0.88,
// a hold keeps its timing (level for 90 ticks, then 3 % per tick), a hold at 0 stays there
// and the correlation keeps its value.
TEST (DisplayUpdate, IdleFramesReleaseTheMetersWithTheHoldKeepingItsTiming)
{
    Rig rig;
    auto& editor = rig.open();
    rig.tick (12); // the processor never runs: Idle from the 12th tick
    ASSERT_FALSE (editor.audioActive);

    editor.inputPanel.levelLeft = 0.5f;
    editor.inputPanel.holdLeft = 0.6f;
    editor.inputPanel.holdTicksLeft = 88;
    editor.inputPanel.holdTicksRight = 40; // with holdRight at 0
    editor.correlationPanel.correlationDisplay = 0.3f;

    struct Expected
    {
        float level, hold;
        int holdTicks;
    };

    const Expected ticks[] {
        { 0.5f * 0.88f, 0.6f, 89 },
        { 0.5f * 0.88f * 0.88f, 0.6f, 90 },
        { 0.5f * 0.88f * 0.88f * 0.88f, 0.6f * 0.97f, 91 },
        { 0.5f * 0.88f * 0.88f * 0.88f * 0.88f, 0.6f * 0.97f * 0.97f, 92 },
    };

    juce::AudioBuffer<float> frames (2, 16);
    frames.clear();

    for (size_t tick = 0; tick < std::size (ticks); ++tick)
    {
        rig.processor.pushToFifo (frames);
        rig.tick();
        ASSERT_FALSE (editor.audioActive);
        EXPECT_FLOAT_EQ (editor.inputPanel.levelLeft, ticks[tick].level) << "tick " << tick + 1;
        EXPECT_FLOAT_EQ (editor.inputPanel.holdLeft, ticks[tick].hold) << "tick " << tick + 1;
        EXPECT_EQ (editor.inputPanel.holdTicksLeft, ticks[tick].holdTicks) << "tick " << tick + 1;
    }

    EXPECT_EQ (editor.scopePanel.historyCount, 4 * 16);
    EXPECT_EQ (editor.inputPanel.holdRight, 0.0f);
    EXPECT_EQ (editor.inputPanel.holdTicksRight, 0);
    EXPECT_EQ (editor.correlationPanel.correlationDisplay, 0.3f);
}

TEST (DisplayUpdate, MonoButtonMirrorsTheParameterWithoutWritingIt)
{
    Rig rig;
    rig.processor.mono->setValueNotifyingHost (1.0f);
    auto& editor = rig.open();
    EXPECT_TRUE (editor.monoButton.getToggleState()); // opens on, nothing written

    HostLog log (*rig.processor.mono);
    *rig.processor.mono = false; // the host switches it off

    log.events.clear();
    rig.tick();
    EXPECT_FALSE (editor.monoButton.getToggleState());

    static_cast<juce::AudioProcessorParameter*> (rig.processor.mono)->setValue (1.0f); // a plain store, no notification
    rig.tick();
    EXPECT_TRUE (editor.monoButton.getToggleState());
    EXPECT_TRUE (log.events.empty());
}
