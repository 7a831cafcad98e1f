#pragma once

#include <juce_graphics/juce_graphics.h>

/** The report's pictures as PNG files, written for speed: each row stored unfiltered and the
    whole deflated once. The window and the timeline are large areas of a few colours, which
    deflate finds in the rows as they are; libpng's choice of a filter for every row (the
    framework's writer) takes twice as long and gives larger files. An image with an alpha
    channel is stored unpremultiplied, as the framework stores it, so that either writer gives
    the same pixels back. */
namespace png
{
/** The file's bytes; empty where the image is empty or memory ran out. */
juce::MemoryBlock encode (const juce::Image&);
} // namespace png
