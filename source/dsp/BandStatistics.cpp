#include "BandStatistics.h"

#include "FourLanes.h"
#include "StereoMeasurement.h"

#include <algorithm>
#include <cmath>

int BandStatistics::segmentFramesAt (double sampleRate) noexcept
{
    return sampleRate > 0.0 ? std::max (1, (int) std::lround (segmentSeconds * sampleRate)) : 1;
}

void BandStatistics::prepare (double sampleRate, int numBandsInRange) noexcept
{
    segmentFrames = segmentFramesAt (sampleRate);
    bandsInRange = numBandsInRange;
    segmentsCompleted = 0;
    lanes = BandSplitter::widestLanes();
    reset();
}

void BandStatistics::reset() noexcept
{
    ring = {};
    current = 0;
}

BandStatistics::Sums& BandStatistics::Sums::operator+= (const Sums& other) noexcept
{
    for (size_t v = 0; v < squares.size(); ++v)
        squares[v] += other.squares[v];

    for (size_t p = 0; p < crossProducts.size(); ++p)
        crossProducts[p] += other.crossProducts[p];

    frames += other.frames;
    return *this;
}

void BandStatistics::accumulate (Sums& s, const StereoFrame* whole, const BandSplitter::Bands* bands, int from, int to) noexcept
{
    for (int i = from; i < to; ++i)
    {
        const auto& b = bands[i];
        const StereoFrame views[numViews] { b[0], b[1], b[2], b[3], b[4], whole[i] };

        for (size_t v = 0; v < numViews; ++v)
            s.squares[v] += views[v] * views[v];

        // Two views' left x right in one register: their lefts times their rights.
        for (size_t p = 0; p < numViews / 2; ++p)
        {
            const auto& first = views[2 * p];
            const auto& second = views[2 * p + 1];
            const StereoFrame lefts { first[0], second[0] };
            const StereoFrame rights { first[1], second[1] };
            s.crossProducts[p] += lefts * rights;
        }
    }
}

#if defined(__x86_64__)

using namespace fourlanes;

// Two views a register, as the sums keep them: bands 0 and 1, 2 and 3, 4 and the whole signal.
// A view's left x right comes from the view times itself with its channels swapped, which
// gives it twice, in lanes 0 and 1 of the pair's lower view and 2 and 3 of its upper one; the
// sums keep lanes 0 and 2. Every lane adds up the same products in the same order as in two
// lanes.
struct BandStatistics::FourLanes
{
    static constexpr size_t numPairs = numViews / 2;

    QVSCOPE_FOUR_LANES static void accumulate (Sums& s, const StereoFrame* whole, const BandSplitter::Bands* bands, int from, int to) noexcept
    {
        __m256d squares[numPairs], crossProducts[numPairs];

        for (size_t p = 0; p < numPairs; ++p)
        {
            const auto c = s.crossProducts[p];
            squares[p] = join (s.squares[2 * p], s.squares[2 * p + 1]);
            crossProducts[p] = join (StereoFrame { c[0], c[0] }, StereoFrame { c[1], c[1] });
        }

        for (int i = from; i < to; ++i)
        {
            const auto* b = reinterpret_cast<const double*> (bands[i].data());
            const __m256d views[numPairs] { _mm256_loadu_pd (b), _mm256_loadu_pd (b + 4), join (bands[i][4], whole[i]) };

            for (size_t p = 0; p < numPairs; ++p)
            {
                squares[p] += views[p] * views[p];
                crossProducts[p] += views[p] * _mm256_permute_pd (views[p], 0b0101);
            }
        }

        for (size_t p = 0; p < numPairs; ++p)
        {
            s.squares[2 * p] = lowerOf (squares[p]);
            s.squares[2 * p + 1] = upperOf (squares[p]);
            s.crossProducts[p] = StereoFrame { crossProducts[p][0], crossProducts[p][2] };
        }
    }
};

#endif

void BandStatistics::add (const StereoFrame* whole, const BandSplitter::Bands* bands, int numFrames) noexcept
{
    for (int done = 0; done < numFrames;)
    {
        auto s = ring[(size_t) current]; // in locals through the loop, as in the splitter
        const auto end = done + std::min (numFrames - done, segmentFrames - s.frames);

#if defined(__x86_64__)
        if (lanes == BandSplitter::Lanes::four)
            FourLanes::accumulate (s, whole, bands, done, end);
        else
#endif
            accumulate (s, whole, bands, done, end);

        s.frames += end - done;
        ring[(size_t) current] = s;
        done = end;

        if (s.frames == segmentFrames)
        {
            current = (current + 1) % (int) ring.size();
            ring[(size_t) current] = {};
            ++segmentsCompleted;
        }
    }
}

BandStatistics::SegmentSums BandStatistics::completedSegment (int view, int ago) const noexcept
{
    const auto& s = ring[(size_t) ((current + (int) ring.size() - 1 - ago) % (int) ring.size())];
    const auto v = (size_t) view;
    return { s.squares[v][0], s.squares[v][1], s.crossProducts[v / 2][(int) (v % 2)] };
}

BandFigures BandStatistics::figuresOf (const Sums& sums, int view, double gatePower) noexcept
{
    const auto v = (size_t) view;
    const auto ll = sums.squares[v][0], rr = sums.squares[v][1];
    const auto lr = sums.crossProducts[v / 2][(int) (v % 2)];
    const auto meanPower = 0.5 * (ll + rr) / (double) sums.frames;

    BandFigures figures;

    if (! (sums.frames > 0 && meanPower >= gatePower))
        return figures;

    figures.active = true;

    // Computed root by root: the product of two small sums could underflow where each
    // root does not.
    const auto norm = std::sqrt (ll) * std::sqrt (rr);
    figures.correlation = norm > 0.0 ? (float) std::clamp (lr / norm, -1.0, 1.0) : 0.0f;

    // Mean channel power against the power of (L + R) / 2: (ll + rr) / 2 against
    // (ll + rr + 2 lr) / 4. The fold never gains, so the ratio is at least 1.
    const auto channels = 2.0 * (ll + rr);
    const auto folded = ll + rr + 2.0 * lr;
    const auto cap = (double) BandFigures::maxMonoLossDb;

    if (folded * std::pow (10.0, cap / 10.0) <= channels)
        figures.monoLossDb = BandFigures::maxMonoLossDb;
    else
        figures.monoLossDb = (float) std::clamp (10.0 * std::log10 (channels / folded), 0.0, cap);

    return figures;
}

BandReading BandStatistics::read() const noexcept
{
    // Added up afresh from the segments, oldest first, so that a reading depends only on the
    // frames in the window, not on how the host cut them into blocks.
    Sums sums;

    for (int i = 1; i <= (int) ring.size(); ++i)
        sums += ring[(size_t) ((current + i) % (int) ring.size())];

    const auto gatePower = (double) StereoMeasurement::silenceGate * (double) StereoMeasurement::silenceGate;
    BandReading reading;

    auto loudest = 0.0;

    for (int band = 0; band < bandsInRange; ++band)
        loudest = std::max (loudest, sums.squares[(size_t) band][0] + sums.squares[(size_t) band][1]);

    const auto floor = loudest * std::pow (10.0, -activeRangeDb / 10.0);

    for (int band = 0; band < bandsInRange; ++band)
    {
        const auto power = sums.squares[(size_t) band][0] + sums.squares[(size_t) band][1];

        if (power >= floor)
            reading.bands[(size_t) band] = figuresOf (sums, band, gatePower);
    }

    reading.whole = figuresOf (sums, numViews - 1, gatePower);
    return reading;
}
