#include "PluginProcessor.h"
#include "PluginEditor.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr double sumDecay = 0.9995; // time constant of about 2000 samples
constexpr float silenceGate = 3.16228e-5f; // -90 dBFS on the block's larger peak
constexpr double productFloor = 1e-20;

void publish (juce::AudioProcessorParameter& parameter, float normalisedValue) noexcept
{
    parameter.setValue (normalisedValue); // plain store: no host notification, no gesture
}

// Maps a stereo position in [-1, 1] to a meter value in [0, 1]; a position that is not
// finite (a NaN or an infinite last frame) reads as the centre.
float positionToMeter (float position) noexcept
{
    if (! std::isfinite (position))
        return 0.5f;

    return juce::jlimit (0.0f, 1.0f, position * 0.5f + 0.5f);
}
} // namespace

//==============================================================================
TessavikScopeProcessor::TessavikScopeProcessor()
    : AudioProcessor (BusesProperties()
                          .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                          .withOutput ("Output", juce::AudioChannelSet::stereo(), true))
{
    using Category = juce::AudioProcessorParameter::Category;

    inputLeft = addMeterParameter (*this, "inputLeft", "Input L", Category::inputMeter);
    inputRight = addMeterParameter (*this, "inputRight", "Input R", Category::inputMeter);
    vectorX = addMeterParameter (*this, "vectorX", "Vector X", Category::analysisMeter);
    vectorY = addMeterParameter (*this, "vectorY", "Vector Y", Category::analysisMeter);
    phase = addMeterParameter (*this, "phase", "Phase", Category::analysisMeter);
    vectorXNegative = addMeterParameter (*this, "vectorXNegative", "Vector X Negative", Category::analysisMeter);
    vectorYNegative = addMeterParameter (*this, "vectorYNegative", "Vector Y Negative", Category::analysisMeter);
    phaseNegative = addMeterParameter (*this, "phaseNegative", "Phase Negative", Category::analysisMeter);
    dspMeterMarker = addMeterParameter (*this, "dspMeterMarker", "DSP Meter Marker", Category::analysisMeter);

    mono = new juce::AudioParameterBool (juce::ParameterID { "mono", 1 }, "Mono", false);
    addParameter (mono);

    setLatencySamples (0);
}

TessavikScopeProcessor::~TessavikScopeProcessor() = default;

juce::AudioParameterFloat* TessavikScopeProcessor::addMeterParameter (juce::AudioProcessor& processor,
                                                                      const char* parameterID,
                                                                      const char* name,
                                                                      juce::AudioProcessorParameter::Category category)
{
    auto* parameter = new juce::AudioParameterFloat (juce::ParameterID { parameterID, 1 },
                                                     name,
                                                     juce::NormalisableRange<float> (0.0f, 1.0f),
                                                     0.0f,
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
const juce::String TessavikScopeProcessor::getProgramName (int index) { return index == 0 ? "Default" : ""; }
void TessavikScopeProcessor::changeProgramName (int, const juce::String&) {}

bool TessavikScopeProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto out = layouts.getMainOutputChannelSet();

    if (out != juce::AudioChannelSet::mono() && out != juce::AudioChannelSet::stereo())
        return false;

    return layouts.getMainInputChannelSet() == out;
}

//==============================================================================
void TessavikScopeProcessor::prepareToPlay (double, int)
{
    resetFifo();
    sumLL = sumRR = sumLR = 0.0;

    publish (*inputLeft, 0.0f);
    publish (*inputRight, 0.0f);
    publish (*vectorX, 0.5f);
    publish (*vectorY, 0.5f);
    publish (*phase, 1.0f);
}

void TessavikScopeProcessor::releaseResources() {}

void TessavikScopeProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midiMessages)
{
    juce::ScopedNoDenormals noDenormals;
    midiMessages.clear();

    const int numSamples = buffer.getNumSamples();
    const int numChannels = buffer.getNumChannels();

    if (numSamples <= 0 || numChannels <= 0)
        return;

    const auto sampleRate = getSampleRate();
    lastBlockSeconds.store (sampleRate > 0.0 ? (double) numSamples / sampleRate : 0.0);
    blockCounter.fetch_add (1);

    float* left = buffer.getWritePointer (0);
    float* right = numChannels >= 2 ? buffer.getWritePointer (1) : left;
    const bool foldToMono = numChannels >= 2 && mono->get();

    float peakLeft = 0.0f, peakRight = 0.0f;
    double ll = sumLL, rr = sumRR, lr = sumLR;

    for (int i = 0; i < numSamples; ++i)
    {
        float l = left[i], r = right[i];

        if (foldToMono)
        {
            const float sum = (l + r) * 0.5f;
            right[i] = left[i] = l = r = sum;
        }

        // NaN never compares greater, so it never raises a peak.
        if (std::abs (l) > peakLeft)
            peakLeft = std::abs (l);
        if (std::abs (r) > peakRight)
            peakRight = std::abs (r);

        // A non-finite frame would poison the running sums for good; skip it.
        if (std::isfinite (l) && std::isfinite (r))
        {
            const auto dl = static_cast<double> (l), dr = static_cast<double> (r);
            ll = ll * sumDecay + dl * dl;
            rr = rr * sumDecay + dr * dr;
            lr = lr * sumDecay + dl * dr;
        }
    }

    const float lastLeft = left[numSamples - 1], lastRight = right[numSamples - 1];
    const float mid = (lastLeft + lastRight) * 0.5f;
    const float side = (lastLeft - lastRight) * 0.5f;

    float correlation = 0.0f;

    if (std::max (peakLeft, peakRight) < silenceGate)
    {
        ll = rr = lr = 0.0;
    }
    else
    {
        double product = ll * rr;
        if (! (product > productFloor))
            product = productFloor;

        correlation = static_cast<float> (juce::jlimit (-1.0, 1.0, lr / std::sqrt (product)));
    }

    sumLL = ll;
    sumRR = rr;
    sumLR = lr;

    publish (*inputLeft, std::min (peakLeft, 1.0f));
    publish (*inputRight, std::min (peakRight, 1.0f));
    publish (*vectorX, positionToMeter (side));
    publish (*vectorY, positionToMeter (mid));
    publish (*phase, correlation * 0.5f + 0.5f);

    pushToFifo (buffer);
}

//==============================================================================
void TessavikScopeProcessor::pushToFifo (const juce::AudioBuffer<float>& buffer) noexcept
{
    const float* left = buffer.getReadPointer (0);
    const float* right = buffer.getNumChannels() >= 2 ? buffer.getReadPointer (1) : left;

    int start1, size1, start2, size2;
    fifo.prepareToWrite (buffer.getNumSamples(), start1, size1, start2, size2);

    if (size1 > 0)
    {
        std::copy_n (left, size1, fifoLeft + start1);
        std::copy_n (right, size1, fifoRight + start1);
    }

    if (size2 > 0)
    {
        std::copy_n (left + size1, size2, fifoLeft + start2);
        std::copy_n (right + size1, size2, fifoRight + start2);
    }

    fifo.finishedWrite (size1 + size2);
}

int TessavikScopeProcessor::drainFifo (float* left, float* right) noexcept
{
    int start1, size1, start2, size2;

    // Only the newest frames matter to the display: drop the backlog first.
    if (const int ready = fifo.getNumReady(); ready > maxDrainFrames)
    {
        fifo.prepareToRead (ready - maxDrainFrames, start1, size1, start2, size2);
        fifo.finishedRead (size1 + size2);
    }

    fifo.prepareToRead (maxDrainFrames, start1, size1, start2, size2);

    if (size1 > 0)
    {
        std::copy_n (fifoLeft + start1, size1, left);
        std::copy_n (fifoRight + start1, size1, right);
    }

    if (size2 > 0)
    {
        std::copy_n (fifoLeft + start2, size2, left + size1);
        std::copy_n (fifoRight + start2, size2, right + size1);
    }

    fifo.finishedRead (size1 + size2);
    return size1 + size2;
}

void TessavikScopeProcessor::resetFifo() noexcept { fifo.reset(); }

//==============================================================================
void TessavikScopeProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    juce::MemoryOutputStream stream (destData, false);
    const auto& parameters = getParameters();

    stream.writeInt (static_cast<int> (stateMagic));
    stream.writeInt (parameters.size());

    for (auto* parameter : parameters)
        stream.writeFloat (parameter->getValue());
}

void TessavikScopeProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    if (data == nullptr || sizeInBytes < 8)
        return;

    juce::MemoryInputStream stream (data, static_cast<size_t> (sizeInBytes), false);

    if (static_cast<std::uint32_t> (stream.readInt()) != stateMagic)
        return;

    const auto& parameters = getParameters();
    const int count = std::min (stream.readInt(), parameters.size());

    for (int i = 0; i < count && ! stream.isExhausted(); ++i)
    {
        const float value = stream.readFloat();

        // A value that is not a number would reach the host and the audio thread as is.
        if (std::isfinite (value))
            parameters[i]->setValueNotifyingHost (value);
    }
}

//==============================================================================
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new TessavikScopeProcessor();
}
