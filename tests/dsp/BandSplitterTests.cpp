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
#include <tuple>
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

//==============================================================================
// The splitter's filters written out in plain doubles, one channel and one crossover at a
// time, in the order of operations of the two-lane code: every lane width must give what this
// gives, to 1e-9.
class PlainSplitter
{
public:
    explicit PlainSplitter (double rate)
    {
        for (const auto hz : crossovers)
        {
            if (hz >= rate / 2.0)
                break;

            const auto g = std::tan (M_PI * hz / rate);
            Stage stage;
            stage.a1 = 1.0 / (1.0 + g * (g + std::sqrt (2.0)));
            stage.a2 = g * stage.a1;
            stage.a3 = g * stage.a2;
            stages.push_back (stage);
        }
    }

    std::array<double, 5> operator() (size_t channel, double x)
    {
        std::array<double, 5> bands {};
        size_t band = 0;

        for (auto& s : stages)
        {
            double bandpass, unused;
            const auto low = s.step (s.states[channel][1], s.step (s.states[channel][0], x, bandpass), unused);
            bands[band++] = low;
            x = x - 2.0 * std::sqrt (2.0) * bandpass - low;
        }

        bands[band] = x;
        return bands;
    }

private:
    struct State
    {
        double ic1 = 0.0, ic2 = 0.0;
    };

    struct Stage
    {
        double a1, a2, a3;
        State states[2][2] {}; // [channel][first or second filter]

        double step (State& s, double x, double& bandpass) const
        {
            const auto v3 = x - s.ic2;
            const auto v1 = a1 * s.ic1 + a2 * v3;
            const auto v2 = s.ic2 + a2 * s.ic1 + a3 * v3;
            s.ic1 = v1 + v1 - s.ic1;
            s.ic2 = v2 + v2 - s.ic2;
            bandpass = v1;
            return v2;
        }
    };

    std::vector<Stage> stages;
};

// Every lane width the processor runs, and both taking turns block by block (which hands the
// filters' states from one to the other), against the plain splitter: at rates with every
// crossover and with some left out, on signals from full-scale steps to a decay into the
// smallest numbers, in blocks from one frame, shorter than the four lanes' pipeline, upwards.
TEST (BandSplitter, EveryLaneWidthGivesThePlainFiltersResults)
{
    using Lanes = BandSplitter::Lanes;

    struct SignalCase
    {
        const char* name;
        std::function<StereoFrame (int frame, double rate)> at;
    };

    juce::Random random (11);
    std::vector<double> noise (40000);

    for (auto& n : noise)
        n = random.nextDouble() * 2.0 - 1.0;

    const SignalCase signals[] {
        { "noise, the channels unrelated", [&] (int i, double)
          { return StereoFrame { noise[(size_t) i], noise[(size_t) (i * 7 + 3) % noise.size()] }; } },
        { "a sweep over the whole range, one channel inverted", [] (int i, double rate)
          {
              const auto t = i / rate, seconds = 20000.0 / rate;
              const auto phase = 2.0 * M_PI * 20.0 * seconds / std::log (1000.0) * (std::pow (1000.0, t / seconds) - 1.0);
              return StereoFrame { std::sin (phase), -0.7 * std::sin (phase) };
          } },
        { "full-scale steps", [] (int i, double)
          { return StereoFrame { (i / 37) % 2 ? 1.0 : -1.0, (i / 1000) % 2 ? 1.0 : 0.0 }; } },
        { "a burst, then silence to decay in", [&] (int i, double)
          { return i < 300 ? StereoFrame { noise[(size_t) i], 0.5 } : StereoFrame {}; } },
    };

    const double rates[] { 48000.0, 44100.0, 192000.0, 8000.0, 2000.0, 500.0, 200.0 }; // 4 to 0 crossovers
    const int blockSizes[] { 1, 2, 3, 5, 8, 64, 127, 1000, 4 };

    std::vector<Lanes> widths { Lanes::two };

    if (BandSplitter::widestLanes() == Lanes::four)
        widths.push_back (Lanes::four);

    for (const auto rate : rates)
    {
        for (const auto& signal : signals)
        {
            constexpr int frames = 20000;
            std::vector<StereoFrame> input (frames);
            std::vector<std::array<double, 5>> expected[2] { std::vector<std::array<double, 5>> (frames), std::vector<std::array<double, 5>> (frames) };
            PlainSplitter plain (rate);

            for (int i = 0; i < frames; ++i)
            {
                input[(size_t) i] = signal.at (i, rate);

                for (size_t channel = 0; channel < 2; ++channel)
                    expected[channel][(size_t) i] = plain (channel, input[(size_t) i][(int) channel]);
            }

            for (size_t run = 0; run <= widths.size(); ++run)
            {
                const auto alternating = run == widths.size(); // every width the processor has, in turns
                SCOPED_TRACE (juce::String (signal.name) + " at " + juce::String (rate) + " Hz, "
                              + (alternating ? "the widths in turns" : widths[run] == Lanes::four ? "four lanes"
                                                                                                  : "two lanes"));

                BandSplitter splitter;
                splitter.prepare (rate);
                std::vector<BandSplitter::Bands> output (input.size());

                for (int start = 0, block = 0; start < frames; ++block)
                {
                    const auto n = std::min (blockSizes[(size_t) block % std::size (blockSizes)], frames - start);
                    splitter.setLanes (alternating ? widths[(size_t) block % widths.size()] : widths[run]);
                    splitter.process (input.data() + start, output.data() + start, n);
                    start += n;
                }

                auto worst = 0.0;
                int worstFrame = 0;

                for (int i = 0; i < frames; ++i)
                    for (size_t band = 0; band < 5; ++band)
                        for (size_t channel = 0; channel < 2; ++channel)
                            if (const auto d = std::abs (output[(size_t) i][band][(int) channel] - expected[channel][(size_t) i][band]); ! (d <= worst))
                                std::tie (worst, worstFrame) = std::make_tuple (d, i);

                EXPECT_LE (worst, 1.0e-9) << "at frame " << worstFrame;
            }
        }
    }
}
} // namespace
