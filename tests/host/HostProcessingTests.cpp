// The built QV-Scope.vst3 as a host plays it: audio passed unchanged at every rate and block
// size while the meters move, mono and bypass, a mono layout and empty blocks; its state, its
// trailer and what a foreign state does; the state and the parameters from another thread while
// the audio thread processes; and the meters never sent to the host as edits.

#include "HostTestSupport.h"

#include <atomic>
#include <functional>
#include <thread>

using namespace hosttest;

namespace
{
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

} // namespace
