// The loudness of a programme of more than two channels, each weighed as BS.1770 weighs its
// position: against libebur128 with its channel map and ffmpeg's ebur128 filter on 5.1 and 7.1
// mixes, and the weights themselves from steady tones: the LFE left out, a surround at +1.5 dB.

#include "RenderTestSupport.h"
#include "analysis/Loudness.h"
#include "model/Channels.h"

#include <ebur128.h>

#include <limits>

using namespace rendertest;

namespace
{
constexpr double rate = 48000.0;
constexpr double surround = 1.41; // BS.1770's weight for a channel at 60 to 120 degrees

// A layout as the three meters are told it: FFmpeg's name, libebur128's positions and the
// weights.
struct Layout
{
    const char* name;
    std::vector<const char*> channels; // as the reading names them
    std::vector<int> positions; // ebur128_channel
    std::vector<double> weights;
};

// FFmpeg's order: 5.1 is L R C LFE Ls Rs (the surrounds at the sides), 7.1 is L R C LFE Lb Rb
// Ls Rs, its back pair at 135 to 150 degrees, outside BS.1770's surround weight.
const Layout fivePointOne { "5.1", { "L", "R", "C", "LFE", "Ls", "Rs" }, { EBUR128_LEFT, EBUR128_RIGHT, EBUR128_CENTER, EBUR128_UNUSED, EBUR128_LEFT_SURROUND, EBUR128_RIGHT_SURROUND }, { 1.0, 1.0, 1.0, 0.0, surround, surround } };
const Layout sevenPointOne { "7.1", { "L", "R", "C", "LFE", "Lb", "Rb", "Ls", "Rs" }, { EBUR128_LEFT, EBUR128_RIGHT, EBUR128_CENTER, EBUR128_UNUSED, EBUR128_Mp135, EBUR128_Mm135, EBUR128_Mp090, EBUR128_Mm090 }, { 1.0, 1.0, 1.0, 0.0, 1.0, 1.0, surround, surround } };

// Noise in stretches of 0.7 s, each channel at levels of its own from -45 to -10 dBFS.
juce::AudioBuffer<float> randomProgramme (int channels, double seconds, int seed)
{
    juce::Random random (seed);
    std::vector<double> levels ((size_t) channels);
    auto stretch = -1;

    return makeSignal (channels, (int) (seconds * rate), [&] (int channel, int i)
                       {
                           if (channel == 0 && i / (int) (0.7 * rate) != stretch)
                           {
                               stretch = i / (int) (0.7 * rate);

                               for (auto& level : levels)
                                   level = std::pow (10.0, (-45.0 + 35.0 * random.nextDouble()) / 20.0);
                           }

                           return levels[(size_t) channel] * (random.nextDouble() * 2.0 - 1.0); });
}

LoudnessFigures measure (const juce::AudioBuffer<float>& audio, const std::vector<double>& weights)
{
    Loudness meter (rate, weights);
    juce::AudioBuffer<float> block (audio.getNumChannels(), 512);

    for (int start = 0; start < audio.getNumSamples(); start += 512)
    {
        const auto frames = juce::jmin (512, audio.getNumSamples() - start);

        for (int channel = 0; channel < audio.getNumChannels(); ++channel)
            block.copyFrom (channel, 0, audio, channel, start, frames);

        meter.add (block, frames);
    }

    return meter.measure();
}

struct Reference
{
    double integrated, momentary, shortTerm;
};

// libebur128 in its exact mode with the layout's channel map, its highest momentary and
// short-term loudness read every 100 ms.
Reference library (const juce::AudioBuffer<float>& audio, const Layout& layout)
{
    const auto channels = (unsigned int) audio.getNumChannels();
    auto* meter = ebur128_init (channels, (unsigned long) rate, EBUR128_MODE_M | EBUR128_MODE_S | EBUR128_MODE_I);

    for (unsigned int channel = 0; channel < channels; ++channel)
        ebur128_set_channel (meter, channel, layout.positions[channel]);

    Reference result { 0.0, -std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity() };
    const auto step = (int) (rate / 10.0);
    std::vector<float> interleaved;

    for (int start = 0, steps = 1; start + step <= audio.getNumSamples(); start += step, ++steps)
    {
        interleaved.clear();

        for (int i = start; i < start + step; ++i)
            for (unsigned int channel = 0; channel < channels; ++channel)
                interleaved.push_back (audio.getSample ((int) channel, i));

        ebur128_add_frames_float (meter, interleaved.data(), (size_t) step);
        double value = 0.0;

        if (steps >= 4 && ebur128_loudness_momentary (meter, &value) == EBUR128_SUCCESS)
            result.momentary = std::max (result.momentary, value);

        if (steps >= 30 && ebur128_loudness_shortterm (meter, &value) == EBUR128_SUCCESS)
            result.shortTerm = std::max (result.shortTerm, value);
    }

    ebur128_loudness_global (meter, &result.integrated);
    ebur128_destroy (&meter);
    return result;
}

// ffmpeg's ebur128 filter over the samples as raw floats in the layout FFmpeg names: its
// summary's integrated loudness.
double ffmpegIntegrated (const juce::AudioBuffer<float>& audio, const char* layout, const juce::File& raw)
{
    {
        juce::FileOutputStream out (raw);
        out.setPosition (0);
        out.truncate();

        for (int i = 0; i < audio.getNumSamples(); ++i)
            for (int channel = 0; channel < audio.getNumChannels(); ++channel)
                out.writeFloat (audio.getSample (channel, i));
    }

    const auto meter = ffmpegMeter ({ "-f", "f32le", "-ar", "48000", "-ch_layout", layout, "-i", raw.getFullPathName() });
    EXPECT_TRUE (meter.ok) << meter.report;
    return meter.integrated;
}
} // namespace

// 5.1 and 7.1 mixes of noise whose channels change level on their own: every figure against
// libebur128 with its channel map within a hundredth of a LU, and the integrated loudness
// against ffmpeg's meter. FFmpeg weighs the 7.1 back pair as surrounds too, so there it is
// measured on the mix with that pair silent, where the two readings must agree.
TEST (ProgrammeLoudness, AgreesWithLibebur128AndFfmpegOnFivePointOneAndSevenPointOne)
{
    Folder folder;

    for (const auto* layout : { &fivePointOne, &sevenPointOne })
    {
        const auto channels = (int) layout->weights.size();
        const auto audio = randomProgramme (channels, 12.0, channels);
        const auto figures = measure (audio, layout->weights);
        const auto reference = library (audio, *layout);

        ASSERT_TRUE (figures.integrated && figures.highestMomentary && figures.highestShortTerm) << layout->name;
        EXPECT_NEAR (*figures.integrated, reference.integrated, 0.01) << layout->name;
        EXPECT_NEAR (*figures.highestMomentary, reference.momentary, 0.01) << layout->name;
        EXPECT_NEAR (*figures.highestShortTerm, reference.shortTerm, 0.01) << layout->name;
        EXPECT_FALSE (figures.monoFoldIntegrated) << layout->name;
        EXPECT_EQ (figures.truePeak.size(), (size_t) channels) << layout->name;

        auto withoutBacks = audio;

        if (layout == &sevenPointOne)
            for (const auto back : { 4, 5 })
                withoutBacks.clear (back, 0, withoutBacks.getNumSamples());

        EXPECT_NEAR (*measure (withoutBacks, layout->weights).integrated, ffmpegIntegrated (withoutBacks, layout->name, folder / "programme.raw"), 0.05) << layout->name;
    }
}

// Steady tones of one level on every channel: the LFE at full scale changes nothing, and a
// surround 6 dB up adds what its weight says, as a direct sum of the channels' energies gives it.
TEST (ProgrammeLoudness, TheLfeIsLeftOutAndTheSurroundsWeighAsBs1770Says)
{
    const auto tone = [] (std::vector<double> decibels)
    {
        return makeSignal ((int) decibels.size(), (int) (4.0 * rate), [decibels] (int channel, int i)
                           { return std::pow (10.0, decibels[(size_t) channel] / 20.0) * std::sin (twoPi * 997.0 * i / rate); });
    };

    const auto level = -20.0;
    const auto quietLfe = *measure (tone ({ level, level, level, -100.0, level, level }), fivePointOne.weights).integrated;
    const auto loudLfe = *measure (tone ({ level, level, level, 0.0, level, level }), fivePointOne.weights).integrated;
    EXPECT_EQ (quietLfe, loudLfe);

    const auto louderSurround = *measure (tone ({ level, level, level, -100.0, level + 6.0, level }), fivePointOne.weights).integrated;
    const auto sum = [] (double leftSurround)
    { return 3.0 + surround * leftSurround + surround; };
    EXPECT_NEAR (louderSurround - quietLfe, 10.0 * std::log10 (sum (std::pow (10.0, 0.6)) / sum (1.0)), 0.005);

    // The same tone on the 7.1 back pair counts as a front channel does.
    const auto backs = *measure (tone ({ -100.0, -100.0, -100.0, -100.0, level, level, -100.0, -100.0 }), sevenPointOne.weights).integrated;
    const auto sides = *measure (tone ({ -100.0, -100.0, -100.0, -100.0, -100.0, -100.0, level, level }), sevenPointOne.weights).integrated;
    EXPECT_NEAR (sides - backs, 10.0 * std::log10 (surround), 0.005);
}

// The positions' table weighs each channel of these layouts as BS.1770 does.
TEST (ProgrammeLoudness, EachPositionHasBs1770sWeight)
{
    for (const auto* layout : { &fivePointOne, &sevenPointOne })
        for (size_t channel = 0; channel < layout->channels.size(); ++channel)
            EXPECT_EQ (channels::loudnessWeight (layout->channels[channel]), layout->weights[channel]) << layout->name << " " << layout->channels[channel];
}
