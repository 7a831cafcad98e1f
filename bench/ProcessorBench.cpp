// processBlock on 512-frame stereo blocks, with mono off and on, and without the bands,
// against a baseline that only copies the same two channels. Figures are per frame; the
// ratios at the end compare runs made in the same process, so they hold from machine to
// machine better than times. What the bands cost is the difference between processBlock with
// and without them, and the band meter timed on its own.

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
    processor.setBandsMeasured (state.range (1) != 0);

    for (auto _ : state)
    {
        processor.processBlock (buffer, midi);
        processor.resetFifo(); // keep the ring from filling, as the editor's drain would
        benchmark::DoNotOptimize (buffer.getWritePointer (0));
        benchmark::ClobberMemory();
    }

    state.SetItemsProcessed (state.iterations() * blockSize);
}

// The band meter on its own, in the widest lanes the processor has and in two lanes (SSE2 on
// x86-64), which it runs on where AVX2 is missing.
void BM_BandMeter (benchmark::State& state)
{
    const auto source = testSignal();
    BandMeter meter;
    meter.prepare (48000.0);

    const auto lanes = state.range (0) == 4 ? BandSplitter::Lanes::four : BandSplitter::Lanes::two;
    meter.setLanes (lanes);
    const auto running = lanes == BandSplitter::Lanes::four ? BandSplitter::widestLanes() : lanes;
    state.SetLabel (running == BandSplitter::Lanes::four ? "AVX2" : "two lanes");

    for (auto _ : state)
    {
        meter.process (source.getReadPointer (0), source.getReadPointer (1), blockSize);
        benchmark::DoNotOptimize (meter);
    }

    state.SetItemsProcessed (state.iterations() * blockSize);
}

BENCHMARK (BM_CopyTwoChannels);
BENCHMARK (BM_ProcessBlock)->Args ({ 0, 1 })->ArgNames ({ "mono", "bands" });
BENCHMARK (BM_ProcessBlock)->Args ({ 1, 1 })->ArgNames ({ "mono", "bands" });
BENCHMARK (BM_ProcessBlock)->Args ({ 0, 0 })->ArgNames ({ "mono", "bands" });
BENCHMARK (BM_BandMeter)->Arg (4)->ArgName ("lanes");
BENCHMARK (BM_BandMeter)->Arg (2)->ArgName ("lanes");

/** Prints the usual table and remembers nanoseconds per frame for each benchmark: with
    --benchmark_repetitions, the median. The time is the processor's, not the wall clock's: on
    a machine shared with other work the wall clock also counts the time others had. */
class RatioReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns (const std::vector<Run>& runs) override
    {
        for (const auto& run : runs)
        {
            const auto isMedian = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";

            if ((run.run_type == Run::RT_Iteration && run.iterations > 0) || isMedian)
                nsPerFrame[run.run_name.str()] = run.GetAdjustedCPUTime() / blockSize; // in ns
        }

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

    for (const char* name : { "BM_ProcessBlock/mono:0/bands:1", "BM_ProcessBlock/mono:1/bands:1", "BM_ProcessBlock/mono:0/bands:0", "BM_BandMeter/lanes:4", "BM_BandMeter/lanes:2" })
        if (auto it = r.find (name); it != r.end())
            std::cout << "  " << name << ": " << it->second << "  = " << it->second / baseline->second
                      << " x the copy baseline\n";

    const auto with = r.find ("BM_ProcessBlock/mono:0/bands:1"), without = r.find ("BM_ProcessBlock/mono:0/bands:0");

    if (with != r.end() && without != r.end() && without->second > 0.0)
        std::cout << "  the bands in processBlock: " << with->second - without->second << " ns a frame; processBlock with them costs "
                  << with->second / without->second << " x processBlock without\n";

    const auto four = r.find ("BM_BandMeter/lanes:4"), two = r.find ("BM_BandMeter/lanes:2");

    if (four != r.end() && two != r.end() && four->second > 0.0)
        std::cout << "  the band meter in two lanes takes " << two->second / four->second << " x as long as in the widest\n";

    return 0;
}
