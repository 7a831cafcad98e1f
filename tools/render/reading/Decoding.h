#pragma once

#include "reading/AudioInput.h"
#include "reading/ByteSource.h"

#include <array>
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

/** What an AudioInput reads with: FFmpeg's contexts for the file, its stream and the decoder,
    what was opened, and what the reading has met so far. Opening.cpp opens the file, chooses the
    stream and judges what the file announces of its length; Decoding.cpp turns its packets into
    the frames handed out, converts the parts of another format and gathers what was wrong. Only
    reading/ sees it. */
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

    // Shared by the opening and the decoding: the sample rates taken, and how the libraries'
    // errors, lengths and channels are written in warnings and reasons
    static constexpr double lowestSampleRate = 1000.0;
    static constexpr double highestSampleRate = 1000000.0;
    static juce::String errorText (int code);
    static juce::String seconds (juce::int64 frames, double rate);
    static juce::String channelCount (int n);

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
