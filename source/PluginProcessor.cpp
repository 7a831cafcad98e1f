/*
 * Runs a pass-through processor for mono or stereo that measures each block. It publishes peaks,
 * stereo position and correlation as meter parameters through plain stores, and copies the frames
 * into a FIFO that the editor drains on its timer. prepareToPlay puts every measurement back to
 * rest before audio starts. processBlock stores the block's length before it moves the block
 * counter, which is how the editor pairs each new count with that block's duration. State is saved
 * as a magic number, a count and each parameter's normalised value by index, so the order in which
 * parameters are added fixes which saved value each one gets back.
 */
#include "PluginProcessor.h"
#include "MeterParameters.h"
#include "PluginEditor.h"

#include <algorithm>
#include <cmath>

namespace
{
// Used for every meter value, from prepareToPlay and from processBlock on the audio thread.
void publish (juce::AudioProcessorParameter& parameter, float normalisedValue) noexcept
{
    parameter.setValue (normalisedValue); // plain store: no host notification, no gesture
}
} // namespace

//==============================================================================
TessavikScopeProcessor::TessavikScopeProcessor()
    : AudioProcessor (BusesProperties()
                          .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                          .withOutput ("Output", juce::AudioChannelSet::stereo(), true))
{
    // Each meter takes its id, name and category from its meters::Info entry.
    const auto addMeter = [this] (const meters::Info& info)
    { return addMeterParameter (*this, info.id, info.name, info.category); };

    // The order of these calls, with mono added last, gives each parameter its slot in the saved
    // state.
    inputLeft = addMeter (meters::inputLeft);
    inputRight = addMeter (meters::inputRight);
    vectorX = addMeter (meters::vectorX);
    vectorY = addMeter (meters::vectorY);
    phase = addMeter (meters::phase);
    vectorXNegative = addMeter (meters::vectorXNegative);
    vectorYNegative = addMeter (meters::vectorYNegative);
    phaseNegative = addMeter (meters::phaseNegative);
    dspMeterMarker = addMeter (meters::dspMeterMarker);

    mono = new juce::AudioParameterBool (juce::ParameterID { meters::monoId, meters::versionHint }, meters::monoName, false);
    addParameter (mono);

    setLatencySamples (0);
}

TessavikScopeProcessor::~TessavikScopeProcessor() = default;

juce::AudioParameterFloat* TessavikScopeProcessor::addMeterParameter (juce::AudioProcessor& processor,
                                                                      const char* parameterID,
                                                                      const char* name,
                                                                      juce::AudioProcessorParameter::Category category)
{
    // Every meter shares one range and default, and cannot be automated: it only reports what the
    // processor measured.
    auto* parameter = new juce::AudioParameterFloat (juce::ParameterID { parameterID, meters::versionHint },
                                                     name,
                                                     meters::range(),
                                                     meters::defaultValue,
                                                     juce::AudioParameterFloatAttributes()
                                                         .withCategory (category)
                                                         .withAutomatable (false));
    processor.addParameter (parameter);
    return parameter;
}

//==============================================================================
const juce::String TessavikScopeProcessor::getName() const { return "QV-Scope"; }

double TessavikScopeProcessor::getTailLengthSeconds() const { return 0.0; }
bool TessavikScopeProcessor::acceptsMidi() const { return false; }
bool TessavikScopeProcessor::producesMidi() const { return false; }
bool TessavikScopeProcessor::isMidiEffect() const { return false; }

juce::AudioProcessorEditor* TessavikScopeProcessor::createEditor()
{
    return new TessavikScopeEditor (*this);
}

bool TessavikScopeProcessor::hasEditor() const { return true; }

// One program. JUCE's VST3 client still offers hosts a program list for it, and
// validators reject a program without a name, so program 0 is "Default".
int TessavikScopeProcessor::getNumPrograms() { return 1; }
int TessavikScopeProcessor::getCurrentProgram() { return 0; }
void TessavikScopeProcessor::setCurrentProgram (int) {}
// Any index but 0 gets an empty name.
const juce::String TessavikScopeProcessor::getProgramName (int index) { return index == 0 ? "Default" : ""; }
void TessavikScopeProcessor::changeProgramName (int, const juce::String&) {}

bool TessavikScopeProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto out = layouts.getMainOutputChannelSet();

    if (out != juce::AudioChannelSet::mono() && out != juce::AudioChannelSet::stereo())
        return false;

    // Input must match output, so mono in with stereo out is refused, as is any set other than
    // mono or stereo.
    return layouts.getMainInputChannelSet() == out;
}

//==============================================================================
void TessavikScopeProcessor::prepareToPlay (double sampleRate, int)
{
    // The header allows the FIFO to be emptied only while neither side runs, which holds before
    // playback.
    resetFifo();
    measurement.reset();
    bandMeter.prepare (sampleRate);
    // Published at once, so that readBands returns the all-inactive reading before the first
    // block.
    lastBands = bandMeter.read();
    bandSnapshot.publish (lastBands);

    // Meters at rest: peaks at 0, the position centred, the correlation at +1.
    publish (*inputLeft, 0.0f);
    publish (*inputRight, 0.0f);
    publish (*vectorX, meters::encodePosition (0.0f));
    publish (*vectorY, meters::encodePosition (0.0f));
    publish (*phase, meters::encodeBipolar (1.0f));
}

void TessavikScopeProcessor::releaseResources() {}

void TessavikScopeProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midiMessages)
{
    juce::ScopedNoDenormals noDenormals;
    midiMessages.clear();

    const int numSamples = buffer.getNumSamples();
    const int numChannels = buffer.getNumChannels();

    // An empty block returns before the counter moves, so the editor does not count it as audio.
    if (numSamples <= 0 || numChannels <= 0)
        return;

    const auto sampleRate = getSampleRate();
    // Example: 512 samples at 48 kHz store about 0.0107 s. The editor turns that into one 16 ms
    // tick, which its short-block bridge covers.
    lastBlockSeconds.store (sampleRate > 0.0 ? (double) numSamples / sampleRate : 0.0);
    blockCounter.fetch_add (1);

    float* left = buffer.getWritePointer (0);
    // With one channel, right aliases left and no fold is asked for.
    float* right = numChannels >= 2 ? buffer.getWritePointer (1) : left;
    const bool foldToMono = numChannels >= 2 && mono->get();

    lastReading = measurement.process (left, right, numSamples, foldToMono);
    const auto& reading = lastReading;

    // The bands see the block as the meters do, after the fold, and forget where they do.
    if (bandsMeasured)
    {
        bandMeter.process (left, right, numSamples);

        // The block just measured still counts toward the bands read below; only the statistics
        // that follow start afresh.
        if (reading.gated)
            bandMeter.resetStatistics();

        lastBands = bandMeter.read();
        bandSnapshot.publish (lastBands);
    }

    // A parameter holds only 0 to 1, so peaks above full scale are clipped here. lastReading keeps
    // them unclipped.
    publish (*inputLeft, std::min (reading.peakLeft, 1.0f));
    publish (*inputRight, std::min (reading.peakRight, 1.0f));
    publish (*vectorX, meters::encodePosition (reading.side));
    publish (*vectorY, meters::encodePosition (reading.mid));
    publish (*phase, meters::encodeBipolar (reading.correlation));

    // Pushed after measuring, so the editor's dots show the same samples that the meters read.
    pushToFifo (buffer);
}

//==============================================================================
void TessavikScopeProcessor::pushToFifo (const juce::AudioBuffer<float>& buffer) noexcept
{
    const float* left = buffer.getReadPointer (0);
    const float* right = buffer.getNumChannels() >= 2 ? buffer.getReadPointer (1) : left;
    fifo.push (left, right, buffer.getNumSamples());
}

int TessavikScopeProcessor::drainFifo (float* left, float* right) noexcept { return fifo.drain (left, right); }

void TessavikScopeProcessor::resetFifo() noexcept { fifo.reset(); }

//==============================================================================
void TessavikScopeProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    juce::MemoryOutputStream stream (destData, false);
    const auto& parameters = getParameters();

    // Layout: the magic number, the parameter count, then one float for each parameter in order.
    stream.writeInt (static_cast<int> (stateMagic));
    stream.writeInt (parameters.size());

    for (auto* parameter : parameters)
        stream.writeFloat (parameter->getValue());
}

void TessavikScopeProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    // Fewer than 8 bytes cannot hold both the magic number and the count.
    if (data == nullptr || sizeInBytes < 8)
        return;

    juce::MemoryInputStream stream (data, static_cast<size_t> (sizeInBytes), false);

    if (static_cast<std::uint32_t> (stream.readInt()) != stateMagic)
        return;

    const auto& parameters = getParameters();
    // Extra saved values are ignored, and parameters beyond a shorter count keep their current
    // values. A negative count skips the loop.
    const int count = std::min (stream.readInt(), parameters.size());

    for (int i = 0; i < count && ! stream.isExhausted(); ++i)
    {
        const float value = stream.readFloat();

        // A value that is not a number would reach the host and the audio thread as is. The
        // switch's parameter keeps whatever value it is given, and the host is told the value
        // handed over: both must stay normalised.
        if (std::isfinite (value))
            parameters[i]->setValueNotifyingHost (juce::jlimit (0.0f, 1.0f, value));
    }
}

//==============================================================================
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new TessavikScopeProcessor();
}
