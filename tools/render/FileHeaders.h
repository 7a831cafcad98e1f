#pragma once

#include <juce_core/juce_core.h>

#include <vector>

/** What the first bytes of an audio file say it is, and what its header announces, read before
    any decoder sees the file. The framework's MP3 reader takes almost anything for MP3 because
    it searches for frame headers, so a file goes only to the reader its content is for.
*/
namespace fileheaders
{
enum class Container
{
    unknown,
    wav, // RIFF or RF64 WAVE
    aiff, // FORM AIFF or AIFC
    flac,
    oggVorbis,
    mp3
};

/** What a WAV or AIFF header announces. */
struct Layout
{
    int formatTag = 0; // WAV only: 1 PCM, 3 float, after resolving the extensible format
    int channels = 0;
    double sampleRate = 0.0;
    int bits = 0;
    juce::int64 dataStart = -1; // byte offset of the first sample frame; -1 if none was found
    juce::int64 dataSize = 0; // what the header claims, which a damaged file may not hold
};

struct Header
{
    Container container = Container::unknown;
    Layout layout; // WAV and AIFF
    std::vector<juce::int64> metadataChunks; // WAV and AIFF: where each chunk of neither samples nor layout starts
};

/** More chunks than any real file has: a WAV or AIFF file with more is taken as damaged. */
constexpr size_t mostMetadataChunks = 1024;

constexpr int wavPcm = 1;
constexpr int wavFloat = 3;

/** Whether the last complete Ogg page of `in` closes its stream. A file cut short ends on a
    page without that mark (and maybe part of another), which Ogg Vorbis readers take as the
    end of the audio: its length comes from the last page, not from a header. */
bool oggStreamIsClosed (juce::InputStream& in);

/** Reads the start of `in` (from its current position on). An MP3 file must start, after any
    ID3 tags, with a run of valid MP3 frames that follow each other; where its name ends in .mp3
    the run may also start later in the first 64 kB. */
Header read (juce::InputStream& in, bool namedMp3);
} // namespace fileheaders
