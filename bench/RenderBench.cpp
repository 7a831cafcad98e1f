// qvscope-render on a five-minute stereo 48 kHz file with --json, in WAV and in FLAC (and a 5.1
// programme of it in WAV against ffmpeg), as a
// multiple of real time: everything the command does for one input, reading and decoding the
// file, playing it through the processor, the full report (bands, loudness of the file and of
// its fold, the delivery check), and drawing and writing the window. Beside it, in the same
// run, decoding alone, so that the share of the time spent decoding shows what the analysis
// itself costs; and eight such files with -j 1 and -j 2. Last, parts of the analysis alone on
// a minute of the same mix in memory: the true peak (the renderer's own and libebur128's), the
// loudness and the bands. And first, the field's reference beside it: the whole qvscope-render
// process against ffmpeg's ebur128 filter with true peak on the same file, in turns, as a ratio.

#include "analysis/Loudness.h"
#include "analysis/TruePeak.h"
#include "dsp/BandMeter.h"
#include "reading/AudioInput.h"
#include "run/Render.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_events/juce_events.h>

#include <benchmark/benchmark.h>
#include <ebur128.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <ostream>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr double seconds = 300.0;

struct Files
{
    juce::File dir = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("qvscope-render-bench", {}, false);

    Files()
    {
        dir.createDirectory();

        // A stereo mix: a shared bass with a small phase offset, a different voice on each
        // side and some uncorrelated noise, written in blocks to keep memory small.
        juce::WavAudioFormat wav;
        juce::FlacAudioFormat flac;
        write (wav, "mix.wav");
        write (flac, "mix.flac");
        write (wav, "mix-5.1.wav", juce::AudioChannelSet::create5point1());
    }

    ~Files() { dir.deleteRecursively(); }

    // A 5.1 programme carries the mix on its fronts, the same mix lower on its centre and
    // surrounds, and the bass on its LFE.
    void write (juce::AudioFormat& format, const char* name, const juce::AudioChannelSet& layout = juce::AudioChannelSet::stereo()) const
    {
        auto stream = dir.getChildFile (name).createOutputStream();
        std::unique_ptr<juce::AudioFormatWriter> writer (format.createWriterFor (stream.release(), sampleRate, layout, 24, {}, 0));
        juce::AudioBuffer<float> block (layout.size(), 48000);
        juce::Random random (11);
        const auto twoPi = juce::MathConstants<double>::twoPi;

        for (juce::int64 start = 0; start < (juce::int64) (seconds * sampleRate); start += block.getNumSamples())
        {
            for (int i = 0; i < block.getNumSamples(); ++i)
            {
                const auto t = (double) (start + i) / sampleRate;
                const auto bass = 0.4 * std::sin (twoPi * 60.0 * t);
                const auto bassShifted = 0.4 * std::sin (twoPi * 60.0 * t + 0.4);
                const auto left = bass + 0.2 * std::sin (twoPi * 330.0 * t) + 0.05 * random.nextDouble();
                const auto right = bassShifted + 0.2 * std::sin (twoPi * 277.2 * t) - 0.05 * random.nextDouble();
                block.setSample (0, i, (float) left);
                block.setSample (1, i, (float) right);

                for (int channel = 2; channel < block.getNumChannels(); ++channel)
                    block.setSample (channel, i, (float) (channel == 3 ? bass : 0.5 * (channel % 2 == 0 ? left : right)));
            }

            writer->writeFromAudioSampleBuffer (block, 0, block.getNumSamples());
        }
    }
};

const Files* benchFiles = nullptr;

const Files& files()
{
    return *benchFiles;
}

struct NullBuffer : std::streambuf
{
    int overflow (int c) override { return c; }
};

// Runs `once` for each iteration, timed by the wall clock, and reports the time as a multiple of
// real time for `audioSeconds` of audio handled each time.
template <typename Once>
void timeAgainstRealTime (benchmark::State& state, double audioSeconds, Once&& once)
{
    double total = 0.0;

    for (auto _ : state)
    {
        const auto start = std::chrono::steady_clock::now();
        once();
        const auto elapsed = std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime (elapsed);
        total += elapsed;
    }

    state.counters["times_real_time"] = audioSeconds / (total / (double) state.iterations());
}

void BM_RenderJson (benchmark::State& state, const char* name)
{
    const auto input = files().dir.getChildFile (name).getFullPathName();
    const auto picture = files().dir.getChildFile (juce::String (name) + ".png").getFullPathName();
    NullBuffer nothing;
    std::ostream out (&nothing);

    timeAgainstRealTime (state, seconds, [&]
                         {
                             if (runRenderer ({ input, "--json", "-o", picture }, out, out, false) != 0)
                                 state.SkipWithError ("the render failed"); });
}
} // namespace

// The whole qvscope-render process (-j 1, the JSON report and the window) against the field's
// loudness meter alone, ffmpeg's ebur128 filter with true peak, on the same file: each run as
// a process, in turns, `rounds` times; the medians' ratio is what the report is worth in time.
// The render uses more than one core for one file; the machine should be otherwise idle.
double processSeconds (const juce::StringArray& command)
{
    juce::ChildProcess process;
    const auto start = std::chrono::steady_clock::now();

    if (! process.start (command, 0) || ! process.waitForProcessToFinish (600000) || process.getExitCode() > 1)
        return -1.0;

    return std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
}

double median (std::vector<double> values)
{
    std::sort (values.begin(), values.end());
    return values[values.size() / 2];
}

void BM_AgainstFfmpegEbur128 (benchmark::State& state, const char* name)
{
    constexpr int rounds = 7;
    const auto input = files().dir.getChildFile (name).getFullPathName();
    const auto picture = files().dir.getChildFile (juce::String (name) + ".png").getFullPathName();
    const juce::StringArray ours { QVSCOPE_RENDER_PROGRAM, "-j", "1", "--json", "-o", picture, input };
    const juce::StringArray peer { "ffmpeg", "-nostdin", "-v", "error", "-i", input, "-af", "ebur128=peak=true", "-f", "null", "-" };

    for (auto _ : state)
    {
        std::vector<double> oursSeconds, peerSeconds;

        // A first round of each, not counted, reads the file into memory for both.
        processSeconds (ours);
        processSeconds (peer);

        for (int round = 0; round < rounds; ++round)
        {
            oursSeconds.push_back (processSeconds (ours));
            peerSeconds.push_back (processSeconds (peer));
        }

        if (std::min (*std::min_element (oursSeconds.begin(), oursSeconds.end()), *std::min_element (peerSeconds.begin(), peerSeconds.end())) < 0.0)
        {
            state.SkipWithError ("a run failed (is ffmpeg installed?)");
            return;
        }

        state.SetIterationTime (median (oursSeconds));
        state.counters["qvscope_render_s"] = median (oursSeconds);
        state.counters["ffmpeg_ebur128_s"] = median (peerSeconds);
        state.counters["ratio"] = median (peerSeconds) / median (oursSeconds);
    }
}

// Reading and decoding the file alone, block by block as the renderer reads it.
void BM_DecodeOnly (benchmark::State& state, const char* name)
{
    const std::filesystem::path input (files().dir.getChildFile (name).getFullPathName().toStdString());
    juce::AudioBuffer<float> block (2, 512);

    timeAgainstRealTime (state, seconds, [&]
                         {
                             juce::String error;
                             auto audio = AudioInput::open (input, {}, error);

                             if (audio == nullptr)
                                 state.SkipWithError (error.toRawUTF8());
                             else
                                 while (audio->read (block, 512) > 0)
                                     benchmark::DoNotOptimize (block.getReadPointer (0)); });
}

// Eight copies of the WAV file in one run, with `jobs` analysed at once.
void BM_EightFiles (benchmark::State& state)
{
    juce::StringArray args;

    for (int i = 0; i < 8; ++i)
    {
        const auto copy = files().dir.getChildFile ("copy" + juce::String (i) + ".wav");

        if (! copy.existsAsFile())
            files().dir.getChildFile ("mix.wav").copyFileTo (copy);

        args.add (copy.getFullPathName());
    }

    args.addArray ({ "--json", "-o", files().dir.getChildFile ("pictures").getFullPathName(), "-j", juce::String (state.range (0)) });
    NullBuffer nothing;
    std::ostream out (&nothing);

    timeAgainstRealTime (state, 8.0 * seconds, [&]
                         {
                             if (runRenderer (args, out, out, false) != 0)
                                 state.SkipWithError ("the render failed"); });
}

// A minute of the mix in memory, for the parts of the analysis timed alone.
const juce::AudioBuffer<float>& minuteOfTheMix()
{
    static const auto minute = []
    {
        juce::AudioBuffer<float> audio (2, (int) (60.0 * sampleRate));
        juce::String error;
        auto input = AudioInput::open (std::filesystem::path (files().dir.getChildFile ("mix.wav").getFullPathName().toStdString()), {}, error);

        if (input == nullptr || input->read (audio, audio.getNumSamples()) != audio.getNumSamples())
            audio.setSize (0, 0);

        return audio;
    }();

    return minute;
}

// Times `measure` over the minute of the mix, handed over 512 frames at a time as the renderer
// hands them over, as a multiple of real time.
template <typename Measure>
void timeOverTheMinute (benchmark::State& state, Measure&& measure)
{
    const auto& minute = minuteOfTheMix();

    if (minute.getNumSamples() == 0)
    {
        state.SkipWithError ("the mix could not be read");
        return;
    }

    timeAgainstRealTime (state, 60.0, [&]
                         { measure (minute); });
}

template <typename Add>
void inBlocks (const juce::AudioBuffer<float>& audio, Add&& add)
{
    for (int i = 0; i < audio.getNumSamples(); i += 512)
        add (i, std::min (512, audio.getNumSamples() - i));
}

// The true peak alone, the renderer's own and libebur128's (handed the frames interleaved, as
// it needs them).
void BM_TruePeakAlone (benchmark::State& state, bool library)
{
    const auto& minute = minuteOfTheMix();
    std::vector<float> interleaved ((size_t) (2 * minute.getNumSamples()));

    for (int i = 0; i < minute.getNumSamples(); ++i)
        for (int channel = 0; channel < 2; ++channel)
            interleaved[(size_t) (2 * i + channel)] = minute.getSample (channel, i);

    timeOverTheMinute (state,
                       [&] (const juce::AudioBuffer<float>& audio)
                       {
                           double peak = 0.0;

                           if (library)
                           {
                               auto* meter = ebur128_init (2, (unsigned long) sampleRate, EBUR128_MODE_TRUE_PEAK);
                               inBlocks (audio, [&] (int i, int frames)
                                         { ebur128_add_frames_float (meter, interleaved.data() + 2 * i, (size_t) frames); });
                               ebur128_true_peak (meter, 0, &peak);
                               ebur128_destroy (&meter);
                           }
                           else
                           {
                               TruePeak meter (sampleRate, 2);
                               inBlocks (audio, [&] (int i, int frames)
                                         {
                                             const float* channels[] { audio.getReadPointer (0, i), audio.getReadPointer (1, i) };
                                             meter.add (channels, frames); });
                               peak = meter.decibels (0);
                           }

                           benchmark::DoNotOptimize (peak);
                       });
}

// The two measurements of the full report that cost most, each alone: the loudness of the file
// and of its fold, with its true peak, and the engine's bands.
void BM_LoudnessAlone (benchmark::State& state)
{
    timeOverTheMinute (state,
                       [] (const juce::AudioBuffer<float>& audio)
                       {
                           Loudness loudness (sampleRate, 2);
                           inBlocks (audio, [&] (int i, int frames)
                                     {
                                         const juce::AudioBuffer<float> block (const_cast<float* const*> (audio.getArrayOfReadPointers()), 2, i, frames);
                                         loudness.add (block, frames); });
                           benchmark::DoNotOptimize (loudness.measure().integrated);
                       });
}

void BM_BandsAlone (benchmark::State& state)
{
    timeOverTheMinute (state,
                       [] (const juce::AudioBuffer<float>& audio)
                       {
                           BandMeter bands;
                           bands.prepare (sampleRate);
                           inBlocks (audio, [&] (int i, int frames)
                                     { bands.process (audio.getReadPointer (0, i), audio.getReadPointer (1, i), frames); });
                           benchmark::DoNotOptimize (bands.read());
                       });
}

BENCHMARK_CAPTURE (BM_AgainstFfmpegEbur128, wav, "mix.wav")->Iterations (1)->UseManualTime()->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (BM_AgainstFfmpegEbur128, flac, "mix.flac")->Iterations (1)->UseManualTime()->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (BM_AgainstFfmpegEbur128, wav_5_1, "mix-5.1.wav")->Iterations (1)->UseManualTime()->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (BM_DecodeOnly, wav, "mix.wav")->Iterations (5)->UseManualTime()->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (BM_DecodeOnly, flac, "mix.flac")->Iterations (5)->UseManualTime()->Unit (benchmark::kMillisecond);
BENCHMARK (BM_EightFiles)->Arg (1)->Arg (2)->Iterations (1)->UseManualTime()->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (BM_RenderJson, wav, "mix.wav")->Iterations (5)->UseManualTime()->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (BM_RenderJson, flac, "mix.flac")->Iterations (5)->UseManualTime()->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (BM_TruePeakAlone, ours, false)->Iterations (5)->UseManualTime()->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (BM_TruePeakAlone, libebur128, true)->Iterations (5)->UseManualTime()->Unit (benchmark::kMillisecond);
BENCHMARK (BM_LoudnessAlone)->Iterations (5)->UseManualTime()->Unit (benchmark::kMillisecond);
BENCHMARK (BM_BandsAlone)->Iterations (5)->UseManualTime()->Unit (benchmark::kMillisecond);

// The framework is set up before and shut down after every benchmark, and so are the files.
int main (int argc, char** argv)
{
    benchmark::Initialize (&argc, argv);
    juce::ScopedJuceInitialiser_GUI gui;
    const Files made;
    benchFiles = &made;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
