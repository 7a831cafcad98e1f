#pragma once

#include "SampleFifo.h"
#include "dsp/BandMeter.h"
#include "dsp/BandSnapshot.h"
#include "dsp/StereoMeasurement.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <cstdint>

//==============================================================================
/** The QV-Scope processor: passes audio through (optionally folded to mono),
    measures every block and publishes the results as read-only meter
    parameters, and hands the processed frames to the editor through a
    lock-free single-producer, single-consumer FIFO.
*/
class TessavikScopeProcessor : public juce::AudioProcessor
{
public:
    static constexpr int fifoCapacity = SampleFifo::capacity;
    static constexpr int maxDrainFrames = SampleFifo::maxDrainFrames;
    static constexpr std::uint32_t stateMagic = 0x564B5331; // "VKS1"

    TessavikScopeProcessor();
    ~TessavikScopeProcessor() override;

    //==============================================================================
    const juce::String getName() const override;

    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override;
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    using AudioProcessor::processBlock;

    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;
    bool isMidiEffect() const override;

    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;

    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int index) override;
    const juce::String getProgramName (int index) override;
    void changeProgramName (int index, const juce::String& newName) override;

    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    static juce::AudioParameterFloat* addMeterParameter (juce::AudioProcessor& processor,
                                                         const char* parameterID,
                                                         const char* name,
                                                         juce::AudioProcessorParameter::Category category);

    //==============================================================================
    /** Audio thread: copies a processed block into the FIFO. Frames that do not
        fit are dropped; one-channel buffers fill both sides from channel 0. */
    void pushToFifo (const juce::AudioBuffer<float>& buffer) noexcept;

    /** Message thread: discards all but the newest maxDrainFrames ready frames,
        then copies those, oldest first, into the two arrays (each at least
        maxDrainFrames long). Returns the number of frames copied. */
    int drainFifo (float* left, float* right) noexcept;

    /** Empties the FIFO. Only safe while neither side is running. */
    void resetFifo() noexcept;

    //==============================================================================
    /** Any thread: the bands' latest reading, as published after the last block (all
        inactive before the first). False, leaving `reading` alone, in the rare case that the
        audio thread kept rewriting it while it was copied. */
    bool readBands (BandReading& reading) const noexcept { return bandSnapshot.read (reading); }

    /** The thread that calls processBlock, after it: what the engine read of the latest block
        (peaks unclipped, the correlation as measured), and the bands' reading after it (all
        inactive before the first block). The file analyser takes its figures from here. */
    const StereoMeasurement::Reading& getLastReading() const noexcept { return lastReading; }
    const BandReading& getLastBands() const noexcept { return lastBands; }

    /** The plug-in always measures the bands. Off, for the benchmarks to tell what they cost,
        and for the file analyser's window, drawn with the meter view, which shows none. */
    void setBandsMeasured (bool shouldMeasure) noexcept { bandsMeasured = shouldMeasure; }

    //==============================================================================
    juce::AudioParameterFloat* inputLeft = nullptr;
    juce::AudioParameterFloat* inputRight = nullptr;
    juce::AudioParameterFloat* vectorX = nullptr;
    juce::AudioParameterFloat* vectorY = nullptr;
    juce::AudioParameterFloat* phase = nullptr;
    juce::AudioParameterFloat* vectorXNegative = nullptr;
    juce::AudioParameterFloat* vectorYNegative = nullptr;
    juce::AudioParameterFloat* phaseNegative = nullptr;
    juce::AudioParameterFloat* dspMeterMarker = nullptr;
    juce::AudioParameterBool* mono = nullptr;

    SampleFifo fifo;
    StereoMeasurement measurement;
    BandMeter bandMeter;
    BandSnapshot bandSnapshot;
    std::atomic<std::uint64_t> blockCounter { 0 };

    // How long the latest block lasts, in seconds (0 while the sample rate is unknown), stored
    // before the counter moves: the editor keeps a long block on screen until the next is due.
    std::atomic<double> lastBlockSeconds { 0.0 };

    static_assert (std::atomic<std::uint64_t>::is_always_lock_free);
    static_assert (std::atomic<double>::is_always_lock_free);

private:
    bool bandsMeasured = true;
    StereoMeasurement::Reading lastReading;
    BandReading lastBands;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TessavikScopeProcessor)
};
