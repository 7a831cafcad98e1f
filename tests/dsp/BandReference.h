#pragma once

// The bands computed again from their definitions, independently of the plug-in's classes, for
// the tests that check its figures: other filters (Butterworth biquads in direct form, squared)
// and the statistics written out as the README defines them.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <iterator>
#include <vector>

namespace bandtest
{
inline constexpr double crossovers[] { 120.0, 500.0, 2000.0, 8000.0 };
inline constexpr std::size_t numBands = 5;
inline constexpr std::size_t whole = numBands; // the view after the bands
inline constexpr double gate = 3.16228e-5; // -90 dBFS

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

struct ViewFigures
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
        std::size_t band = 0;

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

// The statistics from their definitions: sums of l², r², l r and ((l + r) / 2)² over the window,
// the last ten whole segments of 30 ms (counted in the frames that are numbers since the sums
// were last cleared) and the segment being filled; frames that are not numbers left out;
// everything forgotten after a block whose louder peak stays under the gate.
class Reference
{
public:
    static constexpr std::size_t segmentsBefore = 10;

    explicit Reference (double rate)
        : segmentFrames (std::max (1L, std::lround (0.03 * rate)))
        , left (rate)
        , right (rate)
        , bandsInRange (1 + (std::size_t) std::count_if (std::begin (crossovers), std::end (crossovers), [rate] (double hz)
                                                         { return hz < rate / 2.0; }))
    {
        segments.emplace_back();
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
            segments.assign (1, {});
    }

    std::array<ViewFigures, numBands + 1> read() const
    {
        std::array<Sums, numBands + 1> sums {};
        long frames = 0;
        const auto first = segments.size() > segmentsBefore + 1 ? segments.size() - segmentsBefore - 1 : 0;

        for (auto segment = first; segment < segments.size(); ++segment)
        {
            frames += segments[segment].frames;

            for (std::size_t view = 0; view <= whole; ++view)
            {
                const auto& from = segments[segment].views[view];
                sums[view].ll += from.ll;
                sums[view].rr += from.rr;
                sums[view].lr += from.lr;
                sums[view].folded += from.folded;
            }
        }

        std::array<ViewFigures, numBands + 1> figures;
        auto loudest = 0.0;

        for (std::size_t band = 0; band < bandsInRange; ++band)
            loudest = std::max (loudest, sums[band].ll + sums[band].rr);

        for (std::size_t view = 0; view <= whole; ++view)
        {
            const auto& s = sums[view];
            const auto meanPower = frames > 0 ? (s.ll + s.rr) / 2.0 / (double) frames : 0.0;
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
        double ll = 0.0, rr = 0.0, lr = 0.0, folded = 0.0;
    };

    struct Segment
    {
        std::array<Sums, numBands + 1> views {};
        long frames = 0;
    };

    void addFrame (double l, double r)
    {
        const auto bandsLeft = left (l), bandsRight = right (r);
        auto& segment = segments.back();

        for (std::size_t view = 0; view <= whole; ++view)
        {
            const auto a = view == whole ? l : bandsLeft[view];
            const auto b = view == whole ? r : bandsRight[view];
            auto& s = segment.views[view];
            s.ll += a * a;
            s.rr += b * b;
            s.lr += a * b;
            s.folded += (a + b) / 2.0 * (a + b) / 2.0;
        }

        if (++segment.frames == segmentFrames)
            segments.emplace_back();
    }

    long segmentFrames;
    ReferenceSplit left, right;
    std::size_t bandsInRange;
    std::vector<Segment> segments; // every segment since the sums were last cleared, the one being filled last
};
} // namespace bandtest
