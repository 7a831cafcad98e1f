// processBlock on 512-frame stereo blocks, with mono off and on, against a baseline that
// only copies the same two channels. Figures are per frame; the ratios at the end compare
// runs made in the same process, so they hold from machine to machine better than times.

#include "PluginProcessor.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <iostream>
#include <map>

namespace
{
constexpr int blockSize = 512;

juce::AudioBuffer<float> testSignal()
{
    juce::AudioBuffer<float> b (2, blockSize);
    for (int i = 0; i < blockSize; ++i)
    {
        b.setSample (0, i, 0.5f * std::sin (0.031f * static_cast<float> (i)));
        b.setSample (1, i, 0.4f * std::sin (0.017f * static_cast<float> (i) + 1.0f));
    }
    return b;
}

void BM_CopyTwoChannels (benchmark::State& state)
{
    const auto source = testSignal();
    juce::AudioBuffer<float> out (2, blockSize);

    for (auto _ : state)
    {
        std::memcpy (out.getWritePointer (0), source.getReadPointer (0), sizeof (float) * blockSize);
        std::memcpy (out.getWritePointer (1), source.getReadPointer (1), sizeof (float) * blockSize);
        benchmark::DoNotOptimize (out.getWritePointer (0));
        benchmark::ClobberMemory();
    }

    state.SetItemsProcessed (state.iterations() * blockSize);
}

void BM_ProcessBlock (benchmark::State& state)
{
    const auto source = testSignal();
    auto buffer = source;
    juce::MidiBuffer midi;
    TessavikScopeProcessor processor;
    processor.prepareToPlay (48000.0, blockSize);
    *processor.mono = state.range (0) != 0;

    for (auto _ : state)
    {
        processor.processBlock (buffer, midi);
        processor.resetFifo(); // keep the ring from filling, as the editor's drain would
        benchmark::DoNotOptimize (buffer.getWritePointer (0));
        benchmark::ClobberMemory();
    }

    state.SetItemsProcessed (state.iterations() * blockSize);
}

BENCHMARK (BM_CopyTwoChannels);
BENCHMARK (BM_ProcessBlock)->Arg (0)->ArgName ("mono");
BENCHMARK (BM_ProcessBlock)->Arg (1)->ArgName ("mono");

/** Prints the usual table and remembers nanoseconds per frame for each benchmark. */
class RatioReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns (const std::vector<Run>& runs) override
    {
        for (const auto& run : runs)
            if (run.run_type == Run::RT_Iteration && run.iterations > 0)
                nsPerFrame[run.benchmark_name()] = run.GetAdjustedRealTime() / blockSize; // real time is in ns

        ConsoleReporter::ReportRuns (runs);
    }

    std::map<std::string, double> nsPerFrame;
};
} // namespace

int main (int argc, char** argv)
{
    benchmark::Initialize (&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks (&reporter);

    const auto& r = reporter.nsPerFrame;
    const auto baseline = r.find ("BM_CopyTwoChannels");

    if (baseline == r.end() || baseline->second <= 0.0)
        return 0;

    std::cout << "\nnanoseconds per frame (512-frame stereo blocks)\n";
    std::cout << "  copy two channels (baseline): " << baseline->second << "\n";

    for (const char* name : { "BM_ProcessBlock/mono:0", "BM_ProcessBlock/mono:1" })
        if (auto it = r.find (name); it != r.end())
            std::cout << "  " << name << ": " << it->second << "  = " << it->second / baseline->second
                      << " x the copy baseline\n";

    return 0;
}
