// The bands as the processor measures and publishes them, block by block, against signals
// with known answers and against an independent computation: other filters (Butterworth
// biquads in direct form, squared) and the statistics written from their definitions.

#include "PluginProcessor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <vector>

namespace
{
constexpr double crossovers[] { 120.0, 500.0, 2000.0, 8000.0 };
constexpr size_t numBands = 5;
constexpr size_t whole = numBands; // the view after the bands
constexpr double gate = 3.16228e-5; // -90 dBFS

//==============================================================================
// A Butterworth filter of the second order from its analog prototype by the bilinear
// transform, prewarped to its corner, in direct form I.
class Biquad
{
public:
    Biquad (double hz, double rate, bool highPass)
    {
        const auto k = std::tan (M_PI * hz / rate);
        const auto norm = 1.0 / (1.0 + std::sqrt (2.0) * k + k * k);
        b0 = highPass ? norm : k * k * norm;
        b1 = highPass ? -2.0 * b0 : 2.0 * b0;
        b2 = b0;
        a1 = 2.0 * (k * k - 1.0) * norm;
        a2 = (1.0 - std::sqrt (2.0) * k + k * k) * norm;
    }

    double operator() (double x)
    {
        const auto y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        return y;
    }

private:
    double b0, b1, b2, a1, a2;
    double x1 = 0.0, x2 = 0.0, y1 = 0.0, y2 = 0.0;
};

struct Figures
{
    bool active = false;
    double correlation = 0.0, loss = 0.0; // loss capped at 30 dB
};

// The bands of one channel: each crossover takes its low band off what is left above the one
// before, a Linkwitz-Riley low-pass and high-pass being a Butterworth filter twice.
class ReferenceSplit
{
public:
    explicit ReferenceSplit (double rate)
    {
        for (const auto hz : crossovers)
            if (hz < rate / 2.0)
                stages.push_back ({ Biquad (hz, rate, false), Biquad (hz, rate, false), Biquad (hz, rate, true), Biquad (hz, rate, true) });
    }

    std::array<double, numBands> operator() (double x)
    {
        std::array<double, numBands> bands {};
        size_t band = 0;

        for (auto& s : stages)
        {
            bands[band++] = s[1](s[0](x));
            x = s[3](s[2](x));
        }

        bands[band] = x;
        return bands;
    }

private:
    std::vector<std::array<Biquad, 4>> stages;
};

// The statistics from their definitions: sums of l², r², l r and ((l + r) / 2)² whose weights
// fall by 1/e in 0.3 s; frames that are not numbers left out; everything forgotten after a
// block whose louder peak stays under the gate.
class Reference
{
public:
    explicit Reference (double rate)
        : decay (std::exp (-1.0 / (0.3 * rate)))
        , left (rate)
        , right (rate)
        , bandsInRange (1 + (size_t) std::count_if (std::begin (crossovers), std::end (crossovers), [rate] (double hz)
                                                    { return hz < rate / 2.0; }))
    {
    }

    void addBlock (const float* l, const float* r, int frames)
    {
        auto peak = 0.0f;

        for (int i = 0; i < frames; ++i)
        {
            peak = std::max ({ peak, std::abs (l[i]), std::abs (r[i]) }); // NaN never raises it

            if (std::isfinite (l[i]) && std::isfinite (r[i]))
                addFrame (l[i], r[i]);
        }

        if (peak < (float) gate)
            sums = {};
    }

    std::array<Figures, numBands + 1> read() const
    {
        std::array<Figures, numBands + 1> figures;
        auto loudest = 0.0;

        for (size_t band = 0; band < bandsInRange; ++band)
            loudest = std::max (loudest, sums[band].ll + sums[band].rr);

        for (size_t view = 0; view <= whole; ++view)
        {
            const auto& s = sums[view];
            const auto meanPower = (s.ll + s.rr) / 2.0 / weight (view);
            const auto inRange = view == whole || (view < bandsInRange && s.ll + s.rr >= loudest * 1.0e-6);

            if (! (inRange && meanPower >= gate * gate))
                continue;

            auto& f = figures[view];
            f.active = true;
            f.correlation = s.ll > 0.0 && s.rr > 0.0 ? s.lr / std::sqrt (s.ll * s.rr) : 0.0;
            f.loss = s.folded > 0.0 ? std::min (30.0, 10.0 * std::log10 ((s.ll + s.rr) / 2.0 / s.folded)) : 30.0;
        }

        return figures;
    }

private:
    struct Sums
    {
        double ll = 0.0, rr = 0.0, lr = 0.0, folded = 0.0, weight = 0.0;
    };

    double weight (size_t view) const { return sums[view].weight; }

    void addFrame (double l, double r)
    {
        const auto bandsLeft = left (l), bandsRight = right (r);

        for (size_t view = 0; view <= whole; ++view)
        {
            const auto a = view == whole ? l : bandsLeft[view];
            const auto b = view == whole ? r : bandsRight[view];
            auto& s = sums[view];
            s.ll = s.ll * decay + a * a;
            s.rr = s.rr * decay + b * b;
            s.lr = s.lr * decay + a * b;
            s.folded = s.folded * decay + (a + b) / 2.0 * (a + b) / 2.0;
            s.weight = s.weight * decay + 1.0;
        }
    }

    double decay;
    ReferenceSplit left, right;
    size_t bandsInRange;
    std::array<Sums, numBands + 1> sums {};
};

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
bool agree (const BandFigures& got, const Figures& want)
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
    std::array<Figures, numBands + 1> mean;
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
} // namespace
