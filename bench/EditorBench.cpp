// The editor's cost on the message thread: one full paint of the window with a full
// history of a real stereo signal, against a plain fill of the same image in the same
// run, and one timer tick that takes in 1024 new frames.

#include "PluginEditor.h"
#include "PluginProcessor.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <memory>

namespace
{
constexpr double tickMs = 16.0;

// A stereo mix: a shared bass with a small phase offset, a different voice on each side
// and some uncorrelated noise.
void fillStereoBlock (juce::AudioBuffer<float>& buffer, juce::int64& position, juce::Random& random)
{
    const auto twoPi = juce::MathConstants<double>::twoPi;

    for (int i = 0; i < buffer.getNumSamples(); ++i, ++position)
    {
        const auto t = (double) position / 48000.0;
        const auto bass = 0.42 * std::sin (twoPi * 110.0 * t);
        const auto bassShifted = 0.42 * std::sin (twoPi * 110.0 * t + 0.5);
        buffer.setSample (0, i, (float) (bass + 0.22 * std::sin (twoPi * 330.0 * t) + 0.04 * random.nextDouble()));
        buffer.setSample (1, i, (float) (bassShifted + 0.22 * std::sin (twoPi * 277.2 * t) - 0.04 * random.nextDouble()));
    }
}

struct Rig
{
    juce::ScopedJuceInitialiser_GUI gui;
    TessavikScopeProcessor processor;
    std::unique_ptr<TessavikScopeEditor> editor;
    juce::AudioBuffer<float> block { 2, 768 };
    juce::MidiBuffer midi;
    juce::int64 position = 0;
    juce::Random random { 7 };

    Rig()
    {
        processor.setPlayConfigDetails (2, 2, 48000.0, 768);
        processor.prepareToPlay (48000.0, 768);
        editor = std::make_unique<TessavikScopeEditor> (processor);
        editor->stopTimer();
        editor->settings.reset(); // never touch the user's settings file

        // 768 frames per tick, as at 48 kHz: the history is full after six ticks.
        for (int tick = 0; tick < 8; ++tick)
            feedAndTick (768);
    }

    void feedAndTick (int frames)
    {
        block.setSize (2, frames, false, false, true);
        fillStereoBlock (block, position, random);
        processor.processBlock (block, midi);
        editor->timerCallback();
    }
};

Rig& rig()
{
    static Rig instance;
    return instance;
}

// Times one call as the iteration's manual time, in milliseconds.
double timedIteration (benchmark::State& state, const std::function<void()>& call)
{
    const auto start = std::chrono::steady_clock::now();
    call();
    const auto elapsed = std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
    state.SetIterationTime (elapsed);
    return elapsed * 1000.0;
}

double millisecondsPerCall (int iterations, const std::function<void()>& call)
{
    const auto start = std::chrono::steady_clock::now();

    for (int i = 0; i < iterations; ++i)
        call();

    return std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - start).count() / iterations;
}

void BM_EditorPaint (benchmark::State& state)
{
    auto& r = rig();
    const auto width = (int) state.range (0);
    const auto height = (int) std::nearbyint ((float) (width * 760) / 1180.0f);
    r.editor->setSize (width, height);

    juce::Image image (juce::Image::ARGB, width, height, true, juce::SoftwareImageType());

    const auto paintOnce = [&]
    {
        juce::Graphics g (image);
        r.editor->paintEntireComponent (g, true);
    };

    const auto fillOnce = [&]
    {
        juce::Graphics g (image);
        g.fillAll (juce::Colour (0xFF0B1018));
    };

    paintOnce(); // the first paint at a size renders its static layers

    const auto fillMs = millisecondsPerCall (50, fillOnce);
    double paintMsTotal = 0.0;

    for (auto _ : state)
        paintMsTotal += timedIteration (state, paintOnce);

    const auto paintMs = paintMsTotal / (double) state.iterations();
    state.counters["paint_ms"] = paintMs;
    state.counters["share_of_tick"] = paintMs / tickMs;
    state.counters["fill_ms"] = fillMs;
    state.counters["paint_over_fill"] = paintMs / fillMs;
    state.counters["history"] = r.editor->historyCount;
}

void BM_EditorTimerCallback1024 (benchmark::State& state)
{
    auto& r = rig();
    double msTotal = 0.0;

    for (auto _ : state)
    {
        r.block.setSize (2, 1024, false, false, true);
        fillStereoBlock (r.block, r.position, r.random);
        r.processor.processBlock (r.block, r.midi);

        msTotal += timedIteration (state, [&r]
                                   { r.editor->timerCallback(); });
    }

    const auto tickCallMs = msTotal / (double) state.iterations();
    state.counters["tick_ms"] = tickCallMs;
    state.counters["share_of_tick"] = tickCallMs / tickMs;
}
} // namespace

BENCHMARK (BM_EditorPaint)->Arg (1180)->Arg (1888)->UseManualTime()->Unit (benchmark::kMillisecond);
BENCHMARK (BM_EditorTimerCallback1024)->UseManualTime()->Unit (benchmark::kMicrosecond);

BENCHMARK_MAIN();
