/*
 * Turns a programme's channel names into a left and a right gain for each channel, from the table
 * of positions, and sums the channels into a two-channel output with those gains; a name the table
 * does not know gets no gain.
 */
#include "analysis/Downmix.h"

#include "model/Channels.h"

Downmix::Downmix (const std::vector<juce::String>& channelNames)
{
    for (const auto& name : channelNames)
    {
        const auto* position = channels::named (name);
        toLeft.push_back (position != nullptr ? (float) position->toLeft : 0.0f);
        toRight.push_back (position != nullptr ? (float) position->toRight : 0.0f);

        // An LFE is never listed, whatever its gains; any other known position is listed only when
        // it feeds neither side.
        if (position == nullptr || (! position->lfe && position->toLeft <= 0.0 && position->toRight <= 0.0))
            leftOut.add (name);
    }
}

void Downmix::apply (const float* const* programme, int frames, juce::AudioBuffer<float>& out) const noexcept
{
    auto* left = out.getWritePointer (0);
    auto* right = out.getWritePointer (1);
    // The output is cleared first because each channel is added into it.
    std::fill (left, left + frames, 0.0f);
    std::fill (right, right + frames, 0.0f);

    for (size_t channel = 0; channel < toLeft.size(); ++channel)
    {
        const auto* samples = programme[channel];
        const auto l = toLeft[channel], r = toRight[channel];

        // Only a positive gain adds a channel, so a channel with no gain adds nothing to that
        // side, not even its non-numbers.
        if (l > 0.0f)
            for (int i = 0; i < frames; ++i)
                left[i] += l * samples[i];

        if (r > 0.0f)
            for (int i = 0; i < frames; ++i)
                right[i] += r * samples[i];
    }
}
