#pragma once

#include <juce_core/juce_core.h>

#include <vector>

struct AVChannelLayout;

/** What each channel of a stream is called: its position in the stream's channel layout, by
    the short names the report gives them ("L", "R", "C", "LFE", "Ls", "Rs", ...), from one table
    in ChannelNames.cpp. Layouts are FFmpeg's, which is also what --layout names. */
namespace channelnames
{
/** The name of each channel of `layout`, in order. A lone channel is "M"; where the layout names
    no positions, the channels are named by their order: "Ch1", "Ch2", ... */
std::vector<juce::String> of (const AVChannelLayout& layout);

/** The layout `name` stands for, as FFmpeg names layouts ("5.1", "7.1", "quad", "FL+FR+LFE");
    false for a name it does not know. */
bool fromName (AVChannelLayout& layout, const juce::String& name);

/** The channels of the layout `name` stands for; 0 for a name FFmpeg does not know. */
int countOf (const juce::String& name);

/** How a layout is written: "5.1", "7.1", "9 channels". */
juce::String describe (const AVChannelLayout& layout);
} // namespace channelnames
