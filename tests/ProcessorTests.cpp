/*
 * Tests the whole processor: what it tells the host, its ten parameters, the meter values it
 * publishes for known signals, and how it behaves on reset, near-silence, non-finite and denormal
 * samples, with mono folding, extra channels, empty blocks and any block size or sample rate.
 * Signals are functions of the frame index, and stereo turns two of them into a buffer. The
 * Meters, Sums and anyBandActive helpers read back the published parameters, the running sums and
 * the bands' latest reading. Several expectations follow one pattern: the vector is taken from the
 * last frame as X = 0.5 + 0.25(L - R) and Y = 0.5 + 0.25(L + R), clamped to 0 to 1, while phase
 * reads 1 for identical channels, 0 for inverted ones and 0.5 when nothing is measured.
 */
#include "PluginProcessor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>

namespace
{
using Set = juce::AudioChannelSet;
constexpr float nan = std::numeric_limits<float>::quiet_NaN();
constexpr float inf = std::numeric_limits<float>::infinity();
// The tests treat this as the level at which measuring starts. belowGate is the next float toward
// zero, so the two cases lie on either side of the threshold exactly.
constexpr float gate = 3.16228e-5f;
const float belowGate = std::nextafter (gate, 0.0f);

// The first five published parameters, in parameter order.
struct Meters
{
    float inputLeft, inputRight, vectorX, vectorY, phase;
};

using Sums = std::tuple<double, double, double>; // left x left, right x right, left x right
// Every sum at zero, which is what a reset or a gated block must leave behind.
constexpr Sums cleared { 0.0, 0.0, 0.0 };

Sums sumsOf (const TessavikScopeProcessor& p)
{
    const auto& s = p.measurement.getSums();
    return { s.ll, s.rr, s.lr };
}

// Whether the bands' latest reading shows anything at all, in a band or the whole signal.
bool anyBandActive (const TessavikScopeProcessor& p)
{
    BandReading reading;
    // readBands is expected to succeed whenever it is asked here; a failed read is reported as a
    // test failure.
    EXPECT_TRUE (p.readBands (reading));
    return reading.whole.active || std::any_of (reading.bands.begin(), reading.bands.end(), [] (const auto& band)
                                                { return band.active; });
}

Meters metersOf (const TessavikScopeProcessor& p)
{
    return { p.inputLeft->get(), p.inputRight->get(), p.vectorX->get(), p.vectorY->get(), p.phase->get() };
}

// Callers pass a tolerance of 0 where values must match bit for bit, as after a reset.
void expectMeters (const TessavikScopeProcessor& p, Meters expected, float tolerance = 1e-6f)
{
    const auto m = metersOf (p);
    EXPECT_NEAR (m.inputLeft, expected.inputLeft, tolerance) << "inputLeft";
    EXPECT_NEAR (m.inputRight, expected.inputRight, tolerance) << "inputRight";
    EXPECT_NEAR (m.vectorX, expected.vectorX, tolerance) << "vectorX";
    EXPECT_NEAR (m.vectorY, expected.vectorY, tolerance) << "vectorY";
    EXPECT_NEAR (m.phase, expected.phase, tolerance) << "phase";
}

// 1 kHz at 48 kHz: frame 12 of every period is exactly the peak.
float sine (int i, float amplitude = 0.5f)
{
    // The signal depends only on the frame index, so the same frames come out at any sample rate
    // the processor is prepared with. For example, frame 4095 is 15 frames into a 48-frame period.
    return amplitude * static_cast<float> (std::sin (2.0 * M_PI * 1000.0 * i / 48000.0));
}

using Signal = std::function<float (int)>;

float sineAt (int i) { return sine (i); }
float minusSineAt (int i) { return -sine (i); }
float zero (int) { return 0.0f; }
Signal constant (float value)
{
    return [value] (int)
    { return value; };
}
Signal sineOf (float amplitude, int speed = 1, int offset = 0)
{
    return [=] (int i)
    { return sine (i * speed + offset, amplitude); };
}
// Swaps in one value at one frame, which plants a NaN or an infinity inside an otherwise ordinary
// signal.
Signal replacing (Signal signal, int index, float value)
{
    return [=] (int i)
    { return i == index ? value : signal (i); };
}

/** A stereo buffer of n frames with left = f(i) and right = g(i). */
juce::AudioBuffer<float> stereo (int n, const Signal& left, const Signal& right)
{
    juce::AudioBuffer<float> b (2, n);
    for (int i = 0; i < n; ++i)
    {
        b.setSample (0, i, left (i));
        b.setSample (1, i, right (i));
    }
    return b;
}

class ProcessorTest : public ::testing::Test
{
protected:
    // Prepares at 48 kHz, the rate that sine assumes for its 1 kHz tone.
    void SetUp() override { processor.prepareToPlay (48000.0, 512); }

    void process (juce::AudioBuffer<float>& buffer)
    {
        juce::MidiBuffer midi;
        processor.processBlock (buffer, midi);
    }

    TessavikScopeProcessor processor;
};

//==============================================================================
TEST (ProcessorShell, IdentityAndAnswersToTheHost)
{
    TessavikScopeProcessor p;
    EXPECT_EQ (p.getName(), "QV-Scope");
    EXPECT_EQ (p.getTailLengthSeconds(), 0.0);
    EXPECT_FALSE (p.acceptsMidi());
    EXPECT_FALSE (p.producesMidi());
    EXPECT_FALSE (p.isMidiEffect());
    EXPECT_TRUE (p.hasEditor());
    EXPECT_EQ (p.getLatencySamples(), 0);
    EXPECT_FALSE (p.supportsDoublePrecisionProcessing());
    // The processor offers no bypass parameter of its own.
    EXPECT_EQ (p.getBypassParameter(), nullptr);

    ASSERT_EQ (p.getBusCount (true), 1);
    ASSERT_EQ (p.getBusCount (false), 1);
    EXPECT_EQ (p.getBus (true, 0)->getName(), "Input");
    EXPECT_EQ (p.getBus (false, 0)->getName(), "Output");
    EXPECT_EQ (p.getBus (true, 0)->getDefaultLayout(), Set::stereo());
    EXPECT_EQ (p.getBus (false, 0)->getDefaultLayout(), Set::stereo());
    EXPECT_TRUE (p.getBus (true, 0)->isEnabledByDefault());
}

TEST (ProcessorShell, OneProgramNamedDefault)
{
    TessavikScopeProcessor p;
    EXPECT_EQ (p.getNumPrograms(), 1);
    EXPECT_EQ (p.getProgramName (0), "Default");

    // Any index other than 0 has no name.
    for (int index : { -1, 1, 3, 1000 })
        EXPECT_EQ (p.getProgramName (index), "") << index;

    p.setCurrentProgram (3);
    p.changeProgramName (0, "Renamed");
    // Changing the program or renaming it has no visible effect: there stays one program, 0, named
    // Default.
    EXPECT_EQ (p.getCurrentProgram(), 0);
    EXPECT_EQ (p.getProgramName (0), "Default");
}

TEST (ProcessorShell, AcceptsMonoAndStereoPairsOnly)
{
    struct Case
    {
        const char* name;
        std::optional<Set> in, out;
        bool accepted;
    };
    const Case cases[] = {
        { "stereo to stereo", Set::stereo(), Set::stereo(), true },
        { "mono to mono", Set::mono(), Set::mono(), true },
        { "mono to stereo", Set::mono(), Set::stereo(), false },
        { "stereo to mono", Set::stereo(), Set::mono(), false },
        { "no input bus", std::nullopt, Set::stereo(), false },
        { "no output bus", Set::stereo(), std::nullopt, false },
        { "empty sets", Set::disabled(), Set::disabled(), false },
        { "two discrete channels", Set::discreteChannels (2), Set::discreteChannels (2), false },
        { "LCR", Set::createLCR(), Set::createLCR(), false },
        { "quad", Set::quadraphonic(), Set::quadraphonic(), false },
        { "5.1", Set::create5point1(), Set::create5point1(), false },
    };

    TessavikScopeProcessor p;

    for (const auto& c : cases)
    {
        // A missing optional leaves that side of the layout with no bus at all.
        juce::AudioProcessor::BusesLayout layout;
        if (c.in)
            layout.inputBuses.add (*c.in);
        if (c.out)
            layout.outputBuses.add (*c.out);

        // Only a matching mono or stereo pair is accepted; a one-sided layout, a mismatch or any
        // other set is refused.
        EXPECT_EQ (p.checkBusesLayoutSupported (layout), c.accepted) << c.name;
    }
}

TEST (ProcessorShell, TenParametersInTheirOrder)
{
    using Category = juce::AudioProcessorParameter::Category;
    struct Expected
    {
        const char* id;
        const char* name;
        Category category;
    };
    const Expected expected[] = {
        { "inputLeft", "Input L", Category::inputMeter },
        { "inputRight", "Input R", Category::inputMeter },
        { "vectorX", "Vector X", Category::analysisMeter },
        { "vectorY", "Vector Y", Category::analysisMeter },
        { "phase", "Phase", Category::analysisMeter },
        { "vectorXNegative", "Vector X Negative", Category::analysisMeter },
        { "vectorYNegative", "Vector Y Negative", Category::analysisMeter },
        { "phaseNegative", "Phase Negative", Category::analysisMeter },
        { "dspMeterMarker", "DSP Meter Marker", Category::analysisMeter },
        { "mono", "Mono", Category::genericParameter },
    };

    TessavikScopeProcessor p;
    const auto& params = p.getParameters();
    ASSERT_EQ (params.size(), 10);

    // The member pointers must be the very objects the host sees, at the same indexes.
    const juce::AudioProcessorParameter* members[] = { p.inputLeft, p.inputRight, p.vectorX, p.vectorY, p.phase, p.vectorXNegative, p.vectorYNegative, p.phaseNegative, p.dspMeterMarker, p.mono };

    for (int i = 0; i < 10; ++i)
    {
        SCOPED_TRACE (expected[i].id);
        auto* param = dynamic_cast<juce::AudioProcessorParameterWithID*> (params[i]);
        ASSERT_NE (param, nullptr);
        EXPECT_EQ (param, members[i]);
        EXPECT_EQ (param->getParameterIndex(), i);
        EXPECT_EQ (param->paramID, expected[i].id);
        EXPECT_EQ (param->getVersionHint(), 1);
        EXPECT_EQ (param->getName (100), expected[i].name);
        EXPECT_EQ (param->getCategory(), expected[i].category);
        EXPECT_EQ (param->getLabel(), "");
        // Only the mono switch, at index 9, can be automated; the nine meters cannot.
        EXPECT_EQ (param->isAutomatable(), i == 9);
        EXPECT_FALSE (param->isMetaParameter());
        EXPECT_FALSE (param->isOrientationInverted());
        EXPECT_EQ (param->getDefaultValue(), 0.0f);
        EXPECT_EQ (param->getValue(), 0.0f);
        // Of the ten parameters, only mono is boolean.
        EXPECT_EQ (param->isBoolean(), i == 9);
    }

    const auto& range = p.phase->getNormalisableRange();
    EXPECT_EQ (range.start, 0.0f);
    EXPECT_EQ (range.end, 1.0f);
    EXPECT_EQ (range.interval, 0.0f);
    EXPECT_EQ (range.skew, 1.0f);
    // The text shows seven decimals when up to 100 characters are allowed.
    EXPECT_EQ (static_cast<juce::AudioProcessorParameter*> (p.phase)->getText (0.25f, 100), "0.2500000");
}

//==============================================================================
TEST_F (ProcessorTest, PrepareToPlayResetsMetersSumsBandsAndFifoButNotTheCounter)
{
    auto block = stereo (600, sineAt, minusSineAt);
    process (block);
    ASSERT_EQ (processor.blockCounter.load(), 1u);
    // The left-by-left sum is non-zero only because a measurement actually ran.
    ASSERT_NE (std::get<0> (sumsOf (processor)), 0.0);
    ASSERT_TRUE (anyBandActive (processor));

    processor.prepareToPlay (96000.0, 64);

    // After a reset the phase meter reads 1, not the 0.5 that a silent block publishes.
    expectMeters (processor, { 0.0f, 0.0f, 0.5f, 0.5f, 1.0f }, 0.0f);
    EXPECT_EQ (sumsOf (processor), cleared);
    EXPECT_FALSE (anyBandActive (processor));
    EXPECT_EQ (processor.fifo.getNumReady(), 0);
    // The block counter counts across resets; one block was processed before the reset.
    EXPECT_EQ (processor.blockCounter.load(), 1u);
}

struct SignalCase
{
    const char* name;
    int numFrames;
    Signal left, right;
    Meters expected;
};

class KnownSignals : public ProcessorTest
    , public ::testing::WithParamInterface<SignalCase>
{
};

TEST_P (KnownSignals, PublishTheirKnownMeters)
{
    const auto& c = GetParam();
    auto block = stereo (c.numFrames, c.left, c.right);
    // The copy lets the test check that processing left the audio unchanged.
    const auto input = block;

    process (block);

    expectMeters (processor, c.expected);
    EXPECT_EQ (processor.blockCounter.load(), 1u);

    // Audio passes through untouched (NaN included), channels in place.
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < c.numFrames; ++i)
            ASSERT_EQ (std::memcmp (block.getReadPointer (ch) + i, input.getReadPointer (ch) + i, sizeof (float)), 0)
                << "channel " << ch << " frame " << i;

    // Every published value is finite and within 0 to 1.
    for (auto* param : processor.getParameters())
    {
        // Whatever the input, NaN and infinity included, no published parameter leaves the 0 to 1
        // range.
        const auto v = param->getValue();
        EXPECT_TRUE (std::isfinite (v) && v >= 0.0f && v <= 1.0f) << param->getName (100) << " = " << v;
    }

    const auto [ll, rr, lr] = sumsOf (processor);
    EXPECT_TRUE (std::isfinite (ll) && std::isfinite (rr) && std::isfinite (lr));
}

// The cases follow the vector formula from the last frame. Frames 8 at 0.8 / -0.8 give X = 0.5 +
// 0.25 × 1.6 = 0.9 and Y = 0.5. Frames 1.5 / 2.0 give X = 0.375, while Y = 1.375 is clamped to 1.
// A NaN inside the block leaves the identical-channel reading intact. A non-finite last frame puts
// the vector at the centre, while the phase is still measured from the other frames. Peaks above
// full scale, infinity included, read 1.
INSTANTIATE_TEST_SUITE_P (
    Engine,
    KnownSignals,
    ::testing::Values (
        SignalCase { "identical", 4096, sineAt, sineAt, { 0.5f, 0.5f, 0.5f, 0.5f + 0.5f * sine (4095), 1.0f } },
        SignalCase { "inverted", 4096, sineAt, minusSineAt, { 0.5f, 0.5f, 0.5f + 0.5f * sine (4095), 0.5f, 0.0f } },
        SignalCase { "right silent", 4096, sineAt, zero, { 0.5f, 0.0f, 0.5f + 0.25f * sine (4095), 0.5f + 0.25f * sine (4095), 0.5f } },
        SignalCase { "silence", 512, zero, zero, { 0.0f, 0.0f, 0.5f, 0.5f, 0.5f } },
        SignalCase { "at the gate", 64, constant (gate), constant (gate), { gate, gate, 0.5f, 0.5f + 0.5f * gate, 1.0f } },
        SignalCase { "below the gate", 64, constant (belowGate), zero, { belowGate, 0.0f, 0.5f + 0.25f * gate, 0.5f + 0.25f * gate, 0.5f } },
        SignalCase { "last frame 0.8 / -0.8", 8, constant (0.8f), constant (-0.8f), { 0.8f, 0.8f, 0.9f, 0.5f, 0.0f } },
        SignalCase { "above full scale", 16, constant (1.5f), constant (2.0f), { 1.0f, 1.0f, 0.375f, 1.0f, 1.0f } },
        SignalCase { "NaN inside the block", 4096, replacing (sineAt, 100, nan), sineAt, { 0.5f, 0.5f, 0.5f, 0.5f + 0.5f * sine (4095), 1.0f } },
        SignalCase { "NaN as the last frame", 4096, sineAt, replacing (minusSineAt, 4095, nan), { 0.5f, 0.5f, 0.5f, 0.5f, 0.0f } },
        SignalCase { "infinity", 4096, replacing (sineAt, 7, inf), replacing (sineAt, 4095, -inf), { 1.0f, 1.0f, 0.5f, 0.5f, 1.0f } }),
    [] (const auto& testInfo)
    {
        // gtest accepts only letters, digits and underscores in parameter names, so the case names
        // are stripped to those and spaces become underscores.
        auto name = juce::String (testInfo.param.name).retainCharacters ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 ");
        return name.replaceCharacter (' ', '_').toStdString();
    });

TEST_F (ProcessorTest, ANonFiniteSampleNeverPoisonsTheRunningCorrelation)
{
    // A NaN burst, followed by ordinary inverted audio: the correlation must follow the audio.
    auto poisoned = stereo (512, constant (nan), sineAt);
    process (poisoned);
    // Each frame of this block has a NaN on the left, so no frame can be measured and the phase
    // shows the unmeasured 0.5.
    EXPECT_EQ (processor.phase->get(), 0.5f) << "nothing measurable yet";

    auto inverted = stereo (8192, sineAt, minusSineAt);
    process (inverted);
    // If the NaNs had reached the sums, the phase could not follow the inverted audio down to 0.
    EXPECT_NEAR (processor.phase->get(), 0.0f, 1e-6f);
}

TEST_F (ProcessorTest, ABlockBelowTheGateClearsTheSumsAndTheBands)
{
    auto loud = stereo (4096, sineAt, sineAt);
    process (loud);
    ASSERT_NEAR (processor.phase->get(), 1.0f, 1e-6f);
    ASSERT_TRUE (anyBandActive (processor));

    // Identical channels: measured at all, even this quietly, they would read as correlated.
    auto quiet = stereo (64, constant (belowGate), constant (belowGate));
    process (quiet);

    // A gated block clears the sums outright. Tiny identical samples would otherwise push the
    // phase toward 1.
    EXPECT_EQ (sumsOf (processor), cleared);
    EXPECT_EQ (processor.phase->get(), 0.5f);
    EXPECT_FALSE (anyBandActive (processor)) << "the tone before would still show";
}

// Denormals are flushed for the whole call, so samples that small count as zero: in the
// peaks and in the mono sum written back to the buffer. The caller's mode is restored.
TEST_F (ProcessorTest, DenormalSamplesReadAsSilence)
{
    // A quarter of the smallest normal float is subnormal, which the next assertion confirms.
    constexpr float tiny = std::numeric_limits<float>::min() / 4.0f;
    ASSERT_EQ (std::fpclassify (tiny), FP_SUBNORMAL);

    *processor.mono = true;
    // Folded, each frame would be (tiny - tiny/2) / 2, itself subnormal. With flushing on, it is
    // written back as 0.
    auto block = stereo (256, constant (tiny), constant (-tiny / 2.0f));
    process (block);

    expectMeters (processor, { 0.0f, 0.0f, 0.5f, 0.5f, 0.5f }, 0.0f);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 256; ++i)
            ASSERT_EQ (block.getSample (ch, i), 0.0f) << "channel " << ch << " frame " << i;

    // volatile makes the product be computed at run time, after processBlock has returned. A
    // non-zero half of a subnormal shows that flushing is off again.
    volatile float probe = tiny;
    EXPECT_NE (probe * 0.5f, 0.0f) << "flushing stays on after the block";
}

// Meters go out with the plain setter: announcing them would take the framework's listener
// locks on the audio thread for every block.
TEST_F (ProcessorTest, MetersArePublishedWithoutTellingAnyListener)
{
    // Counts every callback from both listener kinds, so any notification from processing or reset
    // shows up.
    struct Recorder : juce::AudioProcessorListener
        , juce::AudioProcessorParameter::Listener
    {
        void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override { ++calls; }
        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override { ++calls; }
        void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int) override { ++calls; }
        void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int) override { ++calls; }
        void parameterValueChanged (int, float) override { ++calls; }
        void parameterGestureChanged (int, bool) override { ++calls; }
        int calls = 0;
    } recorder;

    processor.addListener (&recorder);
    for (auto* parameter : processor.getParameters())
        parameter->addListener (&recorder);

    for (int n = 0; n < 3; ++n)
    {
        // The left offset of n × 512 continues the tone across blocks, so every block is loud and
        // the meters do move.
        auto block = stereo (512, sineOf (0.5f, 1, n * 512), sineOf (0.2f, 3, n));
        process (block);
    }
    EXPECT_GT (processor.inputLeft->get(), 0.0f);
    processor.prepareToPlay (48000.0, 512);
    // Processing three blocks and resetting produced no callback of either kind.
    EXPECT_EQ (recorder.calls, 0);

    // The listeners are attached: a notifying write reaches both.
    processor.phaseNegative->setValueNotifyingHost (0.25f);
    // One notifying write reaches the parameter listener and the processor listener, one call
    // each.
    EXPECT_EQ (recorder.calls, 2);

    for (auto* parameter : processor.getParameters())
        parameter->removeListener (&recorder);
    processor.removeListener (&recorder);
}

TEST_F (ProcessorTest, AChannelSilentSinceTheLastClearGivesZeroCorrelation)
{
    auto block = stereo (1000, zero, sineOf (0.9f));
    process (block);
    // A silent left channel keeps the left-by-left sum and the cross sum at exactly zero, and the
    // phase reads the unmeasured 0.5.
    EXPECT_EQ (std::get<0> (sumsOf (processor)), 0.0);
    EXPECT_EQ (std::get<2> (sumsOf (processor)), 0.0);
    EXPECT_EQ (processor.phase->get(), 0.5f);
}

TEST_F (ProcessorTest, MonoFoldsTwoChannelsAndLeavesOneChannelAlone)
{
    *processor.mono = true;

    auto block = stereo (2048, sineAt, sineOf (0.125f, 3));
    const auto input = block;
    process (block);

    for (int i = 0; i < block.getNumSamples(); ++i)
    {
        const float expected = (input.getSample (0, i) + input.getSample (1, i)) * 0.5f;
        ASSERT_EQ (block.getSample (0, i), expected);
        ASSERT_EQ (block.getSample (1, i), expected);
    }

    // After the fold left equals right, so L - R is 0, X is 0.5 and the channels read as fully
    // correlated.
    EXPECT_EQ (processor.vectorX->get(), 0.5f);
    EXPECT_NEAR (processor.phase->get(), 1.0f, 1e-6f);

    // One channel: left = right = channel 0, and the switch has nothing to fold.
    for (bool monoOn : { true, false })
    {
        // The reset keeps the one-channel check free of the stereo run before it.
        processor.prepareToPlay (48000.0, 512);
        *processor.mono = monoOn;
        juce::AudioBuffer<float> one (1, 1024);
        for (int i = 0; i < 1024; ++i)
            one.setSample (0, i, sine (i, 0.7f));
        const auto oneInput = one;

        process (one);

        for (int i = 0; i < 1024; ++i)
            ASSERT_EQ (one.getSample (0, i), oneInput.getSample (0, i));
        // With one channel both sides are the same signal. The peaks read 0.7, X reads 0.5, and Y
        // reads 0.5 + 0.5 × the 0.7 sine at frame 1023.
        expectMeters (processor, { 0.7f, 0.7f, 0.5f, 0.5f + 0.5f * sine (1023, 0.7f), 1.0f }, 1e-4f);
        EXPECT_EQ (processor.inputLeft->get(), processor.inputRight->get());
    }
}

TEST_F (ProcessorTest, ChannelsBeyondTheSecondAreNeitherReadNorChanged)
{
    *processor.mono = true;
    // Channels 2 and 3 hold 5.0, which would pin the input meters at 1 if they were read.
    juce::AudioBuffer<float> block (4, 256);
    for (int ch = 0; ch < 4; ++ch)
        for (int i = 0; i < 256; ++i)
            block.setSample (ch, i, ch >= 2 ? 5.0f : sine (i));

    process (block);

    EXPECT_NEAR (processor.inputLeft->get(), 0.5f, 1e-3f);
    for (int ch = 2; ch < 4; ++ch)
        for (int i = 0; i < 256; ++i)
            ASSERT_EQ (block.getSample (ch, i), 5.0f);
}

TEST_F (ProcessorTest, EmptyBlocksChangeNothingButTheMidiBuffer)
{
    auto first = stereo (300, sineAt, sineOf (0.25f));
    process (first);
    const auto meters = metersOf (processor);
    const auto sums = sumsOf (processor);
    const auto ready = processor.fifo.getNumReady();

    // Zero frames, zero channels, or both.
    const std::pair<int, int> emptyShapes[] = {
        { 2, 0 },
        { 0, 512 },
        { 0, 0 },
    };

    for (auto [channels, samples] : emptyShapes)
    {
        juce::AudioBuffer<float> empty (channels, samples);
        juce::MidiBuffer midi;
        midi.addEvent (juce::MidiMessage::noteOn (1, 60, 1.0f), 0);

        processor.processBlock (empty, midi);

        // Even an empty block clears the MIDI buffer, while the counter, sums, FIFO and meters
        // keep their earlier values.
        EXPECT_TRUE (midi.isEmpty());
        EXPECT_EQ (processor.blockCounter.load(), 1u);
        EXPECT_EQ (sumsOf (processor), sums);
        EXPECT_EQ (processor.fifo.getNumReady(), ready);
        expectMeters (processor, meters, 0.0f);
    }
}

TEST_F (ProcessorTest, MidiIsEmptiedOnEveryBlock)
{
    auto block = stereo (64, sineAt, sineAt);
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, 60, 1.0f), 3);
    processor.processBlock (block, midi);
    EXPECT_TRUE (midi.isEmpty());
}

TEST_F (ProcessorTest, UnmeasuredMetersStayAtZero)
{
    for (int n = 0; n < 20; ++n)
    {
        auto block = stereo (512, sineOf (0.5f, 1, n * 512), sineOf (0.5f, 2));
        process (block);
    }

    // These four meters are never written by processing and keep their default of 0.
    for (auto* meter : { processor.vectorXNegative, processor.vectorYNegative, processor.phaseNegative, processor.dspMeterMarker })
        EXPECT_EQ (meter->get(), 0.0f) << meter->paramID;
}

//==============================================================================
// The measurement is a running one: how a host cuts the audio into blocks, and at which
// rate it runs, must not change what the sums hold after the same frames.
TEST (ProcessorHosting, BlockSizeAndSampleRateDoNotChangeTheRunningMeasurement)
{
    // 12000 frames divides unevenly by several of the block sizes, so the last block is often a
    // short one.
    constexpr int total = 12000;
    // Never near silence, so no block of any size falls under the gate.
    auto left = [] (int i)
    { return 0.6f + sine (i, 0.3f); };
    auto right = [] (int i)
    { return 0.2f + sine (i * 5, 0.1f); };

    std::optional<Sums> reference;

    for (double rate : { 44100.0, 48000.0, 96000.0, 192000.0 })
    {
        for (int blockSize : { 1, 32, 441, 512, 4096, total })
        {
            SCOPED_TRACE (juce::String (rate) + " Hz, " + juce::String (blockSize));
            TessavikScopeProcessor p;
            p.prepareToPlay (rate, blockSize);

            for (int start = 0; start < total; start += blockSize)
            {
                const int n = std::min (blockSize, total - start);
                auto block = stereo (
                    n, [&] (int i)
                    { return left (start + i); },
                    [&] (int i)
                    { return right (start + i); });
                juce::MidiBuffer midi;
                p.processBlock (block, midi);

                // Draining after every block keeps the FIFO from filling during the run.
                juce::AudioBuffer<float> out (2, TessavikScopeProcessor::maxDrainFrames);
                p.drainFifo (out.getWritePointer (0), out.getWritePointer (1));
            }

            const auto sums = sumsOf (p);
            if (! reference)
                reference = sums;

            // Exact equality means the sums must not depend on where the blocks are cut.
            EXPECT_EQ (sums, *reference);
            // Both channels carry a positive offset, so their correlation is positive.
            EXPECT_GT (p.phase->get(), 0.5f);
        }
    }
}

TEST (ProcessorHosting, EditorOpensAndClosesBeforeAndAfterPrepare)
{
    TessavikScopeProcessor p;

    for (int round = 0; round < 2; ++round)
    {
        // The test owns the editor and deletes it; it is opened once before and once after each
        // prepare.
        std::unique_ptr<juce::AudioProcessorEditor> editor (p.createEditorIfNeeded());
        ASSERT_NE (editor, nullptr);
        EXPECT_GT (editor->getWidth(), 0);
        editor.reset();

        p.prepareToPlay (44100.0, 256);
        auto block = stereo (256, sineAt, sineAt);
        juce::MidiBuffer midi;
        p.processBlock (block, midi);
    }

    // Once the editor has been deleted, the processor reports no active editor.
    EXPECT_EQ (p.getActiveEditor(), nullptr);
}

} // namespace
