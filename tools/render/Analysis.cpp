/*
 * Plays one input through a real processor with the headless editor open, block by block, and
 * gathers the meter log, the loudness and the sample figures to the end of the input, plus a
 * snapshot of the window at the moment asked for. The input is a file, or the built-in stereo test
 * mix written into memory as a WAV. play() does the playing and returns what it measured in a
 * Played. analyse() turns that into a FileReport, judges it against the limits and adds warnings
 * about the input and about the moment asked for.
 */
#include "Analysis.h"

#include "AudioInput.h"
#include "Headless.h"
#include "Notation.h"
#include "Report.h"

#include <cmath>

namespace
{
// Four seconds of the built-in stereo test mix, as a WAV file in memory
juce::MemoryBlock makeTestSignal()
{
    constexpr double sampleRate = 48000.0;
    const auto frames = (int) (4.0 * sampleRate);
    juce::AudioBuffer<float> audio (2, frames);
    // The mix writes the same signal layout into both channels of the four-second buffer, using
    // its default seed.
    headless::StereoTestMix (sampleRate).fill (audio);

    juce::MemoryBlock wav;
    {
        // The writer takes the memory stream, which writes from the start of the block instead of
        // appending to it.
        std::unique_ptr<juce::AudioFormatWriter> writer (
            juce::WavAudioFormat().createWriterFor (new juce::MemoryOutputStream (wav, false), sampleRate, 2, 32, {}, 0));
        // The inner braces destroy the writer here, which finishes the WAV in the block before it
        // is returned.
        writer->writeFromAudioSampleBuffer (audio, 0, frames);
    }
    return wav;
}

// What one pass over the input leaves; the window stays null until its snapshot is taken.
struct Played
{
    std::unique_ptr<MeterLog> log;
    std::unique_ptr<Loudness> loudness;
    std::unique_ptr<SampleStatistics> samples;
    juce::Image window;
    double windowAtSeconds = 0.0;
};

// Plays the whole input through a processor with the editor open, ticking the editor only up
// to the moment the picture shows and measuring to the end.
Played play (AudioInput& input, const commandline::Options& options, const ProgressCallback& progress)
{
    const auto sampleRate = input.getSampleRate();
    const auto channels = input.getNumChannels();

    TessavikScopeProcessor processor;
    // The processor's buses get the input's channel count, 1 or 2, before it is prepared, so that
    // it processes exactly the channels read.
    processor.setPlayConfigDetails (channels, channels, sampleRate, options.block);
    processor.prepareToPlay (sampleRate, options.block);
    *processor.mono = options.mono;

    headless::HeadlessEditor editor (processor, sampleRate, options.size);
    // The meter log reads the processor after each block, so it sees the audio after any fold to
    // mono.
    Played played { std::make_unique<MeterLog> (sampleRate, channels, options.outOfPhase), std::make_unique<Loudness> (sampleRate, channels), std::make_unique<SampleStatistics> (sampleRate, channels), {}, 0.0 };

    // A moment past the end shows the end; a huge one must not overflow on the way.
    const auto pictureFrame = options.at && *options.at * sampleRate < (double) input.getLength() ? (juce::int64) std::llround (*options.at * sampleRate)
                                                                                                  : input.getLength();
    // One buffer is reused for every block.
    juce::AudioBuffer<float> buffer (channels, options.block);
    juce::MidiBuffer midi;

    for (;;)
    {
        // This restores the full block length that a short last read may have cut, without
        // reallocating.
        buffer.setSize (channels, options.block, false, false, true);
        const auto count = input.read (buffer, options.block);

        if (count == 0)
            break;

        // The buffer shrinks to the frames actually read and keeps them, so nothing past the input
        // is measured or processed.
        buffer.setSize (channels, count, true, false, true);

        // Loudness and the samples' figures are of the file as it is; the fold to mono is
        // measured beside it.
        played.loudness->add (buffer, count);
        played.samples->add (buffer, count);
        processor.processBlock (buffer, midi);
        // The meters are read after processing, from the processor and the processed buffer.
        played.log->add (processor, buffer, count);

        // Once the snapshot is taken, the editor is left alone while measuring goes on to the end.
        if (played.window.isNull())
        {
            // The ticks stop at pictureFrame even when the block runs past it: with 512-frame
            // blocks at 48 kHz and --at 1 s, the block ending at 48128 ticks only up to 48000.
            editor.played (juce::jmin (input.getPosition(), pictureFrame));

            if (input.getPosition() >= pictureFrame)
            {
                played.window = editor.snapshot();
                // The moment shown is pictureFrame, not the end of the block that reached it.
                played.windowAtSeconds = (double) pictureFrame / sampleRate;
            }
        }

        if (progress)
            progress (input.getPosition(), input.getLength());
    }

    // This is reached when the input stopped short of pictureFrame, for example a file cut before
    // the length its header announces.
    if (played.window.isNull()) // the file ended before the moment asked for
    {
        played.window = editor.snapshot();
        played.windowAtSeconds = (double) input.getPosition() / sampleRate;
    }

    return played;
}
} // namespace

std::optional<Analysis> analyse (const commandline::Job& job, const commandline::Options& options, const ProgressCallback& progress, juce::String& error)
{
    juce::MemoryBlock testSignal;

    // AudioInput::open may call the stream source more than once, so the test signal is made on
    // the first call and kept in testSignal. The memory stream reads that block without copying
    // it, so the block must outlive the input.
    auto input = job.file ? AudioInput::open (*job.file, error)
                          : AudioInput::open ([&testSignal]
                                              {
                                                  if (testSignal.isEmpty())
                                                      testSignal = makeTestSignal();

                                                  return std::make_unique<juce::MemoryInputStream> (testSignal, false); },
                                              error);

    if (input == nullptr)
        return std::nullopt;

    auto played = play (*input, options, progress);

    // No frames played means nothing was measured; any warnings the input collected are joined
    // into the error with "; ".
    if (played.log->getFrames() == 0)
    {
        error = "no audio could be read" + (input->getWarnings().isEmpty() ? juce::String() : ": " + input->getWarnings().joinIntoString ("; "));
        return std::nullopt;
    }

    FileReport r;
    r.name = job.name;
    r.path = job.file ? job.file->getFullPathName() : juce::String();
    r.format = input->getFormatName();
    r.sampleRate = input->getSampleRate();
    r.channels = input->getNumChannels();
    r.bitsPerSample = input->getBitsPerSample();
    r.isFloat = input->isFloatingPoint();
    r.frames = played.log->getFrames();
    r.mono = options.mono;
    r.block = options.block;
    r.figures = played.log->summarise();
    r.loudness = played.loudness->measure();
    r.samples = played.samples->summarise();
    // There is a verdict only where there are limits to judge against.
    r.verdict = judge (r.figures, r.loudness, r.channels, options.limits);
    r.window = played.window;
    r.windowAtSeconds = played.windowAtSeconds;
    r.windowPath = job.window.getFullPathName();

    if (job.timeline)
        r.timelinePath = job.timeline->getFullPathName();

    r.warnings = input->getWarnings();

    if (r.figures.nonFinite)
        r.warnings.add (report::notNumbers (*r.figures.nonFinite));

    // For example, --at 10 on a four-second input leaves windowAtSeconds at 4.0, so this warning
    // names the end.
    if (options.at && played.windowAtSeconds < *options.at)
        r.warnings.add ("--at " + juce::String (*options.at) + " s is past the end; the window shows the end, " + formatClock (played.windowAtSeconds, 3));

    return Analysis { std::move (r), std::move (played.log) };
}
