/*
 * Turns FFmpeg channel layouts into the report's short channel names, and layout names into
 * layouts. `of` walks a layout's channels in order and looks each position up in one table, taking
 * the alternative name of the back pair where the layout has neither side channel. Positions
 * outside the table keep FFmpeg's own name, and channels with no position are numbered. `fromName`
 * and `countOf` parse a layout name through FFmpeg, and `describe` writes one out.
 */
#include "reading/ChannelNames.h"

#include <algorithm>
#include <iterator>

extern "C"
{
#include <libavutil/channel_layout.h>
}

namespace
{
struct Position
{
    AVChannel channel;
    const char* name;
    const char* withoutSideChannels = nullptr; // its name in a layout without SL and SR, where that differs
};

// The positions by their short names. The back pair is the surround pair of a layout that has no
// side channels (5.1(back), quad), and the rear pair behind the surrounds where it has (7.1).
// A position not listed goes by FFmpeg's own name for it.
const Position positions[] {
    { AV_CHAN_FRONT_LEFT, "L" },
    { AV_CHAN_FRONT_RIGHT, "R" },
    { AV_CHAN_FRONT_CENTER, "C" },
    { AV_CHAN_LOW_FREQUENCY, "LFE" },
    { AV_CHAN_SIDE_LEFT, "Ls" },
    { AV_CHAN_SIDE_RIGHT, "Rs" },
    { AV_CHAN_BACK_LEFT, "Lb", "Ls" },
    { AV_CHAN_BACK_RIGHT, "Rb", "Rs" },
    { AV_CHAN_BACK_CENTER, "Cs" },
    { AV_CHAN_FRONT_LEFT_OF_CENTER, "Lc" },
    { AV_CHAN_FRONT_RIGHT_OF_CENTER, "Rc" },
    { AV_CHAN_TOP_FRONT_LEFT, "Ltf" },
    { AV_CHAN_TOP_FRONT_RIGHT, "Rtf" },
    { AV_CHAN_TOP_FRONT_CENTER, "Ctf" },
    { AV_CHAN_TOP_BACK_LEFT, "Ltb" },
    { AV_CHAN_TOP_BACK_RIGHT, "Rtb" },
    { AV_CHAN_TOP_BACK_CENTER, "Ctb" },
    { AV_CHAN_TOP_CENTER, "Ctop" },
    { AV_CHAN_LOW_FREQUENCY_2, "LFE2" },
    { AV_CHAN_WIDE_LEFT, "Lw" },
    { AV_CHAN_WIDE_RIGHT, "Rw" },
};

// A negative index from FFmpeg means the layout lacks the position.
bool hasPosition (const AVChannelLayout& layout, AVChannel channel)
{
    return av_channel_layout_index_from_channel (&layout, channel) >= 0;
}
} // namespace

namespace channelnames
{
std::vector<juce::String> of (const AVChannelLayout& layout)
{
    // One channel is "M" whatever position the layout gives it.
    if (layout.nb_channels == 1)
        return { "M" };

    // Either side channel is enough: 5.1(back), with BL and BR but no SL or SR, names its back
    // pair Ls and Rs, while 7.1 keeps Lb and Rb.
    const auto hasSideChannels = hasPosition (layout, AV_CHAN_SIDE_LEFT) || hasPosition (layout, AV_CHAN_SIDE_RIGHT);
    std::vector<juce::String> names;

    for (int i = 0; i < layout.nb_channels; ++i)
    {
        // An unspecified order names no positions, so each channel falls through to the numbered
        // names below.
        const auto channel = layout.order == AV_CHANNEL_ORDER_UNSPEC ? AV_CHAN_NONE : av_channel_layout_channel_from_index (&layout, (unsigned int) i);
        const auto* known = std::find_if (std::begin (positions), std::end (positions), [channel] (const Position& p)
                                          { return p.channel == channel; });

        if (known != std::end (positions))
        {
            names.push_back (! hasSideChannels && known->withoutSideChannels != nullptr ? known->withoutSideChannels : known->name);
        }
        else if (channel == AV_CHAN_NONE || channel == AV_CHAN_UNUSED || channel == AV_CHAN_UNKNOWN)
        {
            // Numbered from 1: the channel at index 2 is "Ch3".
            names.push_back ("Ch" + juce::String (i + 1));
        }
        else
        {
            char name[32] {};
            av_channel_name (name, sizeof (name), channel);
            names.push_back (name);
        }
    }

    return names;
}

bool fromName (AVChannelLayout& layout, const juce::String& name)
{
    // The layout may be filled yet false returned (a parse giving no channels), which is why
    // countOf frees it whatever the result.
    return name.isNotEmpty() && av_channel_layout_from_string (&layout, name.toRawUTF8()) == 0 && layout.nb_channels > 0;
}

int countOf (const juce::String& name)
{
    AVChannelLayout layout {};
    // For example, "5.1" gives 6, and an unknown name gives 0.
    const auto count = fromName (layout, name) ? layout.nb_channels : 0;
    av_channel_layout_uninit (&layout);
    return count;
}

juce::String describe (const AVChannelLayout& layout)
{
    char text[128] {};
    // Falls back to the bare count where FFmpeg writes nothing, as in "9 channels".
    return av_channel_layout_describe (&layout, text, sizeof (text)) > 0 ? juce::String (text) : juce::String (layout.nb_channels) + " channels";
}
} // namespace channelnames
