#include "reading/AudioInput.h"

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

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

extern "C"
{
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/avstring.h>
#include <libavutil/channel_layout.h>
#include <libavutil/mem.h>
#include <libavutil/samplefmt.h>
#include <libswresample/swresample.h>
}

namespace
{
constexpr double lowestSampleRate = 1000.0;
constexpr double highestSampleRate = 1000000.0;

// A probe score under this is a guess from a frame header or two that any bytes may hold by
// chance; four MP3 or AAC frames in a row reach it. The name is never shown to the probe, so
// it cannot lift a guess over it.
constexpr int confidentProbe = AVPROBE_SCORE_EXTENSION / 2;

const juce::String notAudio = "not an audio file of a format that can be read, or its header is damaged";

juce::String errorText (int code)
{
    char text[AV_ERROR_MAX_STRING_SIZE] {};
    av_strerror (code, text, sizeof (text));
    return text;
}

juce::String seconds (juce::int64 frames, double rate)
{
    return juce::String ((double) frames / rate, 2) + " s";
}

juce::String channelCount (int n)
{
    return n == 1 ? "mono" : n == 2 ? "stereo"
                                    : juce::String (n) + " channels";
}

juce::String ordinal (int n)
{
    const auto tens = n % 100;
    const auto suffix = tens >= 11 && tens <= 13 ? "th" : n % 10 == 1 ? "st"
                                                      : n % 10 == 2   ? "nd"
                                                      : n % 10 == 3   ? "rd"
                                                                      : "th";
    return juce::String (n) + suffix;
}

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

//==============================================================================
struct AudioInput::Decoding
{
    ~Decoding()
    {
        swr_free (&resampler);
        av_frame_free (&converted);
        av_channel_layout_uninit (&firstLayout);
        av_frame_free (&frame);
        av_packet_free (&packet);
        avcodec_free_context (&codec);
        avformat_close_input (&format);

        if (io != nullptr)
            av_freep (&io->buffer);

        avio_context_free (&io);
    }

    bool open (std::unique_ptr<ByteSource>, const InputChoice&, juce::String& error);
    int read (juce::AudioBuffer<float>& buffer, int maxFrames);
    juce::StringArray warnings() const;

    // Opening
    bool openContainer (const juce::MemoryBlock& start, juce::String& error);
    bool chooseStream (const InputChoice&, juce::String& error);
    bool openDecoder (juce::String& error);
    void noteWhatWasAnnounced();
    juce::int64 lengthSlack() const;
    bool startsLate() const;
    std::optional<juce::int64> framesTheHeaderAnnounces();

    // Decoding
    bool receiveFrame();
    bool refill();
    bool isOfThePartUnderWay (const AVFrame&) const;
    bool startPart (const AVFrame&);
    bool convert (const AVFrame*);
    void take (const AVFrame* timed, const AVFrame& samples);
    void noteDecodeError (int code);
    void finish();
    std::optional<Damage> damage() const;

    std::unique_ptr<ByteSource> bytes;
    AVIOContext* io = nullptr;
    AVFormatContext* format = nullptr;
    AVCodecContext* codec = nullptr;
    AVPacket* packet = nullptr;
    AVFrame* frame = nullptr;
    AVStream* stream = nullptr;

    // What was opened
    juce::String container, codecTitle;
    int streamNumber = 1, audioStreams = 0;
    int channelsInStream = 0, channels = 0;
    std::array<int, 2> picked {}; // the stream's channels handed out, from 0
    std::optional<std::array<int, 2>> chosen;
    double rate = 0.0;
    int bits = 0;
    bool isFloat = false, isPcm = false, lossy = false;

    // Its length, as announced and as trimmed
    juce::int64 announced = 0; // frames
    bool announcedExactly = false; // recorded by the file, not estimated from its size
    bool closedOgg = true;
    int64_t firstPacketAt = -1; // where the stream's samples start in the file
    juce::int64 skipAtStart = 0; // the decoder's warm-up, where the file records no delay
    std::optional<juce::int64> endAt; // the padding after it is left out
    juce::int64 startFrames = 0; // where the audio starts after the file's start
    bool judgedByEveryStream = false; // the length announced is the file's, not the audio's
    juce::int64 packetsEnd = 0; // where the last packet of any stream ends, where that is judged

    // The frames being handed out (`held`: `frame` as decoded, or `converted`, kept until the
    // next is received): its frames from heldFirst on, heldFrames of them after the trimming,
    // heldRead handed out.
    const AVFrame* held = nullptr;
    int heldFirst = 0, heldFrames = 0, heldRead = 0;

    // A stream that changes its rate or channels part-way goes on converted to the first part's.
    AVChannelLayout firstLayout {};
    int partRate = 0, partChannels = 0; // of the part under way, as the file holds it
    SwrContext* resampler = nullptr; // while the part under way is not the first part's format
    AVFrame* converted = nullptr;
    bool frameWaiting = false; // `frame` is the next part's first, to be taken after the resampler's tail
    std::vector<FormatChange> changes;

    juce::int64 taken = 0; // frames held for handing out, after the trimming
    juce::int64 position = 0; // frames handed out
    juce::int64 decoded = 0; // frames out of the decoder, before the trimming
    int largestFrame = 0; // the most frames a decoded frame held
    std::optional<juce::int64> expectedAt; // where the next frame should start, by the timestamps
    bool flushed = false, ended = false;

    // What was wrong, gathered as it happens and said once at the end
    int decodeErrors = 0, errorsSinceLastFrame = 0;
    juce::int64 firstErrorAt = 0, lastErrorAt = 0, lastErrorBeforeThisFrame = 0;
    juce::String firstError, readError;
    bool dropNextFrame = false;
    juce::int64 droppedFrames = 0; // left out after damage
    int holes = 0;
    juce::int64 firstHoleAt = 0, missingFrames = 0;
    std::optional<juce::int64> missingAtEnd; // frames the file announces after where the audio ends
    bool endIsMissing = false; // where the audio ends too early, by however much
    juce::StringArray notes, endings;
    std::optional<BeyondFloatRange> beyondFloat;
};

bool AudioInput::Decoding::open (std::unique_ptr<ByteSource> source, const InputChoice& choice, juce::String& error)
{
    setUpLibraries();
    bytes = std::move (source);
    const auto start = firstBytes (*bytes, 12);

    if (! openContainer (start, error) || ! chooseStream (choice, error) || ! openDecoder (error))
        return false;

    container = formats::containerName (*format->iformat, format->metadata, start, codec->codec_id);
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

bool AudioInput::Decoding::openContainer (const juce::MemoryBlock& start, juce::String& error)
{
    constexpr int bufferSize = 1 << 16;
    auto* buffer = static_cast<unsigned char*> (av_malloc (bufferSize));
    io = buffer != nullptr ? avio_alloc_context (buffer, bufferSize, 0, bytes.get(), &ByteSource::read, nullptr, bytes->canSeek() ? static_cast<int64_t (*) (void*, int64_t, int)> (&ByteSource::seek) : nullptr) : nullptr;
    format = avformat_alloc_context();
    packet = av_packet_alloc();
    frame = av_frame_alloc();

    if (io == nullptr || format == nullptr || packet == nullptr || frame == nullptr)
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
        error = "cannot be opened as " + formats::containerName (*probed, nullptr, start, AV_CODEC_ID_NONE) + ": its header or index is damaged or missing (" + errorText (opened) + ")";
        return false;
    }

    return true;
}

bool AudioInput::Decoding::chooseStream (const InputChoice& choice, juce::String& error)
{
    std::vector<AVStream*> audio;

    for (unsigned int i = 0; i < format->nb_streams; ++i)
    {
        auto* s = format->streams[i];
        s->discard = AVDISCARD_ALL;

        if (s->codecpar->codec_type == AVMEDIA_TYPE_AUDIO)
            audio.push_back (s);
    }

    audioStreams = (int) audio.size();
    streamNumber = choice.stream;

    if (audio.empty())
    {
        error = "has no audio stream";
        return false;
    }

    if (choice.stream < 1 || choice.stream > audioStreams)
    {
        error = "has " + juce::String (audioStreams) + (audioStreams == 1 ? " audio stream" : " audio streams") + "; --stream " + juce::String (choice.stream)
                + " asks for the " + ordinal (choice.stream);
        return false;
    }

    stream = audio[(size_t) (choice.stream - 1)];
    stream->discard = AVDISCARD_DEFAULT;

    const auto* parameters = stream->codecpar;
    channelsInStream = parameters->ch_layout.nb_channels;
    rate = parameters->sample_rate;

    // Two mono tracks may be one stereo programme: nothing says so, but the other streams are
    // named, so that nobody takes the first for the whole.
    if (audioStreams > 1)
    {
        juce::StringArray others;

        for (int i = 0; i < audioStreams; ++i)
            if (i != choice.stream - 1)
                others.add (juce::String (i + 1) + " (" + formats::codecName (audio[(size_t) i]->codecpar->codec_id) + ", " + channelCount (audio[(size_t) i]->codecpar->ch_layout.nb_channels) + ")");

        notes.add ("the file holds " + juce::String (audioStreams) + " audio streams, of which stream " + juce::String (choice.stream) + " (" + channelCount (channelsInStream)
                   + ") is analysed; the " + (others.size() == 1 ? "other is " : "others are ") + others.joinIntoString (", ") + ": --stream N analyses another");
    }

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
    else if (channelsInStream > 2)
    {
        error = "has " + juce::String (channelsInStream) + " channels; choose the two to analyse as left and right with --channels A,B (counting from 1, such as --channels 1,2)";
        return false;
    }
    else
    {
        channels = channelsInStream;
        picked = { 0, channelsInStream - 1 };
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

    const auto resumeAt = bytes->seek (0, SEEK_CUR);
    const auto bytesAt = [this] (int64_t at, int count)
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

//==============================================================================
// The next frame out of the decoder, reading and sending packets as it asks for them; false
// at the end of the stream.
bool AudioInput::Decoding::receiveFrame()
{
    auto errorsWithoutInput = 0;

    for (;;)
    {
        const auto received = avcodec_receive_frame (codec, frame);

        if (received == 0)
            return true;

        if (received == AVERROR_EOF)
            return false;

        if (received != AVERROR (EAGAIN))
        {
            noteDecodeError (received);

            // A decoder that reports errors without asking for more input is stuck.
            if (++errorsWithoutInput > 16)
                return false;

            continue;
        }

        if (flushed)
            return false;

        errorsWithoutInput = 0;
        const auto read = av_read_frame (format, packet);

        if (read < 0)
        {
            if (read != AVERROR_EOF)
                readError = errorText (read);

            avcodec_send_packet (codec, nullptr); // what the decoder still holds comes out
            flushed = true;
            continue;
        }

        if (judgedByEveryStream && packet->pts != AV_NOPTS_VALUE)
        {
            const auto* of = format->streams[packet->stream_index];
            packetsEnd = std::max (packetsEnd, (juce::int64) av_rescale_q (packet->pts + packet->duration, of->time_base, AVRational { 1, (int) rate }));
        }

        if (packet->stream_index == stream->index)
        {
            if (firstPacketAt < 0)
                firstPacketAt = packet->pos;

            // The bytes of a frame cut off at the end are no frame: PCM decoders would reject the
            // whole packet for them.
            if (isPcm && stream->codecpar->block_align > 0)
                packet->size -= packet->size % stream->codecpar->block_align;

            if (const auto sent = avcodec_send_packet (codec, packet); sent < 0)
                noteDecodeError (sent);
        }

        av_packet_unref (packet);
    }
}

void AudioInput::Decoding::noteDecodeError (int code)
{
    if (decodeErrors++ == 0)
    {
        firstErrorAt = taken;
        firstError = errorText (code);
    }

    lastErrorAt = taken;
    ++errorsSinceLastFrame;
    dropNextFrame = lossy;
}

// Decodes until there are frames to hand out; false at the end of the audio.
bool AudioInput::Decoding::refill()
{
    heldFrames = heldRead = 0;

    while (heldFrames == 0 && ! ended)
    {
        if (frameWaiting)
        {
            frameWaiting = false;
        }
        else if (! receiveFrame())
        {
            // What the converter still holds of the last part comes out before the end.
            if (resampler != nullptr)
            {
                convert (nullptr);
                continue;
            }

            finish();
            break;
        }

        if (! isOfThePartUnderWay (*frame))
        {
            // The part before hands out what its converter still holds first.
            if (resampler != nullptr)
            {
                frameWaiting = true;
                convert (nullptr);
                continue;
            }

            if (! startPart (*frame))
            {
                finish();
                break;
            }
        }

        if (resampler == nullptr)
        {
            take (frame, *frame);
        }
        else if (! convert (frame))
        {
            endings.add ("the stream's part from " + seconds (taken, rate) + " could not be converted; the rest is left out");
            endIsMissing = true;
            finish();
        }
    }

    return heldFrames > 0;
}

bool AudioInput::Decoding::isOfThePartUnderWay (const AVFrame& f) const
{
    return f.sample_rate == partRate && f.ch_layout.nb_channels == partChannels;
}

// A new part of the stream, at another rate or with other channels: noted where it starts, and
// converted to the first part's rate and channels unless it returns to them. False where it
// cannot be converted.
bool AudioInput::Decoding::startPart (const AVFrame& f)
{
    // A decoder may find another rate than its container gave before any audio (AAC whose
    // spectral band replication doubles the rate): that is the stream's rate, not a change.
    if (decoded == 0 && f.ch_layout.nb_channels == channelsInStream && f.sample_rate >= lowestSampleRate && f.sample_rate <= highestSampleRate)
    {
        announced = av_rescale (announced, f.sample_rate, (int64_t) rate);
        startFrames = av_rescale (startFrames, f.sample_rate, (int64_t) rate);
        rate = partRate = f.sample_rate;
        return true;
    }

    changes.push_back ({ (double) taken / rate, (double) f.sample_rate, f.ch_layout.nb_channels });
    partRate = f.sample_rate;
    partChannels = f.ch_layout.nb_channels;
    expectedAt.reset(); // the timestamps of a new part start afresh

    if (f.sample_rate == (int) rate && f.ch_layout.nb_channels == channelsInStream)
        return true;

    AVChannelLayout from {};

    if (f.ch_layout.order == AV_CHANNEL_ORDER_UNSPEC || av_channel_layout_copy (&from, &f.ch_layout) < 0)
        av_channel_layout_default (&from, f.ch_layout.nb_channels);

    const auto made = swr_alloc_set_opts2 (&resampler, &firstLayout, AV_SAMPLE_FMT_FLTP, (int) rate, &from, (AVSampleFormat) f.format, f.sample_rate, 0, nullptr);
    av_channel_layout_uninit (&from);

    if (made < 0 || f.sample_rate <= 0 || swr_init (resampler) < 0 || (converted == nullptr && (converted = av_frame_alloc()) == nullptr))
    {
        swr_free (&resampler);
        endings.add ("the stream changes to " + channelCount (f.ch_layout.nb_channels) + " at " + formatSampleRate (f.sample_rate) + " after " + seconds (taken, rate)
                     + ", which cannot be converted; the rest is left out");
        endIsMissing = true;
        return false;
    }

    return true;
}

// Converts `in` (or with none, what the converter still holds, which then ends) to the first
// part's rate and channels, and holds the result for handing out; false where it cannot.
bool AudioInput::Decoding::convert (const AVFrame* in)
{
    av_frame_unref (converted);
    converted->format = AV_SAMPLE_FMT_FLTP;
    converted->sample_rate = (int) rate;
    converted->nb_samples = juce::jmax (1, swr_get_out_samples (resampler, in != nullptr ? in->nb_samples : 0));

    if (av_channel_layout_copy (&converted->ch_layout, &firstLayout) < 0 || av_frame_get_buffer (converted, 0) < 0)
        return false;

    const auto made = swr_convert (resampler, converted->extended_data, converted->nb_samples, in != nullptr ? (const uint8_t**) in->extended_data : nullptr, in != nullptr ? in->nb_samples : 0);
    converted->nb_samples = juce::jmax (0, made);

    if (in == nullptr)
        swr_free (&resampler);

    if (made < 0)
        return false;

    take (in, *converted);
    return true;
}

// Holds `samples` for handing out; `timed` is the frame as decoded, whose timestamps say where
// it belongs (none for what a converter held back).
void AudioInput::Decoding::take (const AVFrame* timed, const AVFrame& samples)
{
    // The timestamps say where the frame belongs; a jump forward is audio the file lacks. They
    // count in the part's own rate.
    if (timed != nullptr && timed->best_effort_timestamp != AV_NOPTS_VALUE)
    {
        const auto partFraction = AVRational { 1, partRate };
        const auto at = av_rescale_q (timed->best_effort_timestamp, stream->time_base, partFraction);
        const auto slack = std::max<juce::int64> ((juce::int64) (0.002 * partRate), 2 * av_rescale_q (1, stream->time_base, partFraction));

        // Where the first frame belongs says where the audio starts: most demuxers know it only
        // once they have read a packet.
        if (decoded == 0 && changes.empty())
            startFrames = std::max (startFrames, (juce::int64) at);

        if (expectedAt && at - *expectedAt > slack)
        {
            if (holes++ == 0)
                firstHoleAt = taken;

            missingFrames += av_rescale (at - *expectedAt, (int64_t) rate, partRate);
            dropNextFrame = lossy;
        }

        expectedAt = at + timed->nb_samples;
    }
    else if (timed != nullptr && expectedAt)
    {
        *expectedAt += timed->nb_samples;
    }

    if (errorsSinceLastFrame > 0)
    {
        lastErrorBeforeThisFrame = lastErrorAt;
        errorsSinceLastFrame = 0;
    }

    held = &samples;

    // A lossy decoder's first frame after damage lacks what the lost packets held (the other
    // half of its overlapping transform, an MP3's bit reservoir): decoders fill it with
    // silence or guesswork. It is left out with the damage.
    if (dropNextFrame)
    {
        dropNextFrame = false;
        decoded += samples.nb_samples;
        droppedFrames += samples.nb_samples;
        heldFrames = 0;
        return;
    }

    decoded += samples.nb_samples;
    largestFrame = std::max (largestFrame, samples.nb_samples);

    if (! sampleconversion::isConvertible (samples.format))
    {
        noteDecodeError (AVERROR (EINVAL));
        return;
    }

    auto first = (int) juce::jmin ((juce::int64) samples.nb_samples, skipAtStart);
    skipAtStart -= first;
    auto last = samples.nb_samples;

    if (endAt)
    {
        last = (int) juce::jlimit ((juce::int64) first, (juce::int64) last, first + *endAt - taken);

        if (taken + (last - first) >= *endAt)
            ended = true;
    }

    heldFirst = first;
    heldFrames = last - first;
    taken += heldFrames;
}

void AudioInput::Decoding::finish()
{
    if (ended)
        return;

    ended = true;

    if (const auto header = framesTheHeaderAnnounces(); header && *header > announced)
    {
        announced = *header;
        announcedExactly = true;
    }

    // An Ogg stream's pages say nothing of its length but by the mark that closes it.
    if (juce::String (format->iformat->name) == "ogg")
        closedOgg = oggStreamIsClosed (*bytes);

    // The holes reported already account for what is missing before the end, and audio that
    // starts late may be counted from the file's start. A stream that changed its rate part-way
    // announces its length in no one rate.
    const auto accountedFor = taken + missingFrames + droppedFrames + startFrames;

    if (judgedByEveryStream && announcedExactly && changes.empty() && std::max (accountedFor, packetsEnd) < announced - lengthSlack())
    {
        endings.add ("the file ends at " + seconds (std::max (accountedFor, packetsEnd), rate) + " although it announces " + seconds (announced, rate) + "; the rest is missing");
    }
    else if (! judgedByEveryStream && announcedExactly && changes.empty() && accountedFor < announced - lengthSlack())
    {
        missingAtEnd = announced - accountedFor;
        endings.add ("the audio ends at " + seconds (taken, rate) + " although the file announces " + seconds (announced, rate) + "; the rest is missing");
    }
    else if (! closedOgg)
    {
        endings.add ("the audio ends at " + seconds (taken, rate) + " without the mark that closes an Ogg stream; the rest is missing");
    }
    else if (readError.isNotEmpty())
    {
        endings.add ("the file could not be read past " + seconds (taken, rate) + " (" + readError + "); the rest is missing");
    }

    endIsMissing = endIsMissing || ! endings.isEmpty();

    // Where the audio is cut short, the packets after the last frame decoded are the one the
    // cut went through: said by the ending, not again as damage.
    if (! endings.isEmpty() && errorsSinceLastFrame > 0)
    {
        decodeErrors -= errorsSinceLastFrame;
        lastErrorAt = lastErrorBeforeThisFrame;
    }
}

int AudioInput::Decoding::read (juce::AudioBuffer<float>& buffer, int maxFrames)
{
    auto count = 0;

    while (count < maxFrames && (heldRead < heldFrames || refill()))
    {
        const auto n = juce::jmin (maxFrames - count, heldFrames - heldRead);

        for (int c = 0; c < channels; ++c)
        {
            const auto beyond = sampleconversion::convertChannel (*held, picked[(size_t) c], heldFirst + heldRead, n, buffer.getWritePointer (c, count));

            if (beyond.count > 0)
            {
                if (! beyondFloat)
                    beyondFloat = BeyondFloatRange { 0, (double) (position + count + beyond.first) / rate };

                beyondFloat->samples += beyond.count;
            }
        }

        heldRead += n;
        count += n;
    }

    position += count;
    return count;
}

// What was lost, by how much where that is known: what could not be decoded, the holes where
// the timestamps jump, and an end before the one announced.
std::optional<Damage> AudioInput::Decoding::damage() const
{
    if (decodeErrors == 0 && holes == 0 && droppedFrames == 0 && ! endIsMissing)
        return std::nullopt;

    juce::StringArray what;
    std::optional<juce::int64> lost = missingFrames + droppedFrames;

    if (*lost > 0)
        what.add (seconds (*lost, rate) + " of audio " + (decodeErrors > 0 ? "could not be decoded" : "are missing where the file's timestamps jump"));
    else if (decodeErrors > 0)
        what.add (juce::String (decodeErrors) + (decodeErrors == 1 ? " packet" : " packets") + " of audio could not be decoded");

    if (missingAtEnd)
        what.add (seconds (*missingAtEnd, rate) + " of audio " + (*missingAtEnd == 1 ? "is" : "are") + " missing: the audio ends at " + seconds (taken, rate) + ", the file announces "
                  + seconds (announced, rate));
    else if (endIsMissing)
        what.add (endings.joinIntoString ("; ").replace ("; the rest is missing", "").replace ("; the rest is left out", "") + ": the rest is missing");

    // Packets that failed without a hole to show for them lost what they held, by an amount
    // nothing tells; so does an end that nothing announced.
    if ((decodeErrors > 0 && holes == 0 && droppedFrames == 0) || (endIsMissing && ! missingAtEnd))
        lost.reset();
    else
        *lost += missingAtEnd.value_or (0);

    return Damage { lost ? std::optional<double> ((double) *lost / rate) : std::nullopt, what.joinIntoString ("; ") };
}

juce::StringArray AudioInput::Decoding::warnings() const
{
    juce::StringArray all (notes);

    const auto first = seconds (firstErrorAt, rate), last = seconds (lastErrorAt, rate);

    if (decodeErrors == 1)
        all.add ("the audio could not be decoded at " + first + " (" + firstError + "); what could not be decoded is left out");
    else if (decodeErrors > 1)
        all.add ("the audio could not be decoded in " + juce::String (decodeErrors) + " packets " + (first == last ? "at " + first : "from " + first + " to " + last) + " ("
                 + firstError + "); what could not be decoded is left out");

    if (holes > 0)
        all.add (seconds (missingFrames, rate) + " of audio " + (holes == 1 ? "is" : "are") + " missing where the file's timestamps jump"
                 + (holes == 1 ? " at " : ", in " + juce::String (holes) + " places from ") + seconds (firstHoleAt, rate) + "; the hole is left out, not filled");

    for (const auto& change : changes)
        all.add ("the stream changes to " + channelCount (change.channels) + " at " + formatSampleRate (change.sampleRate) + " at " + formatClock (change.atSeconds, 3)
                 + (juce::roundToInt (change.sampleRate) == juce::roundToInt (rate) && change.channels == channelsInStream ? juce::String ("; what follows is read as it is")
                                                                                                                           : "; what follows is converted to the first part's " + channelCount (channelsInStream) + " at " + formatSampleRate (rate)));

    if (startsLate())
        all.add ("the audio starts " + formatClock ((double) startFrames / rate, 3) + " into the file; the figures' times count from the audio's start");

    if (beyondFloat)
        all.add (juce::String (beyondFloat->samples) + (beyondFloat->samples == 1 ? " sample lies" : " samples lie") + " beyond the range of 32-bit floats, the first at "
                 + formatClock (beyondFloat->firstAtSeconds, 3) + "; measured as the largest 32-bit float, far above full scale");

    all.addArray (endings);
    return all;
}

//==============================================================================
std::unique_ptr<AudioInput> AudioInput::open (const std::filesystem::path& file, const InputChoice& choice, juce::String& error)
{
    const auto standardInput = file == standardInputPath;
    struct stat status;

    if (standardInput ? ::fstat (STDIN_FILENO, &status) != 0 : ::stat (file.c_str(), &status) != 0)
    {
        error = standardInput ? "standard input is closed" : "no such file";
        return {};
    }

    if (S_ISDIR (status.st_mode))
    {
        error = "is a folder with no audio files in it";
        return {};
    }

    // A pipe, a FIFO or a terminal has no size to tell: it is read as it comes.
    const auto isFile = S_ISREG (status.st_mode) || S_ISBLK (status.st_mode);

    if (isFile && status.st_size == 0)
    {
        error = "the file is empty";
        return {};
    }

    const auto descriptor = standardInput ? ::dup (STDIN_FILENO) : ::open (file.c_str(), O_RDONLY | O_CLOEXEC);
    auto* handle = descriptor >= 0 && isFile ? ::fdopen (descriptor, "rb") : nullptr;

    if (descriptor < 0 || (isFile && handle == nullptr))
    {
        error = "cannot be opened: " + juce::String (std::strerror (errno));

        if (descriptor >= 0)
            ::close (descriptor);

        return {};
    }

    auto decoding = std::make_unique<Decoding>();
    auto bytes = isFile ? std::unique_ptr<ByteSource> (std::make_unique<FileBytes> (handle)) : std::make_unique<StreamBytes> (descriptor);

    if (! decoding->open (std::move (bytes), choice, error))
        return {};

    return std::unique_ptr<AudioInput> (new AudioInput (std::move (decoding)));
}

std::unique_ptr<AudioInput> AudioInput::open (const void* data, size_t size, const InputChoice& choice, juce::String& error)
{
    if (size == 0)
    {
        error = "the file is empty";
        return {};
    }

    auto decoding = std::make_unique<Decoding>();

    if (! decoding->open (std::make_unique<MemoryBytes> (data, size), choice, error))
        return {};

    return std::unique_ptr<AudioInput> (new AudioInput (std::move (decoding)));
}

AudioInput::AudioInput (std::unique_ptr<Decoding> d)
    : decoding (std::move (d))
{
}

AudioInput::~AudioInput() = default;

juce::String AudioInput::getFormatName() const
{
    const auto& d = *decoding;
    return d.codecTitle == "PCM" || d.codecTitle == d.container ? d.container : d.container + " " + d.codecTitle;
}

juce::String AudioInput::getContainerName() const { return decoding->container; }
juce::String AudioInput::getCodecName() const { return decoding->codecTitle; }
int AudioInput::getStreamNumber() const noexcept { return decoding->streamNumber; }
int AudioInput::getNumAudioStreams() const noexcept { return decoding->audioStreams; }
int AudioInput::getNumChannels() const noexcept { return decoding->channels; }
int AudioInput::getNumChannelsInStream() const noexcept { return decoding->channelsInStream; }
std::optional<std::array<int, 2>> AudioInput::getChosenChannels() const noexcept { return decoding->chosen; }
double AudioInput::getSampleRate() const noexcept { return decoding->rate; }
int AudioInput::getBitsPerSample() const noexcept { return decoding->bits; }
bool AudioInput::isFloatingPoint() const noexcept { return decoding->isFloat; }
juce::int64 AudioInput::getLength() const noexcept { return decoding->announced; }
juce::int64 AudioInput::getPosition() const noexcept { return decoding->position; }
int AudioInput::read (juce::AudioBuffer<float>& buffer, int maxFrames) { return decoding->read (buffer, maxFrames); }
juce::StringArray AudioInput::getWarnings() const { return decoding->warnings(); }
std::optional<Damage> AudioInput::getDamage() const { return decoding->damage(); }
std::vector<FormatChange> AudioInput::getFormatChanges() const { return decoding->changes; }
std::optional<BeyondFloatRange> AudioInput::getBeyondFloatRange() const { return decoding->beyondFloat; }
double AudioInput::getStartSeconds() const noexcept { return decoding->startsLate() ? (double) decoding->startFrames / decoding->rate : 0.0; }

const std::filesystem::path AudioInput::standardInputPath = "-";
