#include "analysis/ChannelBalance.h"

#include <cmath>

namespace
{
// Mean squares: -70 dBFS, under which a step holds no sound worth comparing, and -90 dBFS, under
// which a channel is silent.
constexpr double soundLevel = 1.0e-7, silentLevel = 1.0e-9;

// The mean square of a channel ChannelBalance::quieterByDb under the other's
const double quieterRatio = std::pow (10.0, -ChannelBalance::quieterByDb / 10.0);
} // namespace

ChannelBalance::ChannelBalance (double rate, int channels)
    : sampleRate (rate)
    , stereo (channels == 2)
    , framesPerStep (juce::jmax (1, (int) std::lround (rate / 10.0)))
{
    stretches.reserve (listedStretches);
}

void ChannelBalance::add (const juce::AudioBuffer<float>& block, int frames) noexcept
{
    if (! stereo)
        return;

    const auto* left = block.getReadPointer (0);
    const auto* right = block.getReadPointer (1);

    for (int i = 0; i < frames; ++i)
    {
        const auto l = (double) left[i], r = (double) right[i];

        if (std::isfinite (l) && std::isfinite (r))
        {
            stepLL += l * l;
            stepRR += r * r;
            stepLR += l * r;
        }

        if (++inStep == framesPerStep)
            endStep();
    }
}

// A whole step: into the file's sums, and judged for a quiet channel.
void ChannelBalance::endStep() noexcept
{
    wholeLL += stepLL;
    wholeRR += stepRR;
    wholeLR += stepLR;

    const auto n = (double) framesPerStep;
    const auto meanL = stepLL / n, meanR = stepRR / n;
    const auto louder = std::max (meanL, meanR), quieter = std::min (meanL, meanR);
    const auto quiet = louder >= soundLevel && quieter < louder * quieterRatio ? (meanL < meanR ? 0 : 1) : -1;

    if (quiet != quietChannel)
    {
        endStretch();
        quietChannel = quiet;
        quietSince = steps;
        quietSilent = true;
    }

    if (quiet >= 0)
        quietSilent = quietSilent && quieter < silentLevel;

    ++steps;
    inStep = 0;
    stepLL = stepRR = stepLR = 0.0;
}

void ChannelBalance::endStretch() noexcept
{
    const auto length = steps - quietSince;

    if (quietChannel < 0 || (double) length * framesPerStep <= quietForSeconds * sampleRate)
        return;

    if (stretches.size() < listedStretches)
        stretches.push_back ({ quietChannel, (double) (quietSince * framesPerStep) / sampleRate, (double) (steps * framesPerStep) / sampleRate, quietSilent });
    else
    {
        ++moreStretches;
        moreSilent += quietSilent ? 1 : 0;
    }
}

ChannelBalance::Figures ChannelBalance::summarise() const
{
    Figures figures;

    if (! stereo)
        return figures;

    // The last, partial step counts for the sums; a stretch still under way at the end ends there.
    auto finished = *this;
    finished.wholeLL += stepLL;
    finished.wholeRR += stepRR;
    finished.wholeLR += stepLR;
    finished.endStretch();

    figures.quietStretches = finished.stretches;
    figures.moreQuietStretches = finished.moreStretches;
    figures.moreSilentStretches = finished.moreSilent;

    if (finished.wholeLL > 0.0 && finished.wholeRR > 0.0)
    {
        figures.correlation = finished.wholeLR / std::sqrt (finished.wholeLL * finished.wholeRR);
        figures.levelDifferenceDb = 10.0 * std::log10 (finished.wholeRR / finished.wholeLL);
        figures.polarityInverted = *figures.correlation <= invertedCorrelation && std::abs (*figures.levelDifferenceDb) <= invertedWithinDb;
    }

    return figures;
}
