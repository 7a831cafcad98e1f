// Loads the built QV-Scope.vst3 from disk through the VST3 interfaces and checks what a host
// sees: the factory, the classes, the parameters, the buses, processing, bypass and state.

#include "../../source/ui/Layout.h"
#include "LinuxView.h"
#include "Plugin.h"

#include "pluginterfaces/vst/ivstunits.h"
#include "pluginterfaces/vst/vstspeaker.h"
#include "pluginterfaces/vst/vsttypes.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>
#include <unistd.h>

using namespace vst3host;
using VstParam = Steinberg::Vst::ParameterInfo;
namespace SpeakerArr = Steinberg::Vst::SpeakerArr;

namespace
{
std::string bundlePath()
{
    if (const char* env = std::getenv ("QVSCOPE_BUNDLE"))
        return env;
    return QVSCOPE_BUNDLE;
}

constexpr std::size_t stateBlockSize = 48;
constexpr const char* meterTitles[] = { "Input L", "Input R", "Vector X", "Vector Y", "Phase", "Vector X Negative", "Vector Y Negative", "Phase Negative", "DSP Meter Marker" };

float stateValue (const std::vector<char>& state, int index)
{
    float value = 0.0f;
    std::memcpy (&value, state.data() + 8 + 4 * index, sizeof (float));
    return value;
}

using Channels = std::vector<std::vector<float>>;

/** A stereo test signal: a sine on the left, and on the right the left scaled by gainRight
    (1 = identical, -1 = inverted, 0 = silent right side). */
Channels makeSignal (int numSamples, double sampleRate, float gainRight, int offset = 0)
{
    Channels c (2, std::vector<float> (static_cast<size_t> (numSamples)));

    for (int i = 0; i < numSamples; ++i)
    {
        const auto l = 0.5f * static_cast<float> (std::sin (2.0 * M_PI * 997.0 * (i + offset) / sampleRate));
        c[0][static_cast<size_t> (i)] = l;
        c[1][static_cast<size_t> (i)] = gainRight * l;
    }

    return c;
}

class HostTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        prepareDisplay();
        host = new HostApplication();
        module = new Module (bundlePath());
    }

    static void TearDownTestSuite()
    {
        delete module;
        module = nullptr;
        host->release();
        host = nullptr;
    }

    void SetUp() override
    {
        ASSERT_TRUE (module->isLoaded()) << module->error();
        plugin = std::make_unique<Plugin> (*module, *host);
        ASSERT_TRUE (plugin->isValid());
    }

    void TearDown() override { plugin.reset(); }

    Steinberg::Vst::ParamID idOf (const std::string& title) const
    {
        const auto p = plugin->findParameter (title);
        EXPECT_TRUE (p.has_value()) << title;
        return p.has_value() ? p->id : 0;
    }

    /** Plays the signal through in blocks of blockSize, with the changes in the first block. */
    void play (Channels& signal, int blockSize, ParameterChanges* changes = nullptr)
    {
        const auto total = static_cast<int> (signal[0].size());

        for (int start = 0; start < total; start += blockSize)
        {
            const int n = std::min (blockSize, total - start);
            Channels block (signal.size());

            for (size_t ch = 0; ch < signal.size(); ++ch)
                block[ch].assign (signal[ch].begin() + start, signal[ch].begin() + start + n);

            ASSERT_EQ (plugin->process (block, n, start == 0 ? changes : nullptr), Steinberg::kResultOk);

            for (size_t ch = 0; ch < signal.size(); ++ch)
                std::copy (block[ch].begin(), block[ch].end(), signal[ch].begin() + start);
        }
    }

    /** Starts processing at 48 kHz and plays one block that sets the parameter to the value. */
    void startAndSet (const std::string& title, double value, int blockSize)
    {
        ASSERT_TRUE (plugin->start (48000.0, blockSize));
        ParameterChanges changes;
        changes.add (idOf (title), value);
        auto signal = makeSignal (blockSize, 48000.0, 1.0f);
        play (signal, blockSize, &changes);
    }

    /** The meter values as a host reads them after handing the component's state to the
        controller: through the controller's parameter values. */
    std::vector<double> hostMeterValues()
    {
        plugin->syncController();

        std::vector<double> values;
        for (auto* title : meterTitles)
            values.push_back (plugin->getParamNormalized (idOf (title)));
        return values;
    }

    static inline HostApplication* host = nullptr;
    static inline Module* module = nullptr;
    std::unique_ptr<Plugin> plugin;
};

//==============================================================================
TEST_F (HostTest, FactoryDescribesOneEffectAndItsController)
{
    const auto info = module->factoryInfo();
    EXPECT_EQ (info.vendor, "Tessavik");
    EXPECT_EQ (info.url, "");
    EXPECT_EQ (info.email, "");
    EXPECT_EQ (info.flags, Steinberg::PFactoryInfo::kUnicode);

    // The effect and its controller. The framework also lists its VST2-migration class,
    // which declares no older plug-in to replace.
    auto classes = module->classes();
    ASSERT_GE (classes.size(), 2u);
    EXPECT_EQ (classes[0].category, "Audio Module Class");
    EXPECT_EQ (classes[1].category, "Component Controller Class");

    for (size_t i = 2; i < classes.size(); ++i)
        EXPECT_EQ (classes[i].category, "Plugin Compatibility Class");

    classes.resize (2);

    for (const auto& c : classes)
    {
        SCOPED_TRACE (c.category);
        EXPECT_EQ (c.name, "QV-Scope");
        EXPECT_EQ (c.vendor, "Tessavik");
        EXPECT_EQ (c.version, QVSCOPE_VERSION);
        EXPECT_EQ (c.version, "1.0.2");
        EXPECT_EQ (c.subCategories, "Fx");
        EXPECT_EQ (c.sdkVersion, kVstVersionString);
        EXPECT_EQ (c.cardinality, 0x7FFFFFFF);
        EXPECT_EQ (c.flags, 0u);
    }

    // The component names the controller class that the factory lists.
    Steinberg::TUID controllerId {};
    ASSERT_EQ (plugin->getComponent()->getControllerClassId (controllerId), Steinberg::kResultOk);
    EXPECT_EQ (std::memcmp (controllerId, classes[1].cid, sizeof (controllerId)), 0);
    EXPECT_NE (std::memcmp (classes[0].cid, classes[1].cid, sizeof (controllerId)), 0);
}

TEST_F (HostTest, ParametersAreNineReadOnlyMetersMonoAndTheHostBypass)
{
    // IDs are what hosts store automation and projects under: they must never change.
    struct Expected
    {
        const char* title;
        Steinberg::Vst::ParamID id;
        int32_t flags;
        int32_t steps;
    };
    const Expected expected[] = {
        { "Input L", 1706718961u, VstParam::kIsReadOnly, 0 },
        { "Input R", 1374341234u, VstParam::kIsReadOnly, 0 },
        { "Vector X", 337790837u, VstParam::kIsReadOnly, 0 },
        { "Vector Y", 337790838u, VstParam::kIsReadOnly, 0 },
        { "Phase", 106629499u, VstParam::kIsReadOnly, 0 },
        { "Vector X Negative", 1257468618u, VstParam::kIsReadOnly, 0 },
        { "Vector Y Negative", 1597497803u, VstParam::kIsReadOnly, 0 },
        { "Phase Negative", 1524944592u, VstParam::kIsReadOnly, 0 },
        { "DSP Meter Marker", 692801698u, VstParam::kIsReadOnly, 0 },
        { "Mono", 3357411u, VstParam::kCanAutomate, 1 },
        { "Bypass", 0u, VstParam::kCanAutomate | VstParam::kIsBypass, 1 },
    };

    const auto params = plugin->parameters();
    ASSERT_EQ (params.size(), std::size (expected));

    for (size_t i = 0; i < params.size(); ++i)
    {
        SCOPED_TRACE (expected[i].title);
        EXPECT_EQ (params[i].title, expected[i].title);
        if (expected[i].id != 0)
        {
            EXPECT_EQ (params[i].id, expected[i].id);
        }
        EXPECT_EQ (params[i].flags, expected[i].flags);
        EXPECT_EQ (params[i].stepCount, expected[i].steps);
        EXPECT_EQ (params[i].units, "");
        EXPECT_EQ (params[i].defaultValue, 0.0);
        EXPECT_EQ (plugin->getParamNormalized (params[i].id), 0.0);
    }

    EXPECT_EQ (plugin->valueText (idOf ("Phase"), 0.25), "0.2500000");
}

TEST_F (HostTest, OneNamedProgramAndNoProgramParameter)
{
    auto units = Ptr<Steinberg::Vst::IUnitInfo>::query (plugin->getController());
    ASSERT_TRUE (units);
    ASSERT_EQ (units->getProgramListCount(), 1);

    Steinberg::Vst::ProgramListInfo list {};
    ASSERT_EQ (units->getProgramListInfo (0, list), Steinberg::kResultOk);
    EXPECT_EQ (list.programCount, 1);

    Steinberg::Vst::String128 name {};
    ASSERT_EQ (units->getProgramName (list.id, 0, name), Steinberg::kResultOk);
    EXPECT_EQ (toUtf8 (name), "Default");

    for (const auto& p : plugin->parameters())
        EXPECT_EQ (p.flags & VstParam::kIsProgramChange, 0) << p.title;
}

TEST_F (HostTest, ReportsNoLatencyNoTailAndOnly32BitSamples)
{
    auto* processor = plugin->getProcessor();
    EXPECT_EQ (processor->getLatencySamples(), 0u);
    EXPECT_EQ (processor->getTailSamples(), Steinberg::Vst::kNoTail);
    EXPECT_EQ (processor->canProcessSampleSize (Steinberg::Vst::kSample32), Steinberg::kResultTrue);
    EXPECT_NE (processor->canProcessSampleSize (Steinberg::Vst::kSample64), Steinberg::kResultTrue);

    EXPECT_EQ (plugin->getComponent()->getBusCount (Steinberg::Vst::kEvent, Steinberg::Vst::kInput), 0);
    EXPECT_EQ (plugin->getComponent()->getBusCount (Steinberg::Vst::kEvent, Steinberg::Vst::kOutput), 0);
}

//==============================================================================
TEST_F (HostTest, OneStereoInputAndOutputBus)
{
    const auto ins = plugin->buses (Steinberg::Vst::kInput);
    const auto outs = plugin->buses (Steinberg::Vst::kOutput);
    ASSERT_EQ (ins.size(), 1u);
    ASSERT_EQ (outs.size(), 1u);
    EXPECT_EQ (ins[0].name, "Input");
    EXPECT_EQ (outs[0].name, "Output");
    EXPECT_EQ (ins[0].channelCount, 2);
    EXPECT_EQ (outs[0].channelCount, 2);
    EXPECT_EQ (ins[0].busType, Steinberg::Vst::kMain);
    EXPECT_EQ (plugin->arrangement (Steinberg::Vst::kInput), SpeakerArr::kStereo);
    EXPECT_EQ (plugin->arrangement (Steinberg::Vst::kOutput), SpeakerArr::kStereo);
}

TEST_F (HostTest, AcceptsMonoAndStereoPairsOnly)
{
    using Arr = Steinberg::Vst::SpeakerArrangement;
    struct Case
    {
        std::vector<Arr> ins, outs;
        bool accepted;
    };
    const Case cases[] = {
        { { SpeakerArr::kStereo }, { SpeakerArr::kStereo }, true },
        { { SpeakerArr::kMono }, { SpeakerArr::kMono }, true },
        { { SpeakerArr::kMono }, { SpeakerArr::kStereo }, false },
        { { SpeakerArr::kStereo }, { SpeakerArr::kMono }, false },
        { {}, { SpeakerArr::kStereo }, false },
        { { SpeakerArr::kStereo }, { SpeakerArr::kEmpty }, false },
        { { SpeakerArr::kStereoSurround }, { SpeakerArr::kStereoSurround }, false },
        { { SpeakerArr::kStereoCenter }, { SpeakerArr::kStereoCenter }, false },
        { { SpeakerArr::k30Cine }, { SpeakerArr::k30Cine }, false },
        { { SpeakerArr::k51 }, { SpeakerArr::k51 }, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (arrangementName (c.ins.empty() ? 0 : c.ins[0]) + " -> " + arrangementName (c.outs[0]));

        // Start from a known accepted layout, so a refusal shows as the layout staying put.
        ASSERT_EQ (plugin->setArrangement (SpeakerArr::kStereo, SpeakerArr::kStereo), Steinberg::kResultTrue);

        const auto result = plugin->setArrangements (c.ins, c.outs);
        EXPECT_EQ (result == Steinberg::kResultTrue, c.accepted);

        // A refusal leaves the plug-in on a layout it supports, which the host reads back.
        const auto in = plugin->arrangement (Steinberg::Vst::kInput);
        const auto out = plugin->arrangement (Steinberg::Vst::kOutput);
        if (c.accepted)
        {
            EXPECT_EQ (out, c.outs[0]);
        }
        EXPECT_EQ (in, out);
        EXPECT_TRUE (out == SpeakerArr::kStereo || out == SpeakerArr::kMono) << arrangementName (out);
    }
}

//==============================================================================
struct RunCase
{
    double sampleRate;
    int blockSize;
};

class HostProcessingTest : public HostTest
    , public ::testing::WithParamInterface<RunCase>
{
};

TEST_P (HostProcessingTest, PassesAudioUnchangedAndMovesTheMeters)
{
    const auto [sampleRate, blockSize] = GetParam();
    ASSERT_TRUE (plugin->start (sampleRate, blockSize));

    // Before any audio, prepared: 0, 0, centre, centre, fully correlated.
    const auto prepared = hostMeterValues();
    EXPECT_EQ (prepared[0], 0.0);
    EXPECT_EQ (prepared[2], 0.5);
    EXPECT_EQ (prepared[4], 1.0);

    struct Signal
    {
        const char* name;
        float gainRight;
        double phase;
    };
    const Signal signals[] = { { "identical", 1.0f, 1.0 }, { "inverted", -1.0f, 0.0 }, { "right silent", 0.0f, 0.5 } };

    for (const auto& s : signals)
    {
        SCOPED_TRACE (s.name);
        // A moment of silence between signals clears the running correlation.
        auto gap = makeSignal (blockSize, sampleRate, 0.0f);
        for (auto& channel : gap)
            std::fill (channel.begin(), channel.end(), 0.0f);
        play (gap, blockSize);

        const auto length = static_cast<int> (sampleRate / 2);
        auto signal = makeSignal (length, sampleRate, s.gainRight);
        const auto input = signal;

        play (signal, blockSize);
        EXPECT_EQ (signal, input) << "the audio must pass unchanged, every sample exactly, channels in place";

        // Peaks are those of the last block.
        const auto lastBlockStart = static_cast<size_t> (((length - 1) / blockSize) * blockSize);
        float peak = 0.0f;
        for (size_t i = lastBlockStart; i < input[0].size(); ++i)
            peak = std::max (peak, std::abs (input[0][i]));

        const auto meters = hostMeterValues();
        EXPECT_NEAR (meters[0], peak, 1e-6);
        EXPECT_NEAR (meters[1], peak * std::abs (s.gainRight), 1e-6);
        EXPECT_NEAR (meters[4], s.phase, 1e-3);
        for (int i = 5; i < 9; ++i)
            EXPECT_EQ (meters[static_cast<size_t> (i)], 0.0);
    }
}

TEST_P (HostProcessingTest, MonoFoldsBothChannelsAndBypassPassesEverything)
{
    const auto [sampleRate, blockSize] = GetParam();
    ASSERT_TRUE (plugin->start (sampleRate, blockSize));
    const auto monoId = idOf ("Mono");
    const auto bypassId = idOf ("Bypass");

    // Mono on: both outputs carry (L + R) / 2.
    ParameterChanges monoOn;
    monoOn.add (monoId, 1.0);
    auto signal = makeSignal (blockSize * 3, sampleRate, 0.25f);
    const auto input = signal;
    play (signal, blockSize, &monoOn);

    for (size_t i = 0; i < input[0].size(); ++i)
    {
        const float expected = (input[0][i] + input[1][i]) * 0.5f;
        ASSERT_EQ (signal[0][i], expected) << i;
        ASSERT_EQ (signal[1][i], expected) << i;
    }

    const auto meters = plugin->getComponentState();
    EXPECT_EQ (stateValue (meters, 9), 1.0f) << "mono is on in the state";
    EXPECT_NEAR (stateValue (meters, 4), 1.0f, 1e-3) << "a mono sum is fully correlated";

    // Bypass on, mono still on: the audio passes unchanged and nothing is measured.
    ParameterChanges bypassOn;
    bypassOn.add (bypassId, 1.0);
    auto quiet = makeSignal (blockSize * 3, sampleRate, -1.0f);
    const auto quietInput = quiet;
    play (quiet, blockSize, &bypassOn);
    EXPECT_EQ (quiet, quietInput);

    const auto afterBypass = plugin->getComponentState();
    EXPECT_EQ (std::vector<char> (afterBypass.begin(), afterBypass.begin() + stateBlockSize),
               std::vector<char> (meters.begin(), meters.begin() + stateBlockSize))
        << "bypassed blocks leave every meter as it was";

    // Bypass off again: mono folds once more.
    ParameterChanges bypassOff;
    bypassOff.add (bypassId, 0.0);
    auto again = makeSignal (blockSize, sampleRate, -1.0f);
    play (again, blockSize, &bypassOff);
    for (float v : again[0])
        ASSERT_EQ (v, 0.0f);
}

INSTANTIATE_TEST_SUITE_P (RatesAndBlocks, HostProcessingTest, ::testing::Values (RunCase { 44100.0, 512 }, RunCase { 48000.0, 64 }, RunCase { 96000.0, 1024 }, RunCase { 192000.0, 4096 }, RunCase { 48000.0, 1 }, RunCase { 22050.0, 333 }), [] (const auto& testInfo)
                          { return std::to_string (static_cast<int> (testInfo.param.sampleRate)) + "Hz_"
                                   + std::to_string (testInfo.param.blockSize); });

TEST_F (HostTest, ProcessesMonoLayoutAndEmptyBlocks)
{
    ASSERT_EQ (plugin->setArrangement (SpeakerArr::kMono, SpeakerArr::kMono), Steinberg::kResultTrue);
    ASSERT_TRUE (plugin->start (48000.0, 256));

    Channels mono (1, makeSignal (256, 48000.0, 1.0f)[0]);
    const auto input = mono;
    ASSERT_EQ (plugin->process (mono, 256), Steinberg::kResultOk);
    EXPECT_EQ (mono, input);

    const auto state = plugin->getComponentState();
    EXPECT_EQ (stateValue (state, 0), stateValue (state, 1));
    EXPECT_EQ (stateValue (state, 4), 1.0f);

    // A host flushing parameters with an empty block.
    Channels none (1, std::vector<float> (1));
    EXPECT_EQ (plugin->process (none, 0), Steinberg::kResultOk);
    EXPECT_EQ (plugin->getComponentState(), state);
}

//==============================================================================
TEST_F (HostTest, ComponentStateIsTheBlockFollowedByTheFrameworkTrailer)
{
    startAndSet ("Mono", 1.0, 512);

    const auto state = plugin->getComponentState();
    ASSERT_GT (state.size(), stateBlockSize + 8 + 15 + 8);

    const unsigned char head[] = { 0x31, 0x53, 0x4B, 0x56, 0x0A, 0x00, 0x00, 0x00 };
    EXPECT_EQ (std::memcmp (state.data(), head, sizeof (head)), 0);
    EXPECT_EQ (stateValue (state, 9), 1.0f);

    // Trailer: a zero int64, the framework's private data, its size, then its marker.
    const std::string marker = "JUCEPrivateData";
    ASSERT_EQ (std::string (state.end() - static_cast<long> (marker.size()), state.end()), marker);
    int64_t zero = -1, privateSize = -1;
    std::memcpy (&zero, state.data() + stateBlockSize, 8);
    std::memcpy (&privateSize, state.data() + state.size() - marker.size() - 8, 8);
    EXPECT_EQ (zero, 0);
    EXPECT_EQ (static_cast<size_t> (privateSize), state.size() - stateBlockSize - 8 - 8 - marker.size());

    // Round trip into a new instance: it reports the same state and mono is on for the host.
    Plugin other (*module, *host);
    ASSERT_EQ (other.loadProjectState (state), Steinberg::kResultOk);
    EXPECT_EQ (other.getComponentState(), state);
    EXPECT_EQ (other.getParamNormalized (idOf ("Mono")), 1.0);
}

TEST_F (HostTest, BypassTravelsInTheStateAndForeignStatesChangeNothing)
{
    startAndSet ("Bypass", 1.0, 128);

    const auto bypassed = plugin->getComponentState();

    Plugin other (*module, *host);
    const auto fresh = other.getComponentState();
    ASSERT_EQ (other.loadProjectState (bypassed), Steinberg::kResultOk);
    EXPECT_EQ (other.getParamNormalized (idOf ("Bypass")), 1.0);

    // Garbage, a foreign block and an empty stream leave the instance as it was.
    Plugin third (*module, *host);
    for (const auto& junk : { std::vector<char> {}, std::vector<char> (7, 'x'), std::vector<char> (64, '\xff'), std::vector<char> { 'V', 'K', 'S', '1', 10, 0, 0, 0 } })
    {
        third.setComponentState (junk);
        EXPECT_EQ (third.getComponentState(), fresh);
    }
}

//==============================================================================
// A host's audio thread keeps processing while its UI thread saves and restores the state
// and moves parameters. Every block must come out either entirely folded or entirely
// passed through, and the state must always be a whole, well-formed block.
TEST_F (HostTest, StateAndParametersFromAnotherThreadWhileProcessing)
{
    constexpr int blockSize = 256;
    ASSERT_TRUE (plugin->start (48000.0, blockSize));
    const auto monoId = idOf ("Mono");

    std::atomic<bool> done { false };
    std::atomic<int> blocks { 0 }, torn { 0 };

    std::thread audio ([&]
                       {
        ParameterChanges changes;
        int n = 0;

        while (! done.load())
        {
            auto block = makeSignal (blockSize, 48000.0, 0.0f, n * blockSize);
            const auto input = block;

            changes.clear();
            if (n % 7 == 0)
                changes.add (monoId, (n / 7) % 2 == 0 ? 1.0 : 0.0);

            plugin->process (block, blockSize, &changes);

            const bool folded = std::equal_to<float>() (block[0][1], input[0][1] * 0.5f);
            for (int i = 0; i < blockSize; ++i)
            {
                const auto idx = static_cast<size_t> (i);
                const bool ok = folded ? (std::equal_to<float>() (block[0][idx], input[0][idx] * 0.5f) && std::equal_to<float>() (block[1][idx], block[0][idx]))
                                       : (block == input);
                if (! ok)
                {
                    ++torn;
                    break;
                }
            }

            ++n;
            ++blocks;
        } });

    for (int round = 0; round < 200; ++round)
    {
        const auto state = plugin->getComponentState();
        ASSERT_GE (state.size(), stateBlockSize);
        EXPECT_EQ (std::memcmp (state.data(), "\x31\x53\x4B\x56\x0A\x00\x00\x00", 8), 0);

        for (int i = 0; i < 10; ++i)
        {
            const float v = stateValue (state, i);
            EXPECT_TRUE (v >= 0.0f && v <= 1.0f) << i << ": " << v;
        }

        plugin->setComponentState (state);
        plugin->getController()->setParamNormalized (monoId, round % 2);
    }

    while (blocks.load() < 400)
        std::this_thread::yield();

    done = true;
    audio.join();
    EXPECT_EQ (torn.load(), 0);
}

//==============================================================================
// The meters reach the host only through the state. Sent with the notifying setter, each
// block would take the framework's listener locks on the audio thread and the values would
// come back to the host as output changes with the block, or as edits; only what the host
// itself sent, here Mono, may come back.
TEST_F (HostTest, MetersAreNeverSentAsEditsOrOutputChanges)
{
    constexpr int blockSize = 256;
    ASSERT_TRUE (plugin->start (48000.0, blockSize));
    const auto monoId = idOf ("Mono");
    const auto before = plugin->getComponentState();
    plugin->handler().takeEvents();

    std::vector<Steinberg::Vst::ParamID> returned;

    // Mono toggles now and then; the right side swaps between three gains, so the levels, the
    // stereo position and the correlation all change from block to block.
    std::thread audio ([&]
                       {
        ParameterChanges input, output;

        for (int n = 0; n < 80; ++n)
        {
            input.clear();
            output.clear();

            if (n % 10 == 0)
                input.add (monoId, (n / 10) % 2 == 0 ? 1.0 : 0.0);

            auto block = makeSignal (blockSize, 48000.0, static_cast<float> (n % 3) - 1.0f, n * blockSize);
            plugin->process (block, blockSize, &input, &output);

            for (auto* queue : output.queues)
                returned.push_back (queue->id);
        } });
    audio.join();

    for (const auto& e : plugin->handler().takeEvents())
        EXPECT_TRUE (e.kind == HandlerEvent::Kind::restart || e.id == monoId) << "an edit of parameter " << e.id;

    for (const auto id : returned)
        EXPECT_EQ (id, monoId) << "an output change of parameter " << id;

    // The meters did move, so a notifying setter would have had something to send.
    const auto after = plugin->getComponentState();
    EXPECT_NE (stateValue (after, 0), stateValue (before, 0));
    EXPECT_NE (stateValue (after, 4), stateValue (before, 4));
}

//==============================================================================
/** The window remembers its size in the user's settings; keep the test's settings apart. */
std::string useTemporarySettingsFolder()
{
    const auto folder = std::filesystem::temp_directory_path() / ("qvscope-host-test-" + std::to_string (::getpid()));
    std::filesystem::remove_all (folder);
    std::filesystem::create_directories (folder);
    ::setenv ("XDG_CONFIG_HOME", folder.c_str(), 1);
    return folder.string();
}

TEST_F (HostTest, EditorOpensResizesWithinItsLimitsClosesAndReopens)
{
    HostWindow window;
    if (! window.isOpen())
        GTEST_SKIP() << "no X display";

    const auto settings = useTemporarySettingsFolder();
    Ptr<RunLoop> loop (new RunLoop());
    Ptr<PlugFrame> frame (new PlugFrame (*loop.get()));

    struct Size
    {
        int width, height;
    };
    const Size opening[] = { { layout::designSize.width, layout::designSize.height }, { 1500, 966 } }; // the second opening remembers the first's size

    for (const auto& expected : opening)
    {
        SCOPED_TRACE (expected.width);
        Ptr<Steinberg::IPlugView> view (plugin->getController()->createView (Steinberg::Vst::ViewType::kEditor));
        ASSERT_TRUE (view);
        EXPECT_EQ (view->isPlatformTypeSupported (Steinberg::kPlatformTypeX11EmbedWindowID), Steinberg::kResultTrue);
        EXPECT_EQ (view->setFrame (frame.get()), Steinberg::kResultOk);
        ASSERT_EQ (view->attached (window.handle(), Steinberg::kPlatformTypeX11EmbedWindowID), Steinberg::kResultOk);
        loop->runFor (300);
        EXPECT_GT (loop->numHandlers(), 0u) << "the view services its events on the host's run loop";

        Steinberg::ViewRect rect;
        ASSERT_EQ (view->getSize (&rect), Steinberg::kResultOk);
        EXPECT_EQ (rect.getWidth(), expected.width);
        EXPECT_EQ (rect.getHeight(), expected.height);
        EXPECT_EQ (view->canResize(), Steinberg::kResultTrue);

        // Sizes a host proposes are brought within 708 x 456 to 1888 x 1216 at 1180 : 760.
        struct Proposal
        {
            Size asked, given;
        };
        const Proposal proposals[] = {
            { { 1500, 966 }, { 1500, 966 } },
            { { 4000, 3000 }, { 1888, 1216 } },
            { { 200, 100 }, { 708, 456 } },
        };

        for (const auto& p : proposals)
        {
            Steinberg::ViewRect proposed (0, 0, p.asked.width, p.asked.height);
            view->checkSizeConstraint (&proposed);
            EXPECT_NEAR (proposed.getWidth(), p.given.width, 1) << p.asked.width;
            EXPECT_NEAR (proposed.getHeight(), p.given.height, 1) << p.asked.width;
        }

        // The host resizes to an allowed size; the view follows.
        Steinberg::ViewRect resized (0, 0, 1500, 966);
        EXPECT_EQ (view->onSize (&resized), Steinberg::kResultOk);
        loop->runFor (200);
        ASSERT_EQ (view->getSize (&rect), Steinberg::kResultOk);
        EXPECT_EQ (rect.getWidth(), 1500);
        EXPECT_EQ (rect.getHeight(), 966);

        EXPECT_EQ (view->removed(), Steinberg::kResultOk);
        view->setFrame (nullptr);
        view = {};
        loop->runFor (100);
    }

    std::ifstream file (settings + "/Tessavik/QV-Scope.settings");
    const std::string text ((std::istreambuf_iterator<char> (file)), std::istreambuf_iterator<char>());
    EXPECT_NE (text.find ("name=\"editorWidth\" val=\"1500\""), std::string::npos) << text;

    std::filesystem::remove_all (settings);
}

} // namespace
