// The band splitter against the response its crossovers must have: Linkwitz-Riley filters of
// the fourth order, a Butterworth filter of the second order twice, designed by the bilinear
// transform with the corner prewarped. Their magnitudes are written here from that
// definition, so a crossover at a wrong frequency, of a wrong order or with a wrong high-pass
// shows as a band at the wrong level.

#include "dsp/BandSplitter.h"

#include <gtest/gtest.h>

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <optional>
#include <vector>

namespace
{
constexpr double crossovers[] { 120.0, 500.0, 2000.0, 8000.0 };

// |H| of a Linkwitz-Riley low-pass or high-pass at `hz`, for a corner at `corner`, as the
// bilinear transform maps it at `rate`: the analog response at the warped frequency ratio.
double linkwitzRiley (double hz, double corner, double rate, bool highPass)
{
    const auto ratio = std::tan (M_PI * hz / rate) / std::tan (M_PI * corner / rate);
    const auto r4 = std::pow (ratio, 4.0);
    return highPass ? r4 / (1.0 + r4) : 1.0 / (1.0 + r4);
}

// What each band should carry of a tone, in dB, or nothing where the band lies above Nyquist.
std::vector<std::optional<double>> expectedBands (double hz, double rate)
{
    std::vector<std::optional<double>> bands (5);
    auto rest = 1.0;
    size_t band = 0;

    for (; band < 4 && crossovers[band] < rate / 2.0; ++band)
    {
        bands[band] = 20.0 * std::log10 (rest * linkwitzRiley (hz, crossovers[band], rate, false));
        rest *= linkwitzRiley (hz, crossovers[band], rate, true);
    }

    bands[band] = 20.0 * std::log10 (rest);
    return bands;
}

struct ToneLevels
{
    std::vector<double> decibels; // each band's power against the tone's, in dB
    std::vector<double> peak; // each band's largest magnitude over the whole run
};

// Plays a tone of amplitude 1 on the left and -0.5 on the right through the splitter, in the
// blocks a host might use, and measures each band's power over whole periods once the
// filters have settled. The right channel must come out as the left times -0.5, exactly as
// the filters are linear and the same.
ToneLevels playTone (double hz, double rate, double seconds = 0.5)
{
    BandSplitter splitter;
    splitter.prepare (rate);

    const auto settle = (int) (0.2 * rate);
    const auto periods = std::max (1.0, std::floor (seconds * hz));
    const auto frames = settle + (int) std::round (periods * rate / hz);

    std::vector<StereoFrame> input ((size_t) frames);

    for (size_t i = 0; i < input.size(); ++i)
    {
        const auto x = std::sin (2.0 * M_PI * hz * (double) i / rate);
        input[i] = StereoFrame { x, -0.5 * x };
    }

    std::vector<BandSplitter::Bands> output (input.size());

    for (int start = 0, block = 1; start < frames; start += block, block = block * 3 % 1021)
        splitter.process (input.data() + start, output.data() + start, std::min (block, frames - start));

    ToneLevels levels { std::vector<double> (5), std::vector<double> (5) };

    for (size_t band = 0; band < 5; ++band)
    {
        auto power = 0.0;
        auto unlike = 0;

        for (size_t i = 0; i < output.size(); ++i)
        {
            const auto& frame = output[i][band];
            unlike += std::equal_to<double>() (frame[1], -0.5 * frame[0]) ? 0 : 1;
            levels.peak[band] = std::max (levels.peak[band], std::abs (frame[0]));

            if (i >= (size_t) settle)
                power += frame[0] * frame[0];
        }

        EXPECT_EQ (unlike, 0) << "band " << band << ": frames where the channels were filtered differently";
        power /= (double) (output.size() - (size_t) settle);
        levels.decibels[band] = 10.0 * std::log10 (power / 0.5); // a sine's power is 1/2
    }

    return levels;
}

TEST (BandSplitter, EachBandCarriesATonePerTheLinkwitzRileyResponse)
{
    struct Case
    {
        double rate, hz;
    };

    const Case cases[] {
        { 44100.0, 60.0 },
        { 44100.0, 1000.0 },
        { 48000.0, 120.0 }, // on a crossover: -6 dB on either side
        { 48000.0, 500.0 },
        { 48000.0, 4000.0 },
        { 96000.0, 8000.0 },
        { 96000.0, 15000.0 },
        { 192000.0, 250.0 },
        { 1000000.0, 60.0 }, // the lowest crossover at a megahertz
        { 1000000.0, 20000.0 },
        { 8000.0, 3000.0 }, // 8 kHz lies at Nyquist: HIGH stays silent
        { 1000.0, 200.0 }, // only 120 Hz lies under Nyquist
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.hz) + " Hz at " + juce::String (c.rate) + " Hz");
        const auto expected = expectedBands (c.hz, c.rate);
        const auto measured = playTone (c.hz, c.rate);

        for (size_t band = 0; band < 5; ++band)
        {
            if (! expected[band])
            {
                EXPECT_EQ (measured.peak[band], 0.0) << "band " << band << " lies above Nyquist";
            }
            else if (*expected[band] > -80.0) // further down, a run of whole periods is too short
            {
                EXPECT_NEAR (measured.decibels[band], *expected[band], 0.02) << "band " << band;
            }
        }
    }
}

// The figures the README quotes for what a tone shows in the bands beside its own.
TEST (BandSplitter, ToneLeakageIntoNeighbouringBandsIsAsDocumented)
{
    const auto at48k = [] (double hz)
    { return playTone (hz, 48000.0).decibels; };

    // An octave from a crossover, a tone shows at about -25 dB in the band beyond it.
    const auto bass = at48k (60.0);
    EXPECT_NEAR (bass[0], -0.53, 0.02);
    EXPECT_NEAR (bass[1], -24.61, 0.02);
    EXPECT_LT (bass[2], -95.0);

    const auto tone = at48k (1000.0);
    EXPECT_NEAR (tone[0], -73.7, 0.1);
    EXPECT_NEAR (tone[1], -24.65, 0.02);
    EXPECT_NEAR (tone[2], -1.04, 0.02);
    EXPECT_NEAR (tone[3], -25.28, 0.02);
    EXPECT_LT (tone[4], -95.0);
}

// State-variable filters stay stable and accurate where a biquad's poles would crowd against
// the unit circle: ten seconds of full-scale noise at a megahertz stay bounded.
TEST (BandSplitter, StaysStableAtAMegahertz)
{
    constexpr double rate = 1000000.0;
    BandSplitter splitter;
    splitter.prepare (rate);
    ASSERT_EQ (splitter.getNumBandsInRange(), 5);

    juce::Random random (7);
    std::vector<StereoFrame> input (4096);
    std::vector<BandSplitter::Bands> output (input.size());
    auto largest = 0.0;

    for (int block = 0; block < (int) (10.0 * rate) / 4096; ++block)
    {
        for (auto& frame : input)
            frame = StereoFrame { random.nextDouble() * 2.0 - 1.0, random.nextDouble() * 2.0 - 1.0 };

        splitter.process (input.data(), output.data(), (int) input.size());

        for (const auto& bands : output)
            for (const auto& band : bands)
                largest = std::max ({ largest, std::abs (band[0]), std::abs (band[1]) });
    }

    EXPECT_LT (largest, 8.0);
}
} // namespace
