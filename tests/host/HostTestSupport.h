#pragma once

// What every host test needs: the bundle as built, the plug-in loaded from it afresh for each
// test as a host loads it, the layout of its state and a stereo test signal.

#include "LinuxView.h"
#include "Plugin.h"

#include "pluginterfaces/vst/vstspeaker.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace hosttest
{
using namespace vst3host;
namespace SpeakerArr = Steinberg::Vst::SpeakerArr;

inline std::string bundlePath()
{
    if (const char* env = std::getenv ("QVSCOPE_BUNDLE"))
        return env;
    return QVSCOPE_BUNDLE;
}

inline constexpr std::size_t stateBlockSize = 48;
inline constexpr const char* meterTitles[] = { "Input L", "Input R", "Vector X", "Vector Y", "Phase", "Vector X Negative", "Vector Y Negative", "Phase Negative", "DSP Meter Marker" };

inline float stateValue (const std::vector<char>& state, int index)
{
    float value = 0.0f;
    std::memcpy (&value, state.data() + 8 + 4 * index, sizeof (float));
    return value;
}

using Channels = std::vector<std::vector<float>>;

/** A stereo test signal: a sine on the left, and on the right the left scaled by gainRight
    (1 = identical, -1 = inverted, 0 = silent right side). */
inline Channels makeSignal (int numSamples, double sampleRate, float gainRight, int offset = 0)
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

// A host with the bundle loaded once for the suite, and the plug-in made afresh for each test.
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
} // namespace hosttest
