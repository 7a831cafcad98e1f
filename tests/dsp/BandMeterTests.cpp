// The bands as the processor measures and publishes them, block by block, against signals
// with known answers and against an independent computation: other filters (Butterworth
// biquads in direct form, squared) and the statistics written from their definitions.

#include "BandReference.h"
#include "PluginProcessor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <tuple>
#include <vector>

namespace
{
using namespace bandtest;

//==============================================================================
using Frame = std::pair<float, float>;
using Signal = std::function<Frame (int frame, double rate)>;

// Uniform noise from -1 to 1, the same for the same frame and seed however it is asked for:
// a mixer (SplitMix64's) of the two.
float noiseAt (int frame, std::uint64_t seed)
{
    auto x = (std::uint64_t) frame * std::uint64_t { 0x9E3779B97F4A7C15 } + seed * std::uint64_t { 0xD1B54A32D192ED03 };
    x = (x ^ (x >> 30)) * std::uint64_t { 0xBF58476D1CE4E5B9 };
    x = (x ^ (x >> 27)) * std::uint64_t { 0x94D049BB133111EB };
    x ^= x >> 31;
    return (float) ((double) (x >> 11) * 0x1.0p-52 - 1.0);
}

Signal noise (bool independent)
{
    return [independent] (int i, double) -> Frame
    {
        const auto l = 0.5f * noiseAt (i, 1);
        return { l, independent ? 0.5f * noiseAt (i, 2) : l };
    };
}

float sine (double hz, int i, double rate) { return (float) std::sin (2.0 * M_PI * hz * i / rate); }

enum class Kind
{
    inactive,
    active, // with the correlation and loss given
    capped, // with the correlation given and the loss at its cap
    byReference, // only the independent computation decides, such as what the crossovers let through
};

struct Expect
{
    Kind kind;
    double correlation = 0.0, loss = 0.0;
};

struct SignalCase
{
    const char* name;
    double seconds;
    Signal signal;
    bool mono;
    std::array<Expect, numBands + 1> expected; // the bands, then the whole signal
    double correlationTolerance = 0.01, lossTolerance = 0.1;
};

// A failure names the case, not its bytes.
void PrintTo (const SignalCase& c, std::ostream* out) { *out << c.name; }

const Expect same { Kind::active, 1.0, 0.0 };
const Expect unrelated { Kind::active, 0.0, 3.01 };
const Expect off { Kind::inactive };
const Expect byReference { Kind::byReference };

BandReading readBands (const TessavikScopeProcessor& processor)
{
    BandReading reading;
    EXPECT_TRUE (processor.readBands (reading));
    return reading;
}

const BandFigures& viewOf (const BandReading& reading, size_t view)
{
    return view == whole ? reading.whole : reading.bands[view];
}

// The same activity, and while active the same correlation and loss, or both at the cap.
bool agree (const BandFigures& got, const ViewFigures& want)
{
    if (got.active != want.active)
        return false;

    return ! want.active
           || (std::abs (got.correlation - want.correlation) <= 1.0e-4
               && (std::abs (got.monoLossDb - want.loss) <= 0.01 || (got.isLossCapped() && want.loss >= 30.0)));
}

void fillBlock (juce::AudioBuffer<float>& buffer, const Signal& signal, int start, double rate)
{
    for (int i = 0; i < buffer.getNumSamples(); ++i)
    {
        const auto [l, r] = signal (start + i, rate);
        buffer.setSample (0, i, l);
        buffer.setSample (1, i, r);
    }
}

float peakOf (const juce::AudioBuffer<float>& buffer)
{
    auto peak = 0.0f;

    for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            peak = std::max (peak, std::abs (buffer.getSample (channel, i)));

    return peak;
}

// Plays a signal through a processor in blocks of `blockSize`, checks every block's reading
// against the reference, and returns the readings' mean over the last half of the signal,
// where the time constant has long been filled.
struct Played
{
    std::array<ViewFigures, numBands + 1> mean;
    std::array<bool, numBands + 1> alwaysActive {}, neverActive {};
    BandReading last;
    bool anyBlockGated = false;
};

Played play (const SignalCase& c, double rate, int blockSize)
{
    TessavikScopeProcessor processor;
    processor.setRateAndBufferSizeDetails (rate, blockSize);
    processor.prepareToPlay (rate, blockSize);
    *processor.mono = c.mono;

    Reference reference (rate);
    const auto frames = (int) (c.seconds * rate);
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;

    Played played;
    played.alwaysActive.fill (true);
    played.neverActive.fill (true);
    int averaged = 0, mismatches = 0;

    for (int start = 0; start < frames; start += blockSize)
    {
        const auto n = std::min (blockSize, frames - start);
        buffer.setSize (2, n, false, false, true);
        fillBlock (buffer, c.signal, start, rate);
        played.anyBlockGated = played.anyBlockGated || peakOf (buffer) < (float) gate;

        processor.processBlock (buffer, midi);
        reference.addBlock (buffer.getReadPointer (0), buffer.getReadPointer (1), n); // as played, after any fold

        const auto reading = readBands (processor);
        const auto expected = reference.read();

        for (size_t view = 0; view <= whole; ++view)
        {
            const auto& got = viewOf (reading, view);
            const auto& want = expected[view];

            if (! agree (got, want) && mismatches++ < 5)
                ADD_FAILURE() << "view " << view << " at frame " << start + n << ": active " << got.active << ", " << got.correlation << ", "
                              << got.monoLossDb << " dB; the reference: " << want.active << ", " << want.correlation << ", " << want.loss << " dB";
        }

        if (start >= frames / 2)
        {
            ++averaged;

            for (size_t view = 0; view <= whole; ++view)
            {
                const auto& got = viewOf (reading, view);
                played.mean[view].correlation += got.correlation;
                played.mean[view].loss += got.monoLossDb;
                played.alwaysActive[view] = played.alwaysActive[view] && got.active;
                played.neverActive[view] = played.neverActive[view] && ! got.active;
            }
        }

        played.last = reading;
    }

    EXPECT_EQ (mismatches, 0) << "blocks that disagree with the reference";

    for (auto& m : played.mean)
    {
        m.correlation /= averaged;
        m.loss /= averaged;
    }

    return played;
}

bool sameFigures (const BandReading& a, const BandReading& b)
{
    for (size_t view = 0; view <= whole; ++view)
    {
        const auto &x = viewOf (a, view), &y = viewOf (b, view);

        const std::equal_to<float> equal;

        if (x.active != y.active || ! equal (x.correlation, y.correlation) || ! equal (x.monoLossDb, y.monoLossDb))
            return false;
    }

    return true;
}

class KnownBandSignals : public ::testing::TestWithParam<SignalCase>
{
};

TEST_P (KnownBandSignals, ReadTheirKnownFiguresAtEveryRateAndBlockSize)
{
    const auto& c = GetParam();

    for (const auto rate : { 44100.0, 48000.0, 96000.0 })
    {
        std::optional<BandReading> firstLast;

        for (const auto blockSize : { 32, 441, 4096 })
        {
            SCOPED_TRACE (juce::String (rate) + " Hz, blocks of " + juce::String (blockSize));
            const auto played = play (c, rate, blockSize);

            for (size_t view = 0; view <= whole; ++view)
            {
                SCOPED_TRACE (view == whole ? "the whole signal" : BandReading::names[view]);
                const auto& want = c.expected[view];
                const auto& mean = played.mean[view];

                switch (want.kind)
                {
                    case Kind::inactive:
                        EXPECT_TRUE (played.neverActive[view]);
                        break;
                    case Kind::capped:
                        EXPECT_TRUE (played.alwaysActive[view]);
                        EXPECT_NEAR (mean.correlation, want.correlation, c.correlationTolerance);
                        EXPECT_EQ (mean.loss, 30.0);
                        break;
                    case Kind::active:
                        EXPECT_TRUE (played.alwaysActive[view]);
                        EXPECT_NEAR (mean.correlation, want.correlation, c.correlationTolerance);
                        EXPECT_NEAR (mean.loss, want.loss, c.lossTolerance);
                        break;
                    case Kind::byReference:
                        break;
                }
            }

            // How the host cuts the audio into blocks changes nothing where no block is gated.
            if (played.anyBlockGated)
                continue;

            if (! firstLast)
                firstLast = played.last;
            else
                EXPECT_TRUE (sameFigures (played.last, *firstLast));
        }
    }
}

const auto withNonFinite = [] (Signal signal)
{
    return Signal ([signal] (int i, double rate) -> Frame
                   {
                       const auto frame = signal (i, rate);
                       constexpr auto nan = std::numeric_limits<float>::quiet_NaN();
                       constexpr auto inf = std::numeric_limits<float>::infinity();

                       if (i % 997 == 0)
                           return { nan, frame.second };
                       if (i % 1499 == 0)
                           return { frame.first, -inf };
                       if (i >= 20000 && i < 20300) // a burst longer than any block
                           return { nan, nan };
                       return frame; });
};

INSTANTIATE_TEST_SUITE_P (
    Bands,
    KnownBandSignals,
    ::testing::Values (
        SignalCase { "identical noise", 2.0, noise (false), false, { same, same, same, same, same, same } },
        // Unrelated channels read 0 only on average: over 0.3 s the LOW band holds few of its
        // slow cycles, so the reading wanders about that (by about 0.1 in LOW).
        SignalCase { "independent noises", 20.0, noise (true), false, { unrelated, unrelated, unrelated, unrelated, unrelated, unrelated }, 0.05, 0.3 },
        SignalCase { "60 Hz inverted and 1 kHz the same", 2.0, [] (int i, double rate) -> Frame
                     {
                         const auto bass = 0.4f * sine (60.0, i, rate), tone = 0.4f * sine (1000.0, i, rate);
                         return { bass + tone, tone - bass }; },
                     false,
                     { Expect { Kind::capped, -1.0 }, byReference, same, byReference, off, Expect { Kind::active, 0.0, 3.01 } } },
        SignalCase { "right silent", 2.0, [] (int i, double) -> Frame
                     { return { 0.5f * noiseAt (i, 1), 0.0f }; },
                     false,
                     { unrelated, unrelated, unrelated, unrelated, unrelated, unrelated },
                     1.0e-6,
                     0.01 },
        SignalCase { "independent noises with MONO on", 2.0, noise (true), true, { same, same, same, same, same, same } },
        SignalCase { "silence", 1.0, [] (int, double) -> Frame
                     { return { 0.0f, 0.0f }; },
                     false,
                     { off, off, off, off, off, off } },
        SignalCase { "independent noises with NaN and infinity", 2.0, withNonFinite (noise (true)), false, { byReference, byReference, byReference, byReference, byReference, byReference } }),
    [] (const auto& testInfo)
    {
        return juce::String (testInfo.param.name).retainCharacters ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 ").replaceCharacter (' ', '_').toStdString();
    });

//==============================================================================
// What the bands forget: a reading is of the last 300 to 330 ms alone, so once a window has
// passed, how loud or how different the seconds before were no longer shows.
struct ChangeCase
{
    const char* name;
    Signal before, after;
    double afterSeconds;
};

void PrintTo (const ChangeCase& c, std::ostream* out) { *out << c.name; }

class BandsAfterAChange : public ::testing::TestWithParam<ChangeCase>
{
};

// One window and a block after the change, every band and the whole signal read the new
// material alone, here one channel the other inverted: -1. The change itself is a click in
// phase with energy in every band, which the LOW band's filters ring on for a few tens of
// milliseconds: it leaves the window that much later.
TEST_P (BandsAfterAChange, FollowOnlyTheLastWindow)
{
    const auto& c = GetParam();
    constexpr double beforeSeconds = 2.0;
    const auto window = (BandStatistics::numSegments + 1) * BandStatistics::segmentSeconds;
    constexpr double ringing = 0.05;

    for (const auto rate : { 44100.0, 48000.0, 96000.0 })
    {
        for (const auto blockSize : { 16, 512 })
        {
            SCOPED_TRACE (juce::String (rate) + " Hz, blocks of " + juce::String (blockSize));
            BandMeter meter;
            meter.prepare (rate);

            const auto change = (int) (beforeSeconds * rate);
            const auto settled = change + (int) std::ceil ((window + ringing) * rate) + blockSize;
            const auto end = change + (int) (c.afterSeconds * rate);
            std::vector<float> left ((size_t) blockSize), right ((size_t) blockSize);
            auto worst = -1.0f;
            auto alwaysActive = true;

            for (int start = 0; start < end; start += blockSize)
            {
                for (int i = 0; i < blockSize; ++i)
                    std::tie (left[(size_t) i], right[(size_t) i]) = start + i < change ? c.before (start + i, rate) : c.after (start + i, rate);

                meter.process (left.data(), right.data(), blockSize);

                if (start + blockSize < settled)
                    continue;

                const auto reading = meter.read();

                for (size_t view = 0; view <= whole; ++view)
                {
                    const auto& figures = viewOf (reading, view);
                    alwaysActive = alwaysActive && figures.active;
                    worst = std::max (worst, figures.correlation);
                }
            }

            EXPECT_TRUE (alwaysActive);
            EXPECT_LT (worst, -0.99f);
        }
    }
}

Signal inverted (Signal signal)
{
    return [signal] (int i, double rate) -> Frame
    {
        const auto [l, r] = signal (i, rate);
        return { l, -r };
    };
}

Signal scaled (Signal signal, float gain)
{
    return [signal, gain] (int i, double rate) -> Frame
    {
        const auto [l, r] = signal (i, rate);
        return { gain * l, gain * r };
    };
}

INSTANTIATE_TEST_SUITE_P (
    Bands,
    BandsAfterAChange,
    ::testing::Values (
        // A loud past must not outweigh a quiet present: -10 dBFS of 1 kHz in phase, then
        // noise 40 dB quieter with one channel inverted.
        ChangeCase { "loud tone then quiet inverted noise", [] (int i, double rate) -> Frame
                     {
                         const auto tone = 0.316f * sine (1000.0, i, rate);
                         return { tone, tone }; },
                     inverted (scaled (noise (false), 0.0063f)),
                     2.0 },
        // Longer than a window and no longer: in the middle of it every band is inverted whole.
        ChangeCase { "0.6 s of noise inverted", noise (false), inverted (noise (false)), 0.6 }),
    [] (const auto& testInfo)
    {
        return juce::String (testInfo.param.name).retainCharacters ("abcdefghijklmnopqrstuvwxyz0123456789 ").replaceCharacter (' ', '_').toStdString();
    });

//==============================================================================
// The statistics add up the same products in the same order in four lanes as in two: given
// the same bands, every sum of every view and segment is the same to the last bit, whatever
// lane of a register a view or a channel lands in. Blocks of odd lengths cross the segments'
// ends; each band and channel gets a level of its own, so that a view or channel mixed up
// shows.
TEST (BandStatistics, AddUpTheSameInFourLanesAsInTwo)
{
    if (BandSplitter::widestLanes() != BandSplitter::Lanes::four)
        GTEST_SKIP() << "the processor has no AVX2";

    constexpr double rate = 8000.0; // segments of 240 frames
    constexpr int frames = 4000;
    juce::Random random (5);
    std::vector<StereoFrame> whole (frames);
    std::vector<BandSplitter::Bands> bands (frames);

    for (int i = 0; i < frames; ++i)
    {
        const auto next = [&] (int view, int channel)
        { return (random.nextDouble() - 0.3) * (1 + view + 6 * channel); };

        for (int b = 0; b < 5; ++b)
            bands[(size_t) i][(size_t) b] = StereoFrame { next (b, 0), next (b, 1) };

        whole[(size_t) i] = StereoFrame { next (5, 0), next (5, 1) };
    }

    BandStatistics two, four;

    for (auto* statistics : { &two, &four })
        statistics->prepare (rate, 5);

    two.setLanes (BandSplitter::Lanes::two);
    four.setLanes (BandSplitter::Lanes::four);

    for (int start = 0, n = 1; start < frames; start += n, n = n * 5 % 307)
    {
        n = std::min (n, frames - start);
        two.add (whole.data() + start, bands.data() + start, n);
        four.add (whole.data() + start, bands.data() + start, n);

        ASSERT_EQ (two.getSegmentsCompleted(), four.getSegmentsCompleted());

        for (int view = 0; view <= 5; ++view)
        {
            for (int ago = 0; ago < BandStatistics::numSegments; ++ago)
            {
                const auto a = two.completedSegment (view, ago), b = four.completedSegment (view, ago);
                ASSERT_TRUE (std::make_tuple (a.ll, a.rr, a.lr) == std::make_tuple (b.ll, b.rr, b.lr))
                    << "view " << view << ", " << ago << " segments ago, after frame " << start + n;
            }
        }
    }

    EXPECT_GE (two.getSegmentsCompleted(), 15u);
}
} // namespace
