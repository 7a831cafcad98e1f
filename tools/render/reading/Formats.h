#pragma once

#include <juce_core/juce_core.h>

#include <string>
#include <vector>

struct AVDictionary;
struct AVInputFormat;

/** The containers the renderer reads, one row each: which of FFmpeg's demuxers reads it, what
    the report calls it, and the extensions a folder's files of it go by. The reading, the folder
    scan and the help all take them from here. */
namespace formats
{
struct Format
{
    const char* demuxer; // FFmpeg's name for it, as AVInputFormat::name has it
    const char* name; // as the report names the container, where no more is known
    const char* shown; // as the help lists it, with what the same demuxer reads besides
    std::vector<const char*> extensions; // with their dots, in lower case
};

const std::vector<Format>& all();

/** The row whose demuxer is FFmpeg's `demuxer`; nullptr for one this tool does not take. */
const Format* byDemuxer (const char* demuxer);

/** FFmpeg's names of the demuxers taken, separated by commas, as its format whitelist wants. */
const std::string& demuxerList();

/** Whether a folder's file goes by the name of a format read here: `extension` with its dot, in
    lower case, as paths::extensionOf gives it. */
bool isAudioExtension (const std::string& extension);

/** The formats as the help lists them: "WAV (RF64, BW64), W64, ...". */
std::string listed();

/** The container as people name it, from the demuxer that read it: `metadata` (the file's, where
    it is known) tells MP4 from M4A and MOV, the file's `start` WAV from RF64 and BW64 and AIFF
    from AIFC, and `codec` (FFmpeg's AVCodecID of the stream) an MPEG audio stream by its layer. */
juce::String containerName (const AVInputFormat& demuxerFormat, const AVDictionary* metadata, const juce::MemoryBlock& start, int codec);

/** The codec as people name it, from FFmpeg's AVCodecID: the common ones by their short names,
    the others by FFmpeg's long name, all PCM as "PCM". */
juce::String codecName (int codec);
} // namespace formats
