#include "reading/Decoding.h"

#include "common/Notation.h"
#include "reading/ByteSource.h"
#include "reading/Formats.h"
#include "reading/SampleConversion.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>
#include <mutex>
#include <vector>

namespace
{
// A probe score under this is a guess from a frame header or two that any bytes may hold by
// chance; four MP3 or AAC frames in a row reach it. The name is never shown to the probe, so
// it cannot lift a guess over it.
constexpr int confidentProbe = AVPROBE_SCORE_EXTENSION / 2;

const juce::String notAudio = "not an audio file of a format that can be read, or its header is damaged";

// A demuxer that asks for another file or a URL (a playlist, a reference to external media)
// gets none: a file from a stranger is read as itself and nothing else.
int refuseToOpen (AVFormatContext*, AVIOContext**, const char*, int, AVDictionary**)
{
    return AVERROR (EPERM);
}

bool audioStreamsAreDescribed (const AVFormatContext& format)
{
    for (unsigned int i = 0; i < format.nb_streams; ++i)
    {
        const auto& parameters = *format.streams[i]->codecpar;

        if (parameters.codec_type == AVMEDIA_TYPE_AUDIO && (parameters.codec_id == AV_CODEC_ID_NONE || parameters.sample_rate <= 0 || parameters.ch_layout.nb_channels <= 0))
            return false;
    }

    return true;
}

// No audio container or codec needs a single block of more than this; a header that
// announces more (a WavPack file of a kilobyte asking for 1.8 GB of extradata, say) is refused
// by the library as out of memory instead of being given it.
constexpr size_t largestAllocation = (size_t) 256 << 20;

void setUpLibraries()
{
    // The libraries' own messages would interleave with the report; what matters reaches it
    // as warnings.
    static std::once_flag once;
    std::call_once (once, []
                    {
                        av_log_set_level (AV_LOG_QUIET);
                        av_max_alloc (largestAllocation); });
}
} // namespace

bool AudioInput::Demuxer::open (std::unique_ptr<ByteSource> source, juce::String& error)
{
    setUpLibraries();
    bytes = std::move (source);
    start = firstBytes (*bytes, 12);

    constexpr int bufferSize = 1 << 16;
    auto* buffer = static_cast<unsigned char*> (av_malloc (bufferSize));
    io = buffer != nullptr ? avio_alloc_context (buffer, bufferSize, 0, bytes.get(), &ByteSource::read, nullptr, bytes->canSeek() ? static_cast<int64_t (*) (void*, int64_t, int)> (&ByteSource::seek) : nullptr) : nullptr;
    format = avformat_alloc_context();
    packet = av_packet_alloc();

    if (io == nullptr || format == nullptr || packet == nullptr)
    {
        if (io == nullptr)
            av_free (buffer);

        error = "cannot be read: out of memory";
        return false;
    }

    format->pb = io;
    format->flags |= AVFMT_FLAG_CUSTOM_IO;
    format->io_open = refuseToOpen;

    // What the bytes are, asked of every demuxer; only the listed ones may read them.
    const AVInputFormat* probed = nullptr;
    const auto score = av_probe_input_buffer2 (io, &probed, "", nullptr, 0, 0);

    if (score < confidentProbe || probed == nullptr)
    {
        error = notAudio;
        return false;
    }

    // What FFmpeg knows for sure but this tool does not take is named, so that nobody takes it
    // for a damaged file.
    if (formats::byDemuxer (probed->name) == nullptr)
    {
        error = "is " + juce::String (probed->long_name != nullptr ? probed->long_name : probed->name) + ", not a format that can be read";
        return false;
    }

    AVDictionary* options = nullptr;
    av_dict_set (&options, "format_whitelist", formats::demuxerList().c_str(), 0);
    // Larger packets than the demuxers' 1 or 4 KB: each packet costs a round through the
    // decoder, which for PCM is a large part of the time reading takes (WAV read in 256 KB
    // packets takes about a sixth less time than in 4 KB ones).
    av_dict_set (&options, "raw_packet_size", "65536", 0);

    // Only these two take the option by that name; another demuxer's "max_size" is a file size.
    if (const auto name = juce::String (probed->name); name == "wav" || name == "w64")
        av_dict_set (&options, "max_size", "262144", 0);

    auto opened = avformat_open_input (&format, "", probed, &options);
    av_dict_free (&options);

    // Most containers name each stream's rate and channels in their header; FFmpeg decodes the
    // first packets with a decoder of its own to find out the rest (raw AAC), which would cost
    // as much again as opening the file.
    if (opened >= 0 && ! audioStreamsAreDescribed (*format))
        opened = avformat_find_stream_info (format, nullptr);

    if (opened < 0)
    {
        error = "cannot be opened as " + formats::containerName (*probed, nullptr, start, AV_CODEC_ID_NONE) + ": its header or index is damaged or missing (" + Decoding::errorText (opened) + ")";
        return false;
    }

    ends.assign (format->nb_streams, AV_NOPTS_VALUE);

    for (unsigned int i = 0; i < format->nb_streams; ++i)
        if (format->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO)
            audio.push_back (format->streams[i]);

    return true;
}

bool AudioInput::Decoding::open (Demuxer& from, AVStream* s, const InputChoice& choice, juce::String& error)
{
    source = &from;
    format = from.format;
    stream = s;
    packet = av_packet_alloc();
    frame = av_frame_alloc();

    if (packet == nullptr || frame == nullptr)
    {
        error = "cannot be read: out of memory";
        return false;
    }

    if (! chooseChannels (choice, error) || ! openDecoder (error))
        return false;

    container = formats::containerName (*format->iformat, format->metadata, source->start, codec->codec_id);
    codecTitle = formats::codecName (codec->codec_id);
    noteWhatWasAnnounced();

    // The first packets must decode: a container that only looks right is not audio.
    if (! refill())
    {
        error = "holds no audio that could be decoded" + (firstError.isEmpty() ? juce::String() : " (" + firstError + ")");
        return false;
    }

    // Decoders set the word length they found once they have decoded.
    const auto* parameters = stream->codecpar;
    bits = lossy                                 ? 0
           : codec->bits_per_raw_sample > 0      ? codec->bits_per_raw_sample
           : parameters->bits_per_raw_sample > 0 ? parameters->bits_per_raw_sample
                                                 : parameters->bits_per_coded_sample;
    isFloat = ! lossy && sampleconversion::isFloatFormat (codec->sample_fmt);
    return true;
}

// Which of the stream's channels are handed out: the two --channels picks, or all of them, where
// there are two at most or the whole programme is asked for.
bool AudioInput::Decoding::chooseChannels (const InputChoice& choice, juce::String& error)
{
    const auto* parameters = stream->codecpar;
    channelsInStream = parameters->ch_layout.nb_channels;
    rate = parameters->sample_rate;

    if (channelsInStream < 1)
    {
        error = "holds an audio stream without channels";
        return false;
    }

    if (choice.channels)
    {
        for (const auto c : *choice.channels)
        {
            if (c < 1 || c > channelsInStream)
            {
                error = "has " + juce::String (channelsInStream) + (channelsInStream == 1 ? " channel" : " channels") + "; --channels asks for channel " + juce::String (c);
                return false;
            }
        }

        chosen = choice.channels;
        channels = 2;
        picked = { (*chosen)[0] - 1, (*chosen)[1] - 1 };

        if (channelsInStream > 2)
            notes.add ("only channels " + juce::String ((*chosen)[0]) + " and " + juce::String ((*chosen)[1]) + " of the stream's " + juce::String (channelsInStream)
                       + " are analysed; the others are left out of every figure");
    }
    else if (channelsInStream > 2 && ! choice.wholeProgramme)
    {
        error = "has " + juce::String (channelsInStream) + " channels; choose the two to analyse as left and right with --channels A,B (counting from 1, such as --channels 1,2)";
        return false;
    }
    else if (channelsInStream > largestProgramme)
    {
        error = "has " + juce::String (channelsInStream) + " channels, more than the " + juce::String (largestProgramme)
                + " a programme is read with; choose two of them with --channels A,B (counting from 1, such as --channels 1,2)";
        return false;
    }
    else
    {
        channels = channelsInStream;

        for (int c = 0; c < channels; ++c)
            picked.push_back (c);
    }

    if (! (rate >= lowestSampleRate && rate <= highestSampleRate))
    {
        error = "has an unsupported sample rate of " + formatSampleRate (rate);
        return false;
    }

    // What a later part is converted to, where the stream changes part-way. A layout that names
    // no positions is taken in the usual order for its count, as the converter needs positions.
    if (parameters->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC || av_channel_layout_copy (&firstLayout, &parameters->ch_layout) < 0)
        av_channel_layout_default (&firstLayout, channelsInStream);

    partRate = (int) rate;
    partChannels = channelsInStream;
    return true;
}

bool AudioInput::Decoding::openDecoder (juce::String& error)
{
    const auto* parameters = stream->codecpar;
    const auto* decoder = avcodec_find_decoder (parameters->codec_id);

    if (decoder == nullptr)
    {
        error = "holds " + formats::codecName (parameters->codec_id) + " audio, which cannot be decoded";
        return false;
    }

    codec = avcodec_alloc_context3 (decoder);

    if (codec == nullptr || avcodec_parameters_to_context (codec, parameters) < 0)
    {
        error = "cannot be read: out of memory";
        return false;
    }

    const auto* descriptor = avcodec_descriptor_get (parameters->codec_id);
    isPcm = descriptor != nullptr && juce::String (descriptor->name).startsWith ("pcm_");
    lossy = descriptor == nullptr || (descriptor->props & AV_CODEC_PROP_LOSSLESS) == 0;
    codec->pkt_timebase = stream->time_base;
    codec->thread_count = 1; // files are analysed side by side instead
    // A frame whose checksum fails, or that the decoder could only conceal, is damaged: left
    // out and reported, not played as silence or guesswork.
    codec->err_recognition = AV_EF_CRCCHECK | AV_EF_EXPLODE;

    if (const auto opened = avcodec_open2 (codec, decoder, nullptr); opened < 0)
    {
        error = "holds " + formats::codecName (parameters->codec_id) + " audio that cannot be decoded (" + errorText (opened) + ")";
        return false;
    }

    return true;
}

void AudioInput::Decoding::noteWhatWasAnnounced()
{
    const AVRational perFrame { 1, (int) rate };

    // The audio's own length where the file gives it. The file's runs to the end of its longest
    // stream, which may be a video that goes on after the sound: where there are others, the
    // file is whole when its last packets of any stream reach that end.
    if (stream->duration != AV_NOPTS_VALUE && stream->duration > 0)
    {
        announced = av_rescale_q (stream->duration, stream->time_base, perFrame);
    }
    else if (format->duration != AV_NOPTS_VALUE && format->duration > 0)
    {
        announced = av_rescale_q (format->duration, AVRational { 1, AV_TIME_BASE }, perFrame);
        judgedByEveryStream = format->nb_streams > 1;

        for (unsigned int i = 0; judgedByEveryStream && i < format->nb_streams; ++i)
            format->streams[i]->discard = AVDISCARD_DEFAULT;
    }

    if (stream->start_time != AV_NOPTS_VALUE && stream->start_time > 0)
        startFrames = av_rescale_q (stream->start_time, stream->time_base, perFrame);

    announcedExactly = announced > 0 && format->duration_estimation_method != AVFMT_DURATION_FROM_BITRATE;
    const juce::String demuxer (format->iformat->name);

    // An MP4's edit list says where the audio ends; FFmpeg leaves out the encoder's delay that
    // it records at the start, but plays the padding of the last frame.
    if (demuxer.startsWith ("mov,") && announcedExactly)
        endAt = announced;

    // Raw AAC records no delay, but every AAC decoder's first frame is the warm-up of its
    // overlapping transform, not the source.
    if (demuxer == "aac" && codec->frame_size > 0)
        skipAtStart = codec->frame_size;
}

// How much shorter than announced the audio may be without anything missing. A lossy stream's
// announced length may still count the encoder's delay and padding, which are left out (an
// MP3's frames, Opus's pre-skip), and CAF and Matroska count whole packets. Elsewhere the
// length is exact to the frame.
juce::int64 AudioInput::Decoding::lengthSlack() const
{
    const auto* parameters = stream->codecpar;
    const auto codecFrame = (juce::int64) std::max (codec->frame_size, largestFrame);

    if (lossy)
        return 2 * codecFrame + parameters->initial_padding + parameters->trailing_padding;

    const juce::String demuxer (format->iformat->name);
    return demuxer == "caf" || demuxer.startsWith ("matroska") ? codecFrame : 0;
}

// A start later than an encoder's delay and a frame or two of a lossy codec, or a millisecond:
// the audio starts after the file does.
bool AudioInput::Decoding::startsLate() const
{
    return startFrames > juce::jmax (lengthSlack(), (juce::int64) (rate / 1000.0));
}

// WAV, RF64, W64, AIFF and CAF say in the chunk header just before the samples how many bytes
// of them follow. FFmpeg goes by the bytes present instead, so that a file cut short would look
// whole; the header's own figure tells the length the file was meant to have.
std::optional<juce::int64> AudioInput::Decoding::framesTheHeaderAnnounces()
{
    const juce::String demuxer (format->iformat->name);
    const auto frameBytes = stream->codecpar->block_align;

    if (! isPcm || frameBytes <= 0 || firstPacketAt < 28 || (demuxer != "wav" && demuxer != "w64" && demuxer != "aiff" && demuxer != "caf"))
        return std::nullopt;

    auto& bytes = source->bytes;
    const auto resumeAt = bytes->seek (0, SEEK_CUR);
    const auto bytesAt = [&bytes] (int64_t at, int count)
    {
        std::vector<uint8_t> read ((size_t) count);
        const auto ok = bytes->seek (at, SEEK_SET) == at && bytes->read (read.data(), count) == count;
        return ok ? read : std::vector<uint8_t>();
    };
    const auto number = [] (const std::vector<uint8_t>& b, size_t at, int size, bool bigEndian)
    {
        uint64_t value = 0;

        for (int i = 0; i < size; ++i)
            value |= (uint64_t) b[at + (size_t) (bigEndian ? size - 1 - i : i)] << (8 * i);

        return value;
    };

    std::optional<uint64_t> size;

    if (demuxer == "wav")
    {
        // "data" and its size; RF64 and BW64 give the size in their "ds64" chunk instead.
        if (const auto chunk = bytesAt (firstPacketAt - 8, 8); chunk.size() == 8 && std::memcmp (chunk.data(), "data", 4) == 0)
        {
            if (const auto stated = number (chunk, 4, 4, false); stated != 0xFFFFFFFF && stated != 0)
                size = stated;
            else if (const auto ds64 = bytesAt (12, 24); ds64.size() == 24 && std::memcmp (ds64.data(), "ds64", 4) == 0)
                size = number (ds64, 16, 8, false);
        }
    }
    else if (demuxer == "w64")
    {
        // The "data" chunk's GUID and its size, which counts its own 24 bytes.
        if (const auto chunk = bytesAt (firstPacketAt - 24, 24); chunk.size() == 24 && std::memcmp (chunk.data(), "data", 4) == 0 && number (chunk, 16, 8, false) >= 24)
            size = number (chunk, 16, 8, false) - 24;
    }
    else if (demuxer == "caf")
    {
        // "data", its size (big-endian, 64 bits, -1 where the writer could not tell) and an edit
        // count that the size takes in.
        if (const auto chunk = bytesAt (firstPacketAt - 16, 16); chunk.size() == 16 && std::memcmp (chunk.data(), "data", 4) == 0)
            if (const auto stated = number (chunk, 4, 8, true); stated >= 4 && stated != UINT64_MAX)
                size = stated - 4;
    }
    else if (const auto chunk = bytesAt (firstPacketAt - 16, 16); chunk.size() == 16 && std::memcmp (chunk.data(), "SSND", 4) == 0)
    {
        // "SSND", its size, and an offset and block size that it counts too (AIFF is big-endian).
        if (const auto stated = number (chunk, 4, 4, true); stated >= 8 && number (chunk, 8, 4, true) == 0)
            size = stated - 8;
    }

    bytes->seek (resumeAt, SEEK_SET);
    return size ? std::optional<juce::int64> ((juce::int64) std::min<uint64_t> (*size / (uint64_t) frameBytes, (uint64_t) std::numeric_limits<juce::int64>::max())) : std::nullopt;
}
