#pragma once

#include "reading/AudioInput.h"
#include "reading/ByteSource.h"

#include <array>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <vector>

extern "C"
{
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/mem.h>
#include <libswresample/swresample.h>
}

// What an AudioInput reads with, and only reading/ sees: the container (Demuxer), one Decoding
// for each stream read, and the Programme they make together. Opening.cpp opens the container
// and a stream's decoder and judges what the file announces of its length; Decoding.cpp turns
// a stream's packets into the frames handed out, converts the parts of another format and
// gathers what was wrong; Programme.cpp chooses the streams, names their channels and reads
// several side by side, with the container's packets handed to each.

/** The container, opened once however many of its streams are read: FFmpeg's contexts for the
    file, its audio streams, and the packets read for one stream while another asked, kept until
    that one takes them. */
struct AudioInput::Demuxer
{
    ~Demuxer();

    bool open (std::unique_ptr<ByteSource>, juce::String& error);

    /** The streams decoded; every other stream's packets are read past. */
    void decode (const std::vector<AVStream*>&);

    /** A stream decoded no further: its packets are read past from now on. */
    void release (const AVStream&);

    /** The next packet of the stream of index `streamIndex`; 0, or the error that ended the
        reading (AVERROR_EOF at the end of the file), each time it is asked again. */
    int next (int streamIndex, AVPacket* into);

    /** Where the last packet read of any stream ends, in frames at `rate`. */
    juce::int64 packetsEnd (int rate) const;

    std::unique_ptr<ByteSource> bytes;
    juce::MemoryBlock start; // the file's first bytes, by which some containers are named
    AVIOContext* io = nullptr;
    AVFormatContext* format = nullptr;
    AVPacket* packet = nullptr; // what next() reads into before it knows whose it is
    std::vector<AVStream*> audio; // the file's audio streams, in order

    // The packets of a stream being decoded, read while another asked
    std::map<int, std::deque<AVPacket*>> waiting; // by stream index
    size_t waitingBytes = 0;
    std::vector<int64_t> ends; // by stream index: where its last packet read ends, in its time base
    int endedWith = 0; // the error that ended the reading
    juce::String failure; // why, where that was not the file's doing
};

/** One stream: its decoder, what was opened, and what the reading has met so far. */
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
    }

    /** Opens `s`, one of the demuxer's audio streams, and decodes its first packets. */
    bool open (Demuxer&, AVStream* s, const InputChoice&, juce::String& error);
    /** Reads into the buffer's channels from `firstChannel` on. */
    int read (juce::AudioBuffer<float>& buffer, int firstChannel, int maxFrames);
    juce::StringArray warnings() const;

    // Opening
    bool chooseChannels (const InputChoice&, juce::String& error);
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

    // Shared by the opening and the decoding: the sample rates taken, and how the libraries'
    // errors, lengths and channels are written in warnings and reasons
    static constexpr double lowestSampleRate = 1000.0;
    static constexpr double highestSampleRate = 1000000.0;
    static juce::String errorText (int code);
    static juce::String seconds (juce::int64 frames, double rate);
    static juce::String channelCount (int n);

    Demuxer* source = nullptr; // the container it reads from
    AVFormatContext* format = nullptr; // the demuxer's
    AVCodecContext* codec = nullptr;
    AVPacket* packet = nullptr;
    AVFrame* frame = nullptr;
    AVStream* stream = nullptr;

    // What was opened
    juce::String container, codecTitle;
    int channelsInStream = 0, channels = 0;
    std::vector<int> picked; // the stream's channels handed out, from 0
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

/** The streams read as one programme: one of them (the --stream chosen, its channels or those
    --channels picks), or several mono streams side by side, each a channel (--streams). Several
    are read in step, the frames of each into its channel, and the programme ends where the first
    of them does. */
struct AudioInput::Programme
{
    bool open (std::unique_ptr<ByteSource>, const InputChoice&, juce::String& error);
    int read (juce::AudioBuffer<float>& buffer, int maxFrames);
    juce::StringArray warnings() const;
    std::optional<Damage> damage() const;
    std::vector<FormatChange> formatChanges() const;
    std::optional<BeyondFloatRange> beyondFloatRange() const;

    // Opening
    bool chooseStreams (const InputChoice&, std::vector<AVStream*>& chosen, juce::String& error);
    void noteTheOtherStreams (const std::vector<AVStream*>& chosen);
    bool checkTheyAgree (juce::String& error) const;
    bool nameChannels (const InputChoice&, juce::String& error);
    bool positionsOfTheStreams (AVChannelLayout&) const;

    // Reading several side by side
    void readToTheEnds();
    juce::int64 packetSlack() const;

    const Decoding& first() const { return *decodings.front(); }
    bool several() const { return decodings.size() > 1; }
    juce::String streamName (size_t i) const { return "stream " + juce::String (numbers[i]); }

    std::unique_ptr<Demuxer> demuxer; // outlives the decodings, which read from it
    std::vector<std::unique_ptr<Decoding>> decodings; // in the programme's order
    std::vector<int> numbers; // of the streams, from 1
    std::vector<juce::String> names; // of the channels handed out
    int channels = 0;
    juce::StringArray notes;

    juce::int64 position = 0; // frames handed out
    bool ended = false;
    std::optional<std::pair<size_t, size_t>> endApart; // the longest and the shortest stream, where they end more than a packet apart
};
