#include "analysis/Analysis.h"

#include "Headless.h"
#include "analysis/ChannelBalance.h"
#include "analysis/Downmix.h"
#include "analysis/Findings.h"
#include "analysis/LfeContent.h"
#include "analysis/Loudness.h"
#include "analysis/SampleStatistics.h"
#include "analysis/Verdict.h"
#include "common/Notation.h"
#include "model/Channels.h"
#include "reading/AudioInput.h"
#include "reading/ReadAhead.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <limits>
#include <thread>

namespace
{
// Four seconds of the built-in stereo test mix, as a WAV file in memory
juce::MemoryBlock makeTestSignal()
{
    constexpr double sampleRate = 48000.0;
    const auto frames = (int) (4.0 * sampleRate);
    juce::AudioBuffer<float> audio (2, frames);
    headless::StereoTestMix (sampleRate).fill (audio);

    juce::MemoryBlock wav;
    {
        std::unique_ptr<juce::AudioFormatWriter> writer (
            juce::WavAudioFormat().createWriterFor (new juce::MemoryOutputStream (wav, false), sampleRate, 2, 32, {}, 0));
        writer->writeFromAudioSampleBuffer (audio, 0, frames);
    }
    return wav;
}

// The window at a moment depends only on the seconds before it: the scope's history (4096
// frames), the meters' release, the holds (90 ticks, then 3 % a tick until under the meters'
// floor) and the correlation's smoothing all settle within five. The analysis keeps the input's
// last seconds before that moment in a ring, and the window is drawn from them alone: the same
// picture as ticking the window through the whole file, at a fraction of the cost.
class RecentFrames
{
public:
    /** Keeps the last `capacity` frames, or every frame without one. */
    RecentFrames (int channels, std::optional<juce::int64> capacity)
        : ring (channels, (int) capacity.value_or (0))
        , grows (! capacity)
    {
    }

    void add (const juce::AudioBuffer<float>& block, int frames)
    {
        if (grows && written + frames > ring.getNumSamples())
            ring.setSize (ring.getNumChannels(), (int) juce::jmax (written + frames, 2 * written), true, true);

        // In at most two runs: up to the ring's end, then from its start.
        for (int done = 0; done < frames;)
        {
            const auto at = (int) (written % ring.getNumSamples());
            const auto count = juce::jmin (frames - done, ring.getNumSamples() - at);

            for (int channel = 0; channel < ring.getNumChannels(); ++channel)
                ring.copyFrom (channel, at, block, channel, done, count);

            done += count;
            written += count;
        }
    }

    juce::int64 getWritten() const noexcept { return written; }

    /** Frames from `start` up to what was written, which must still be in the ring. */
    juce::AudioBuffer<float> from (juce::int64 start) const
    {
        juce::AudioBuffer<float> out (ring.getNumChannels(), (int) (written - start));

        for (int done = 0; done < out.getNumSamples();)
        {
            const auto at = (int) ((start + done) % ring.getNumSamples());
            const auto count = juce::jmin (out.getNumSamples() - done, ring.getNumSamples() - at);

            for (int channel = 0; channel < ring.getNumChannels(); ++channel)
                out.copyFrom (channel, done, ring, channel, at, count);

            done += count;
        }

        return out;
    }

private:
    juce::AudioBuffer<float> ring;
    bool grows;
    juce::int64 written = 0;
};

struct Played
{
    std::unique_ptr<MeterLog> log; // of what the engine played: the file, or a programme's downmix
    std::unique_ptr<Loudness> loudness; // of the file or the programme as it is
    std::unique_ptr<SampleStatistics> samples;
    std::unique_ptr<ChannelBalance> balance; // of a stereo file's two channels
    std::optional<Downmix> downmix; // a surround programme's
    std::unique_ptr<Loudness> downmixLoudness;
    std::unique_ptr<LfeContent> lfe;
    WindowSource window;
};

// The loudness weight of each channel of a programme, by its position.
std::vector<double> weightsOf (const std::vector<juce::String>& names)
{
    std::vector<double> weights;

    for (const auto& name : names)
        weights.push_back (channels::loudnessWeight (name));

    return weights;
}

// The first LFE among the channels; -1 for none.
int lfeChannelOf (const std::vector<juce::String>& names)
{
    for (size_t channel = 0; channel < names.size(); ++channel)
        if (channels::isLfe (names[channel]))
            return (int) channel;

    return -1;
}

// The engine's correlation sums forget 0.05 % a sample, which at a low sample rate takes longer
// than the window's seconds: after this many samples what came before them is below a double's
// precision.
constexpr juce::int64 framesTheSumsRemember = 80000;

juce::int64 blockStartAtOrBefore (juce::int64 frame, int block)
{
    return juce::jmax ((juce::int64) 0, frame) / block * block;
}

// Plays the whole input through a processor, measuring to the end and keeping the seconds the
// window is drawn from.
Played play (AudioInput& input, const RunOptions& options, const ProgressCallback& progress)
{
    const auto sampleRate = input.getSampleRate();
    const auto channels = input.getNumChannels();
    const auto names = input.getChannelNames();

    // A surround programme plays through the engine as its stereo downmix, as a stereo file
    // does; its loudness and samples are measured on all its channels.
    Played played;

    if (channels > 2)
        played.downmix.emplace (names);

    const auto& downmix = played.downmix;
    const auto playedChannels = downmix ? 2 : channels;
    const auto lfeChannel = downmix ? lfeChannelOf (names) : -1;

    TessavikScopeProcessor processor;
    processor.setPlayConfigDetails (playedChannels, playedChannels, sampleRate, options.block);
    processor.prepareToPlay (sampleRate, options.block);

    // The figures judge the file as delivered, so MONO stays off here: only the window, drawn
    // by a processor of its own, shows the fold.
    played.log = std::make_unique<MeterLog> (sampleRate, playedChannels, options.outOfPhase);
    played.loudness = downmix ? std::make_unique<Loudness> (sampleRate, weightsOf (names)) : std::make_unique<Loudness> (sampleRate, channels);
    played.samples = std::make_unique<SampleStatistics> (sampleRate, channels);

    if (downmix)
        played.downmixLoudness = std::make_unique<Loudness> (sampleRate, 2);
    else
        played.balance = std::make_unique<ChannelBalance> (sampleRate, channels);

    if (lfeChannel >= 0)
        played.lfe = std::make_unique<LfeContent> (sampleRate);

    // The length a file announces may be an estimate, or wrong: the window shows the moment
    // asked for or the end of what could be read. A huge moment must not overflow on the way.
    constexpr auto end = std::numeric_limits<juce::int64>::max();
    const auto pictureFrame = options.at && *options.at * sampleRate < 1.0e15 ? (juce::int64) std::llround (*options.at * sampleRate) : end;

    // The block that holds the moment is played whole before the window is looked at. Without
    // a limit (only the tests ask for that) everything up to the moment is kept.
    const auto kept = std::isfinite (options.windowSeconds)
                          ? std::optional<juce::int64> (juce::jmax (framesTheSumsRemember, (juce::int64) std::ceil (options.windowSeconds * sampleRate)))
                          : std::nullopt;
    RecentFrames recent (playedChannels, kept ? *kept + 2 * options.block : std::optional<juce::int64>());

    juce::AudioBuffer<float> buffer (playedChannels, options.block);
    juce::AudioBuffer<float> programme (downmix ? channels : 0, downmix ? options.block : 0);
    juce::MidiBuffer midi;

    // The file is decoded on a thread of its own, ahead of the analysis, until its end has been
    // read; the input is asked nothing else meanwhile. The figures of the samples themselves
    // (the loudness, the samples' statistics and the channels' balance) are taken on a thread
    // of their own, reader 1, beside the processor and its meters here, reader 0; the two share
    // nothing but the frames.
    const auto length = input.getLength();
    ReadAhead ahead (
        channels, [&input] (juce::AudioBuffer<float>& into, int frames)
        { return input.read (into, frames); },
        2);

    std::thread samplesFigures ([&ahead, &played, &downmix, channels, lfeChannel, block = options.block]
                                {
                                    std::vector<const float*> frames ((size_t) channels);
                                    juce::AudioBuffer<float> mixed (2, downmix ? block : 0);

                                    // Of the file as it is, as the meters' figures are; read
                                    // where the frames lie, without a copy.
                                    while (const auto count = ahead.view (frames.data(), block, 1))
                                    {
                                        const juce::AudioBuffer<float> view (const_cast<float* const*> (frames.data()), channels, count);
                                        played.loudness->add (view, count);
                                        played.samples->add (view, count);

                                        if (played.balance != nullptr)
                                            played.balance->add (view, count);

                                        if (downmix)
                                        {
                                            downmix->apply (frames.data(), count, mixed);
                                            played.downmixLoudness->add (mixed, count);
                                        }

                                        if (played.lfe != nullptr)
                                            played.lfe->add (frames[(size_t) lfeChannel], count);
                                    } });

    for (;;)
    {
        buffer.setSize (playedChannels, options.block, false, false, true);
        const auto count = downmix ? ahead.read (programme, options.block) : ahead.read (buffer, options.block);

        if (count == 0)
            break;

        if (downmix)
            downmix->apply (programme.getArrayOfReadPointers(), count, buffer);

        buffer.setSize (playedChannels, count, true, false, true);

        if (recent.getWritten() < pictureFrame)
            recent.add (buffer, count);

        processor.processBlock (buffer, midi);
        played.log->add (processor, buffer, count);

        if (progress)
            progress (ahead.getPosition(), length);
    }

    samplesFigures.join();

    // The file may end before the moment asked for: then the window shows its end.
    auto& window = played.window;
    window.sampleRate = sampleRate;
    window.endFrame = juce::jmin (pictureFrame, input.getPosition());
    window.startFrame = kept ? blockStartAtOrBefore (window.endFrame - *kept, options.block) : 0;
    window.frames = recent.from (window.startFrame);
    return played;
}
} // namespace

std::optional<Analysis> analyse (const Job& job, const RunOptions& options, const ProgressCallback& progress, juce::String& error)
{
    if (job.refusal.isNotEmpty())
    {
        error = job.refusal;
        return std::nullopt;
    }

    juce::MemoryBlock testSignal;

    if (! job.file)
        testSignal = makeTestSignal();

    auto input = job.file ? AudioInput::open (*job.file, options.choice, error) : AudioInput::open (testSignal.getData(), testSignal.getSize(), options.choice, error);

    if (input == nullptr)
        return std::nullopt;

    auto played = play (*input, options, progress);

    if (played.log->getFrames() == 0)
    {
        error = "no audio could be read" + (input->getWarnings().isEmpty() ? juce::String() : ": " + input->getWarnings().joinIntoString ("; "));
        return std::nullopt;
    }

    FileReport r;
    r.name = job.name;
    r.path = job.file.value_or (std::filesystem::path());
    r.format = input->getFormatName();
    r.container = input->getContainerName();
    r.codec = input->getCodecName();
    r.stream = input->getStreamNumber();
    r.audioStreams = input->getNumAudioStreams();
    r.channelsInStream = input->getNumChannelsInStream();
    r.chosenChannels = input->getChosenChannels();
    r.sampleRate = input->getSampleRate();
    r.channels = input->getNumChannels();
    r.bitsPerSample = input->getBitsPerSample();
    r.isFloat = input->isFloatingPoint();
    r.frames = played.log->getFrames();
    r.startSeconds = input->getStartSeconds();
    r.damage = input->getDamage();
    r.formatChanges = input->getFormatChanges();
    r.beyondFloatRange = input->getBeyondFloatRange();
    r.mono = options.mono;
    r.block = options.block;
    r.figures = played.log->summarise();
    r.loudness = played.loudness->measure();
    r.samples = played.samples->summarise();
    r.channelNames = input->getChannelNames();
    r.balance = played.balance != nullptr ? played.balance->summarise() : BalanceFigures {};

    if (played.downmixLoudness != nullptr)
        r.downmix = DownmixFigures { played.downmixLoudness->measure(), played.downmix->getLeftOut() };

    if (played.lfe != nullptr)
        r.lfeShareAbove120Hz = played.lfe->shareAbove();
    r.findings = findings::find (r);
    r.limits = options.limits;
    r.verdict = judge (r, r.limits);
    r.windowAtSeconds = (double) played.window.endFrame / played.window.sampleRate;
    r.warnings = input->getWarnings();

    if (const auto why = Loudness::whyUnmeasurable (r.sampleRate))
        r.warnings.add (*why + "; the loudness figures are left empty");

    if (r.lfeShareAbove120Hz && *r.lfeShareAbove120Hz > LfeContent::largeShare)
        r.warnings.add ("the LFE carries " + juce::String (*r.lfeShareAbove120Hz * 100.0, 1) + " % of its energy above " + juce::String (LfeContent::cutoffHz, 0)
                        + " Hz, where an LFE carries next to nothing: a full-range signal may be routed to it");

    if (r.downmix && ! r.downmix->leftOut.isEmpty())
        r.warnings.add ("the stereo downmix leaves out " + r.downmix->leftOut.joinIntoString (", ") + ", which BS.775's downmix does not take");

    if (r.figures.nonFinite)
        r.warnings.add (formatNotNumbers (r.figures.nonFinite->samples, r.figures.nonFinite->firstAtSeconds));

    if (options.at && r.windowAtSeconds < *options.at)
        r.warnings.add ("--at " + juce::String (*options.at) + " s is past the end; the window shows the end, " + formatClock (r.windowAtSeconds, 3));

    return Analysis { std::move (r), std::move (played.log), std::move (played.window) };
}

juce::Image drawWindow (const WindowSource& source, const RunOptions& options)
{
    const auto channels = source.frames.getNumChannels();
    TessavikScopeProcessor processor;
    processor.setPlayConfigDetails (channels, channels, source.sampleRate, options.block);
    processor.prepareToPlay (source.sampleRate, options.block);
    *processor.mono = options.mono;

    // The window is drawn with its meter view, which shows no bands.
    processor.setBandsMeasured (false);

    // The window's ticks follow the audio clock from the file's start, as if it had played all.
    headless::HeadlessEditor editor (processor, source.sampleRate, options.size);
    editor.skipTo (source.startFrame);

    juce::AudioBuffer<float> buffer (channels, options.block);
    juce::MidiBuffer midi;

    for (int done = 0; done < source.frames.getNumSamples();)
    {
        const auto count = juce::jmin (options.block, source.frames.getNumSamples() - done);
        buffer.setSize (channels, count, false, false, true);

        for (int channel = 0; channel < channels; ++channel)
            buffer.copyFrom (channel, 0, source.frames, channel, done, count);

        processor.processBlock (buffer, midi);
        done += count;
        editor.played (juce::jmin (source.startFrame + done, source.endFrame));
    }

    return editor.snapshot();
}
