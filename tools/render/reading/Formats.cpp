/*
 * Keeps one fixed table of the containers this tool reads, one row each with its FFmpeg demuxer,
 * the name the report uses, the label the help shows and its lower-case extensions. Every other
 * function here derives its answer from that table: a lookup by demuxer name, the comma-separated
 * whitelist, the extension test and the help list. containerName sharpens the demuxer's name with
 * the file's first bytes, its major brand and the stream's codec, falling back to the table row.
 * codecName gives common codecs their usual names and the rest FFmpeg's long name.
 */
#include "reading/Formats.h"

#include <algorithm>
#include <cstring>
#include <map>

extern "C"
{
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace formats
{
// The table is a function-local static, built once on the first call. Its address stays valid for
// the whole run, which lets byDemuxer hand out pointers into it.
const std::vector<Format>& all()
{
    // Only these demuxers are tried: a file that none of them takes is not audio to this tool,
    // whatever else FFmpeg could make of it.
    static const std::vector<Format> table {
        { "wav", "WAV", "WAV, RF64 and BW64", { ".wav", ".wave", ".bwf", ".rf64", ".bw64" } },
        { "w64", "W64", "W64", { ".w64" } },
        { "aiff", "AIFF", "AIFF and AIFC", { ".aif", ".aiff", ".aifc" } },
        { "caf", "CAF", "CAF", { ".caf" } },
        { "flac", "FLAC", "FLAC", { ".flac" } },
        { "ogg", "Ogg", "Ogg Vorbis, Opus and FLAC", { ".ogg", ".oga", ".opus" } },
        { "mp3", "MP3", "MPEG audio: MP3 and MP2", { ".mp3", ".mp2", ".mp1", ".mpa" } },
        { "aac", "ADTS", "AAC in ADTS", { ".aac", ".adts" } },
        { "ac3", "AC-3", "AC-3", { ".ac3" } },
        { "eac3", "E-AC-3", "E-AC-3", { ".eac3", ".ec3" } },
        { "au", "AU", "Sun AU", { ".au", ".snd" } },
        { "wv", "WavPack", "WavPack", { ".wv" } },
        { "mov", "MP4", "MP4, M4A, MOV and 3GP, with AAC, ALAC, PCM and more", { ".m4a", ".m4b", ".mp4", ".m4v", ".mov", ".3gp", ".3g2" } },
        { "matroska", "Matroska", "Matroska and WebM", { ".mkv", ".mka", ".webm" } },
        { "mxf", "MXF", "MXF", { ".mxf" } },
    };

    return table;
}

const Format* byDemuxer (const char* demuxer)
{
    // FFmpeg names some demuxers by all the formats they read: "mov,mp4,m4a,3gp,3g2,mj2".
    const auto length = std::strcspn (demuxer, ",");
    const auto& table = all();
    // strcspn stops at the first comma, or at the end when there is none, so "matroska,webm" is
    // compared as its first 8 characters. Requiring equal lengths keeps a shorter row from
    // matching only the start of a longer name.
    const auto found = std::find_if (table.begin(), table.end(), [&] (const Format& f)
                                     { return std::strlen (f.demuxer) == length && std::strncmp (f.demuxer, demuxer, length) == 0; });
    // The result points into the static table, or is nullptr for a demuxer this tool does not
    // take.
    return found != table.end() ? &*found : nullptr;
}

const std::string& demuxerList()
{
    // Built once from all(), in table order: "wav,w64,aiff,...,mxf".
    static const std::string list = []
    {
        std::string names;

        for (const auto& format : all())
            names += (names.empty() ? "" : ",") + std::string (format.demuxer);

        return names;
    }();

    return list;
}

// An exact, case-sensitive match against every listed extension, so the caller must pass it
// lower-cased with its dot.
bool isAudioExtension (const std::string& extension)
{
    for (const auto& format : all())
        for (const auto* known : format.extensions)
            if (extension == known)
                return true;

    return false;
}

std::string listed()
{
    std::string text;

    // Joins the help labels with ", ", in table order.
    for (const auto& format : all())
        text += (text.empty() ? "" : ", ") + std::string (format.shown);

    return text;
}

juce::String containerName (const AVInputFormat& demuxerFormat, const AVDictionary* metadata, const juce::MemoryBlock& start, int codec)
{
    const juce::String demuxer (demuxerFormat.name);
    // A match needs at least at + 4 bytes in start; a shorter start never matches and falls
    // through to the plain name. The AIFC test at offset 8 needs the 12 bytes that Demuxer::open
    // keeps.
    const auto startsWith = [&start] (const char* magic, size_t at = 0)
    { return start.getSize() >= at + 4 && std::memcmp (static_cast<const char*> (start.getData()) + at, magic, 4) == 0; };

    // The wav demuxer also reads RF64 and BW64, and only the file's first four bytes tell them
    // apart.
    if (demuxer == "wav")
        return startsWith ("RF64") ? "RF64" : startsWith ("BW64") ? "BW64"
                                                                  : "WAV";

    // The form type follows the four-byte chunk id and the four-byte size, hence offset 8.
    if (demuxer == "aiff")
        return startsWith ("AIFC", 8) ? "AIFC" : "AIFF";

    // One demuxer reads every MPEG audio layer, so the codec tells the layer. AV_CODEC_ID_NONE,
    // which is passed when opening fails, gives "MP3".
    if (demuxer == "mp3")
        return codec == AV_CODEC_ID_MP2 ? "MP2" : codec == AV_CODEC_ID_MP1 ? "MP1"
                                                                           : "MP3";

    // FFmpeg names this demuxer "mov,mp4,m4a,3gp,3g2,mj2". The major brand tells the variants
    // apart, and a missing brand gives an empty name and so "MP4".
    if (demuxer.startsWith ("mov,"))
    {
        const auto* brand = av_dict_get (metadata, "major_brand", nullptr, 0);
        const juce::String name (brand != nullptr ? brand->value : "");
        return name.startsWith ("M4A") ? "M4A" : name.startsWith ("qt") ? "MOV"
                                             : name.startsWith ("3g")   ? "3GP"
                                                                        : "MP4";
    }

    // Any other demuxer takes its table row's name, or FFmpeg's own name when it has no row.
    const auto* known = byDemuxer (demuxerFormat.name);
    return known != nullptr ? known->name : demuxer;
}

juce::String codecName (int codec)
{
    // The codecs as people name them; the others by FFmpeg's long name, all PCM as "PCM".
    static const std::map<int, juce::String> names {
        { AV_CODEC_ID_MP3, "MP3" },
        { AV_CODEC_ID_MP2, "MP2" },
        { AV_CODEC_ID_MP1, "MP1" },
        { AV_CODEC_ID_AC3, "AC-3" },
        { AV_CODEC_ID_EAC3, "E-AC-3" },
        { AV_CODEC_ID_AAC, "AAC" },
        { AV_CODEC_ID_VORBIS, "Vorbis" },
        { AV_CODEC_ID_OPUS, "Opus" },
        { AV_CODEC_ID_FLAC, "FLAC" },
        { AV_CODEC_ID_ALAC, "ALAC" },
        { AV_CODEC_ID_WAVPACK, "WavPack" },
    };

    // The short names come first; only codecs missing from the map fall through to FFmpeg's
    // descriptor.
    if (const auto known = names.find (codec); known != names.end())
        return known->second;

    const auto* descriptor = avcodec_descriptor_get ((AVCodecID) codec);

    if (descriptor == nullptr)
        return "unknown";

    // Every pcm_ variant, whatever its word length or byte order, is reported as "PCM". An id
    // without a descriptor has already returned "unknown".
    return juce::String (descriptor->name).startsWith ("pcm_") ? "PCM" : juce::String (descriptor->long_name);
}
} // namespace formats
