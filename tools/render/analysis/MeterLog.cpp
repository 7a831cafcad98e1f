#include "analysis/MeterLog.h"

#include <cmath>
#include <limits>
#include <tuple>

namespace
{
// How far behind the signal the broadband meter's reading can fall: its sums keep a past
// 35 dB louder than the present above the present for no longer than this.
constexpr juce::int64 meterLag = 8 * StereoMeasurement::timeConstantFrames;
} // namespace

MeterLog::MeterLog (double rate, int channels, PhaseEvents::Rule outOfPhaseRule)
    : sampleRate (rate)
    , numChannels (channels)
    , shortestSilence (juce::jmax ((juce::int64) 1, (juce::int64) std::llround (shortestSilenceSeconds * rate)))
    , outOfPhase (rate, outOfPhaseRule, meterLag, granuleFrames)
{
    const auto segment = (juce::int64) BandStatistics::segmentFramesAt (rate);
    const auto bandWindow = BandStatistics::numSegments * segment;
    lowest.window = StereoMeasurement::timeConstantFrames;

    for (auto& band : bandSums)
        band.lowest.window = bandWindow;

    wholeBandSums.lowest.window = bandWindow;

    spans.reserve (maxSpans);
    bandOutOfPhase.reserve (BandReading::numBands);

    // A band's reading lags by less than its window: one segment more covers the block's end.
    for (int band = 0; band < BandReading::numBands; ++band)
        bandOutOfPhase.emplace_back (rate, outOfPhaseRule, bandWindow + segment, segment);
}

void MeterLog::Sums::count (const Reading& reading, juce::int64 weight)
{
    if (! reading.valid || weight <= 0)
        return;

    measured += weight;
    weightedSum += (double) reading.correlation * (double) weight;
    belowZero += reading.correlation < 0.0f ? weight : 0;
    belowMinusHalf += reading.correlation < -0.5f ? weight : 0;
}

bool MeterLog::isSilence (const QuietRun& r) const noexcept
{
    return r.length >= shortestSilence || r.holdsAWholeBlock;
}

// A run that is not silence gives its frames back to the blocks it lay in: the block it
// started in, and the latest block, whose frames are counted when the block is.
void MeterLog::endRun (QuietRun& r, Sums& into, bool silence, juce::int64& nonSilentInLatestBlock)
{
    if (silence)
    {
        into.silent += r.length;
    }
    else
    {
        into.count (r.startBlock, r.inStartBlock);
        nonSilentInLatestBlock += r.inLatestBlock;
    }

    r = {};
}

namespace
{
// Whether every frame has a channel at or above the gate and every sample is a number (NaN
// compares false, an infinity is above the largest float).
bool soundInEveryFrame (const juce::AudioBuffer<float>& played, int blockFrames) noexcept
{
    const auto* left = played.getReadPointer (0);
    const auto* right = played.getReadPointer (played.getNumChannels() > 1 ? 1 : 0);
    auto every = 1;

    for (int i = 0; i < blockFrames; ++i)
    {
        const auto l = std::abs (left[i]), r = std::abs (right[i]);
        const auto numbers = (int) (l <= std::numeric_limits<float>::max()) & (int) (r <= std::numeric_limits<float>::max());
        const auto sound = (int) (l >= StereoMeasurement::silenceGate) | (int) (r >= StereoMeasurement::silenceGate);
        every &= numbers & sound;
    }

    return every != 0;
}
} // namespace

void MeterLog::add (const TessavikScopeProcessor& processor, const juce::AudioBuffer<float>& played, int blockFrames)
{
    const auto& engine = processor.getLastReading();
    // The peaks as the meters show them, clipped at full scale; the samples' own peaks are
    // SampleStatistics'.
    const float blockPeak[2] { juce::jmin (engine.peakLeft, 1.0f), juce::jmin (engine.peakRight, 1.0f) };
    const auto correlation = engine.correlation;
    // The engine sets its correlation to 0 under the gate: such blocks say nothing about the
    // stereo image and stay out of the correlation figures.
    const auto gated = engine.gated;
    const Reading reading { correlation, ! gated && std::isfinite (correlation) };

    juce::int64 nonSilent = 0; // of this block's frames, those known not to be silence
    run.inLatestBlock = 0;

    // Most blocks hold sound in every frame and no sample that is not a number: then there is
    // no quiet frame to count, which one pass without branches tells.
    if (run.length == 0 && soundInEveryFrame (played, blockFrames))
        nonSilent = blockFrames;

    for (int i = nonSilent == 0 ? 0 : blockFrames; i < blockFrames; ++i)
    {
        auto quiet = true;

        for (int channel = 0; channel < played.getNumChannels(); ++channel)
        {
            const auto sample = played.getSample (channel, i);

            if (! std::isfinite (sample))
            {
                if (nonFinite.samples++ == 0)
                    nonFinite.firstAtSeconds = (double) (frames + i) / sampleRate;

                quiet = false;
            }
            else if (std::abs (sample) >= StereoMeasurement::silenceGate)
            {
                quiet = false;
            }
        }

        if (quiet)
        {
            ++run.length;
            ++run.inLatestBlock;
            continue;
        }

        if (run.length > 0)
            endRun (run, sums, isSilence (run), nonSilent);

        ++nonSilent;
    }

    if (run.length > 0)
    {
        if (run.inLatestBlock == blockFrames)
            run.holdsAWholeBlock = true;

        if (run.inLatestBlock == run.length) // it started here
        {
            run.startBlock = reading;
            run.inStartBlock = run.inLatestBlock;
        }
    }

    sums.count (reading, nonSilent);
    frames += blockFrames;

    for (int channel = 0; channel < 2; ++channel)
        peak[channel] = juce::jmax (peak[channel], blockPeak[channel]);

    lowest.add (reading.correlation, reading.valid, gated, blockFrames, (double) frames / sampleRate);

    addGranules (played, blockFrames);
    outOfPhase.add (correlation, reading.valid, blockFrames);
    addToTimeline ({ blockFrames, { blockPeak[0], blockPeak[1] }, correlation, correlation, reading.valid });

    const auto& bands = processor.getLastBands();
    const auto endSeconds = (double) frames / sampleRate;

    addBandSegments (processor.bandMeter.getStatistics());

    for (size_t band = 0; band < bands.bands.size(); ++band)
    {
        const auto& b = bands.bands[band];
        bandOutOfPhase[band].add (b.correlation, b.active && std::isfinite (b.correlation), blockFrames);
        bandSums[band].add (b, gated, blockFrames, endSeconds);
    }

    wholeBandSums.add (bands.whole, gated, blockFrames, endSeconds);
}

// The frames as played, in granules; the frames that are not numbers are left out of the sums,
// as the meter leaves them out.
void MeterLog::addGranules (const juce::AudioBuffer<float>& played, int blockFrames)
{
    const auto* left = played.getReadPointer (0);
    const auto* right = played.getReadPointer (played.getNumChannels() > 1 ? 1 : 0);
    auto g = granule;

    for (int i = 0; i < blockFrames; ++i)
    {
        const auto l = (double) left[i], r = (double) right[i];

        if (std::isfinite (l) && std::isfinite (r))
        {
            g.ll += l * l;
            g.rr += r * r;
            g.lr += l * r;
        }

        if (++g.frames == granuleFrames)
        {
            outOfPhase.addGranule (g.start, g.start + granuleFrames, g.ll, g.rr, g.lr);
            g = { g.start + granuleFrames };
        }
    }

    granule = g;
}

// The segments the bands completed in the block, as their granules: the newest ends where the
// one being filled starts. Those of a block longer than the statistics keep are gone.
void MeterLog::addBandSegments (const BandStatistics& statistics)
{
    const auto completed = statistics.getSegmentsCompleted();
    const auto fresh = (int) std::min (completed - bandSegmentsSeen, (std::uint64_t) BandStatistics::numSegments);
    const auto length = (juce::int64) statistics.getSegmentFrames();
    const auto newestEnd = frames - statistics.getFramesInSegment();
    bandSegmentsSeen = completed;

    for (int ago = fresh - 1; ago >= 0; --ago)
    {
        const auto end = newestEnd - ago * length;

        for (size_t band = 0; band < bandOutOfPhase.size(); ++band)
        {
            const auto s = statistics.completedSegment ((int) band, ago);
            bandOutOfPhase[band].addGranule (end - length, end, s.ll, s.rr, s.lr);
        }
    }
}

void MeterLog::Lowest::endShortRun()
{
    if (ofShortRun && ofShortRun->first < value)
        std::tie (value, atSeconds) = *ofShortRun;

    ofShortRun.reset();
}

void MeterLog::Lowest::add (float correlation, bool valid, bool gated, juce::int64 blockFrames, double endSeconds)
{
    if (gated)
    {
        endShortRun();
        sinceCleared = 0;
        return;
    }

    sinceCleared += blockFrames;

    if (! valid)
        return;

    if (sinceCleared < window)
    {
        ofShortRun = std::pair { correlation, endSeconds };
        return;
    }

    ofShortRun.reset();

    if (correlation < value)
    {
        value = correlation;
        atSeconds = endSeconds;
    }
}

void MeterLog::BandSums::add (const BandFigures& band, bool gated, juce::int64 blockFrames, double endSeconds)
{
    lowest.add (band.correlation, band.active, gated, blockFrames, endSeconds);

    if (! band.active)
        return;

    activeFrames += blockFrames;
    correlation += (double) band.correlation * (double) blockFrames;
    monoLoss += (double) band.monoLossDb * (double) blockFrames;
}

std::optional<Figures::Band> MeterLog::BandSums::summarise (double rate) const
{
    if (activeFrames == 0)
        return std::nullopt;

    auto finalLowest = lowest;
    finalLowest.endShortRun();

    const auto active = (double) activeFrames;
    return Figures::Band { active / rate, correlation / active, finalLowest.value, finalLowest.atSeconds, monoLoss / active };
}

Span merge (const Span& earlier, const Span& later) noexcept
{
    auto span = earlier;
    span.frames += later.frames;

    for (int channel = 0; channel < 2; ++channel)
        span.peak[channel] = juce::jmax (earlier.peak[channel], later.peak[channel]);

    if (later.hasCorrelation)
    {
        span.lowest = earlier.hasCorrelation ? juce::jmin (earlier.lowest, later.lowest) : later.lowest;
        span.highest = earlier.hasCorrelation ? juce::jmax (earlier.highest, later.highest) : later.highest;
        span.hasCorrelation = true;
    }

    return span;
}

void MeterLog::addToTimeline (const Span& block)
{
    if (! spans.empty() && spans.back().frames < framesPerSpan)
    {
        spans.back() = merge (spans.back(), block);
        return;
    }

    if (spans.size() == maxSpans)
    {
        for (size_t i = 0; i < maxSpans / 2; ++i)
            spans[i] = merge (spans[2 * i], spans[2 * i + 1]);

        spans.resize (maxSpans / 2);
        framesPerSpan = spans.front().frames;
    }

    spans.push_back (block);
}

Figures MeterLog::summarise() const
{
    Figures figures;
    figures.seconds = (double) frames / sampleRate;
    figures.peak[0] = peak[0];
    figures.peak[1] = peak[1];

    // A quiet run at the very end is judged as if the file went on with sound.
    auto finalSums = sums;
    auto finalRun = run;
    juce::int64 unused = 0;

    if (finalRun.length > 0)
        endRun (finalRun, finalSums, isSilence (finalRun), unused);

    figures.silentSeconds = (double) finalSums.silent / sampleRate;

    if (finalSums.measured > 0)
    {
        auto finalLowest = lowest;
        finalLowest.endShortRun();

        Figures::Correlation c;
        c.lowest = finalLowest.value;
        c.lowestAtSeconds = finalLowest.atSeconds;
        c.mean = finalSums.weightedSum / (double) finalSums.measured;
        c.shareBelowZero = (double) finalSums.belowZero / (double) finalSums.measured;
        c.shareBelowMinusHalf = (double) finalSums.belowMinusHalf / (double) finalSums.measured;
        figures.correlation = c;
    }

    if (nonFinite.samples > 0)
        figures.nonFinite = nonFinite;

    figures.outOfPhaseRule = outOfPhase.getRule();
    figures.outOfPhase = outOfPhase.summarise();

    for (size_t band = 0; band < bandOutOfPhase.size(); ++band)
        figures.bandOutOfPhase[band] = bandOutOfPhase[band].summarise();

    for (size_t band = 0; band < bandSums.size(); ++band)
        figures.bands.each[band] = bandSums[band].summarise (sampleRate);

    figures.bands.whole = wholeBandSums.summarise (sampleRate);

    return figures;
}
