// The window's cost on the message thread, per display tick of a moving stereo signal:
// a tick with the partial repaint it asks for, against a whole repaint of the same window
// (what every tick cost when the window was repainted whole) and a plain fill of the same
// image, all measured in the same run. Painting goes through a stand-in for the host's
// window that clears and paints the asked-for areas as the framework's Linux peer does.

#include "Headless.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <functional>
#include <memory>
#include <thread>

namespace
{
constexpr double tickMs = 16.0;
constexpr int framesPerTick = 768; // 16 ms at 48 kHz

// The window at a width and content scale, in the correlation panel's design view or BANDS,
// with a full history of the test mix
struct Rig
{
    Rig (int width, float contentScale, bool bands = false)
        : window (prepared (processor), 48000.0, { width, headless::heightFor (width) })
        , editor (window.getEditor())
    {
        editor.setBandsShown (bands);
        screen = std::make_unique<headless::HostScreen> (editor, contentScale);

        for (int tick = 0; tick < 8; ++tick)
            playTick();

        screen->paintPending();
    }

    static TessavikScopeProcessor& prepared (TessavikScopeProcessor& p)
    {
        p.setPlayConfigDetails (2, 2, 48000.0, framesPerTick);
        p.prepareToPlay (48000.0, framesPerTick);
        return p;
    }

    // A tick's worth of audio through the processor and one tick of the window
    void playTick()
    {
        process (block);
        window.played (played);
    }

    void process (juce::AudioBuffer<float>& audio)
    {
        mix.fill (audio);
        processor.processBlock (audio, midi);
        played += audio.getNumSamples();
    }

    TessavikScopeProcessor processor;
    headless::HeadlessEditor window;
    TessavikScopeEditor& editor;
    headless::StereoTestMix mix { 48000.0 };
    juce::AudioBuffer<float> block { 2, framesPerTick };
    juce::MidiBuffer midi;
    juce::int64 played = 0;
    std::unique_ptr<headless::HostScreen> screen;
};

// Times one call as the iteration's manual time; returns it in milliseconds.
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

double fillMilliseconds (const headless::HostScreen& screen)
{
    juce::Image image (juce::Image::ARGB, screen.getWidth(), screen.getHeight(), true, juce::SoftwareImageType());

    return millisecondsPerCall (50, [&image]
                                {
                                    juce::Graphics g (image);
                                    g.fillAll (juce::Colour (0xFF0B1018)); });
}

void report (benchmark::State& state, double msTotal, double fillMs)
{
    const auto ms = msTotal / (double) state.iterations();
    state.counters["ms"] = ms;
    state.counters["share_of_tick"] = ms / tickMs;
    state.counters["over_fill"] = ms / fillMs;
}

float contentScaleOf (const benchmark::State& state) { return (float) state.range (1) / 100.0f; }
bool bandsOf (const benchmark::State& state) { return state.range (2) != 0; }

// What a tick costs now: the display update, then the repaint of what it asked for. Back to
// back, everything the tick touches stays in the processor's caches; paced, the ticks start
// 16 ms apart as in a window, and each finds less of it there.
void tickAndPartialRepaint (benchmark::State& state, bool paced)
{
    Rig rig ((int) state.range (0), contentScaleOf (state), bandsOf (state));
    const auto fillMs = fillMilliseconds (*rig.screen);
    double msTotal = 0.0, repaintedShare = 0.0, areas = 0.0;
    auto nextTick = std::chrono::steady_clock::now();

    for (auto _ : state)
    {
        rig.process (rig.block);

        if (paced)
        {
            std::this_thread::sleep_until (nextTick);
            nextTick = std::chrono::steady_clock::now() + std::chrono::milliseconds ((int) tickMs);
        }

        msTotal += timedIteration (state, [&rig, &repaintedShare, &areas]
                                   {
            rig.editor.timerCallback();

            const auto repainted = rig.screen->paintPending();
            areas += repainted.getNumRectangles();

            for (const auto& area : repainted)
                repaintedShare += (double) area.getWidth() * area.getHeight() / ((double) rig.screen->getWidth() * rig.screen->getHeight()); });
    }

    report (state, msTotal, fillMs);
    state.counters["repainted_share"] = repaintedShare / (double) state.iterations();
    state.counters["areas"] = areas / (double) state.iterations();
}

void BM_TickAndPartialRepaint (benchmark::State& state) { tickAndPartialRepaint (state, false); }
void BM_TickAndPartialRepaintPaced (benchmark::State& state) { tickAndPartialRepaint (state, true); }

// What a tick cost when it repainted the whole window: the same update, then everything.
void BM_TickAndWholeRepaint (benchmark::State& state)
{
    Rig rig ((int) state.range (0), contentScaleOf (state), bandsOf (state));
    const auto fillMs = fillMilliseconds (*rig.screen);
    double msTotal = 0.0;

    for (auto _ : state)
    {
        rig.process (rig.block);

        msTotal += timedIteration (state, [&rig]
                                   {
            rig.editor.timerCallback();
            rig.editor.repaint();
            rig.screen->paintPending(); });
    }

    report (state, msTotal, fillMs);
}

// The display update alone, taking in 1024 new frames
void BM_EditorTimerCallback1024 (benchmark::State& state)
{
    Rig rig (TessavikScopeEditor::designWidth, 1.0f);
    juce::AudioBuffer<float> block (2, 1024);
    double msTotal = 0.0;

    for (auto _ : state)
    {
        rig.process (block);

        msTotal += timedIteration (state, [&rig]
                                   { rig.editor.timerCallback(); });
    }

    const auto ms = msTotal / (double) state.iterations();
    state.counters["tick_ms"] = ms;
    state.counters["share_of_tick"] = ms / tickMs;
}

// Widths, content scales in percent, and the correlation panel's view (1 for BANDS)
void displays (benchmark::internal::Benchmark* b)
{
    b->ArgNames ({ "width", "scale", "bands" });

    constexpr int designWidth = TessavikScopeEditor::designWidth;

    for (const auto bands : { 0, 1 })
        b->Args ({ designWidth, 100, bands })->Args ({ 1888, 100, bands })->Args ({ designWidth, 200, bands });
}
} // namespace

BENCHMARK (BM_TickAndPartialRepaint)->Apply (displays)->UseManualTime()->Unit (benchmark::kMillisecond);
BENCHMARK (BM_TickAndPartialRepaintPaced)->Apply (displays)->Iterations (250)->UseManualTime()->Unit (benchmark::kMillisecond); // 4 s each
BENCHMARK (BM_TickAndWholeRepaint)->Apply (displays)->UseManualTime()->Unit (benchmark::kMillisecond);
BENCHMARK (BM_EditorTimerCallback1024)->UseManualTime()->Unit (benchmark::kMicrosecond);

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI gui;
    benchmark::Initialize (&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
